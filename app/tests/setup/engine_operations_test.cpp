// The engine operations of the application controller, attached to a real state container on a
// temporary home, against the stand-in engine and the stand-in native library: start-up's
// connect and apply, the group refresh, the proxy switch, the full setup, the start switch,
// restarts and the TUN switch. The engine reports every command it receives in its debug log,
// which is how the tests see what was sent.
#include "common/app_path.h"
#include "common/common_print.h"
#include "common/completer.h"
#include "common/debouncer.h"
#include "controller/app_controller.h"
#include "controller/setup_controller.h"
#include "core/core_event_manager.h"
#include "global_state.h"
#include "l10n/app_localizations.h"
#include "providers/app.h"
#include "providers/config.h"
#include "providers/state.h"
#include "standins.h"
#include "../core/helper_fakes.h"
#include "core/helper_service.h"

#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>

using namespace novarel;
using namespace std::chrono_literals;

namespace {

// Two select groups over the same two proxies, so a choice in one group can be told apart from a
// choice in the other. The proxies point at loopback and only need to parse.
const std::string twoGroupProfile = "proxies:\n"
                                    "  - {name: a, type: socks5, server: 127.0.0.1, port: 1}\n"
                                    "  - {name: b, type: socks5, server: 127.0.0.1, port: 2}\n"
                                    "proxy-groups:\n"
                                    "  - {name: Proxy, type: select, proxies: [a, b]}\n"
                                    "  - {name: Other, type: select, proxies: [a, b]}\n"
                                    "rules:\n  - MATCH,Proxy\n";

// The commands the engine reports having received, and the app's own log lines.
class Recorder : public CoreEventListener {
public:
    // The prefix "command " is 8 characters long, so "command getProxies" is kept as "getProxies".
    // The "log started" line tells followCommands that the engine's log now reaches this listener.
    void onLog(const Log &log) override {
        const std::string &payload = log.payload();
        if (payload.rfind("command ", 0) == 0) commands.push_back(payload.substr(8));
        if (payload == "log started") logStarted = true;
    }
    int count(const std::string &method) const {
        return static_cast<int>(std::count(commands.begin(), commands.end(), method));
    }
    std::vector<std::string> commands;
    std::vector<std::string> appLines;
    bool logStarted = false;
};

// State shared by the whole suite, since the controllers under test are process-wide. SetUp clears
// the recordings that tests compare; listenerStarts keeps counting, so tests compare it with an
// earlier reading.
struct Env {
    QTemporaryDir home;
    QWidget context;
    state::Container *cells = nullptr;
    Recorder recorder;
    QStringList notes;
    std::vector<RequestProxyMode> proxyModes;
    int listenerStarts = 0;
    // What start-up did around the window's first frame, in order.
    std::vector<std::string> startSteps;
    Completer<bool> drawn;
    // The settings cells live while the whole configuration is watched, as in the app.
    state::Subscription configWatch;
};
// A plain global so that hooks and listeners without captures can reach it. It must be set before
// any of them is installed.
Env *env = nullptr;

// A group that no profile here defines. Tests put it into the state to see whether an operation
// replaces, clears or keeps the list.
List<Group> oneGroup(const std::string &name) {
    std::vector<Group> groups;
    groups.push_back(Group({.type = GroupType::Selector, .name = name}));
    return List<Group>(std::move(groups));
}

bool hasAppLine(const std::string &text) {
    // Log lines reach the sink with a delay, so the queue is drained before searching; without
    // this a line just written could be missed.
    commonPrint().drain(5s);
    return std::any_of(env->recorder.appLines.begin(), env->recorder.appLines.end(),
                       [&](const std::string &line) { return line.find(text) != std::string::npos; });
}

} // namespace

