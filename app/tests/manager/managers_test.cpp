// The root view's manager layers: engine events, transient messages, text scale and the
// back block.
#include "core/core_event_manager.h"
#include "manager/core_manager.h"
#include "manager/status_manager.h"
#include "manager/system_back_block.h"
#include "manager/theme_manager.h"

#include "alert_log.h"
#include "loop.h"
#include "motion/animation.h"
#include "widgets/style/view_context.h"
#include "widgets/style/view_env.h"

#include <QAccessible>
#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>

using namespace novarel;

namespace {

// A stand-in for a state cell: notifies its watchers of each set value.
template <class T> struct Cell {
    explicit Cell(T initial, bool callAtOnce = false) : value(std::move(initial)), immediate(callAtOnce) {}
    T value;
    bool immediate = false;
    std::vector<std::function<void(const T &)>> listeners;
    // The returned functions keep a pointer to this cell, so the cell must stay in place and
    // outlive whoever watches it. Cancelling clears the whole list, not one entry, so a cell suits
    // a single watcher at a time.
    Watch<T> watch() {
        return [this](std::function<void(const T &)> listener) {
            listeners.push_back(listener);
            if (immediate) listener(value);
            return std::function<void()>([this] { listeners.clear(); });
        };
    }
    // No comparison is made: setting an equal value notifies again. A listener must not subscribe
    // or cancel from inside its call, since either would change the vector this loop walks over.
    void set(T next) {
        value = std::move(next);
        for (auto &l : listeners) l(value);
    }
};

// Holds the engine and app state as plain fields that the hooks read and write: a test sets
// fields, drives a CoreManager and reads what changed. The hooks point back to this object, so
// declare it before the manager and don't copy or move it once hooks() has been called.
struct EngineWorld {
    bool connected = true;
    bool started = true;
    bool foreground = true;
    bool systemProxyOn = true;
    int shutdowns = 0;
    QStringList messages;
    std::vector<Log> logs;
    std::vector<std::string> loaded;
    int fullSetups = 0;
    int groupRefreshes = 0;
    QStringList engineLog; // startLog / stopLog
    // profileId stays silent on subscription while openLogs reports its value at once, so building
    // a manager gives no fullSetup but does give one stopLog for the initial false.
    Cell<std::optional<std::int64_t>> profileId{std::nullopt};
    Cell<bool> openLogs{false, true};

