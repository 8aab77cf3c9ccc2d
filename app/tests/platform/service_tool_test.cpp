#include "platform/linux/process_tool.h"
#include "platform/service_commands.h"

#include "loop.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <fstream>

using namespace novarel;

namespace {

// QFile::copy does not overwrite, so a target that already exists makes this false. The
// permissions are set afterwards so that the copy can be executed whatever mode the source had.
bool copyProgram(const QString &from, const QString &to) {
    return QFile::copy(from, to) && QFile::setPermissions(to, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

// The stand-in "sc" and the setup program laid out in a folder of the given name, with a
// service program beside them that only waits to be stopped, and a state file of their own.
struct Installation {
    // A constructor cannot use gtest's ASSERT macros, so each step is folded into ok and the tests
    // assert it before they touch the tool.
    explicit Installation(const QString &folderName) {
        folder = QDir(dir.path()).filePath(folderName);
        ok = QDir().mkpath(folder);
        const QDir tools(QString::fromUtf8(NOVAREL_STANDIN_TOOL_DIR));
        ok = ok && copyProgram(tools.filePath(QStringLiteral("sc")), QDir(folder).filePath(QStringLiteral("sc")));
        ok = ok && copyProgram(tools.filePath(QStringLiteral("NovarelHelperSetup")),
                               QDir(folder).filePath(QStringLiteral("NovarelHelperSetup")));
        const QString service = QDir(folder).filePath(QStringLiteral("NovarelHelperService.exe"));
        std::ofstream(service.toStdString()) << "#!/bin/sh\nexec sleep 30\n";
        ok = ok && QFile::setPermissions(service, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        // The environment belongs to the whole process: a second Installation alive at the same
        // time would redirect the first one's state, so the tests keep one at a time.
        qputenv("NOVAREL_SC_STATE", QDir(dir.path()).filePath(QStringLiteral("state.json")).toUtf8());
        tool = std::make_unique<StandinServiceTool>(folder);
    }
    // The body runs before any member is destroyed, so the tool and the folder still exist for the
    // removal. The variable is unset only afterwards, because the removal has to find the same
    // state.
    ~Installation() {
        // Leave no background process behind.
        test::await(tool->runas(*tool->setupPath(), service_commands::unregisterParameters()));
        qunsetenv("NOVAREL_SC_STATE");
    }
    bool running() {
        const auto query = test::await(tool->query(service_commands::serviceName));
        return query.ran && query.exitCode == 0 && service_commands::reportsRunning(query.output);
    }
    // Exit code 0 from the query is enough here, so a service that is registered but stopped still
    // counts; running() also wants the RUNNING state in the output.
    bool installed() {
        const auto query = test::await(tool->query(service_commands::serviceName));
        return query.ran && query.exitCode == 0;
    }
    // Declared first and therefore destroyed last: the folder is deleted only after the tool is
    // gone.
    QTemporaryDir dir;
    QString folder;
    bool ok = false;
    std::unique_ptr<StandinServiceTool> tool;
};

TEST(StandinServiceTool, InstallReinstallAndRemoveFromAFolderOfAnyName) {
    // Every character cmd.exe gives a meaning to, and spaces: none of it reaches a parser.
    const QString folders[] = {
        QStringLiteral("Novarel"),
        QStringLiteral("Tom & Jerry"),
        QStringLiteral("Program Files (x86)"),
        QStringLiteral("a^b|c<d>e"),
        QStringLiteral("%NOVAREL_NOT_SET% !x! \"q\""),
        QStringLiteral("x & touch pwned &"),
    };
    for (const QString &name : folders) {
        SCOPED_TRACE(name.toStdString());
        // Built anew on each pass, so its destructor has cleaned up before the next name is tried
        // and the check for "not installed" below starts from an empty state.
        Installation installation(name);
        ASSERT_TRUE(installation.ok);
        const auto setup = *installation.tool->setupPath();
        EXPECT_EQ(QString::fromStdString(setup), QDir(installation.folder).filePath(QStringLiteral("NovarelHelperSetup")));
        EXPECT_FALSE(installation.installed());

        auto run = test::await(installation.tool->runas(setup, service_commands::registerParameters(false)));
        EXPECT_TRUE(run.accepted);
        // As with ShellExecute, a value above 32 means the program was started; 32 and below are
        // errors.
        EXPECT_GT(run.resultCode, 32);
        EXPECT_TRUE(installation.running());

        // Installed and running: ended, deleted, created and started again.
        run = test::await(installation.tool->runas(setup, service_commands::registerParameters(true)));
        EXPECT_TRUE(run.accepted);
        EXPECT_TRUE(installation.running());

        run = test::await(installation.tool->runas(setup, service_commands::unregisterParameters()));
        EXPECT_TRUE(run.accepted);
        EXPECT_FALSE(installation.installed());
        // A shell that parsed the last folder name would run its touch command. The file is looked
        // for both next to the folder and inside it.
        EXPECT_FALSE(QFile::exists(QDir(installation.dir.path()).filePath(QStringLiteral("pwned"))));
        EXPECT_FALSE(QFile::exists(QDir(installation.folder).filePath(QStringLiteral("pwned"))));
    }
}

TEST(StandinServiceTool, AFolderThatTheServiceManagerWouldExpandIsNotRegistered) {
    // %HOME% would become another folder when the service starts: refused, not redirected.
    Installation installation(QStringLiteral("%HOME%"));
    ASSERT_TRUE(installation.ok);
    auto run = test::await(installation.tool->runas(*installation.tool->setupPath(), "install"));
    EXPECT_TRUE(run.accepted) << "the program started; it refused the work itself";
    EXPECT_FALSE(installation.installed());
}

TEST(StandinServiceTool, AProgramThatIsNotThereIsNotAccepted) {
    QTemporaryDir dir;
    StandinServiceTool tool(dir.path());
    // The temporary folder is empty, so the path names no file and the start itself has to fail,
    // unlike the refusal in the test above.
    auto run = test::await(tool.runas(dir.filePath(QStringLiteral("EnableLoopback.exe")).toStdString(), ""));
    EXPECT_FALSE(run.accepted);
    EXPECT_LE(run.resultCode, 32);
}

} // namespace
