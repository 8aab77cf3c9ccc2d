// The shell, the start screens and the root view built from the app's router.
#include "l10n/app_localizations.h"
#include "pages/init_error_screen.h"
#include "pages/main_shell.h"
#include "pages/root_view.h"
#include "pages/splash_page.h"
#include "router/page_stack.h"
#include "widgets/theme/material_icons.h"

#include "loop.h"

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QLabel>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QTest>

#include <gtest/gtest.h>

using namespace novarel;

namespace {

// The inputs under which the router opens at "/home" with the shell: start-up over, no sign-in
// check running, an account signed in and no error recorded. The root view test uses them too.
constexpr RedirectInputs shellSignedIn{
    .initialized = true, .authChecking = false, .signedIn = true, .hasInitError = false};

// Puts a router in a shown window and steers it through plain members: the hooks read `inputs` and
// `initError` through `this`, so a test sets a member and then calls refresh(). `router` is
// declared after `window`, so it is destroyed first, while the window still exists.
struct ShellFixture : ::testing::Test {
    RedirectInputs inputs = shellSignedIn;
    std::optional<QString> initError;
    int backOrExit = 0;
    QWidget window;
    std::unique_ptr<Router> router;

    // English is loaded before any page is built because the tests compare labels, and start()
    // comes last, once the stack sits in a shown window with a real size.
    void SetUp() override {
        AppLocalizations::load(Locale{QStringLiteral("en"), std::nullopt, std::nullopt});
        AppRouterHooks hooks;
        hooks.readInputs = [this] { return inputs; };
        hooks.initError = [this] { return initError; };
        hooks.handleBackOrExit = [this] { ++backOrExit; };
        router = makeAppRouter(hooks);
        auto *layout = new QVBoxLayout(&window);
        // With no margins the shell is exactly as wide as the window, which the breakpoint test
        // relies on when it compares the two widths.
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(router->rootStack());
        window.resize(1000, 700);
        window.show();
        router->start();
    }
    // The shell is the bottom page of the root stack. The cast gives null when another page is
    // there, so a test that depends on it asserts it first.
    MainShell *shell() const { return qobject_cast<MainShell *>(router->rootStack()->pageAt(0)); }
    QStringList branch(int i) const { return router->branchStack(i)->locations(); }
};

TEST_F(ShellFixture, TheRailShowsFrom600AndTheBottomBarBelow) {
    ASSERT_NE(shell(), nullptr);
    struct Case {
        int width;
        bool rail;
    };
    // 600 and 599 are the two sides of the breakpoint. The last entry goes back to 600 from the
    // bottom bar, so the change is checked in both directions.
    for (const Case c : {Case{1000, true}, Case{600, true}, Case{599, false}, Case{480, false}, Case{600, true}}) {
        window.resize(c.width, 700);
        // Delivers the pending resize and layout events; the positions read below would otherwise
        // be those of the previous width.
        QApplication::processEvents();
        EXPECT_EQ(shell()->width(), c.width);
        EXPECT_EQ(shell()->showsRail(), c.rail) << c.width;
        QWidget *home = shell()->destination(0);
        QWidget *settings = shell()->destination(3);
        if (c.rail) {
            // Positions are mapped into the shell because a destination's own y is relative to its
            // direct parent, which may differ between the two layouts.
            EXPECT_GT(settings->mapTo(shell(), QPoint()).y(), home->mapTo(shell(), QPoint()).y()) << "stacked";
        } else {
            EXPECT_GT(settings->mapTo(shell(), QPoint()).x(), home->mapTo(shell(), QPoint()).x()) << "side by side";
        }
        if (!c.rail) {
            // Below 350, the middle of the 700 px window, is enough to tell a bar at the bottom
            // from one at the top.
            EXPECT_GT(home->mapTo(shell(), QPoint()).y(), 700 / 2) << "at the bottom";
        }
    }
    // The index order used throughout these tests: 0 is Home, 1 Shop, 2 Invite and 3 Settings.
    const QStringList names{"Home", "Shop", "Invite", "Settings"};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(shell()->destination(i)->accessibleName(), names[i]);
}

TEST_F(ShellFixture, TheRailScrollsWhenTheWindowIsTooLow) {
    window.resize(800, 180);
    QApplication::processEvents();
    ASSERT_TRUE(shell()->showsRail());
    QScrollBar *bar = shell()->navigation()->verticalScrollBar();
    // A scroll bar's maximum is above 0 exactly when the content is taller than the viewport, so
    // this also proves that 180 px is too low for the rail.
    EXPECT_GT(bar->maximum(), 0);
    shell()->navigation()->ensureWidgetVisible(shell()->destination(3));
    EXPECT_GT(bar->value(), 0) << "the last destination can be scrolled to";
    window.resize(800, 700);
    QApplication::processEvents();
    EXPECT_EQ(bar->maximum(), 0);
    // Narrow and low at once: the width selects the bottom bar, which must keep its 72 px even
    // though the window is just 180 px high.
    window.resize(480, 180);
    QApplication::processEvents();
    EXPECT_EQ(shell()->navigation()->height(), 72) << "the bottom bar keeps its height";
}

TEST_F(ShellFixture, EveryPageOfAStackIsAScopeOfItsOwn) {
    auto proxies = router->push(QStringLiteral("/proxies"));
    // Three kinds of page are covered: the shell on the root stack, the first page of branch 0,
    // and the page pushed over it.
    for (QWidget *page : {router->rootStack()->top(), router->branchStack(0)->pageAt(0), router->branchStack(0)->top()}) {
        QAccessibleInterface *node = QAccessible::queryAccessibleInterface(page);
        ASSERT_NE(node, nullptr);
        EXPECT_EQ(node->role(), QAccessible::Pane) << page->metaObject()->className();
    }
    // A page reads as its own title: the shell does not read as the page its branch shows.
    auto *frame = new QWidget(router->branchStack(0)->top());
    // The title is set on a widget inside the pushed page and read back from the page itself, so
    // the lookup has to search downwards but stop before it crosses into the shell.
    setPageTitle(frame, QStringLiteral("Proxies"));
    EXPECT_EQ(pageTitle(router->branchStack(0)->top()), "Proxies");
    EXPECT_EQ(QAccessible::queryAccessibleInterface(router->rootStack()->top())->text(QAccessible::Name), QString());
    // Popping ends the pending push without a result, which is what the empty value awaited next
    // stands for.
    router->pop();
    EXPECT_FALSE(test::await(std::move(proxies)).has_value());
}

TEST_F(ShellFixture, ChoosingTheCurrentBranchAgainReturnsToItsFirstPage) {
    auto proxies = router->push(QStringLiteral("/proxies"));
    // Leaving branch 0 must not drop "/proxies" from it; the return to destination 0 further down
    // finds it still on top.
    shell()->destination(1)->click();
    EXPECT_EQ(router->location(), "/shop");
    EXPECT_TRUE(shell()->destination(1)->isChecked());
    EXPECT_FALSE(shell()->destination(0)->isChecked());
    auto confirm = router->push(QStringLiteral("/order/confirm?planId=1"));
    shell()->destination(0)->click();
    EXPECT_EQ(router->location(), "/proxies") << "the branch is as it was left";
    // This second click hits the branch that is already current, so it unwinds the stack to
    // "/home" and thereby ends the pending push with no value.
    shell()->destination(0)->click();
    EXPECT_EQ(branch(0), QStringList{"/home"});
    EXPECT_FALSE(test::await(std::move(proxies)).has_value());
    // Resetting branch 0 leaves the other branch's stack as it was.
    EXPECT_EQ(branch(1), (QStringList{"/shop", "/order/confirm?planId=1"}));

    // A page put in another's place stays in the branch, and so does the selection.
    shell()->destination(1)->click();
    // "/payment" takes the place of "/order/confirm" inside branch 1. The selection follows the
    // branch that is shown, not the location's text, so Shop stays checked.
    router->replace(QStringLiteral("/payment?tradeNo=9"));
    EXPECT_TRUE(shell()->destination(1)->isChecked());
    EXPECT_FALSE(shell()->destination(3)->isChecked());
    router->pop();
    EXPECT_FALSE(test::await(std::move(confirm)).has_value());
    // A switch the shell did not make (a go to another branch's location) moves the selection too.
    router->go(QStringLiteral("/orders"));
    // "/orders" belongs to the branch of destination 3, and no destination was clicked, so the
    // selection has to come from the router's change.
    EXPECT_TRUE(shell()->destination(3)->isChecked());
    EXPECT_FALSE(shell()->destination(1)->isChecked());
}

TEST_F(ShellFixture, AFocusedDestinationOpensWithEnterAsWithSpace) {
    struct Case {
        int destination;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        const char *location;
    };
    // The order makes every step change the branch (home, shop, invite, me, home, me), so a key
    // that did nothing would leave the former location and fail. Qt reports the Enter of the
    // numeric keypad as Key_Enter with KeypadModifier.
    const Case cases[] = {
        {1, Qt::Key_Return, Qt::NoModifier, "/shop"},
        {2, Qt::Key_Enter, Qt::KeypadModifier, "/invite"},
        {3, Qt::Key_Space, Qt::NoModifier, "/me"},
        {0, Qt::Key_Enter, Qt::KeypadModifier, "/home"},
        {3, Qt::Key_Return, Qt::NoModifier, "/me"},
    };
    // Keyboard focus belongs to the active window, so the window is activated before a destination
    // is given the focus.
    window.activateWindow();
    for (const Case &c : cases) {
        QWidget *destination = shell()->destination(c.destination);
        destination->setFocus(Qt::TabFocusReason);
        QTest::keyClick(destination, c.key, c.modifiers);
        EXPECT_EQ(router->location(), c.location) << c.destination << " " << c.key;
        EXPECT_TRUE(shell()->destination(c.destination)->isChecked()) << c.destination << " " << c.key;
    }
    // Enter with a modifier other than the keypad's is not the destination's.
    shell()->destination(1)->setFocus(Qt::TabFocusReason);
    // The location is still "/me" from the last case; had Ctrl+Return been accepted, it would now
    // be "/shop".
    QTest::keyClick(shell()->destination(1), Qt::Key_Return, Qt::ControlModifier);
    EXPECT_EQ(router->location(), "/me");
}

TEST_F(ShellFixture, BackPopsTheBranchThenAsksBackOrExit) {
    auto proxies = router->push(QStringLiteral("/proxies"));
    router->back();
    EXPECT_EQ(branch(0), QStringList{"/home"});
    EXPECT_EQ(backOrExit, 0);
    // The branch is down to its first page, so there is nothing left to pop and the router calls
    // the hook instead. The counter was still 0 after the first back.
    router->back();
    EXPECT_EQ(backOrExit, 1) << "at the first page the shell hands over to back-or-exit";
    EXPECT_TRUE(router->shellShown()) << "the shell itself is never removed";
}

TEST_F(ShellFixture, TheStartScreensFollowTheRecordedError) {
    inputs.hasInitError = true;
    initError = QStringLiteral("application init failed: boom");
    // Changing plain members notifies nobody; refresh() makes the router read the hooks again and
    // redirect.
    router->refresh();
    auto *screen = qobject_cast<InitErrorScreen *>(router->rootStack()->top());
    ASSERT_NE(screen, nullptr);
    EXPECT_EQ(screen->errorDetails(), *initError);
    auto *details = screen->findChild<QLabel *>(QStringLiteral("errorDetails"));
    ASSERT_NE(details, nullptr);
    EXPECT_EQ(details->text(), *initError);
    EXPECT_TRUE(details->textInteractionFlags().testFlag(Qt::TextSelectableByMouse));
    // With automatic format detection a label could render an error that contains tags as rich
    // text. Plain text shows it as recorded.
    EXPECT_EQ(details->textFormat(), Qt::PlainText);
    // The error screen is on the root stack rather than in a branch, and back there goes straight
    // to the hook.
    router->back();
    EXPECT_EQ(backOrExit, 1);

    // "/init-error" with no error recorded shows the splash.
    initError.reset();
    RouteMatch match{Location::parse(QStringLiteral("/init-error")), AppRoutes::match(QStringLiteral("/init-error"))};
    // The page is built directly, without the fixture's router and with hooks that supply no
    // error. It has no parent, so the pointer owns it.
    std::unique_ptr<QWidget> page(buildRoutePage(match, AppRouterHooks{}));
    EXPECT_NE(qobject_cast<SplashPage *>(page.get()), nullptr);
}

TEST(InitErrorScreenTest, CopiesExactlyTheErrorText) {
    AppLocalizations::load(Locale{QStringLiteral("en"), std::nullopt, std::nullopt});
    // The first text holds a line break, indentation, markup, a tab and a non-ASCII letter, all
    // easily altered on the way to the clipboard. The second is empty and must still replace what
    // was there.
    for (const QString &error : {QStringLiteral("Exception: socket done\n  at <b>line</b> 3\t\u00e9"), QString()}) {
        // A known text is put in first, so that a copy that does nothing cannot pass on what an
        // earlier step left.
        QGuiApplication::clipboard()->setText(QStringLiteral("before"));
        InitErrorScreen screen(error, {});
        screen.resize(600, 500);
        screen.show();
        EXPECT_TRUE(screen.snackBarText().isEmpty());
        auto *copy = screen.findChild<QPushButton *>(QStringLiteral("copyDiagnosticInfo"));
        ASSERT_NE(copy, nullptr);
        EXPECT_EQ(copy->accessibleName(), "Copy diagnostic info");
        copy->click();
        EXPECT_EQ(QGuiApplication::clipboard()->text(), error) << "character for character";
        EXPECT_EQ(screen.snackBarText(), "Diagnostic information copied");
    }
}

TEST(InitErrorScreenTest, TheFallbackAppIsInEnglishWhateverStartUpLoaded) {
    // Chinese is loaded on purpose: the fallback screen has to take its texts from English itself
    // and not from the language in force.
    AppLocalizations::load(Locale{QStringLiteral("zh"), std::nullopt, QStringLiteral("CN")});
    std::unique_ptr<InitErrorScreen> screen(InitErrorScreen::forFallbackApp(QStringLiteral("boom"), {}));
    auto *copy = screen->findChild<QPushButton *>(QStringLiteral("copyDiagnosticInfo"));
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->text(), "Copy diagnostic info");
    QStringList texts;
    for (auto *label : screen->findChildren<QLabel *>()) texts << label->text();
    EXPECT_TRUE(texts.contains(QStringLiteral("Initialization failed"))) << texts.join(QLatin1Char('|')).toStdString();
    // The loaded language is shared by the whole program, so English is put back for the tests
    // that follow.
    AppLocalizations::load(Locale{QStringLiteral("en"), std::nullopt, std::nullopt});
}