    CoreManagerHooks hooks() {
        CoreManagerHooks h;
        h.watchProfileId = profileId.watch();
        h.fullSetup = [this] { ++fullSetups; };
        h.watchOpenLogs = openLogs.watch();
        h.startLog = [this] { engineLog.append(QStringLiteral("start")); };
        h.stopLog = [this] { engineLog.append(QStringLiteral("stop")); };
        h.appendLog = [this](const Log &log) { logs.push_back(log); };
        h.updateGroupsDebounce = [this] { ++groupRefreshes; };
        h.getExternalProvider = [this](std::string name) -> QCoro::Task<std::optional<ExternalProvider>> {
            loaded.push_back(name);
            co_return std::nullopt;
        };
        h.isCoreConnected = [this] { return connected; };
        h.setCoreDisconnected = [this] { connected = false; };
        h.isStarted = [this] { return started; };
        // Clearing systemProxyOn together with started is what lets the crash test tell whether
        // the stop path ran.
        h.stopStarted = [this] {
            started = false;
            systemProxyOn = false;
        };
        h.isForeground = [this] { return foreground; };
        h.showNotifier = [this](const QString &text) { messages.append(text); };
        h.shutdownCore = [this] { ++shutdowns; };
        return h;
    }
};

TEST(CoreManagerTest, ACrashWhileStartedStopsTheProxyAndShowsTheMessage) {
    EngineWorld world;
    CoreManager layer(nullptr, world.hooks());
    layer.onCrash("socket done");
    EXPECT_FALSE(world.connected);
    EXPECT_FALSE(world.started);
    EXPECT_FALSE(world.systemProxyOn) << "the system proxy must not point at a dead port";
    EXPECT_EQ(world.messages, QStringList{"socket done"});
    EXPECT_EQ(world.shutdowns, 1);

    // Not connected any more: a further crash event is ignored.
    layer.onCrash("socket done");
    // Still 1: the first crash set connected to false, and that is what keeps a second one from
    // being handled.
    EXPECT_EQ(world.shutdowns, 1);
    EXPECT_EQ(world.messages.size(), 1);

    // In the background the status still turns, but nothing is shown.
    EngineWorld background;
    // Two things differ from the first world: in the background no message may appear, and with
    // started false there is nothing to stop. The disconnect and the shutdown still happen.
    background.foreground = false;
    background.started = false;
    CoreManager quiet(nullptr, background.hooks());
    quiet.onCrash("socket done");
    EXPECT_FALSE(background.connected);
    EXPECT_TRUE(background.messages.isEmpty());
    EXPECT_TRUE(background.systemProxyOn) << "not started: the stop path does not run";
    EXPECT_EQ(background.shutdowns, 1);
}

TEST(CoreManagerTest, EngineEventsReachTheirCellsThroughTheFanOut) {
    EngineWorld world;
    // Held by pointer so that the layer can be destroyed halfway while the world it reports to
    // lives on.
    auto layer = std::make_unique<CoreManager>(nullptr, world.hooks());
    EXPECT_EQ(world.engineLog, QStringList{"stop"}) << "the current openLogs value is applied at once";
    world.openLogs.set(true);
    world.openLogs.set(false);
    EXPECT_EQ(world.engineLog, (QStringList{"stop", "start", "stop"}));

    world.profileId.set(3);
    EXPECT_EQ(world.fullSetups, 1);

    // The events start as JSON and go through the shared event manager, not straight to the layer,
    // so parsing and fan-out are tested too.
    coreEventManager().sendEvent(CoreEvent::fromJson(nlohmann::json{{"type", "log"}, {"data", {{"LogLevel", "error"}, {"Payload", "dial failed"}}}}));
    coreEventManager().sendEvent(CoreEvent::fromJson(nlohmann::json{{"type", "log"}, {"data", {{"LogLevel", "warning"}, {"Payload", "slow"}}}}));
    coreEventManager().sendEvent(CoreEvent::fromJson(nlohmann::json{{"type", "loaded"}, {"data", "subscription"}}));
    ASSERT_TRUE(test::waitUntil([&] { return world.logs.size() == 2 && world.loaded.size() == 1; }));
    EXPECT_EQ(world.messages, QStringList{"dial failed"}) << "only error-level logs are shown";
    EXPECT_EQ(world.loaded.front(), "subscription");

    layer.reset();
    coreEventManager().sendEvent(CoreEvent::fromJson(nlohmann::json{{"type", "log"}, {"data", {{"LogLevel", "error"}, {"Payload", "late"}}}}));
    // An absence can't be waited for: the spin gives a listener that was left behind time to add a
    // third log.
    test::spin(std::chrono::milliseconds(20));
    EXPECT_EQ(world.logs.size(), 2u) << "a disposed layer receives nothing";
}

TEST(CoreManagerTest, ABurstOfDelayEventsAsksForOneGroupRefreshWhileTheLayerLives) {
    EngineWorld world;
    std::vector<std::string> stored;
    auto hooks = world.hooks();
    hooks.setDelay = [&](const Delay &delay) { stored.push_back(delay.name()); };
    auto layer = std::make_unique<CoreManager>(nullptr, hooks);
    for (const char *name : {"a", "b", "c"}) layer->onDelay(Delay({.name = name, .url = "u", .value = 80}));
    EXPECT_EQ(stored, (std::vector<std::string>{"a", "b", "c"}));
    ASSERT_TRUE(test::waitUntil([&] { return world.groupRefreshes == 1; }, std::chrono::seconds(7)));
    // A second refresh trailing the first would arrive in this extra time and make the count 2.
    test::spin(std::chrono::milliseconds(300));
    EXPECT_EQ(world.groupRefreshes, 1) << "one refresh for the burst";

    // This event asks for a further refresh, and the layer goes before it is due. The spin then
    // runs the loop for 5.4 seconds, so that a request surviving the layer can show itself in the
    // count.
    layer->onDelay(Delay({.name = "d", .url = "u", .value = 90}));
    layer.reset();
    test::spin(std::chrono::milliseconds(5400));
    EXPECT_EQ(world.groupRefreshes, 1) << "a disposed layer asks for nothing more";
}

struct StatusFixture : ::testing::Test {
    QWidget window;
    StatusManager *manager = nullptr;
    QStringList logLines;
    void SetUp() override {
        manager = new StatusManager(new QLabel(QStringLiteral("page")), [this](const QString &l) { logLines.append(l); }, &window);
        window.resize(800, 600);
        // The window has no layout, so the manager must be given its size by hand; the geometry
        // checks count on its width of 800.
        manager->resize(800, 600);
        window.show();
    }
    // The text of the last entry in messages(), or an empty string when no message is up, so that
    // tests can compare it without checking for an empty list first.
    QString shown() const { return manager->messages().isEmpty() ? QString() : QString::fromStdString(manager->messages().last().text()); }
};

TEST_F(StatusFixture, MessagesShowOneAfterAnotherForThreeSecondsEach) {
    manager->message(QStringLiteral("one"));
    manager->message(QStringLiteral("two"));
    manager->message(QStringLiteral("three"));
    EXPECT_EQ(logLines, (QStringList{"message: one", "message: two", "message: three"}));
    EXPECT_EQ(shown(), "one");
    EXPECT_EQ(manager->queued(), 2u);
    ASSERT_NE(manager->card(), nullptr);
    EXPECT_GE(manager->card()->height(), 54);
    EXPECT_LE(manager->card()->width(), 500);
    // QRect::right() is left + width - 1, so a card ending 12 pixels before 800 has its right at
    // 787.
    EXPECT_EQ(manager->card()->geometry().right(), 800 - 12 - 1) << "12 from the right edge";
    // At 2.7 seconds the first card must still be there, and the next wait allows 0.8 more: the
    // change has to fall between about 2.7 and 3.5 seconds. The later waits give three seconds
    // plus 400 milliseconds of slack.
    test::spin(std::chrono::milliseconds(2700));
    EXPECT_EQ(shown(), "one");
    ASSERT_TRUE(test::waitUntil([&] { return shown() == "two"; }, std::chrono::milliseconds(800)));
    ASSERT_TRUE(test::waitUntil([&] { return shown() == "three"; }, std::chrono::milliseconds(3400)));
    ASSERT_TRUE(test::waitUntil([&] { return manager->messages().isEmpty(); }, std::chrono::milliseconds(3400)));
    EXPECT_EQ(manager->card(), nullptr);
}

// A message card reads as an alert, which a screen reader announces as it appears: a refusal
// (TUN without the helper service) is heard, not only seen.
TEST_F(StatusFixture, EachMessageCardIsAnAlert) {
    manager->message(QStringLiteral("Please install the service mode before enabling TUN"));
    ASSERT_NE(manager->card(), nullptr);
    QAccessibleInterface *card = QAccessible::queryAccessibleInterface(manager->card());
    ASSERT_NE(card, nullptr);
    EXPECT_EQ(card->role(), QAccessible::AlertMessage);
    EXPECT_EQ(card->text(QAccessible::Name), QStringLiteral("Please install the service mode before enabling TUN"));
}

// Each message card is announced once, with its text, from its appearance until it has gone;
// no alert without text comes with it or after it.
TEST_F(StatusFixture, EachMessageIsAnnouncedOnceWithItsText) {
    test::AlertLog log;
    manager->message(QStringLiteral("one"));
    manager->message(QStringLiteral("two"));
    ASSERT_TRUE(test::waitUntil([&] { return shown() == "two"; }, std::chrono::milliseconds(4000)));
    manager->cancelMessage(QString::fromStdString(manager->messages().last().id()));
    // Past the last card's fade: what comes with its going is heard too.
    test::spin(std::chrono::milliseconds(1000));
    EXPECT_EQ(log.heard, (QStringList{QStringLiteral("one"), QStringLiteral("two")}));
}

TEST_F(StatusFixture, SwipingOrPressingTheActionShowsTheNextAtOnce) {
    int pressed = 0;
    // The check sits inside the callback because the order shows there: the message has to leave
    // the list before the action starts. The empty test comes first since last() needs an entry.
    manager->message(QStringLiteral("first"), MessageActionState({.label = "Undo", .onPressed = Callback<void()>([&] {
                                                                      EXPECT_TRUE(manager->messages().isEmpty() ||
                                                                                  manager->messages().last().text() != "first")
                                                                          << "the message is gone before its action runs";
                                                                      ++pressed;
                                                                  })}));
    manager->message(QStringLiteral("second"));
    manager->message(QStringLiteral("third"));
    auto *button = manager->card()->findChild<QPushButton *>();
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->accessibleName(), "Undo");
    button->click();
    EXPECT_EQ(pressed, 1);
    EXPECT_EQ(shown(), "second");