// One controller, state container and temporary home serve all tests in sequence. Tests therefore
// use their own profile ids and must leave an initialised, connected engine behind, which SetUp
// checks in part.
class EngineOperations : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        env = new Env;
        // Qt takes the user's data directory from this variable on Linux, so it has to be set
        // before anything asks for an application path. Otherwise the tests would work on the real
        // data directory.
        qputenv("XDG_DATA_HOME", env->home.path().toUtf8());
        commonPrint().lockAcquired();
        test::StandinLibrary::start("operations-test");
        AppLocalizations::load(Locale::fromTag(QStringLiteral("en")));
        test::useStandinEngine({});

        Presenter presenter;
        presenter.showNotifier = [](const QString &text) { env->notes.push_back(text); };
        globalState().setPresenter(presenter);
        // Counts the call, then starts the listeners for real, so tests see both that the switch
        // asked and what the engine did.
        globalState().startListener = []() -> QCoro::Task<bool> {
            ++env->listenerStarts;
            auto starting = coreController().startListener();
            const bool started = co_await starting;
            co_return started;
        };

        auto &controller = appController();
        controller.hooks.loadCloudConfig = false;
        // The exit hooks do nothing here, so a controller path that ends the application cannot
        // end the test process.
        controller.hooks.exitProcess = [] {};
        controller.hooks.forceExit = [] {};
        controller.hooks.updateRuntimeProxyMode = [](RequestProxyMode mode) { env->proxyModes.push_back(mode); };
        controller.hooks.showWindow = [] { env->startSteps.push_back("shown"); };
        // Each step notes whether the engine was connected at that moment. An engine started too
        // early changes the recorded text, for instance to "drawn with the engine connected", and
        // the first test fails.
        controller.hooks.windowDrawn = [] {
            env->startSteps.push_back(coreController().isCompleted() ? "asked with the engine connected" : "asked");
            // The frame is reported 50 ms later and not at once, which leaves time for a start-up
            // that does not wait for it to show itself.
            QTimer::singleShot(50ms, [] {
                env->startSteps.push_back(coreController().isCompleted() ? "drawn with the engine connected" : "drawn");
                env->drawn.complete(true);
            });
            return env->drawn.wait();
        };
        env->cells = test::await(globalState().init(10));
        // Start-up connects the stand-in engine, initialises it and applies (no profile yet).
        env->configWatch = env->cells->listen(configProvider, [](const Config &) {});
        // All hooks and the configuration watch must be in place before this, because attaching
        // runs the whole start-up.
        test::await(controller.attach(&env->context, env->cells));
        // Added after start-up, so the recorder holds nothing from it; the commands of start-up
        // are not counted anywhere.
        coreEventManager().addListener(&env->recorder);
        commonPrint().setAppLogSink([](LogLevel, const QString &payload) { env->recorder.appLines.push_back(payload.toStdString()); });
    }
    static void TearDownTestSuite() {
        // The recorder leaves before the shutdown, and the library stops last, after the remaining
        // coroutines have had their turns.
        coreEventManager().removeListener(&env->recorder);
        test::await(coreController().shutdown(true));
        // The commands the shutdown ended resume on the loop's next turns; let them finish.
        test::spin(100ms);
        test::StandinLibrary::stop();
    }

    void SetUp() override {
        ASSERT_TRUE(coreController().isCompleted());
        // Nothing left over from the test before.
        for (FunctionTag tag : {FunctionTag::applyProfile, FunctionTag::updateConfig, FunctionTag::updateGroups, FunctionTag::changeProxy})
            debouncer().cancel(tag);
        // Has to come after the cancelling, as it ends by emptying the command list the test
        // starts with.
        followCommands();
        env->recorder.appLines.clear();
        env->notes.clear();
        env->proxyModes.clear();
    }

    // Every configuration asks the engine for debug lines, so it reports each command.
    static void followCommands() {
        // The level is changed in the settings, not just in the engine, so that later applies keep
        // asking for debug lines and the recorder does not go blind halfway through a test.
        cells().notifier(patchClashConfigProvider).update([](const ClashConfig &c) { return c.copyWith({.logLevel = LogLevel::debug}); });
        test::await(coreController().updateConfig(cells().read(updateParamsProvider)));
        // The flag is reset before the log is started; a flag left from an earlier round would end
        // the wait at once.
        env->recorder.logStarted = false;
        coreController().startLog();
        ASSERT_TRUE(test::waitUntil([] { return env->recorder.logStarted; }));
        // Drops the commands this preparation itself caused, so counts in the test start at zero.
        env->recorder.commands.clear();
    }

    static state::Container &cells() { return *env->cells; }
    static AppController &controller() { return appController(); }

    static std::string storedConfig() { return test::StandinLibrary::storedText(appPath().configFilePath()); }

    // Profile `id` stored with `text` and made current.
    static void useProfile(std::int64_t id, const std::string &text) {
        // The file is written before the id becomes current, because a listener on the id may read
        // the profile right away.
        test::await(ProfileStorageCodec::writeStored(appPath().getProfilePath(QString::number(id)), text));
        cells().notifier(profilesProvider).put(Profile({.id = id, .label = std::string("p").append(std::to_string(id)), .autoUpdateDuration = Duration::days(1)}));
        cells().notifier(currentProfileIdProvider).setValue(id);
    }

    static bool loading() { return cells().read(loadingProvider(LoadingTag::proxies)); }

    static std::vector<std::string> groupNames() {
        std::vector<std::string> names;
        for (const auto &group : cells().read(groupsProvider)) names.push_back(group.name());
        return names;
    }

    static std::string engineChoice(const std::string &groupName) {
        const auto groups = test::await(coreController().getProxiesGroups("", {}, {}, ProxiesSortType::none));
        const auto group = GroupsExt::getGroup(groups, groupName);
        return group && group->now() ? *group->now() : std::string("<none>");
    }
};

