// The application controller attached to a real state container on a temporary home: the
// start-up steps that need neither the engine nor the mirrors, safeRun and loadingRun, the
// update tick, and (last, since the process exits only once) the exit path with an engine
// that never answers.
#include "channels/method_channel.h"
#include "common/app_path.h"
#include "common/common_print.h"
#include "common/completer.h"
#include "controller/app_controller.h"
#include "global_state.h"
#include "l10n/app_localizations.h"
#include "loop.h"
#include "providers/app.h"
#include "providers/config.h"
#include "providers/preferences.h"

#include <QCoroTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>

using namespace novarel;
using namespace std::chrono_literals;

namespace {

struct Shown {
    QStringList notes;
    struct Message {
        QString title;
        QString text;
        bool cancelable = false;
    };
    std::vector<Message> messages;
    bool failPresentation = false;
};
Shown *shown = nullptr;
QTemporaryDir *home = nullptr;
QWidget *context = nullptr;
state::Container *cells = nullptr;
std::atomic<bool> forcedExit{false};
bool exitedProcess = false;

QString appLog() {
    commonPrint().drain(5s);
    QFile file(appPath().logFilePath());
    if (!file.open(QIODevice::ReadOnly)) return {};
    return QString::fromUtf8(file.readAll());
}

QCoro::Task<int> failing(const char *text) {
    auto pause = QCoro::sleepFor(1ms);
    co_await pause;
    throw std::runtime_error(text);
}

QCoro::Task<int> succeeding(int value) {
    auto pause = QCoro::sleepFor(1ms);
    co_await pause;
    co_return value;
}

} // namespace

class ControllerTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        home = new QTemporaryDir;
        qputenv("XDG_DATA_HOME", home->path().toUtf8());
        commonPrint().lockAcquired();
        shown = new Shown;
        context = new QWidget;

        Presenter presenter;
        presenter.showNotifier = [](const QString &text) { shown->notes.push_back(text); };
        presenter.showMessage = [](std::vector<MessageText> message, ShowMessageOptions options) -> QCoro::Task<std::optional<bool>> {
            if (shown->failPresentation) throw std::runtime_error("no dialog today");
            shown->messages.push_back(
                {options.title.value_or(QString()).text(), message.empty() ? QString() : message[0].text.text(), options.cancelable});
            co_return true;
        };
        globalState().setPresenter(presenter);
        globalState().startListener = []() -> QCoro::Task<bool> { co_return true; };
        globalState().stopListener = []() -> QCoro::Task<bool> { co_return true; };

        auto &controller = appController();
        controller.hooks.connectEngine = false;
        controller.hooks.loadCloudConfig = false;
        controller.hooks.exitProcess = [] { exitedProcess = true; };
        controller.hooks.forceExit = [] { forcedExit = true; };

        cells = test::await(globalState().init(10));
        // The window reports its size before the controller is attached.
        controller.updateViewSize(QSize(900, 700));
        test::waitUntil([] { return false; }, 20ms); // the deferred write runs, finds no cells
        test::await(controller.attach(context, cells));
    }
};

TEST_F(ControllerTest, FirstRunSavesDefaultsAndReachesInitialised) {
    EXPECT_TRUE(appController().isAttached);
    // A size reported before attachment is not lost.
    EXPECT_EQ(cells->read(viewSizeProvider).width(), 900);
    EXPECT_EQ(cells->read(viewSizeProvider).height(), 700);
    EXPECT_TRUE(cells->read(initProvider));
    // The start's first save reaches the file on a thread of its own; a second handle on
    // the file sees it once the store has settled.
    ASSERT_TRUE(preferences().settle());
    Preferences stored(appPath().preferencesStorePath());
    ASSERT_TRUE(stored.isInit());
    EXPECT_EQ(stored.getVersion(), 1);
    EXPECT_TRUE(stored.getConfigMap().has_value());
    const QString log = appLog();
    EXPECT_TRUE(log.contains(QStringLiteral("init status"))) << log.toStdString();
    EXPECT_THROW(test::await(appController().attach(context, cells)), std::logic_error);
}

