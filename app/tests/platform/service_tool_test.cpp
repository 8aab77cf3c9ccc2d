#include "platform/linux/process_tool.h"
#include "platform/service_commands.h"

#include "loop.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <fstream>

using namespace novarel;

namespace {

// The stand-in tools with a state file of this test's own.
struct StandinTools : ::testing::Test {
    StandinTools() : tool(QString::fromUtf8(NOVAREL_STANDIN_TOOL_DIR)) {
        qputenv("NOVAREL_SC_STATE", dir.filePath(QStringLiteral("state.json")).toUtf8());
    }
    ~StandinTools() override {
        // Leave no background process behind.
        test::await(tool.runas(*tool.shellPath(), "/c " + tool.toolPaths()->sc + " stop NovarelHelperService"));
        qunsetenv("NOVAREL_SC_STATE");
    }
    std::string writeService() {
        // A service program that only waits to be stopped.
        const std::string path = dir.filePath(QStringLiteral("NovarelHelperService")).toStdString();
        std::ofstream(path) << "#!/bin/sh\nexec sleep 30\n";
        QFile::setPermissions(QString::fromStdString(path), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        return path;
    }
    QTemporaryDir dir;
    StandinServiceTool tool;
};

TEST_F(StandinTools, TheRegistrationChainRunsAndTheQueryFollowsIt) {
    const auto tools = *tool.toolPaths();
    auto query = test::await(tool.query("NovarelHelperService"));
    EXPECT_TRUE(query.ran);
    EXPECT_NE(query.exitCode, 0) << "not installed";

    const auto text = service_commands::registerParameters(false, writeService(), tools);
    ASSERT_TRUE(text.has_value());
    auto run = test::await(tool.runas(*tool.shellPath(), *text));
    EXPECT_TRUE(run.accepted);
    EXPECT_GT(run.resultCode, 32);
    query = test::await(tool.query("NovarelHelperService"));
    EXPECT_EQ(query.exitCode, 0);
    EXPECT_TRUE(service_commands::reportsRunning(query.output)) << query.output;

    // Installed and running: the kill-delete-create-start chain brings it up again.
    run = test::await(tool.runas(*tool.shellPath(), *service_commands::registerParameters(true, writeService(), tools)));
    EXPECT_TRUE(run.accepted);
    query = test::await(tool.query("NovarelHelperService"));
    EXPECT_TRUE(service_commands::reportsRunning(query.output)) << query.output;

    run = test::await(tool.runas(*tool.shellPath(), *service_commands::unregisterParameters(tools)));
    EXPECT_TRUE(run.accepted);
    query = test::await(tool.query("NovarelHelperService"));
    EXPECT_NE(query.exitCode, 0) << query.output;
}

TEST_F(StandinTools, AStoppedServiceIsReportedAsNotRunning) {
    const auto tools = *tool.toolPaths();
    test::await(tool.runas(*tool.shellPath(), *service_commands::registerParameters(false, writeService(), tools)));
    test::await(tool.runas(*tool.shellPath(), "/c " + tools.sc + " stop NovarelHelperService"));
    auto query = test::await(tool.query("NovarelHelperService"));
    EXPECT_EQ(query.exitCode, 0);
    EXPECT_FALSE(service_commands::reportsRunning(query.output)) << query.output;
    EXPECT_NE(query.output.find("STOPPED"), std::string::npos);
    test::await(tool.runas(*tool.shellPath(), "/c " + tools.sc + " delete NovarelHelperService"));
}

TEST_F(StandinTools, AProgramThatIsNotThereIsNotAccepted) {
    auto run = test::await(tool.runas(dir.filePath(QStringLiteral("EnableLoopback.exe")).toStdString(), ""));
    EXPECT_FALSE(run.accepted);
    EXPECT_LE(run.resultCode, 32);
}

} // namespace