TEST_F(EngineOperations, StartUpConnectsInitialisesAndAppliesTheEmptyConfiguration) {
    // The engine is started only once the shown window has drawn its first frame.
    EXPECT_EQ(env->startSteps, (std::vector<std::string>{"shown", "asked", "drawn"}));
    EXPECT_EQ(cells().read(coreStatusProvider), CoreStatus::connected);
    EXPECT_TRUE(cells().read(initProvider));
    EXPECT_EQ(storedConfig(), "{}\n");
}

TEST_F(EngineOperations, ApplyProfileRunsThroughTheLoadingIndicatorAndRefreshesGroups) {
    useProfile(1, twoGroupProfile);
    struct Case {
        bool silence;
        bool loadingSeen;
    };
    // A plain apply must switch the loading indicator on at some point and a silent one must not;
    // both must refill the groups.
    for (const Case c : {Case{false, true}, Case{true, false}}) {
        SCOPED_TRACE(c.silence);
        // An indicator still on from earlier work could be mistaken for this apply's, so it has to
        // be off before the listener is added.
        ASSERT_TRUE(test::waitUntil([] { return !loading(); }));
        cells().notifier(groupsProvider).setValue(List<Group>());
        bool seen = false;
        // Collects whether the indicator was ever on, since it may be off again by the time the
        // apply has returned.
        auto watching = cells().listen(loadingProvider(LoadingTag::proxies), [&seen](const bool &on) { seen = seen || on; });
        test::await(controller().applyProfile(c.silence));
        EXPECT_EQ(seen, c.loadingSeen);
        // The profile defines two groups; the engine adds GLOBAL, which comes last.
        EXPECT_EQ(groupNames(), (std::vector<std::string>{"Proxy", "Other", "GLOBAL"}));
    }
    EXPECT_NE(storedConfig().find("name: \"Other\""), std::string::npos) << storedConfig();
    EXPECT_TRUE(hasAppLine("setup ===>"));
}

TEST_F(EngineOperations, AFailedApplyIsShownAndSkipsTheGroupRefresh) {
    // Profile 9 has no file: the engine cannot parse it.
    cells().notifier(profilesProvider).put(Profile({.id = 9, .label = "missing", .autoUpdateDuration = Duration::days(1)}));
    cells().notifier(currentProfileIdProvider).setValue(9);
    // The marker group shows that a failed apply leaves the old groups alone instead of clearing
    // them.
    cells().notifier(groupsProvider).setValue(oneGroup("kept"));
    test::await(controller().applyProfile(false));
    EXPECT_EQ(env->notes.size(), 1u);
    EXPECT_EQ(groupNames(), std::vector<std::string>{"kept"});
    // The failure comes before the engine is told to load anything, so no setup command and no
    // group query may appear.
    EXPECT_EQ(env->recorder.count("setupConfig"), 0);
    EXPECT_EQ(env->recorder.count("getProxies"), 0);
    ASSERT_TRUE(test::waitUntil([] { return !loading(); }));
}