TEST_F(ControllerTest, SafeRunReportsFailuresAndNeverRaisesThem) {
    auto &controller = appController();
    int starts = 0, ends = 0;
    auto counted = [&](SafeRunOptions options) {
        options.onStart = [&] { ++starts; };
        options.onEnd = [&] { ++ends; };
        return options;
    };

    EXPECT_EQ(test::await(controller.safeRun([] { return succeeding(7); }, counted({}))), std::optional<int>(7));
    EXPECT_EQ(std::make_pair(starts, ends), std::make_pair(1, 1));
    EXPECT_TRUE(shown->notes.isEmpty());

    // Silent (the default): logged with its title, shown as a transient message.
    SafeRunOptions titled;
    titled.title = QStringLiteral("apply");
    EXPECT_EQ(test::await(controller.safeRun([] { return failing("engine said no"); }, counted(titled))), std::nullopt);
    EXPECT_EQ(std::make_pair(starts, ends), std::make_pair(2, 2));
    ASSERT_EQ(shown->notes.size(), 1);
    EXPECT_EQ(shown->notes[0], QStringLiteral("engine said no"));

    // Not silent: a message dialog titled with "tip".
    SafeRunOptions loud;
    loud.silence = false;
    EXPECT_EQ(test::await(controller.safeRun([] { return failing("bad profile"); }, loud)), std::nullopt);
    ASSERT_EQ(shown->messages.size(), 1u);
    EXPECT_EQ(shown->messages[0].title, AppLocalizations::lookup(u"tip").value_or(QStringLiteral("Tip")));
    EXPECT_EQ(shown->messages[0].text, QStringLiteral("bad profile"));
    EXPECT_TRUE(shown->messages[0].cancelable) << "the dialog has its Cancel beside Confirm";
    EXPECT_EQ(shown->notes.size(), 1);

    // A void operation gives whether it succeeded.
    EXPECT_TRUE(test::await(controller.safeRun([]() -> QCoro::Task<void> { co_return; })));
    EXPECT_FALSE(test::await(controller.safeRun([]() -> QCoro::Task<void> {
        auto t = failing("void failed");
        co_await t;
    })));

    const QString log = appLog();
    EXPECT_TRUE(log.contains(QStringLiteral("[WARNING] [App] apply ===> engine said no"))) << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("null ===> bad profile")));
    // The stack line goes to the console only.
    EXPECT_FALSE(log.contains(QStringLiteral(" stack: ")));

    // When reporting fails itself, onEnd still runs and that failure is raised.
    shown->failPresentation = true;
    starts = ends = 0;
    SafeRunOptions reporting = counted({});
    reporting.silence = false;
    EXPECT_THROW(test::await(controller.safeRun([] { return failing("x"); }, reporting)), std::runtime_error);
    EXPECT_EQ(std::make_pair(starts, ends), std::make_pair(1, 1));
    shown->failPresentation = false;
}

TEST_F(ControllerTest, TheAppsOwnLinesJoinTheLogListWithoutWakingItsWatchers) {
    int notified = 0;
    auto watch = cells->listen(logsProvider, [&](const FixedList<Log> &) { ++notified; });
    const std::size_t before = cells->read(logsProvider).length();
    commonPrint().log(QStringLiteral("an app line for the list"), LogOptions{.logLevel = LogLevel::info});
    auto holds = [&] {
        const auto items = cells->read(logsProvider).list();
        return std::any_of(items->begin(), items->end(),
                           [](const Log &l) { return l.payload().find("an app line for the list") != std::string::npos; });
    };
    ASSERT_TRUE(test::waitUntil(holds, 5s)) << "the line is in the list";
    EXPECT_EQ(cells->read(logsProvider).length(), before + 1);
    EXPECT_EQ(notified, 0) << "appended in place: nobody is told";
    // An engine line is added as a new value and does notify; the app line stays with it.
    cells->notifier(logsProvider).addLog(Log::app("engine line"));
    EXPECT_EQ(notified, 1);
    EXPECT_TRUE(holds());
}

TEST_F(ControllerTest, LoadingIndicatorStaysOnOneSecondAndIgnoresAStaleStop) {
    auto &controller = appController();
    auto loading = [] { return cells->read(loadingProvider(LoadingTag::proxies)); };
    QElapsedTimer clock;
    clock.start();
    EXPECT_EQ(test::await(controller.loadingRun([] { return succeeding(1); }, LoadingTag::proxies)), std::optional<int>(1));
    EXPECT_TRUE(loading());
    test::spin(500ms);
    // A later run starts while the first one's stop is pending; that stop must not end it.
    auto later = controller.loadingRun(
        []() -> QCoro::Task<int> {
            auto pause = QCoro::sleepFor(700ms);
            co_await pause;
            co_return 2;
        },
        LoadingTag::proxies);
    test::spin(600ms); // past the first run's 1 s
    EXPECT_TRUE(loading()) << "a stale stop switched the indicator off";
    EXPECT_EQ(test::await(std::move(later)), std::optional<int>(2));
    EXPECT_TRUE(loading()); // the later run lasted 0.7 s: still 0.3 s to go
    ASSERT_TRUE(test::waitUntil([&] { return !loading(); }, 2s));
    EXPECT_GE(clock.elapsed(), 1450); // 1 s after the later start at about 0.5 s
    // Without a tag nothing is switched.
    EXPECT_EQ(test::await(controller.loadingRun([] { return succeeding(3); }, std::nullopt)), std::optional<int>(3));
    EXPECT_FALSE(loading());
}

