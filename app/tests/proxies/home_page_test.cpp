// The home dashboard offscreen over a bare cell container: the node card's group and delay,
// the mode segments, the status button's question, the single sync and the two layouts.
#include "l10n/app_localizations.h"
#include "common/completer.h"
#include "loop.h"
#include "pages/home/home_page.h"
#include "providers/account.h"
#include "providers/app.h"
#include "providers/config.h"
#include "providers/container.h"
#include "providers/request.h"
#include "providers/state.h"
#include "providers/tickets.h"
#include "motion/animation.h"
#include "widgets/animation/effects.h"
#include "widgets/button/buttons.h"
#include "widgets/text/window_retexting.h"

#include <QAbstractButton>
#include <QVBoxLayout>
#include <QScopeGuard>
#include <QApplication>
#include <QAccessible>
#include <QLabel>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

namespace novarel {
namespace {

using namespace std::chrono_literals;

// Builds a visible Selector group whose members are Shadowsocks proxies in the given order. `now`
// is the group's own choice: group("Proxy", "a", {"a", "b"}) lists a before b and has a chosen.
Group group(std::string name, std::string now, std::vector<std::string> members) {
    std::vector<Proxy> all;
    for (auto &m : members) all.push_back(Proxy({.name = m, .type = "Shadowsocks"}));
    return Group({.type = GroupType::Selector, .all = List<Proxy>(all), .now = now, .hidden = false, .name = name});
}

// The callbacks in env record into the fixture's fields instead of reaching a core or a panel, so
// a test drives the page and then reads what it asked for. A test that needs another callback sets
// it on env before it builds the page.
class HomePageTest : public ::testing::Test {
protected:
    // The tests compare labels and find buttons by their English text, so the language is loaded
    // before the first of them. A test that loads another one has to put English back.
    static void SetUpTestSuite() { AppLocalizations::load(Locale::fromTag(QStringLiteral("en"))); }

    void SetUp() override {
        // env.cells is a plain pointer into this container, so the container must outlive the
        // page. It does: a page is a local of the test body and goes before the fixture's fields.
        cells = std::make_unique<state::Container>(std::vector<state::Seed>{}, qtScheduler());
        env.cells = cells.get();
        env.push = [this](const QString &l) { pushed.push_back(l); };
        // Answers without suspending, with the value `answer` has when the question comes. The
        // text is kept so that a test can tell which question was asked, or that none was.
        env.confirm = [this](QWidget *, QString title, QString text) -> QCoro::Task<bool> {
            asked.push_back(text);
            (void)title;
            co_return answer;
        };
        env.restartCore = [this]() -> QCoro::Task<void> {
            ++restarts;
            co_return;
        };
        // A press has to come back through the config cell: the callback logs the mode and writes
        // it there, and the segments then show it. Without the write the log would grow but no
        // segment would change.
        env.changeMode = [this](Mode mode) {
            modes.push_back(mode);
            cells->notifier(patchClashConfigProvider).update([mode](const ClashConfig &c) { return c.copyWith({.mode = mode}); });
        };
        // Stays pending for about 50 ms, which leaves a test time to see a sync running and to ask
        // for a second one meanwhile. The timer holds a copy of the completer, and completing that
        // copy ends the wait on `later`.
        env.fetchSubscribe = [this]() -> QCoro::Task<void> {
            ++fetches;
            Completer<bool> later;
            QTimer::singleShot(50, [later]() mutable { later.complete(true); });
            auto waiting = later.wait();
            co_await waiting;
        };
    }

    // Looks a label up by its object name and returns null when there is none. Tests rely on the
    // null for parts that must be absent, such as the plan name without a subscription.
    QLabel *label(HomePage &page, const char *name) { return page.findChild<QLabel *>(QString::fromLatin1(name)); }
    QAbstractButton *button(HomePage &page, const char *name) {
        return page.findChild<QAbstractButton *>(QString::fromLatin1(name));
    }