TEST_F(EngineOperations, FullSetupClearsDelaysAppliesAndBoundsTheLists) {
    useProfile(2, twoGroupProfile);
    cells().notifier(delayDataSourceProvider).setDelay(Delay({.name = "a", .url = "http://t", .value = 12}));
    cells().notifier(groupsProvider).setValue(List<Group>());
    // This call returns before its work is done. What it does at once, clearing delays, switching
    // loading on and limiting the lists, is checked first; the apply and the new groups are waited
    // for below.
    controller().fullSetup();
    EXPECT_TRUE(cells().read(delayDataSourceProvider).empty());
    EXPECT_TRUE(loading());
    EXPECT_EQ(cells().read(logsProvider).maxLength(), 500);
    EXPECT_EQ(cells().read(requestsProvider).maxLength(), 500);
    ASSERT_TRUE(test::waitUntil([] { return !cells().read(groupsProvider).empty(); }));
    ASSERT_TRUE(test::waitUntil([] { return !loading(); }));
    EXPECT_EQ(env->recorder.count("setupConfig"), 1);
}

TEST_F(EngineOperations, ChangeProxyDebounceKeepsTheLastChoiceOfEachGroup) {
    useProfile(3, twoGroupProfile);
    test::await(controller().applyProfile(true));
    env->recorder.commands.clear();
    // Confirms the starting choice, so that "b" at the end can only come from the change.
    ASSERT_EQ(engineChoice("Other"), "a");
    controller().changeProxyDebounce("Proxy", "a");
    controller().changeProxyDebounce("Other", "b");
    controller().updateCurrentSelectedMap("Other", "b");
    // Overrides the "a" asked for in the same group three calls earlier. Of three requests two
    // remain: Proxy to b and Other to b.
    controller().changeProxyDebounce("Proxy", "b");
    controller().updateCurrentSelectedMap("Proxy", "b");
    EXPECT_TRUE(controller().isChangeProxyPending("Other"));
    EXPECT_TRUE(controller().isChangeProxyPending("Proxy"));
    // Every choice is stored at once.
    const auto selected = cells().read(currentProfileProvider)->selectedMap();
    EXPECT_EQ(*selected.find("Other"), "b");
    EXPECT_EQ(*selected.find("Proxy"), "b");
    // A quick choice in a second group keeps the first group's change; within one group only
    // the last choice reaches the engine.
    ASSERT_TRUE(test::waitUntil([] { return env->recorder.count("changeProxy") >= 2; }));
    ASSERT_TRUE(test::waitUntil([] { return env->recorder.count("closeConnections") >= 2; }));
    // Waiting on after the expected two commands gives a superfluous third one time to appear; the
    // exact count is checked only then.
    test::spin(700ms);
    EXPECT_EQ(env->recorder.count("changeProxy"), 2);
    EXPECT_EQ(engineChoice("Proxy"), "b");
    EXPECT_EQ(engineChoice("Other"), "b");
    EXPECT_FALSE(controller().isChangeProxyPending("Proxy"));
}

TEST_F(EngineOperations, ProfileFieldUpdatesStoreOnlyChanges) {
    useProfile(4, twoGroupProfile);
    int stored = 0;
    auto watching = cells().listen(profilesProvider, [&stored](const ProfileList &) { ++stored; });
    controller().updateCurrentSelectedMap("Proxy", "a");
    controller().updateCurrentSelectedMap("Proxy", "a");
    controller().updateCurrentGroupName("Proxy");
    controller().updateCurrentGroupName("Proxy");
    // Four calls but two changes: the first selection and the first group name are stored, and
    // each repeat with the same value must not notify.
    EXPECT_EQ(stored, 2);
    controller().changeMode(Mode::global);
    EXPECT_EQ(cells().read(patchClashConfigProvider).mode(), Mode::global);
    EXPECT_EQ(cells().read(currentProfileProvider)->currentGroupName(), std::optional<std::string>("GLOBAL"));
    controller().changeMode(Mode::rule);
    // Global mode moves the current group to GLOBAL, while going back to rule mode leaves it
    // there.
    EXPECT_EQ(cells().read(currentProfileProvider)->currentGroupName(), std::optional<std::string>("GLOBAL"));
}