TEST_F(ControllerTest, TickSurvivesAFailingTaskAndKeepsItsPeriod) {
    auto &state = globalState();
    state.updateIntervalMs = 50;
    auto runs = std::make_shared<std::vector<qint64>>();
    auto clock = std::make_shared<QElapsedTimer>();
    clock->start();
    std::vector<GlobalState::UpdateTask> tasks{
        [runs, clock]() -> QCoro::Task<void> {
            runs->push_back(clock->elapsed());
            auto pause = QCoro::sleepFor(100ms); // each run takes 100 ms
            co_await pause;
        },
        [runs]() -> QCoro::Task<void> {
            if (runs->size() == 1) throw std::runtime_error("traffic sample failed");
            co_return;
        },
    };
    test::await(state.handleStart(tasks));
    test::spin(700ms);
    test::await(state.handleStop());
    ASSERT_GE(runs->size(), 3u) << "a failing task ended the tick";
    for (std::size_t i = 1; i < runs->size(); ++i) EXPECT_GE((*runs)[i] - (*runs)[i - 1], 130) << i;
    EXPECT_TRUE(appLog().contains(QStringLiteral("update task failed: traffic sample failed")));
    EXPECT_FALSE(state.startTime.has_value());
}

TEST_F(ControllerTest, AStopDuringARunEndsTheTick) {
    auto &state = globalState();
    state.updateIntervalMs = 20;
    auto runs = std::make_shared<int>(0);
    std::vector<GlobalState::UpdateTask> tasks{[runs]() -> QCoro::Task<void> {
        ++*runs;
        auto pause = QCoro::sleepFor(150ms);
        co_await pause;
    }};
    auto starting = state.handleStart(tasks); // the first run is in flight
    test::spin(50ms);
    test::await(state.handleStop());
    test::await(std::move(starting));
    test::spin(400ms);
    EXPECT_EQ(*runs, 1) << "a run in flight re-armed the tick after the stop";
    EXPECT_TRUE(state.updateTimer.isNull());

    // A start right after a stop runs again; after its stop nothing more runs.
    test::await(state.handleStart(tasks));
    test::spin(60ms);
    test::await(state.handleStop());
    const int afterStop = *runs;
    EXPECT_GE(afterStop, 2);
    test::spin(400ms);
    EXPECT_EQ(*runs, afterStop);
    // An empty list arms nothing.
    test::await(state.startUpdateTasks(std::vector<GlobalState::UpdateTask>{}));
    EXPECT_TRUE(state.updateTimer.isNull());
}

// A run of an earlier start that ends after a newer start armed its timer leaves that timer
// alone, and a stop while the listener starts keeps the tick off.
TEST_F(ControllerTest, AStaleRunNeitherEndsANewerTickNorDoesAStopDuringStartLetOneBegin) {
    auto &state = globalState();
    state.updateIntervalMs = 20;
    auto release = std::make_shared<bool>(false);
    auto staleRuns = std::make_shared<int>(0);
    std::vector<GlobalState::UpdateTask> stalling{[release, staleRuns]() -> QCoro::Task<void> {
        ++*staleRuns;
        while (!*release) {
            auto pause = QCoro::sleepFor(10ms);
            co_await pause;
        }
    }};
    auto first = state.handleStart(stalling); // its run stalls
    test::spin(30ms);
    test::await(state.handleStop());
    auto runs = std::make_shared<int>(0);
    std::vector<GlobalState::UpdateTask> quick{[runs]() -> QCoro::Task<void> {
        ++*runs;
        co_return;
    }};
    test::await(state.handleStart(quick));
    ASSERT_FALSE(state.updateTimer.isNull());
    *release = true; // the stale run ends now, with the newer timer armed
    test::await(std::move(first));
    const int before = *runs;
    test::spin(300ms);
    EXPECT_GT(*runs, before + 3) << "the stale run ended the newer tick";
    EXPECT_EQ(*staleRuns, 1);
    test::await(state.handleStop());

    // A stop while the listener is still starting: the start ends without a tick.
    auto listenerGo = std::make_shared<bool>(false);
    auto savedListener = state.startListener;
    state.startListener = [listenerGo]() -> QCoro::Task<bool> {
        while (!*listenerGo) {
            auto pause = QCoro::sleepFor(10ms);
            co_await pause;
        }
        co_return true;
    };
    const int beforeStart = *runs;
    auto starting = state.handleStart(quick);
    test::await(state.handleStop());
    *listenerGo = true;
    test::await(std::move(starting));
    test::spin(200ms);
    state.startListener = savedListener;
    EXPECT_EQ(*runs, beforeStart) << "the tick began after the stop";
    EXPECT_TRUE(state.updateTimer.isNull());
}