// Every interactive widget carries a name that a screen reader can read out.
void expectNamed(QWidget *root) {
    for (QAbstractButton *button : root->findChildren<QAbstractButton *>()) {
        // Tests whether the button would show if `root` did, so buttons inside hidden parts are
        // passed over.
        if (!button->isVisibleTo(root)) continue;
        QAccessibleInterface *a11y = QAccessible::queryAccessibleInterface(button);
        // A failing ASSERT leaves just this helper; the calling test goes on after it.
        ASSERT_NE(a11y, nullptr);
        EXPECT_FALSE(a11y->text(QAccessible::Name).isEmpty()) << button->metaObject()->className() << " "
                                                                 << button->objectName().toStdString();
        const bool destination = qobject_cast<ShellDestination *>(button) != nullptr;
        // A button that holds a state (the title bar's Pin) reads as one that can be ticked.
        const QAccessible::Role plain = button->isCheckable() ? QAccessible::CheckBox : QAccessible::Button;
        // A shell destination reads as a tab although it is a button in code; the others read as a
        // button or, when checkable, as a check box.
        EXPECT_EQ(a11y->role(), destination ? QAccessible::PageTab : plain) << button->objectName().toStdString();
        if (destination) {
            ASSERT_NE(a11y->actionInterface(), nullptr);
            EXPECT_TRUE(a11y->actionInterface()->actionNames().contains(QAccessibleActionInterface::pressAction()));
            // The selection is compared with the widget's own checked state, so the chosen
            // destination and the others are tested alike.
            EXPECT_EQ(a11y->state().selected, static_cast<ShellDestination *>(button)->isChecked());
        }
    }
}