TEST_F(EngineOperations, UpdateConfigDebounceSendsTheLiveParametersOnce) {
    // Two calls in quick succession must end as one command. The pending flag is already down when
    // that command is seen.
    controller().updateConfigDebounce();
    controller().updateConfigDebounce();
    ASSERT_TRUE(test::waitUntil([] { return env->recorder.count("updateConfig") > 0; }));
    EXPECT_FALSE(debouncer().isPending(FunctionTag::updateConfig));
    EXPECT_EQ(env->recorder.count("updateConfig"), 1);
    ASSERT_FALSE(env->proxyModes.empty());
}

TEST_F(EngineOperations, TunWithoutTheServiceIsRefusedWithoutAnEngineCommand) {
    // The live parameters are followed as the engine event consumer does.
    auto following = cells().listen(updateParamsProvider, [](const UpdateParams &) { controller().updateConfigDebounce(); });
    // With the listener above, any change to the live parameters would leave a pending update. The
    // check that none is pending thus also shows the setting was never switched on and back off.
    test::await(controller().setTunEnable(true));
    EXPECT_EQ(env->notes, QStringList{QStringLiteral("Please install the service mode before enabling TUN")});
    EXPECT_FALSE(cells().read(patchClashConfigProvider).tun().enable());
    EXPECT_FALSE(cells().read(realTunEnableProvider));
    EXPECT_FALSE(debouncer().isPending(FunctionTag::updateConfig));
    // Switching off needs no service and no message; it changes nothing here either.
    test::await(controller().setTunEnable(false));
    EXPECT_EQ(env->notes.size(), 1u);
    test::spin(50ms);
    // The streamed message is evaluated only when the check fails, so front() is never called on
    // an empty list.
    EXPECT_TRUE(env->recorder.commands.empty()) << env->recorder.commands.front();
}

// The helper service as a scripted tool and a loopback "/ping", for as long as it lives.
struct ScriptedService {
    // The client needs the server's port, so the server is a member that exists before this body
    // runs. The tool holds the shared state by pointer, which lets a test change the service's
    // status after the tool has been handed over.
    ScriptedService() {
        server.answers["/ping"] = {200, "ok"};
        auto helper = test::clientOfFakeService(dir.path(), server.port(), 300ms, 300ms);
        setWindows(std::make_unique<Windows>(std::make_unique<test::FakeServiceTool>(shared), helper, 10ms));
    }
    // Runs before the members are destroyed, so the Windows object is taken out of use while the
    // server and directory still exist.
    ~ScriptedService() { setWindows(nullptr); }
    test::FakeHelperServer server;
    std::shared_ptr<test::FakeServiceTool::Shared> shared = std::make_shared<test::FakeServiceTool::Shared>();
    QTemporaryDir dir;
};

TEST_F(EngineOperations, TunSwitchFollowsTheServiceStatus) {
    ScriptedService service;
    struct Row {
        bool installed;
        bool running;
        QStringList notes;
        bool tun;
    };
    // An installed but stopped service gives its own message and leaves TUN off; a running one
    // switches it on without a message.
    const std::vector<Row> rows{
        {true, false, {QStringLiteral("The service mode is not running, please start it before enabling TUN")}, false},
        {true, true, {}, true},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.running);
        env->notes.clear();
        service.shared->installed = row.installed;
        service.shared->running = row.running;
        test::await(controller().setTunEnable(true));
        EXPECT_EQ(env->notes, row.notes);
        EXPECT_EQ(cells().read(patchClashConfigProvider).tun().enable(), row.tun);
    }
    test::await(controller().setTunEnable(false));
    EXPECT_FALSE(cells().read(patchClashConfigProvider).tun().enable());
    // The service was installed throughout, so no step may have asked for elevated rights.
    EXPECT_TRUE(service.shared->elevated.empty());
}