    QWidget *card = manager->card();
    QTest::mousePress(card, Qt::LeftButton, {}, QPoint(10, 10));
    // From x = 10 to 5 short of the right edge is a drag of width - 15 pixels, far enough to
    // dismiss. The later drag from 10 to 20 is not.
    QTest::mouseMove(card, QPoint(card->width() - 5, 10));
    QTest::mouseRelease(card, Qt::LeftButton, {}, QPoint(card->width() - 5, 10));
    EXPECT_EQ(shown(), "third") << "swiped away";

    // A short drag snaps back.
    card = manager->card();
    QTest::mousePress(card, Qt::LeftButton, {}, QPoint(10, 10));
    QTest::mouseRelease(card, Qt::LeftButton, {}, QPoint(20, 10));
    EXPECT_EQ(shown(), "third");
}

TEST_F(StatusFixture, TheMessageAreaGrowsAndShrinksOverAHundredMilliseconds) {
    // With the manual clock the animation moves on advance() alone, so the height at a given time
    // doesn't depend on the machine's speed.
    Ticker::instance().useManualClock(true);
    showNotifier(manager->findChild<QLabel *>(), QStringLiteral("reached through the view"));
    ASSERT_NE(manager->card(), nullptr);
    EXPECT_EQ(shown(), "reached through the view");
    const int full = manager->card()->height();
    EXPECT_EQ(manager->shownHeight(), 0);
    Ticker::instance().advance(std::chrono::milliseconds(50));
    EXPECT_GT(manager->shownHeight(), 0);
    EXPECT_LT(manager->shownHeight(), full);
    EXPECT_FALSE(manager->card()->mask().isEmpty()) << "the card is cut to the area";
    for (QWidget *child : manager->findChildren<QWidget *>(Qt::FindDirectChildrenOnly)) {
        if (child->objectName() != QLatin1String("StatusMessage")) {
            EXPECT_TRUE(child->mask().isEmpty()) << "the page below is never cut";
        }
    }
    // 50 + 60 = 110 milliseconds, past the end of the growth, so the height is full and the mask
    // is gone.
    Ticker::instance().advance(std::chrono::milliseconds(60));
    EXPECT_EQ(manager->shownHeight(), full);
    EXPECT_TRUE(manager->card()->mask().isEmpty());

    manager->cancelMessage(QString::fromStdString(manager->messages().last().id()));
    // card() is null at once, though the old widget is still fading out; that is why the loop
    // below looks it up by object name.
    EXPECT_EQ(manager->card(), nullptr);
    Ticker::instance().advance(std::chrono::milliseconds(50));
    EXPECT_LT(manager->shownHeight(), full);
    Ticker::instance().advance(std::chrono::milliseconds(200));
    EXPECT_EQ(manager->shownHeight(), 0);
    for (QWidget *card : manager->findChildren<QWidget *>(QStringLiteral("StatusMessage")))
        EXPECT_FALSE(card->isVisible()) << "the old card faded out";
    // Ticker is shared by the whole process, so later tests need the real clock back.
    Ticker::instance().useManualClock(false);
}