TEST(RootViewTest, LayersWrapThePagesInTheirOrderAndEveryControlIsNamed) {
    AppLocalizations::load(Locale{QStringLiteral("en"), std::nullopt, std::nullopt});
    QWidget window;
    WindowControl control(&window);
    RootViewHooks hooks;
    hooks.router.readInputs = [] { return shellSignedIn; };
    auto *root = new RootView(&control, std::move(hooks), nullptr, &window);
    auto *layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(root);
    window.resize(900, 650);
    window.show();
    root->start();
    // Walks from the root stack up through its parents to the root view and puts each matching
    // name in front, so the list reads from the outermost layer inwards. Widgets with other names
    // on the way are ignored.
    QStringList chain;
    for (QWidget *w = root->router()->rootStack(); w && w != root; w = w->parentWidget())
        if (w->objectName().endsWith(QLatin1String("Manager")) || w->objectName() == QLatin1String("WindowHeaderContainer"))
            chain.prepend(w->objectName());
    EXPECT_EQ(chain, (QStringList{"AppEnvManager", "StatusManager", "ThemeManager", "WindowManager", "TrayManager",
                                  "AppStateManager", "CoreManager", "ConnectivityManager", "WindowHeaderContainer"}));
    EXPECT_EQ(root->router()->location(), "/home");
    EXPECT_EQ(root->headerContainer()->header()->geometry().height(), 40);
    EXPECT_EQ(root->router()->rootStack()->mapTo(&window, QPoint()).y(), 40) << "the page starts below the title bar";
    expectNamed(&window);

    // Escape is the back action.
    auto pushed = root->router()->push(QStringLiteral("/proxies"));
    QApplication::setActiveWindow(&window);
    // The key goes to the window, which has to be active first; otherwise Escape might not reach
    // the back action.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    QTest::keyClick(&window, Qt::Key_Escape);
    EXPECT_FALSE(test::await(std::move(pushed)).has_value());
    EXPECT_EQ(root->router()->location(), "/home");
}

} // namespace

