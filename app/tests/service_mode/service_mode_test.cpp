// The whole service mode on Linux: the helper service registered and run by the stand-in
// service manager, the engine started and stopped through it, the service removed again.
#include "core/helper_service.h"
#include "engine_fixture.h"
#include "helper_port_squatter.h"
#include "platform/linux/process_tool.h"

#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTcpServer>

#include <unistd.h>

#include <csignal>
#include <fstream>

namespace novarel::test {
namespace {

const std::string serviceName = "NovarelHelperService";

// The ids of the running processes whose program is `program`.
std::vector<QString> processesOf(const QString &program) {
    std::vector<QString> found;
    const QString wanted = QFileInfo(program).canonicalFilePath();
    // A program that is not there has no processes; an empty path would match every process
    // whose program cannot be read.
    if (wanted.isEmpty()) return found;
    QDirIterator it(QStringLiteral("/proc"), QDir::Dirs | QDir::NoDotAndDotDot);
    while (it.hasNext()) {
        it.next();
        bool number = false;
        it.fileName().toLong(&number);
        if (!number) continue;
        if (QFileInfo(it.filePath() + QStringLiteral("/exe")).canonicalFilePath() == wanted)
            found.push_back(it.fileName());
    }
    return found;
}

quint16 freePort() {
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, 0)) return 0;
    return probe.serverPort();
}