    std::unique_ptr<state::Container> cells;
    ProxyScreensEnv env;
    std::vector<QString> pushed, asked;
    std::vector<Mode> modes;
    // What the confirm callback returns. It is false until a test changes it, so a restart needs a
    // test's explicit yes.
    bool answer = false;
    int restarts = 0;
    int fetches = 0;
};

TEST_F(HomePageTest, NodeCardShowsTheChoiceOfAGroupTheModeShows) {
    // GLOBAL stands first in the list, and the profile below names it as the current group as
    // well. Taking the first group or the stored name without looking at the mode would therefore
    // show "b" and fail.
    cells->notifier(groupsProvider).setValue(List<Group>({group("GLOBAL", "b", {"a", "b"}), group("Proxy", "a", {"a", "b"})}));
    cells->notifier(profilesProvider).put(Profile({.id = 1, .currentGroupName = std::string("GLOBAL"), .autoUpdateDuration = Duration::days(1)}));
    cells->notifier(currentProfileIdProvider).setValue(1);
    HomePage page(env);
    page.resize(800, 700);
    page.show();
    // Rule mode hides GLOBAL: its choice "b" must not be shown, the first shown group's is.
    ASSERT_NE(label(page, "nodeName"), nullptr);
    EXPECT_EQ(label(page, "nodeName")->text(), "a");
    // In global mode the GLOBAL group is shown, so the card has to move from "a" to that group's
    // choice, "b".
    cells->notifier(patchClashConfigProvider).update([](const ClashConfig &c) { return c.copyWith({.mode = Mode::global}); });
    // The label is looked up anew at each poll and may be null for a moment, so the wait also
    // holds if the card is rebuilt for the new mode.
    test::waitUntil([&] { return label(page, "nodeName") && label(page, "nodeName")->text() == "b"; }, 2s);
    ASSERT_EQ(label(page, "nodeName")->text(), "b");

    // A delay is filed under a proxy name and a test URL. Reading the URL from the cell makes the
    // entries below the ones the card looks up.
    const std::string url = cells->read(runtimeTestUrlProvider);
    struct Case {
        std::int64_t delay;
        const char *text; // empty: neither dot nor text
    };
    // The rows share one page, so order matters: 120 and 501 are shown with their unit, and then 0
    // and -1 have to hide a label that was showing "501ms" just before.
    for (const Case c : {Case{120, "120ms"}, Case{501, "501ms"}, Case{0, ""}, Case{-1, ""}}) {
        cells->notifier(delayDataSourceProvider).setDelay(Delay({.name = "b", .url = url, .value = c.delay}));
        QLabel *delay = label(page, "nodeDelay");
        ASSERT_NE(delay, nullptr);
        // isHidden() reads the label's own flag, whatever its parents do. The right side is true
        // for a text that is not empty, so the two sides agree when the label is hidden exactly
        // for "".
        EXPECT_EQ(!delay->isHidden(), *c.text != 0) << c.delay;
        if (*c.text) {
            EXPECT_EQ(delay->text(), QString::fromLatin1(c.text));
        }
    }
    button(page, "switchNode")->click();
    EXPECT_EQ(pushed, std::vector<QString>{QStringLiteral("/proxies")});
}

TEST_F(HomePageTest, ModeSegmentsFollowTheModeAndChangeIt) {
    // Direct mode has no segment of its own, so both start unchecked and either press is a real
    // change.
    cells->notifier(patchClashConfigProvider).update([](const ClashConfig &c) { return c.copyWith({.mode = Mode::direct}); });
    HomePage page(env);
    page.show();
    QAbstractButton *rule = button(page, "ruleSegment");
    QAbstractButton *global = button(page, "globalSegment");
    EXPECT_FALSE(rule->isChecked());
    EXPECT_FALSE(global->isChecked());
    QTest::mouseClick(global, Qt::LeftButton);
    // Comparing the whole log also shows that building the page sent no mode change by itself.
    EXPECT_EQ(modes, std::vector<Mode>{Mode::global});
    EXPECT_TRUE(global->isChecked());
    EXPECT_FALSE(rule->isChecked());
    // The same change by keyboard: Space goes to the focused segment and has to run through the
    // callback as the mouse click did.
    rule->setFocus();
    QTest::keyClick(rule, Qt::Key_Space);
    EXPECT_EQ(modes.back(), Mode::rule);
    EXPECT_TRUE(rule->isChecked());
}

TEST_F(HomePageTest, StatusButtonAsksBeforeARestart) {
    HomePage page(env);
    page.show();
    struct Case {
        CoreStatus status;
        bool answer;
        const char *question; // none: no question at all
        int restarts;
    };
    // While connecting, the answer is set to yes, so a question asked by mistake would show up as
    // a restart too. Connected with a no is asked but not restarted; disconnected with a yes is
    // asked and restarted once.
    for (const Case c : {Case{CoreStatus::connecting, true, nullptr, 0},
                         Case{CoreStatus::connected, false, "The core is running. Restart it now?", 0},
                         Case{CoreStatus::disconnected, true, "Restart the core?", 1}}) {
        // The log and the counter start afresh for each row, since the three rows share one page
        // and one fixture.
        asked.clear();
        restarts = 0;
        answer = c.answer;
        cells->notifier(coreStatusProvider).setValue(c.status);
        // The button stays enabled while the core is connecting; the press is taken and simply
        // leads to no question.
        EXPECT_TRUE(page.statusButton()->isEnabled());
        page.statusButton()->click();
        // The click starts a coroutine that asks and then restarts. The spin lets it run to its
        // end before the counts are read.
        test::spin(20ms);
        if (c.question) {
            EXPECT_EQ(asked, std::vector<QString>{QString::fromUtf8(c.question)});
        } else {
            EXPECT_TRUE(asked.empty());
        }
        EXPECT_EQ(restarts, c.restarts);
    }
}

TEST_F(HomePageTest, SyncRunsOnceAtATimeAndTheCardShowsZeroWithoutARecord) {
    // An error state with no subscription record: the card has to fall back to zeros instead of
    // empty texts, and the plan's name label is not made at all.
    cells->notifier(subscribeProvider).setValue(SubscribeState{SubscribeStatus::error, std::nullopt});
    HomePage page(env);
    page.show();
    EXPECT_EQ(label(page, "usedPercent")->text(), "Used 0.0%");
    EXPECT_EQ(label(page, "usedAmount")->text(), "0 B / 0 B");
    EXPECT_EQ(label(page, "planName"), nullptr);
    // The first call is still waiting on its 50 ms fetch when the second comes, so the second has
    // to be dropped: one fetch for two calls.
    page.refreshHomeData();
    page.refreshHomeData();
    EXPECT_TRUE(page.refreshing());
    ASSERT_TRUE(test::waitUntil([&] { return !page.refreshing(); }));
    EXPECT_EQ(fetches, 1);
    // A call after the end starts a new fetch, which shows that the running flag is cleared and
    // does not block later syncs.
    page.refreshHomeData();
    ASSERT_TRUE(test::waitUntil([&] { return !page.refreshing(); }));
    EXPECT_EQ(fetches, 2);
}

TEST_F(HomePageTest, SyncShowsTheProgressRingWhileItRuns) {
    HomePage page(env);
    page.show();
    IconButton *sync = nullptr;
    // The button is found by its accessible name, which is the English one loaded for the suite.
    for (auto *b : page.findChildren<IconButton *>())
        if (b->accessibleName() == QStringLiteral("Sync")) sync = b;
    ASSERT_NE(sync, nullptr);
    EXPECT_EQ(sync->content(), nullptr) << "the sync icon at rest";
    page.refreshHomeData();
    // Read straight after the call, with no turn of the event loop between, so the ring has to be
    // in place as soon as the sync starts. The cast gives null for an empty content as well as for
    // another widget.
    auto *ring = dynamic_cast<CommonProgressRing *>(sync->content());
    ASSERT_NE(ring, nullptr) << "the progress ring stands in the icon's place";
    EXPECT_TRUE(ring->isVisible());
    EXPECT_TRUE(ring->isTicking());
    EXPECT_FALSE(sync->isEnabled());
    ASSERT_TRUE(test::waitUntil([&] { return !page.refreshing(); }));
    EXPECT_EQ(sync->content(), nullptr);
    EXPECT_TRUE(sync->isEnabled());
}

TEST_F(HomePageTest, TheStatusButtonFadesThroughToANewStatus) {
    // The ticker is shared by the whole process. The guard is declared before the page, so the
    // page goes first and real time comes back afterwards, also when an ASSERT leaves the test
    // early.
    Ticker::instance().useManualClock(true);
    struct Restore {
        ~Restore() { Ticker::instance().useManualClock(false); }
    } restore;
    // Set before the page is built: the first face is simply there, and only a later change of
    // status fades.
    cells->notifier(coreStatusProvider).setValue(CoreStatus::connecting);
    HomePage page(env);
    page.show();
    FadeThroughBox *faces = page.statusButton()->faces();
    ASSERT_NE(faces->child(), nullptr);
    EXPECT_EQ(faces->child()->objectName(), QStringLiteral("connecting"));
    EXPECT_FALSE(faces->animation().isAnimating());

    cells->notifier(coreStatusProvider).setValue(CoreStatus::connected);
    // Lets the status change reach the button. The hand-driven clock stands still during the spin,
    // so the fade has started but made no progress.
    test::spin(10ms);
    EXPECT_EQ(faces->child()->objectName(), QStringLiteral("connected"));
    EXPECT_TRUE(faces->animation().isAnimating()) << "the new face fades in, not at once";
    // 150 ms of a 300 ms fade leaves it running; the next 200 ms bring the total to 350 ms, past
    // its end.
    Ticker::instance().advance(std::chrono::milliseconds(150));
    EXPECT_TRUE(faces->animation().isAnimating());
    Ticker::instance().advance(std::chrono::milliseconds(200));
    EXPECT_FALSE(faces->animation().isAnimating()) << "done after 300 ms";

    // The same status again changes nothing.
    QWidget *shown = faces->child();
    cells->notifier(coreStatusProvider).setValue(CoreStatus::connected);
    test::spin(10ms);
    // Comparing the pointers shows that the face was kept. A face built anew for the same status
    // would be another widget, even with the same name.
    EXPECT_EQ(faces->child(), shown);
}

TEST_F(HomePageTest, WideAndNarrowLayouts) {
    HomePage page(env);
    page.resize(1280, 800);
    page.show();
    EXPECT_TRUE(page.wideLayout());
    QWidget *mode = page.findChild<QWidget *>(QStringLiteral("proxyMode"));
    QWidget *node = page.findChild<QWidget *>(QStringLiteral("node"));
    // The positions are read after a spin, so that the layout for the new size has been applied.
    test::spin(20ms);
    EXPECT_EQ(mode->y(), node->y()); // side by side
    page.resize(480, 800);
    test::spin(20ms);
    EXPECT_FALSE(page.wideLayout());
    EXPECT_LT(mode->y(), node->y()); // one column
    QAbstractButton *start = button(page, "startStop");
    EXPECT_TRUE(start->isEnabled());
    EXPECT_EQ(start->accessibleName(), "Start proxy");
}

// The content carries markup so that tests can see it stripped: title "two" gives "<b>body</b> of
// two", read as "body of two". The tag is what marks a pop-up notice. The content is built from
// n.title because `title` has been moved from by then.
Notice notice(std::int64_t id, std::string title, bool popup) {
    Notice n;
    n.id = id;
    n.title = std::move(title);
    n.content = "<b>body</b> of " + n.title;
    if (popup) n.tags = std::vector<std::string>{"弹窗"};
    return n;
}

TEST_F(HomePageTest, NoticeStripAdvancesAndWrapsAndPopsUpOncePerId) {
    std::vector<QString> dialogs;
    // Stands for a dialog that is closed at once: it notes the text, deletes the dialog it was
    // handed and returns, so the page is free to open the next one.
    env.showDialog = [&dialogs](QWidget *, QWidget *dialog) -> QCoro::Task<void> {
        dialogs.push_back(dialog->findChild<QLabel *>(QStringLiteral("noticeContent"))->accessibleName());
        delete dialog;
        co_return;
    };
    HomePage page(env);
    page.show();
    EXPECT_FALSE(page.noticeStrip()->isVisible()); // no notices: no strip
    cells->notifier(noticeProvider).setValue({notice(1, "one", false)});
    test::spin(20ms);
    ASSERT_TRUE(page.noticeStrip()->isVisible());
    page.advanceNotices(); // one notice never advances
    EXPECT_EQ(page.noticeStrip()->index(), 0);
    cells->notifier(noticeProvider).setValue({notice(1, "one", false), notice(2, "two", false), notice(3, "three", false)});
    test::spin(20ms);
    // Starting from 0 with three notices, the index goes 1, 2, back to 0, then 1. It ends on the
    // second notice, which is why the click below opens "two".
    for (int expected : {1, 2, 0, 1}) {
        page.advanceNotices();
        EXPECT_EQ(page.noticeStrip()->index(), expected);
    }
    // A tap opens the notice at the strip index, as plain text without its markup.
    page.noticeStrip()->click();
    test::spin(20ms);
    ASSERT_EQ(dialogs.size(), 1u);
    EXPECT_EQ(dialogs.back(), "body of two");
    // The first pop-up notice opens once in this process, also when the list comes again.
    const auto before = dialogs.size();
    // The set of shown ids lasts as long as the process, so 7 is taken out first; otherwise an
    // earlier run in the same process would keep the pop-up closed.
    HomePage::shownPopupNoticeIds().erase(7);
    cells->notifier(noticeProvider).setValue({notice(6, "plain", false), notice(7, "popup", true), notice(8, "later", true)});
    test::spin(50ms);
    ASSERT_EQ(dialogs.size(), before + 1);
    EXPECT_EQ(dialogs.back(), "body of popup");
    // The list loses 7 and then gets it back. The pop-up stays closed because its id is
    // remembered, not because the new list equals the old one.
    cells->notifier(noticeProvider).setValue({notice(6, "plain", false)});
    cells->notifier(noticeProvider).setValue({notice(6, "plain", false), notice(7, "popup", true), notice(8, "later", true)});
    test::spin(50ms);
    EXPECT_EQ(dialogs.size(), before + 1); // 7 was shown; 8 is not first, so it waits
}

TEST_F(HomePageTest, ANoticeOpenedFromTheStripLetsAPopUpNoticeOpenBesideIt) {
    std::vector<QString> dialogs;
    Completer<bool> closeAll;
    // The dialog widget is deleted, but the coroutine waits on the shared completer. To the page
    // such a dialog is still open until closeAll completes.
    env.showDialog = [&dialogs, closeAll](QWidget *, QWidget *dialog) -> QCoro::Task<void> {
        dialogs.push_back(dialog->findChild<QLabel *>(QStringLiteral("noticeContent"))->accessibleName());
        delete dialog;
        auto closing = closeAll.wait();
        co_await closing;
    };
    HomePage::shownPopupNoticeIds().erase(21);
    cells->notifier(noticeProvider).setValue({notice(20, "plain", false)});
    HomePage page(env);
    page.show();
    test::spin(20ms);
    page.noticeStrip()->click();
    test::spin(20ms);
    ASSERT_EQ(dialogs.size(), 1u);
    // The strip's notice is still open when a pop-up notice arrives: it opens all the same.
    cells->notifier(noticeProvider).setValue({notice(21, "urgent", true), notice(20, "plain", false)});
    test::spin(50ms);
    ASSERT_EQ(dialogs.size(), 2u);
    EXPECT_EQ(dialogs.back(), "body of urgent");
    // While that pop-up is open, another one waits for the next list.
    HomePage::shownPopupNoticeIds().erase(22);
    cells->notifier(noticeProvider).setValue({notice(22, "second", true)});
    test::spin(50ms);
    EXPECT_EQ(dialogs.size(), 2u);
    // Ends both waiting dialog coroutines and lets them finish while the page still exists.
    closeAll.complete(true);
    test::spin(20ms);
}

// A reader hears the cards by what they show, in the language in use, not by their ids.
TEST_F(HomePageTest, TheCardsAreNamedInTheAppsLanguage) {
    // Runs on any way out of the test, so a failed check can't leave the later tests reading
    // Chinese texts.
    const auto restore = qScopeGuard([] { AppLocalizations::load(Locale::fromTag(QStringLiteral("en"))); });
    HomePage page(env);
    const auto names = [&page] {
        QStringList out;
        for (const char *id : {"subscription", "proxyMode", "node"})
            out << page.findChild<QWidget *>(QString::fromLatin1(id))->accessibleName();
        return out;
    };
    EXPECT_EQ(names(), (QStringList{"Plan info", "Proxy mode", "Proxies"}));
    AppLocalizations::load(Locale::fromTag(QStringLiteral("zh-CN")));
    // Loading a language changes the texts handed out from then on; this call carries them to
    // widgets that are already built.
    retextTopLevelWidgets();
    EXPECT_EQ(names(), (QStringList{"套餐信息", "代理模式", "代理"}));
}

// The painted buttons of the page take Return and the keypad's Enter as they take Space: each
// key presses the focused button once, as a click does.
TEST_F(HomePageTest, ReturnAndEnterPressEveryPaintedButtonAsSpaceDoes) {
    int starts = 0;
    std::vector<bool> tuns;
    env.updateStart = [&starts]() -> QCoro::Task<void> {
        ++starts;
        co_return;
    };
    env.setTunEnable = [&tuns](bool on) -> QCoro::Task<void> {
        tuns.push_back(on);
        co_return;
    };
    // Key presses need a focused widget in an active window, so the page sits in a real one. The
    // window owns the page, and the counters above are declared first so that they outlive the
    // callbacks' last use.
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    auto *page = new HomePage(env);
    layout->addWidget(page);
    window.resize(800, 700);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    // `presses` returns the running total for a button, so a key's effect is the difference from
    // the value read just before it.
    struct Case {
        const char *button;
        std::function<int()> presses;
    };
    const Case cases[] = {
        {"startStop", [&] { return starts; }},
        {"tun", [&] { return static_cast<int>(tuns.size()); }},
        {"globalSegment", [&] { return static_cast<int>(std::count(modes.begin(), modes.end(), Mode::global)); }},
        {"ruleSegment", [&] { return static_cast<int>(std::count(modes.begin(), modes.end(), Mode::rule)); }},
    };
    for (const Case &c : cases) {
        // Each of the four buttons meets the three keys, twelve rounds in all. The keypad's Enter
        // carries the keypad modifier, as it does from a real keyboard.
        for (const auto &[key, modifiers] : {std::pair{Qt::Key_Return, Qt::KeyboardModifiers(Qt::NoModifier)},
                                             std::pair{Qt::Key_Enter, Qt::KeyboardModifiers(Qt::KeypadModifier)},
                                             std::pair{Qt::Key_Space, Qt::KeyboardModifiers(Qt::NoModifier)}}) {
            SCOPED_TRACE(std::string(c.button) + " " + QKeySequence(key).toString().toStdString());
            QAbstractButton *target = button(*page, c.button);
            ASSERT_NE(target, nullptr);
            target->setFocus(Qt::TabFocusReason);
            ASSERT_TRUE(target->hasFocus());
            const int before = c.presses();
            // A segment that is chosen already is left as it is; the other one is chosen.
            if (std::string(c.button) == "ruleSegment") cells->notifier(patchClashConfigProvider).update([](const ClashConfig &cc) { return cc.copyWith({.mode = Mode::global}); });
            // The cell is written directly and not through env.changeMode, so `modes` doesn't grow
            // here and the count taken in `before` stays valid.
            if (std::string(c.button) == "globalSegment") cells->notifier(patchClashConfigProvider).update([](const ClashConfig &cc) { return cc.copyWith({.mode = Mode::rule}); });
            QTest::keyClick(QApplication::focusWidget(), key, modifiers);
            EXPECT_TRUE(test::waitUntil([&] { return c.presses() == before + 1; }, 2s)) << "one press";
            // The wait above ends at the first press. This pause gives a second one, from a key
            // handled twice, time to show.
            test::spin(200ms);
            EXPECT_EQ(c.presses(), before + 1) << "and only one";
        }
    }
}

// Rule and Global are one group of choices: one Tab stop, the chosen segment (the first while
// the mode is direct); the arrows move the choice and stop at the ends.
TEST_F(HomePageTest, TheModeSegmentsAreOneTabStopWhoseArrowsMoveTheChoice) {
    cells->notifier(patchClashConfigProvider).update([](const ClashConfig &c) { return c.copyWith({.mode = Mode::direct}); });
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    auto *page = new HomePage(env);
    layout->addWidget(page);
    window.resize(800, 700);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    QAbstractButton *rule = button(*page, "ruleSegment");
    QAbstractButton *global = button(*page, "globalSegment");
    // Tests for the Tab bit of the focus policy, so a policy that also takes clicks counts as a
    // stop.
    const auto stop = [](QWidget *w) { return (w->focusPolicy() & Qt::TabFocus) == Qt::TabFocus; };
    EXPECT_TRUE(stop(rule)) << "with neither chosen, the first is the stop";
    EXPECT_FALSE(stop(global));
    rule->setFocus(Qt::TabFocusReason);
    // `modes` is the whole log up to that step. A list equal to the step before means that the key
    // changed nothing.
    struct Step {
        Qt::Key key;
        QAbstractButton *focused;
        std::vector<Mode> modes;
    };
    const Step steps[] = {
        {Qt::Key_Right, global, {Mode::global}},
        {Qt::Key_Right, global, {Mode::global}}, // the last: the keyboard stays
        {Qt::Key_Down, global, {Mode::global}},
        {Qt::Key_Left, rule, {Mode::global, Mode::rule}},
        {Qt::Key_Up, rule, {Mode::global, Mode::rule}}, // the first: the keyboard stays
        {Qt::Key_Down, global, {Mode::global, Mode::rule, Mode::global}},
    };
    for (const Step &step : steps) {
        QTest::keyClick(QApplication::focusWidget(), step.key);
        EXPECT_EQ(QApplication::focusWidget(), step.focused) << QKeySequence(step.key).toString().toStdString();
        EXPECT_EQ(modes, step.modes);
    }
    EXPECT_TRUE(global->isChecked());
    EXPECT_TRUE(stop(global)) << "the chosen segment is the stop";
    EXPECT_FALSE(stop(rule));
    // One Tab has to leave the pair. Landing on the other segment would mean that both are stops.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_NE(QApplication::focusWidget(), rule) << "Tab leaves the group";
    EXPECT_NE(QApplication::focusWidget(), global);
}

// Sync keeps the keyboard on its place while it turns and gives it back after; it says
// nothing, also when every load failed (a "Refresh completed" would report them as success).
TEST_F(HomePageTest, SyncKeepsTheKeyboardAndSaysNothingWhenEveryLoadFails) {
    int loads = 0;
    // Each of the three loads waits 50 ms and then throws, so the failures arrive while the sync
    // is visibly running.
    auto failing = [&loads]() -> QCoro::Task<void> {
        ++loads;
        Completer<bool> later;
        QTimer::singleShot(50, [later]() mutable { later.complete(true); });
        auto waiting = later.wait();
        co_await waiting;
        throw PanelFailure("Unknown network error");
    };
    env.fetchUserInfo = failing;
    env.fetchSubscribe = failing;
    env.fetchNotices = failing;
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    auto *page = new HomePage(env);
    layout->addWidget(page);
    window.resize(800, 600);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    IconButton *sync = nullptr;
    for (auto *b : page->findChildren<IconButton *>())
        if (b->accessibleName() == QStringLiteral("Sync")) sync = b;
    ASSERT_NE(sync, nullptr);
    sync->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(sync->hasFocus());
    sync->click();
    ASSERT_TRUE(page->refreshing());
    // Sync is disabled while it turns, and a disabled widget can't keep the focus in Qt. A parent
    // may hold it instead, but a reader must still hear "Sync" from whichever widget has it.
    QWidget *holding = QApplication::focusWidget();
    ASSERT_NE(holding, nullptr);
    EXPECT_TRUE(holding == sync || holding->isAncestorOf(sync)) << "the keyboard stays on the button's place";
    QAccessibleInterface *read = QAccessible::queryAccessibleInterface(holding);
    EXPECT_EQ(read->text(QAccessible::Name), "Sync");
    ASSERT_TRUE(test::waitUntil([&] { return !page->refreshing(); }));
    // One call for each kind of load: a failure in one doesn't keep the others from being tried.
    EXPECT_EQ(loads, 3);
    EXPECT_TRUE(sync->hasFocus()) << "and is back on it after";
    EXPECT_TRUE(sync->isEnabled());
    test::spin(100ms);
    QStringList said;
    // A bar counts as a message when it is visible and has a name to read out. The pause before
    // this gives a late message time to appear.
    for (auto *bar : window.findChildren<QWidget *>(QStringLiteral("snackBar")))
        if (bar->isVisible() && !bar->accessibleName().isEmpty()) said << bar->accessibleName();
    EXPECT_TRUE(said.isEmpty()) << said.join(QStringLiteral(" | ")).toStdString();
}

} // namespace
} // namespace novarel