TEST_F(StatusFixture, AStormOfOneTextQueuesItOnce) {
    for (int i = 0; i < 1000; ++i) manager->message(QStringLiteral("engine error"));
    manager->message(QStringLiteral("other"));
    manager->message(QStringLiteral("engine error"));
    EXPECT_EQ(logLines.size(), 1002) << "each still logged";
    EXPECT_EQ(shown(), "engine error");
    // The first copy is shown and the second waits; the next 998 are dropped as repeats of it.
    // Then "other" waits, and the final copy is dropped because its text is still waiting: 1000 +
    // 2 = 1002 logged, 2 queued.
    EXPECT_EQ(manager->queued(), 2u) << "one waiting copy of the storm's text, then the other";
    EXPECT_EQ(StatusManager::of(manager->findChild<QLabel *>()), manager);
    EXPECT_EQ(StatusManager::of(&window), nullptr);
}

// A storm of distinct texts (an engine flooding error lines) keeps a bounded number waiting,
// each still logged; a message with an action still gets its turn, after the first waiting.
TEST_F(StatusFixture, AStormOfDistinctTextsWaitsBoundedAndAnActionKeepsItsPlace) {
    for (int i = 0; i < 1000; ++i) manager->message(QStringLiteral("engine error %1").arg(i));
    EXPECT_EQ(logLines.size(), 1000) << "each still logged";
    EXPECT_EQ(shown(), "engine error 0");
    // Error 0 is shown and the earliest ones after it fill the queue; once it is full, further
    // plain texts are logged but not kept.
    EXPECT_EQ(manager->queued(), StatusManager::kMaxWaiting);
    manager->message(QStringLiteral("with an action"), MessageActionState({.label = "Undo", .onPressed = Callback<void()>([] {})}));
    EXPECT_EQ(manager->queued(), StatusManager::kMaxWaiting);
    // Swiping each card away shows the next at once: the oldest waiting made room.
    QStringList seen;
    for (std::size_t i = 0; i <= StatusManager::kMaxWaiting && !manager->messages().isEmpty(); ++i) {
        seen << shown();
        manager->cancelMessage(QString::fromStdString(manager->messages().last().id()));
    }
    ASSERT_EQ(seen.size(), static_cast<qsizetype>(StatusManager::kMaxWaiting + 1));
    EXPECT_EQ(seen.value(1), "engine error 2") << "engine error 1 gave its place";
    EXPECT_EQ(seen.last(), "with an action");
}