// Unselected destinations draw outlines: inside each shape stays the background, while its
// edge carries ink; selected ones draw the filled glyph there.
TEST(ShellDestinationTest, UnselectedIconsAreOutlinedAndSelectedOnesFilled) {
    struct Case {
        const char *icon;
        QPointF inside; // a point inside the shape, in the 24-unit square
        QPointF edge;   // a point on its outline
        // False leaves out the comparison of the selected state further down for that icon.
        bool filledGlyph;
    };
    const Case cases[] = {
        {"home", {7.7, 17}, {5.5, 15}, true},
        {"shopping_bag", {12, 15}, {4.5, 15}, true},
        {"card_giftcard", {7, 16.5}, {3, 16}, false},
        {"person", {12, 8}, {8.5, 8}, true},
    };
    for (const Case &c : cases) {
        const QPainterPath outline = destinationOutline(c.icon);
        ASSERT_FALSE(outline.isEmpty()) << c.icon;
        EXPECT_TRUE(QRectF(0, 0, 24, 24).contains(outline.boundingRect())) << c.icon;
        ShellDestination destination(c.icon);
        destination.setText(QStringLiteral("Label"));
        destination.resize(80, 64);
        // Maps a point of the 24-unit square to a widget pixel. The icon is 22 px wide, centred
        // across the widget and around y = 21. At width 80 the origin is (29, 10), so (12, 8)
        // becomes (40, 17.3) and is rounded to (40, 17).
        const auto at = [&destination](QPointF unit) {
            const QPointF origin(destination.width() / 2.0 - 11, 6 + 15 - 11);
            return (origin + unit * (22.0 / 24.0)).toPoint();
        };
        const QImage plain = destination.grab().toImage();
        // The corner pixel lies clear of icon and label and serves as the background colour to
        // compare with.
        const QRgb background = plain.pixel(1, 1);
        EXPECT_EQ(plain.pixel(at(c.inside)), background) << c.icon << ": hollow inside";
        EXPECT_NE(plain.pixel(at(c.edge)), background) << c.icon << ": ink on the outline";
        destination.setChecked(true);
        const QImage selected = destination.grab().toImage();
        // At width 80 this is x = 14, left of the icon's edge at 29 and level with its middle, so
        // it gives the colour of the pill behind the icon.
        const QRgb pill = selected.pixel(destination.width() / 2 - 26, 21);
        // Skipped where the icon font offers no code point for the name, since no filled glyph can
        // then be expected.
        if (c.filledGlyph && MaterialIcons::codepoint(c.icon)) {
            EXPECT_NE(selected.pixel(at(c.inside)), pill) << c.icon << ": filled when selected";
        }
    }
    // An unknown name gives an empty path, which callers can test for.
    EXPECT_TRUE(destinationOutline("unknown").isEmpty());
}