TEST_F(EngineOperations, RacingAdminChecksAskOnceAndRestartOnce) {
    ScriptedService service;
    // The elevated call acts as a successful installation: from then on the service is both
    // installed and running.
    service.shared->onElevated = [](test::FakeServiceTool::Shared &s) { s.installed = s.running = true; };
    // Work still under way from an earlier test could connect or apply during the count below.
    ASSERT_TRUE(test::waitUntil([] { return !loading(); }));
    int connecting = 0;
    auto watching = cells().listen(coreStatusProvider, [&connecting](const CoreStatus &status) {
        if (status == CoreStatus::connecting) ++connecting;
    });
    // Both checks are started before either is awaited, so the second meets the first in progress.
    // Awaiting them one after the other would not test the race.
    auto first = controller()._requestAdmin(true);
    auto second = controller()._requestAdmin(true);
    const Result<bool> a = test::await(std::move(first));
    const Result<bool> b = test::await(std::move(second));
    // Both stop: the one restart applies the profile again.
    EXPECT_FALSE(a.isSuccess());
    EXPECT_FALSE(b.isSuccess());
    // One elevation and one move to connecting for two requests: the second joins the first
    // instead of repeating it.
    EXPECT_EQ(service.shared->elevated.size(), 1u);
    EXPECT_EQ(connecting, 1);
    EXPECT_TRUE(coreController().isCompleted());
    ASSERT_TRUE(test::waitUntil([] { return !loading(); }));
}

TEST_F(EngineOperations, AdminCheckWithoutTheServiceSwitchesTheSettingOff) {
    // Sets the value directly in the state, going past the switch that would refuse it, to get a
    // setting that is on without a service.
    cells().notifier(patchClashConfigProvider).update([](const ClashConfig &c) {
        return c.copyWith({.tun = c.tun().copyWith({.enable = true})});
    });
    const Result<bool> result = test::await(controller()._requestAdmin(true));
    // Not having the service is no failure: the check succeeds and returns false as the value to
    // use, so the caller can go on with TUN off.
    ASSERT_TRUE(result.isSuccess());
    EXPECT_EQ(result.data, std::optional<bool>(false));
    EXPECT_FALSE(cells().read(patchClashConfigProvider).tun().enable());
    EXPECT_FALSE(cells().read(realTunEnableProvider));
}

TEST_F(EngineOperations, StartSwitchBranches) {
    useProfile(5, twoGroupProfile);
    // Started on the init path: the listeners start with the engine's load of the file.
    globalState().needInitStatus = true;
    // The counter runs across the whole suite, so only the difference to this reading means
    // anything.
    const int startsBefore = env->listenerStarts;
    test::await(controller().updateStatus(true, true));
    EXPECT_FALSE(globalState().needInitStatus);
    EXPECT_TRUE(controller().isStart());
    EXPECT_EQ(env->listenerStarts, startsBefore + 1);
    // The init path loads the configuration within the awaited call, so the command is there
    // without waiting, unlike the second start below.
    EXPECT_EQ(env->recorder.count("setupConfig"), 1);
    EXPECT_EQ(env->proxyModes.back(), RequestProxyMode::automatic);

    // Started again with the engine connected: the listeners again, a silent apply later.
    test::await(controller().updateStatus(true));
    EXPECT_EQ(env->listenerStarts, startsBefore + 2);
    EXPECT_TRUE(debouncer().isPending(FunctionTag::applyProfile));
    // The count goes from one to two once the debounced apply fires; the first came from the init
    // path.
    ASSERT_TRUE(test::waitUntil([] { return env->recorder.count("setupConfig") == 2; }));

    // Stopped: the tick and the running time go, the traffic is reset.
    test::await(controller().updateStatus(false));
    EXPECT_FALSE(controller().isStart());
    EXPECT_EQ(cells().read(runTimeProvider), std::nullopt);
    EXPECT_EQ(cells().read(totalTrafficProvider), Traffic());
    EXPECT_EQ(cells().read(trafficsProvider).length(), 0u);
    // The app's own figures are cleared within the call, but the engine's reset is only seen later
    // in the log, hence the wait.
    ASSERT_TRUE(test::waitUntil([] { return env->recorder.count("resetTraffic") > 0; }));
}