bool copyProgram(const QString &from, const QString &to) {
    if (!QFile::copy(from, to)) return false;
    return QFile::setPermissions(to, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

class ServiceMode : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        if (HasFatalFailure()) return;
        appDir_ = temp_.filePath(QStringLiteral("app"));
        ASSERT_TRUE(QDir().mkpath(appDir_));
        const QDir app(appDir_);

        // Laid out as the product is: the engine and the service beside the app, the
        // service's token file written there by the service itself.
        engine_ = app.filePath(QStringLiteral("NovarelCore.exe"));
        ASSERT_TRUE(copyProgram(qEnvironmentVariable("NOVAREL_ENGINE_PATH"), engine_));
        serviceBinary_ = app.filePath(QStringLiteral("NovarelHelperService"));
        ASSERT_TRUE(copyProgram(qEnvironmentVariable("NOVAREL_HELPER_SERVICE_PATH"), serviceBinary_));
        for (const char *tool : {"sc", "NovarelHelperSetup"}) {
            const QString name = QString::fromLatin1(tool);
            ASSERT_TRUE(copyProgram(QDir(qEnvironmentVariable("NOVAREL_STANDIN_TOOL_DIR")).filePath(name),
                                    app.filePath(name)))
                << tool;
        }
        // The registered program runs the service on a port of this test's own.
        port_ = freePort();
        ASSERT_NE(port_, 0);
        const QString wrapper = app.filePath(QStringLiteral("NovarelHelperService.exe"));
        std::ofstream(wrapper.toStdString()) << "#!/bin/sh\nexec '" << serviceBinary_.toStdString()
                                             << "' --test-port " << port_ << "\n";
        ASSERT_TRUE(QFile::setPermissions(wrapper, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        qputenv("NOVAREL_SC_STATE", app.filePath(QStringLiteral("sc_state.json")).toUtf8());

        helper_ = std::make_shared<HelperClient>(appDir_, port_);
        auto tool = std::make_unique<StandinServiceTool>(appDir_, 10s);
        tool_ = tool.get();
        setWindows(std::make_unique<Windows>(std::move(tool), helper_));
        CoreHelperSeam seam;
        seam.checkIsAdmin = [] { return System::checkIsAdmin(); };
        seam.startCoreByHelper = [helper = helper_](QString arg) { return helper->startCoreByHelper(std::move(arg)); };
        seam.stopCoreByHelper = [helper = helper_] { return helper->stopCoreByHelper(); };
        coreService().setHelperSeam(std::move(seam));
        // The fall-back child would be this program too; the log tells the two starts apart.
        coreService().setEnginePath(engine_);
    }

    void TearDown() override {
        EngineTest::TearDown();
        coreService().setHelperSeam({});
        // Leave no service or engine behind, whatever the test reached.
        if (windows()) await(windows()->unregisterService());
        setWindows(nullptr);
        for (const auto &pid : processesOf(engine_)) ::kill(pid.toInt(), SIGKILL);
        qunsetenv("NOVAREL_SC_STATE");
    }

    ServiceQuery query() { return await(tool_->query(serviceName)); }

    QString appDir_, engine_, serviceBinary_;
    quint16 port_ = 0;
    std::shared_ptr<HelperClient> helper_;
    StandinServiceTool *tool_ = nullptr;
};

// The app takes the service for the helper only when root runs it; the stand-in service
// manager runs it as whoever runs the tests.
const char *whyNotRoot() {
    return ::geteuid() == 0 ? nullptr
                            : "the stand-in service manager runs the helper service as this account, which is not "
                              "root, and the app sends the service nothing unless root holds its port";
}

TEST_F(ServiceMode, RegisterStartStopUnregister) {
    if (const char *why = whyNotRoot()) GTEST_SKIP() << why;
    // Nothing registered: the query fails and the app runs no service.
    EXPECT_NE(query().exitCode, 0);
    EXPECT_EQ(await(windows()->checkService()), WindowsHelperServiceStatus::none);
    EXPECT_FALSE(await(helper_->pingHelper()));

    ASSERT_EQ(await(System::authorizeCore()), AuthorizeCode::success);
    const auto running = query();
    EXPECT_EQ(running.exitCode, 0);
    EXPECT_NE(running.output.find("RUNNING"), std::string::npos) << running.output;
    EXPECT_TRUE(await(helper_->pingHelper()));
    EXPECT_TRUE(await(System::checkIsAdmin()));
    EXPECT_EQ(await(System::authorizeCore()), AuthorizeCode::none) << "already running";
    ASSERT_TRUE(QFile::exists(helper_->tokenFilePath())) << "the service wrote its token beside the app";
    EXPECT_TRUE(processesOf(engine_).empty());

    // The engine start goes through the service, and the engine it runs connects back.
    // The start returns once the service took it; the engine connects back after that.
    EXPECT_EQ(await(coreController().preload()).toStdString(), "");
    ASSERT_TRUE(waitUntil([] { return coreController().isCompleted(); }, 5s)) << ::testing::PrintToString(logs_);
    EXPECT_TRUE(logged("Core startup mode: service launch (Helper)"));
    EXPECT_FALSE(logged("Core startup mode: process launch"));
    const auto engines = processesOf(engine_);
    ASSERT_EQ(engines.size(), 1u);
    ASSERT_TRUE(await(coreController().init(10)));
    EXPECT_TRUE(await(coreController().isInit()));
    EXPECT_EQ(await(coreController().getTraffic(false)).toJson(), Json({{"up", 0}, {"down", 0}}));

    // The stop goes to the service, which ends the engine it started (while the app still
    // holds the connection: the engine would also end when the app closed it).
    EXPECT_TRUE(await(helper_->stopCoreByHelper()));
    EXPECT_TRUE(waitUntil([&] { return processesOf(engine_).empty(); }, 5s)) << "engine " << engines[0].toStdString();
    EXPECT_TRUE(await(coreController().shutdown(true)));
    EXPECT_TRUE(await(helper_->pingHelper())) << "the service outlives the engine";

    // Removal: the service process ends and the registration is gone.
    const auto services = processesOf(serviceBinary_);
    EXPECT_EQ(services.size(), 1u);
    EXPECT_TRUE(await(windows()->unregisterService()));
    const auto gone = query();
    EXPECT_NE(gone.exitCode, 0);
    EXPECT_EQ(gone.output.find("RUNNING"), std::string::npos) << gone.output;
    EXPECT_TRUE(waitUntil([&] { return processesOf(serviceBinary_).empty(); }, 5s));
    EXPECT_FALSE(await(helper_->pingHelper()));
    EXPECT_FALSE(await(System::checkIsAdmin()));
}

// The service runs on its port, but the app is told another one, held by another account's
// program that answers like the service. That program gets no request at all, not the token
// above all; the start goes on with the app's own engine, as when no helper answers, and
// each request not sent is one log line naming the owner.
TEST_F(ServiceMode, AnotherAccountOnTheAppsHelperPortGetsNothing) {
    if (const char *why = whyNotRoot()) GTEST_SKIP() << why;
    if (const auto why = HelperPortSquatter::cannotRun(); !why.isEmpty()) GTEST_SKIP() << why.toStdString();
    ASSERT_EQ(await(System::authorizeCore()), AuthorizeCode::success);
    ASSERT_TRUE(await(helper_->pingHelper())) << "the service itself answers on its own port";
    ASSERT_TRUE(QFile::exists(helper_->tokenFilePath()));
    EXPECT_NE(query().output.find("RUNNING"), std::string::npos) << "the service manager reports the service running";

    HelperPortSquatter squatter;
    ASSERT_NE(squatter.port(), 0);
    auto told = std::make_shared<HelperClient>(appDir_, squatter.port());
    setWindows(std::make_unique<Windows>(std::make_unique<StandinServiceTool>(appDir_, 10s), told));
    CoreHelperSeam seam;
    seam.checkIsAdmin = [] { return System::checkIsAdmin(); };
    seam.startCoreByHelper = [told](QString arg) { return told->startCoreByHelper(std::move(arg)); };
    seam.stopCoreByHelper = [told] { return told->stopCoreByHelper(); };
    coreService().setHelperSeam(std::move(seam));
    tool_ = nullptr; // went with the Windows object it belonged to

    logs_.clear();
    EXPECT_EQ(await(coreController().preload()).toStdString(), "");
    EXPECT_TRUE(coreController().isCompleted());
    EXPECT_TRUE(logged("Core startup mode: process launch (Process.start)")) << ::testing::PrintToString(logs_);
    EXPECT_FALSE(logged("Core startup mode: service launch"));
    const std::string refusal = "helper service: 127.0.0.1:" + std::to_string(squatter.port()) + " is held by ";
    EXPECT_EQ(loggedCount(refusal), 1u) << "one line for the start's ping: " << ::testing::PrintToString(logs_);
    EXPECT_TRUE(std::any_of(logs_.begin(), logs_.end(), [](const std::string &line) {
        return line.find("of account " + std::to_string(HelperPortSquatter::account) + ", not by the helper service") !=
               std::string::npos;
    })) << ::testing::PrintToString(logs_);
    EXPECT_TRUE(await(coreController().shutdown(true)));

    ASSERT_TRUE(waitUntil([&] { return squatter.connections().size() >= 2; }, 10s))
        << "the start's ping and the shutdown's stop each dialled: " << squatter.connections().size();
    spin(200ms);
    for (const auto bytes : squatter.connections()) EXPECT_EQ(bytes, 0) << "bytes the squatter received";
}

} // namespace
} // namespace novarel::test