TEST(ThemeManagerTest, TextScaleIsClamped) {
    struct Case {
        bool enable;
        double scale;
        double platform;
        double expected;
    };
    // With enable false the platform's scale counts and the app's is ignored: 1.2 against 1.1
    // gives 1.1. With enable true the app's counts: 1.2 against 2.0 gives 1.2. Either is then held
    // between 0.8 and 1.4, so 3.0 gives 1.4 and 0.1 gives 0.8.
    for (const Case c : {Case{false, 1.0, 2.0, 1.4}, Case{false, 1.0, 0.5, 0.8}, Case{false, 1.2, 1.1, 1.1},
                         Case{true, 1.2, 2.0, 1.2}, Case{true, 3.0, 1.0, 1.4}, Case{true, 0.1, 1.0, 0.8}}) {
        const ThemeProps theme = ThemeProps().copyWith({.textScale = TextScale({.enable = c.enable, .scale = c.scale})});
        EXPECT_DOUBLE_EQ(clampedTextScale(theme, c.platform), c.expected) << c.enable << " " << c.scale << " " << c.platform;
    }
    Cell<ThemeProps> cell{ThemeProps(), true};
    double reported = 0;
    QSize viewSize;
    ThemeManagerHooks hooks{cell.watch(), 2.0, [&](double f) { reported = f; }, [&](const QSize &s) { viewSize = s; }};
    ThemeManager layer(new QLabel(QStringLiteral("x")), hooks);
    EXPECT_DOUBLE_EQ(reported, 1.4) << "the platform's 2.0 is limited to 1.4";
    cell.set(ThemeProps().copyWith({.textScale = TextScale({.enable = true, .scale = 0.9})}));
    EXPECT_DOUBLE_EQ(layer.textScale(), 0.9);
    EXPECT_DOUBLE_EQ(ThemeHost::current().textScale, 0.9) << "the components' text styles and gaps follow";
    // Qt holds back the resize event of a hidden widget until it is shown, so the size is checked
    // after show().
    layer.resize(640, 480);
    layer.show();
    EXPECT_EQ(viewSize, QSize(640, 480));
    EXPECT_EQ(ViewEnv::viewSize(), QSize(640, 480)) << "the components know the size before the cell does";
}

