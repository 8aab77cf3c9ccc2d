// GlobalState's dialogs and transient messages on a real page stack inside a status manager,
// and the view environment it gives the shared components once its container exists.
#include "global_state.h"

#include "common/common_print.h"
#include "loop.h"
#include "manager/status_manager.h"
#include "platform/desktop_theme.h"
#include "providers/state.h"
#include "providers/app.h"
#include "router/overlay.h"
#include "router/page_stack.h"
#include "widgets/button/buttons.h"
#include "widgets/dialog/dialogs.h"
#include "widgets/list/list_item.h"
#include "widgets/style/view_context.h"
#include "widgets/style/view_env.h"

#include <QLabel>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <cmath>
#include <tuple>

using namespace novarel;
using namespace std::chrono_literals;

namespace {

// Meeting point between a coroutine running on the loop and the test polling for it. It is held by
// shared_ptr because the coroutine may still be suspended when the test body moves on. T needs a
// default value, so a fresh Outcome of an optional already holds nullopt; done is what tells an
// answer from no answer.
template <class T> struct Outcome {
    bool done = false;
    T value{};
};

// Runs the task on the loop and records its value; the caller keeps spinning the loop.
template <class T> void follow(QCoro::Task<T> task, std::shared_ptr<Outcome<T>> outcome) {
    // The task and the outcome come in as parameters, not captures: a coroutine keeps its
    // parameters in its own frame, while captures would die with this temporary lambda at the end
    // of the statement, before a suspended task resumes. The returned task is dropped and the
    // coroutine carries on by itself.
    [](QCoro::Task<T> running, std::shared_ptr<Outcome<T>> out) -> QCoro::Task<void> {
        T value = co_await running;
        // The value is stored before the flag, so whoever sees done also sees the final value.
        out->value = std::move(value);
        out->done = true;
    }(std::move(task), std::move(outcome));
}

// Builds a shown window with a status manager around a page stack and registers that stack as the
// global root. Tests start a dialog with follow(), pick up its route with openRoute(), close it as
// a user would and then wait for the outcome.
class GlobalStateView : public ::testing::Test {
protected:
    QWidget window;
    StatusManager *status = nullptr;
    PageStack *stack = nullptr;
    QStringList logLines;

    void SetUp() override {
        stack = new PageStack;
        stack->resetTo(new QLabel(QStringLiteral("first page")));
        // Log lines go into a list in the fixture, so a test can compare them exactly.
        status = new StatusManager(stack, [this](const QString &line) { logLines.append(line); });
        auto *layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(status);
        window.resize(800, 600);
        window.show();
        // Calls without a context find their page stack through this key; with it cleared, nothing
        // is shown.
        globalState().navigatorKey = stack;
    }
    // The global state outlives each test, so the key is cleared before the window and its stack
    // are destroyed.
    void TearDown() override { globalState().navigatorKey.clear(); }

    // Spins the loop until a route is on top, looking the layer up on each pass because it may not
    // exist before the first dialog. The wait's result is ignored: on a timeout this returns null,
    // so callers assert on the pointer.
    OverlayRoute *openRoute() {
        OverlayRoute *route = nullptr;
        test::waitUntil([&] {
            auto *layer = OverlayLayer::of(&window);
            route = layer ? layer->top() : nullptr;
            return route != nullptr;
        });
        return route;
    }