// Back while closing means minimising: the configuration is on disk at once and the window
// goes to the tray; nothing exits. While back is blocked, nothing happens at all.
TEST_F(ControllerTest, BackMinimisesWhenTheSettingSaysSo) {
    auto &controller = appController();
    int backs = 0;
    int hides = 0;
    controller.hooks.back = [&backs] { ++backs; };
    controller.hooks.hideWindow = [&hides] { ++hides; };
    cells->notifier(backBlockProvider).setValue(true);
    test::await(controller.handleBackOrExit());
    EXPECT_EQ(backs, 0);
    cells->notifier(backBlockProvider).setValue(false);

    cells->notifier(appSettingProvider).update([](const AppSettingProps &s) {
        return s.copyWith({.testUrl = "https://back.example/ping", .minimizeOnExit = true});
    });
    test::await(controller.handleBackOrExit());
    EXPECT_EQ(backs, 1);
    EXPECT_EQ(hides, 0) << "back is the system's own step, not the start-up's hide";
    EXPECT_FALSE(exitedProcess);
    ASSERT_TRUE(preferences().settle());
    Preferences stored(appPath().preferencesStorePath());
    ASSERT_TRUE(stored.getConfigMap().has_value());
    EXPECT_EQ(Config::realFromJson(*stored.getConfigMap()).appSettingProps().testUrl(), "https://back.example/ping");
    controller.hooks.back = nullptr;
    controller.hooks.hideWindow = nullptr;
}

// Last: the process's one exit. The engine never answers its destruction; the watchdog ends
// it, "StopProxy" went out on the "proxy" channel, and a setting changed 100 ms before exit
// (inside the 600 ms debounce) is on disk.
TEST_F(ControllerTest, ZzExitWithAnEngineThatNeverAnswers) {
    auto &controller = appController();
    QStringList proxyCalls;
    MethodChannel::named("proxy").setPlatformHandler([&proxyCalls](MethodCall call) -> QCoro::Task<nlohmann::json> {
        proxyCalls.push_back(QString::fromStdString(call.method));
        co_return true;
    });
    auto never = std::make_shared<Completer<bool>>();
    controller.hooks.destroyCore = [never]() -> QCoro::Task<void> {
        auto waiting = never->wait();
        co_await waiting;
    };
    controller.exitWatchdog = 800ms;

    // Watched, as the settings page watches it while the user changes it.
    auto watching = cells->listen(appSettingProvider, [](const AppSettingProps &) {});
    cells->notifier(appSettingProvider).update([](const AppSettingProps &s) { return s.copyWith({.minimizeOnExit = false}); });
    controller.savePreferencesDebounce();
    test::spin(100ms);
    QElapsedTimer clock;
    clock.start();
    auto exiting = controller.handleExit();
    ASSERT_TRUE(test::waitUntil([] { return forcedExit.load(); }, 3s));
    EXPECT_GE(clock.elapsed(), 750);
    EXPECT_FALSE(exitedProcess); // the orderly end never came: the watchdog ended it
    EXPECT_EQ(proxyCalls, QStringList{QStringLiteral("StopProxy")});

    Preferences stored(appPath().preferencesStorePath());
    ASSERT_TRUE(stored.getConfigMap().has_value());
    const Config config = Config::realFromJson(*stored.getConfigMap());
    EXPECT_FALSE(config.appSettingProps().minimizeOnExit());
    // An engine that answers after all lets the orderly end finish, once; nothing of the
    // exit is left suspended when the process ends.
    never->complete(true);
    EXPECT_TRUE(test::waitUntil([] { return exitedProcess; }, 3s));
}