TEST(ThemeManagerTest, ATopInsetOverThirtyPercentOfTheHeightCountsAsTwenty) {
    struct Case {
        double inset, height, expected;
    };
    // The limit itself still passes: 30 percent of 800 is 240, so 240 stays and 241 becomes 20.
    // For 400 the limit is 120, so 300 becomes 20. A height of 0 makes the limit 0, and an inset
    // of 10 becomes 20.
    for (const Case c : {Case{0, 800, 0}, Case{24, 800, 24}, Case{240, 800, 240}, Case{241, 800, 20}, Case{300, 400, 20},
                         Case{10, 0, 20}}) {
        EXPECT_DOUBLE_EQ(effectiveTopPadding(c.inset, c.height), c.expected) << c.inset << " of " << c.height;
    }
}

TEST(SystemBackBlockTest, BlocksWhileShown) {
    int blocked = 0;
    SystemBackBlock::setHooks([&] { ++blocked; }, [&] { --blocked; });
    QWidget window;
    window.show();
    auto *block = new SystemBackBlock(new QLabel(QStringLiteral("search")), &window);
    block->show();
    ASSERT_TRUE(test::waitUntil([&] { return blocked == 1; }));
    block->hide();
    ASSERT_TRUE(test::waitUntil([&] { return blocked == 0; }));
    block->show();
    ASSERT_TRUE(test::waitUntil([&] { return blocked == 1; }));
    // No hide() comes first: destruction itself has to give the block back.
    delete block;
    ASSERT_TRUE(test::waitUntil([&] { return blocked == 0; })) << "removed while shown";
    // The hooks refer to the local count, so they must be emptied before the test returns.
    SystemBackBlock::setHooks({}, {});
}

// The theme layer changes only the text scale: the scheme in place stays, whichever it is,
// and a scale already in place is no change.
TEST(ThemeManagerTest, ATextScaleKeepsTheSchemeInPlace) {
    // One scheme is light and one dark, with different variants, so a scale change that rebuilt
    // one fixed scheme would fail for at least one of them.
    const ColorScheme light = generateColorScheme(0xFF3366CCu, false, SchemeVariant::tonalSpot);
    const ColorScheme dark = generateColorScheme(0xFF3366CCu, true, SchemeVariant::content);
    int changes = 0;
    auto watch = QObject::connect(&ThemeHost::instance(), &ThemeHost::changed, [&] { ++changes; });
    for (const ColorScheme &scheme : {light, dark}) {
        ThemeHost::set(scheme, 1.0);
        // set() may raise the signal as well; starting again from 0 counts setTextScale() alone.
        changes = 0;
        ThemeHost::setTextScale(1.25);
        EXPECT_EQ(ThemeHost::current().scheme, scheme);
        EXPECT_DOUBLE_EQ(ThemeHost::current().textScale, 1.25);
        EXPECT_DOUBLE_EQ(ThemeHost::textScale(), 1.25);
        EXPECT_EQ(textTheme(nullptr).bodyMedium, TextStyles::make(1.25).bodyMedium);
        EXPECT_DOUBLE_EQ(currentTextScale(), 1.25) << "the gaps follow too";
        EXPECT_EQ(changes, 1);
        ThemeHost::setTextScale(1.25);
        EXPECT_EQ(changes, 1) << "the same scale again is no change";
    }
    // ThemeHost is shared, so the scale goes back to 1.0 for the tests that follow.
    ThemeHost::setTextScale(1.0);
    // The connection has no receiver object to end it and its lambda refers to the local count, so
    // it has to be cut before the test returns.
    QObject::disconnect(watch);
}

} // namespace