    // Finds a button by its exact text at any depth of the dialog, or returns null, which the
    // tests also use to prove that a button is absent.
    static TextButton *button(OverlayRoute *route, const QString &text) {
        for (auto *b : route->content()->findChildren<TextButton *>())
            if (b->text() == text) return b;
        return nullptr;
    }
};

// Each way of closing has its own answer: Confirm gives true, Cancel gives false, and a click on
// the barrier gives nullopt, so a dismissal is not mistaken for a refusal.
TEST_F(GlobalStateView, AMessageIsAnOverlayRouteAnsweringTheButtonChosen) {
    enum class Close { confirm, cancel, barrier };
    struct Case {
        Close close;
        std::optional<bool> expected;
    };
    for (const Case c : {Case{Close::confirm, true}, Case{Close::cancel, false}, Case{Close::barrier, std::nullopt}}) {
        auto outcome = std::make_shared<Outcome<std::optional<bool>>>();
        ShowMessageOptions options;
        options.title = QStringLiteral("Switch profile");
        follow(globalState().showMessage({{MessageText::Style::plain, QStringLiteral("The engine restarts.")}}, options),
               outcome);
        EXPECT_FALSE(outcome->done) << "the call returns at once: no loop runs inside it";

        OverlayRoute *route = openRoute();
        ASSERT_NE(route, nullptr);
        EXPECT_EQ(route->host(), stack) << "over the nearest page stack";
        auto *dialog = qobject_cast<CommonDialog *>(route->content());
        ASSERT_NE(dialog, nullptr);
        // The value is read as AARRGGBB: black with alpha 0x61, that is 97 of 255 or about 38
        // percent.
        EXPECT_EQ(route->options().barrierColor, QColor::fromRgba(0x61000000u));
        EXPECT_NE(dialog->findChild<QLabel *>()->text().indexOf(QStringLiteral("The engine restarts.")), -1);
        EXPECT_GT(dialog->findChild<QLabel *>()->textInteractionFlags() & Qt::TextSelectableByMouse, 0);

        switch (c.close) {
        case Close::confirm: button(route, QStringLiteral("Confirm"))->click(); break;
        case Close::cancel: button(route, QStringLiteral("Cancel"))->click(); break;
        // A point close to the route's corner misses the dialog and lands on the barrier around
        // it.
        case Close::barrier: QTest::mouseClick(route, Qt::LeftButton, {}, QPoint(4, 4)); break;
        }
        // Needed most for the barrier case: its expected nullopt equals the initial value, so
        // comparing values alone would pass without any answer.
        ASSERT_TRUE(test::waitUntil([&] { return outcome->done; }));
        EXPECT_EQ(outcome->value, c.expected);
        // The closed route has to leave the layer first, or openRoute() in the next round could
        // return the old one.
        ASSERT_TRUE(test::waitUntil([&] { return OverlayLayer::of(&window)->top() == nullptr; }));
    }
}

TEST_F(GlobalStateView, AMessageThatCannotBeCancelledOrDismissedHasOnlyConfirm) {
    auto outcome = std::make_shared<Outcome<std::optional<bool>>>();
    ShowMessageOptions options;
    options.cancelable = false;
    options.dismissible = false;
    follow(globalState().showMessage({{MessageText::Style::plain, QStringLiteral("Read this.")}}, options), outcome);
    OverlayRoute *route = openRoute();
    ASSERT_NE(route, nullptr);
    EXPECT_EQ(button(route, QStringLiteral("Cancel")), nullptr);
    QTest::mouseClick(route, Qt::LeftButton, {}, QPoint(4, 4));
    // Gives an unwanted dismissal time to arrive before checking that none did.
    test::spin(200ms);
    EXPECT_FALSE(outcome->done) << "the barrier does not dismiss it";
    // The click also shows that the dialog is still open and usable after the barrier was pressed.
    button(route, QStringLiteral("Confirm"))->click();
    ASSERT_TRUE(test::waitUntil([&] { return outcome->done; }));
    EXPECT_EQ(outcome->value, std::optional<bool>(true));
}

TEST_F(GlobalStateView, WithoutAPageStackNothingIsShown) {
    globalState().navigatorKey.clear();
    auto *gone = new QWidget(&window);
    ShowMessageOptions options;
    options.context = gone;
    // The context dies after it was put in the options and before the call, so the call has to
    // cope with a widget that no longer exists.
    delete gone;
    // Awaited directly, without follow(): with nowhere to show the dialog the task must finish
    // without any user action.
    EXPECT_EQ(test::await(globalState().showMessage({{MessageText::Style::plain, QStringLiteral("x")}}, options)),
              std::nullopt);
    EXPECT_EQ(test::await(globalState().showCommonDialog(new QLabel(QStringLiteral("y")))), std::nullopt);
    auto *layer = OverlayLayer::of(&window);
    // Either state is fine: the layer may never have been created, or it exists and is empty.
    EXPECT_TRUE(layer == nullptr || layer->top() == nullptr);
}

// Same dead context as in the test before, but here the root key is still set, so the dialog opens
// on the root stack instead of being dropped.
TEST_F(GlobalStateView, AGoneContextFallsBackToTheRootPageStack) {
    auto *gone = new QWidget(&window);
    ShowCommonDialogOptions options;
    options.context = gone;
    delete gone;
    auto *content = new QLabel(QStringLiteral("content"));
    auto outcome = std::make_shared<Outcome<std::optional<QVariant>>>();
    follow(globalState().showCommonDialog(content, options), outcome);
    OverlayRoute *route = openRoute();
    ASSERT_NE(route, nullptr);
    EXPECT_EQ(route->host(), stack);
    // Closing goes by the content widget, and the value given here comes back as the task's
    // result.
    closeDialog(content, QVariant(42));
    ASSERT_TRUE(test::waitUntil([&] { return outcome->done; }));
    ASSERT_TRUE(outcome->value.has_value());
    EXPECT_EQ(outcome->value->toInt(), 42);
}

TEST_F(GlobalStateView, UpdatingMessagesAreRowsConfirmedByTheOneButton) {
    for (const bool confirm : {true, false}) {
        auto outcome = std::make_shared<Outcome<std::optional<bool>>>();
        follow(globalState().showAllUpdatingMessagesDialog(
                   {UpdatingMessage({.label = "geoip", .message = "timeout"}), UpdatingMessage({.label = "rules", .message = "403"})}),
               outcome);
        OverlayRoute *route = openRoute();
        ASSERT_NE(route, nullptr);
        QStringList rows;
        for (auto *row : route->content()->findChildren<ListItem *>())
            rows.append(row->props().title + QLatin1Char('/') + row->props().subtitle);
        // Rows are compared as label/message pairs in the order the messages were passed in.
        EXPECT_EQ(rows, (QStringList{"geoip/timeout", "rules/403"}));
        EXPECT_EQ(button(route, QStringLiteral("Cancel")), nullptr);
        if (confirm) button(route, QStringLiteral("Confirm"))->click();
        else QTest::mouseClick(route, Qt::LeftButton, {}, QPoint(4, 4));
        ASSERT_TRUE(test::waitUntil([&] { return outcome->done; }));
        // One button does not mean confirming is forced: the barrier still dismisses this dialog,
        // with nullopt as the answer.
        EXPECT_EQ(outcome->value, confirm ? std::optional<bool>(true) : std::nullopt);
        ASSERT_TRUE(test::waitUntil([&] { return OverlayLayer::of(&window)->top() == nullptr; }));
    }
}

TEST_F(GlobalStateView, TransientMessagesReachTheStatusManagerAboveTheRootStack) {
    globalState().showNotifier(QString());
    EXPECT_TRUE(status->messages().isEmpty()) << "an empty text shows nothing";
    EXPECT_TRUE(logLines.isEmpty());
    globalState().showNotifier(QStringLiteral("profile updated"),
                               MessageActionState({.label = "Undo", .onPressed = Callback<void()>([] {})}));
    ASSERT_EQ(status->messages().size(), 1);
    EXPECT_EQ(status->messages().last().text(), "profile updated");
    EXPECT_TRUE(status->messages().last().actionState().has_value());
    EXPECT_EQ(logLines, QStringList{"message: profile updated"});

    globalState().navigatorKey.clear();
    globalState().showNotifier(QStringLiteral("nowhere"));
    // The queue is checked, not the message list, because the earlier message may still be listed
    // there.
    EXPECT_EQ(status->queued(), 0u) << "no root page stack, no message";
}

TEST(GlobalStateEnvironment, TheDesktopsAccentAndBrightnessSeedTheCells) {
    QTemporaryDir home;
    // Set before init, so that the state is built under the temporary home and not the user's own.
    qputenv("XDG_DATA_HOME", home.path().toUtf8());
    commonPrint().lockAcquired();
    GlobalStateInitHooks hooks;
    hooks.systemAccentColor = [] { return std::optional<QColor>(QColor(0x21, 0x96, 0xF3)); };
    hooks.platformBrightness = [] { return Brightness::dark; };
    state::Container *cells = test::await(globalState().init(10, hooks));
    // The cell holds the colour as AARRGGBB: full alpha 0xFF followed by 21, 96 and F3 from the
    // hook.
    EXPECT_EQ(cells->read(accentColorProvider), 0xFF2196F3) << "the scheme's seed is the desktop's accent";
    EXPECT_EQ(cells->read(systemBrightnessProvider), Brightness::dark);

    hooks.systemAccentColor = [] { return std::optional<QColor>(); };
    hooks.platformBrightness = {};
    // Init runs a second time in the same process, and the container pointer is taken anew from
    // its result.
    cells = test::await(globalState().init(10, hooks));
    EXPECT_EQ(cells->read(accentColorProvider), 0xFFD8C0C3) << "no accent: the fallback colour";
    EXPECT_EQ(cells->read(systemBrightnessProvider), Brightness::light);
}

TEST(DesktopThemeReadings, PortalAndRegistryValues) {
    struct Scheme {
        std::uint32_t value;
        bool dark;
    };
    // Only 1 means dark; 0, 2 and an unknown value such as 7 all read as not dark.
    for (const Scheme c : {Scheme{0, false}, Scheme{1, true}, Scheme{2, false}, Scheme{7, false}})
        EXPECT_EQ(portalPrefersDark(c.value), c.dark) << c.value;
    EXPECT_EQ(portalAccentColor(1.0, 0.5, 0.0), std::optional(QColor::fromRgbF(1.0f, 0.5f, 0.0f)));
    // All zeros is a real colour, black, and must not be taken for a missing accent.
    EXPECT_EQ(portalAccentColor(0, 0, 0), std::optional(QColor(0, 0, 0)));
    // One component below 0, one above 1, and a NaN, which a plain "less than 0 or greater than 1"
    // check would let through because its comparisons are false.
    for (const auto &[r, g, b] : {std::tuple{-1.0, 0.5, 0.5}, std::tuple{0.5, 1.5, 0.5}, std::tuple{0.5, 0.5, std::nan("")}})
        EXPECT_FALSE(portalAccentColor(r, g, b)) << "out of range: no accent";
    // For 0xFFF39621 the low byte 0x21 is red, then 0x96 green and 0xF3 blue, the reverse of the
    // usual order of red and blue.
    EXPECT_EQ(windowsAccentColor(0xFFF39621u), QColor(0x21, 0x96, 0xF3)) << "0xAABBGGRR: red in the low byte";

    // A reading that changes nothing is not a change.
    DesktopTheme &theme = DesktopTheme::instance();
    QSignalSpy changed(&theme, &DesktopTheme::changed);
    // Negating the current reading makes this a change whatever the desktop reports; the repeat
    // after it is not one. With the accent pair below, four calls give two signals.
    theme.updateDark(!theme.prefersDark());
    theme.updateDark(theme.prefersDark());
    theme.updateAccent(QColor(1, 2, 3));
    theme.updateAccent(QColor(1, 2, 3));
    EXPECT_EQ(changed.count(), 2);
}

TEST(GlobalStateEnvironment, TheComponentsReadTheCellsAndTheThemeScale) {
    QTemporaryDir home;
    qputenv("XDG_DATA_HOME", home.path().toUtf8());
    commonPrint().lockAcquired();
    state::Container *cells = test::await(globalState().init(10));

    // Nothing laid out yet: the size the components keep.
    ViewEnv::setViewSize(QSize(700, 500));
    // The view size cell has no laid-out size yet, so the size set by hand is the one returned.
    EXPECT_EQ(ViewEnv::viewSize(), QSize(700, 500));
    QSignalSpy changed(&ViewEnv::instance(), &ViewEnv::changed);
    cells->notifier(viewSizeProvider).setValue(ViewSize({.width = 480, .height = 800}));
    EXPECT_GE(changed.count(), 1) << "dialogs hear the new size";
    // Once the cell has a size it wins over the 700 by 500 set earlier, and a width of 480 counts
    // as mobile.
    EXPECT_EQ(ViewEnv::viewSize(), QSize(480, 800));
    EXPECT_TRUE(ViewEnv::isMobile());

    ViewEnv::setBackBlock(true);
    // The setter writes through to the container's cell, so code reading either side sees the same
    // block.
    EXPECT_TRUE(cells->read(backBlockProvider));
    ViewEnv::setBackBlock(false);
    EXPECT_FALSE(cells->read(backBlockProvider));

    // The current scheme is passed back unchanged, so only the scale differs; values above and
    // below 1 must both reach the global theme as they are.
    ThemeHost::set(ThemeHost::current().scheme, 1.3);
    EXPECT_DOUBLE_EQ(globalState().theme.textScaleFactor, 1.3);
    ThemeHost::set(ThemeHost::current().scheme, 0.8);
    EXPECT_DOUBLE_EQ(globalState().theme.textScaleFactor, 0.8);
}

} // namespace