TEST_F(EngineOperations, StartingWithTheEngineGoneRestartsIt) {
    useProfile(6, twoGroupProfile);
    test::await(coreController().shutdown(true));
    ASSERT_FALSE(coreController().isCompleted());
    // The result tells whether a restart was needed: true here with the engine gone, false further
    // down once it is connected.
    EXPECT_TRUE(test::await(controller().tryStartCore()));
    EXPECT_TRUE(coreController().isCompleted());
    EXPECT_EQ(cells().read(coreStatusProvider), CoreStatus::connected);
    EXPECT_TRUE(controller().isStart());
    // The groups are back without a separate apply, so the restart also loaded the current
    // profile.
    EXPECT_EQ(groupNames(), (std::vector<std::string>{"Proxy", "Other", "GLOBAL"}));
    EXPECT_FALSE(test::await(controller().tryStartCore()));
    // Leaves the app stopped for the tests that follow, since the running state belongs to the
    // shared controller.
    test::await(controller().updateStatus(false));
}

TEST_F(EngineOperations, UpdateGroupsSkipsAnEngineNotInitialisedAndTriesThreeTimesWhileEmpty) {
    test::await(coreController().shutdown(true));
    test::await(coreController().preload()); // a fresh engine, not initialised
    // The new engine knows nothing of the earlier log request, so it has to be asked again or no
    // command would be recorded.
    followCommands();
    cells().notifier(groupsProvider).setValue(oneGroup("stale"));
    test::await(controller().updateGroups());
    // Skipping is not the same as keeping: groups of an engine that is gone are cleared, and no
    // query is sent.
    EXPECT_TRUE(cells().read(groupsProvider).empty());
    EXPECT_TRUE(hasAppLine("updateGroups skipped: core not initialized"));
    EXPECT_EQ(env->recorder.count("getProxies"), 0);

    // Initialised but with nothing loaded yet, the engine has no groups to give.
    ASSERT_TRUE(test::await(coreController().init(10)));
    cells().notifier(groupsProvider).setValue(oneGroup("stale"));
    test::await(controller().updateGroups());
    EXPECT_TRUE(cells().read(groupsProvider).empty());
    ASSERT_TRUE(test::waitUntil([] { return env->recorder.count("getProxies") >= 3; }));
    // Three attempts in total, not one and three more. After them the list stays empty and the
    // error is logged.
    EXPECT_EQ(env->recorder.count("getProxies"), 3);
    EXPECT_TRUE(hasAppLine("updateGroups error: retry error"));

    // A restart initialises it and applies again for the tests after this one.
    test::await(controller().restartCore());
    EXPECT_TRUE(test::await(coreController().isInit()));
}

TEST_F(EngineOperations, ProfileSwitchIsHeardOnceAfterTheBaseline) {
    std::vector<std::optional<std::int64_t>> heard;
    // The watcher takes the listener in a second call and returns the function that ends the
    // watch.
    const auto end = watchSetupProfileId(cells())([&heard](const std::optional<std::int64_t> &id) { heard.push_back(id); });
    EXPECT_TRUE(heard.empty()); // the value at the start is only the baseline
    useProfile(7, twoGroupProfile);
    ASSERT_TRUE(test::waitUntil([&heard] { return !heard.empty(); }));
    // Renaming the profile and setting the same id again touch the state being watched without
    // changing the id, so neither may be heard.
    cells().notifier(profilesProvider).put(Profile({.id = 7, .label = "renamed", .autoUpdateDuration = Duration::days(1)}));
    cells().notifier(currentProfileIdProvider).setValue(7);
    test::spin(20ms);
    EXPECT_EQ(heard, (std::vector<std::optional<std::int64_t>>{7}));
    // The listener refers to a local vector, so the watch must end before the test returns; the
    // container lives on.
    end();
}
