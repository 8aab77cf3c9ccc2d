/*
 * Runs the Windows helper service logic against a loopback HTTP server and a scripted service
 * tool, so that no real service or elevation prompt is involved. A test sets the scripted service
 * state and sometimes the "/ping" answer, awaits a call on windows() or System, and then checks
 * the outcome against what the fakes recorded. The Windows object and the log sink are
 * process-wide, so the fixture installs both before a test and takes them down after it.
 */
#include "core/core_log.h"
#include "core/helper_service.h"
#include "helper_fakes.h"

#include "loop.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace novarel;
using namespace std::chrono_literals;
using test::FakeHelperServer;
using test::FakeServiceTool;
using Status = WindowsHelperServiceStatus;

namespace {

// Must stay equal to the path FakeServiceTool::setupPath() returns, because the tests compare the
// recorded elevated program with it.
const char *setupPath = "C:\\Program Files\\Novarel\\NovarelHelperSetup.exe";

// The members are built before the constructor body runs, so dir and server are ready when the
// client asks for the directory and the port.
struct HelperServiceTest : ::testing::Test {
    HelperServiceTest() {
        shared = std::make_shared<FakeServiceTool::Shared>();
        auto helper = test::clientOfFakeService(dir.path(), server.port(), 300ms, 300ms);
        // The tool moves into Windows, but the fixture keeps its own pointer to the same Shared
        // state. This is how a test can rewrite the script between calls and read what was
        // recorded.
        setWindows(std::make_unique<Windows>(std::make_unique<FakeServiceTool>(shared), helper, 10ms));
        server.answers["/ping"] = {200, "ok"};
        // Keeps warnings only, so that a test can count them exactly whatever else is logged at
        // other levels.
        setCoreLogSink([this](CoreLogLevel level, const std::string &text) {
            if (level == CoreLogLevel::warning) logs.push_back(text);
        });
    }
    // The sink captures this and writes to logs, so it must be cleared before the members are
    // destroyed, which happens after this body.
    ~HelperServiceTest() override {
        setWindows(nullptr);
        setCoreLogSink({});
    }
    // The fake query turns these flags into exit code 1060 when not installed, or exit code 0 with
    // a RUNNING or STOPPED state line when installed.
    void setService(bool installed, bool running) {
        shared->installed = installed;
        shared->running = running;
    }
    QTemporaryDir dir;
    FakeHelperServer server;
    std::shared_ptr<FakeServiceTool::Shared> shared;
    std::vector<std::string> logs;
};

// Running needs three things at once: a query that ran, a RUNNING state and a ping body of exactly
// "ok". The "tool fails" case leaves the service installed and running, so its none can only come
// from the failed query. A trailing newline or a silent server lowers the status to presence.
TEST_F(HelperServiceTest, StatusComesFromTheQueryAndThePing) {
    struct Case {
        const char *name;
        bool queryRuns, installed, running;
        FakeHelperServer::Answer ping;
        Status expected;
    };
    const std::vector<Case> cases = {
        {"tool fails", false, true, true, {200, "ok"}, Status::none},
        {"not installed", true, false, false, {200, "ok"}, Status::none},
        {"stopped", true, true, false, {200, "ok"}, Status::presence},
        {"running and answering", true, true, true, {200, "ok"}, Status::running},
        {"running, odd answer", true, true, true, {200, "ok\n"}, Status::presence},
        {"running, silent", true, true, true, {200, "ok", true}, Status::presence},
    };
    for (const auto &c : cases) {
        shared->queryRuns = c.queryRuns;
        setService(c.installed, c.running);
        server.answers["/ping"] = c.ping;
        EXPECT_EQ(test::await(windows()->checkService()), c.expected) << c.name;
        // Asks for the status afresh; mere presence does not count as admin.
        EXPECT_EQ(test::await(System::checkIsAdmin()), c.expected == Status::running) << c.name;
    }
}

TEST_F(HelperServiceTest, RegistrationRunsTheChainThatFitsTheStatus) {
    struct Case {
        const char *name;
        bool installed, running;
        const char *parameters; // empty: no elevated run
    };
    const std::vector<Case> cases = {
        {"not installed", false, false, "install"},
        {"installed, stopped", true, false, "reinstall"},
        {"already running", true, true, ""},
    };
    for (const auto &c : cases) {
        // The record grows across cases because the fixture is shared by the whole loop, so the
        // size check below needs it emptied first.
        shared->elevated.clear();
        setService(c.installed, c.running);
        shared->onElevated = [](FakeServiceTool::Shared &s) { s.installed = s.running = true; };
        EXPECT_TRUE(test::await(windows()->registerService())) << c.name;
        // An already running service must succeed without any elevated run, although an accepting
        // tool is in place.
        if (*c.parameters == 0) {
            EXPECT_TRUE(shared->elevated.empty()) << c.name;
            continue;
        }
        // Our own program, elevated, with one fixed word: no path and no shell.
        ASSERT_EQ(shared->elevated.size(), 1u) << c.name;
        EXPECT_EQ(shared->elevated[0].first, setupPath);
        EXPECT_EQ(shared->elevated[0].second, c.parameters);
    }
}

TEST_F(HelperServiceTest, DeclinedElevationStillWaitsAndChecksThenFails) {
    setService(false, false);
    shared->accept = false;
    // Never takes effect: with accept false, runas returns before calling it, so the service stays
    // absent for all the later checks.
    shared->onElevated = [](FakeServiceTool::Shared &s) { s.installed = s.running = true; };
    EXPECT_FALSE(test::await(windows()->registerService()));
    EXPECT_EQ(shared->queries, 1 + 5) << "the first status, then five checks";
    ASSERT_EQ(logs.size(), 1u);
    // The 5 is the exit code the fake returns for a refused elevation.
    EXPECT_EQ(logs[0], std::string("windows runas: ") + setupPath + " install resultCode:5");
    EXPECT_EQ(test::await(System::authorizeCore()), AuthorizeCode::error);
}

TEST_F(HelperServiceTest, RegistrationFailsWhenTheServiceNeverRuns) {
    setService(false, false);
    // Installed but stopped reads as presence, which is not enough for registration, so all five
    // checks are used up.
    shared->onElevated = [](FakeServiceTool::Shared &s) { s.installed = true; }; // created, start failed
    EXPECT_FALSE(test::await(windows()->registerService()));
    EXPECT_EQ(shared->queries, 1 + 5);
}

// Drives registration and removal through the same table. With effect false the elevated run is
// accepted but leaves the service as it was, which separates notConfirmed from notElevated.
TEST_F(HelperServiceTest, AFailedChangeKnowsWhyItFailed) {
    using Failure = ServiceChangeFailure;
    struct Case {
        const char *name;
        bool remove, setupPresent, accept, effect;
        Failure expected;
    };
    const std::vector<Case> cases = {
        {"installed", false, true, true, true, Failure::none},
        {"no setup program", false, false, true, true, Failure::setupMissing},
        {"elevation declined", false, true, false, true, Failure::notElevated},
        {"ran, service never runs", false, true, true, false, Failure::notConfirmed},
        {"removed", true, true, true, true, Failure::none},
        {"removal declined", true, true, false, true, Failure::notElevated},
        {"ran, service still there", true, true, true, false, Failure::notConfirmed},
    };
    for (const auto &c : cases) {
        // Removal starts from an installed, running service and registration from an absent one,
        // so neither can succeed without the elevated run.
        setService(c.remove, c.remove);
        shared->setupPresent = c.setupPresent;
        shared->accept = c.accept;
        const bool remove = c.remove;
        // Captures by value, since the function stays in shared after the iteration ends.
        shared->onElevated = [remove, effect = c.effect](FakeServiceTool::Shared &s) {
            if (effect) s.installed = s.running = !remove;
        };
        const bool done = test::await(c.remove ? windows()->unregisterService() : windows()->registerService());
        EXPECT_EQ(done, c.expected == Failure::none) << c.name;
        // The failure belongs to the latest change only: "removed" follows a notConfirmed case and
        // must read none again.
        EXPECT_EQ(windows()->lastFailure(), c.expected) << c.name;
    }
}

// The three outcomes are none when the service already runs, success when registration brought it
// up, and error otherwise.
TEST_F(HelperServiceTest, AuthorizeCoreOutcomes) {
    setService(true, true);
    EXPECT_EQ(test::await(System::authorizeCore()), AuthorizeCode::none);
    EXPECT_TRUE(shared->elevated.empty());

    setService(false, false);
    shared->onElevated = [](FakeServiceTool::Shared &s) { s.installed = s.running = true; };
    EXPECT_EQ(test::await(System::authorizeCore()), AuthorizeCode::success);

    // Comes last because it discards the fixture's Windows object; without one, the answers are a
    // plain false and error.
    setWindows(nullptr);
    EXPECT_FALSE(test::await(System::checkIsAdmin()));
    EXPECT_EQ(test::await(System::authorizeCore()), AuthorizeCode::error);
}

// Removing an absent service succeeds with no elevated run. A stopped service still counts as
// installed, so it does need one, and declining it makes the removal fail.
TEST_F(HelperServiceTest, RemovalRunsOnlyWhenInstalledAndSucceedsWhenGone) {
    setService(false, false);
    EXPECT_TRUE(test::await(windows()->unregisterService()));
    EXPECT_TRUE(shared->elevated.empty());

    setService(true, true);
    shared->onElevated = [](FakeServiceTool::Shared &s) { s.installed = s.running = false; };
    EXPECT_TRUE(test::await(windows()->unregisterService()));
    ASSERT_EQ(shared->elevated.size(), 1u);
    EXPECT_EQ(shared->elevated[0].first, setupPath);
    EXPECT_EQ(shared->elevated[0].second, "remove");

    setService(true, false);
    shared->accept = false;
    EXPECT_FALSE(test::await(windows()->unregisterService()));
}

} // namespace
