// The layers' hooks over the real state cells.
#include "pages/cell_hooks.h"
#include "manager/window_control.h"
#include "providers/app.h"
#include "providers/config.h"
#include "providers/container.h"
#include "providers/state.h"

#include "loop.h"

#include <QLabel>
#include <QVBoxLayout>

#include <gtest/gtest.h>

using namespace novarel;

namespace {

struct CellHooksFixture : ::testing::Test {
    // Declared before the hooks, so the cells are built first and are destroyed after the hooks
    // that work on them.
    AppContainer app{AppState::atStartUp(Brightness::light, 1), Config::defaults()};
    state::Container &cells() { return app.cells(); }
    RootViewHooks hooks;
    // Each test gets a fresh container and freshly filled hooks, so a value written by one test
    // does not reach the next.
    void SetUp() override { fillCellHooks(hooks, cells()); }
};

TEST_F(CellHooksFixture, WindowSettingsAndTheStartAtLoginSettingGoThroughTheCells) {
    const WindowProps moved({.width = 700, .height = 500, .top = 30.0, .left = 40.0});
    hooks.window.writeWindowProps(moved);
    EXPECT_EQ(cells().read(windowSettingProvider), moved);
    EXPECT_EQ(hooks.window.readWindowProps(), moved);

    // Collects the calls, not just the last value, so that a needless extra notification shows up.
    std::vector<bool> heard;
    auto end = hooks.window.watchAutoLaunch([&](const bool &on) { heard.push_back(on); });
    // Changes a neighbouring field of the same cell first. The watch must compare autoLaunch alone
    // and stay silent.
    cells().notifier(appSettingProvider).update([](const AppSettingProps &a) { return a.copyWith({.openLogs = true}); });
    cells().notifier(appSettingProvider).update([](const AppSettingProps &a) { return a.copyWith({.autoLaunch = true}); });
    // The watcher may be told later through the event loop, so the test waits for the first call
    // and then spins a little longer to catch a surplus one.
    ASSERT_TRUE(test::waitUntil([&] { return !heard.empty(); }));
    test::spin(std::chrono::milliseconds(20));
    EXPECT_EQ(heard, std::vector<bool>{true}) << "only the autoLaunch field counts";
    // The watch returns a function that ends it; the change after this call must leave the list at
    // one entry.
    end();
    cells().notifier(appSettingProvider).update([](const AppSettingProps &a) { return a.copyWith({.autoLaunch = false}); });
    test::spin(std::chrono::milliseconds(20));
    EXPECT_EQ(heard.size(), 1u) << "an ended watch hears nothing";
}

TEST_F(CellHooksFixture, TheEngineConsumerWritesItsCells) {
    cells().notifier(coreStatusProvider).setValue(CoreStatus::connected);
    EXPECT_TRUE(hooks.core.isCoreConnected());
    hooks.core.setCoreDisconnected();
    EXPECT_EQ(cells().read(coreStatusProvider), CoreStatus::disconnected);
    hooks.core.appendLog(Log({.logLevel = LogLevel::error, .payload = "x", .dateTime = std::string("t")}));
    EXPECT_EQ(cells().read(logsProvider).length(), 1u);

    std::vector<bool> openLogs;
    auto end = hooks.core.watchOpenLogs([&](const bool &on) { openLogs.push_back(on); });
    // No event loop runs between the subscription and this check, so the first call has to come
    // from inside watchOpenLogs().
    EXPECT_EQ(openLogs, std::vector<bool>{false}) << "the current value at once";
    end();
}

TEST_F(CellHooksFixture, TheRouterFollowsStartUpThroughItsNotifier) {
    Router::Options options;
    options.buildPage = [](const RouteMatch &match) { return new QLabel(QString::fromLatin1(match.route->page)); };
    // The router reads the cells afresh through this callback, so a redirect depends on their
    // values at that moment.
    options.readInputs = [this] { return cellRedirectInputs(cells(), false, false); };
    Router router(std::move(options));
    // The notifier connects the start-up cells to the router. It is declared after the router and
    // so is destroyed before it.
    RouterNotifier notifier(router, startUpRouterInputs(cells()));
    router.start();
    EXPECT_EQ(router.location(), "/splash");
    // No navigation call follows: the change of a cell alone must move the router, from /splash to
    // /login, then to /init-error while an error is set, and back to /login once it is cleared.
    cells().notifier(initProvider).setValue(true);
    ASSERT_TRUE(test::waitUntil([&] { return router.location() == "/login"; }));
    cells().notifier(initErrorProvider).setError("application init failed: boom");
    ASSERT_TRUE(test::waitUntil([&] { return router.location() == "/init-error"; }));
    EXPECT_EQ(hooks.router.initError(), std::optional<QString>(QStringLiteral("application init failed: boom")));
    cells().notifier(initErrorProvider).clear();
    ASSERT_TRUE(test::waitUntil([&] { return router.location() == "/login"; }));
    EXPECT_FALSE(hooks.router.initError().has_value());
}

// Where a transient message's card stands below the window's top, in a root view whose
// layers read the given cells.
int messageTop(state::Container &cells) {
    QWidget window;
    WindowControl control(&window);
    RootViewHooks hooks;
    // The hooks are filled before they are moved into the root view, which takes them over.
    fillCellHooks(hooks, cells);
    auto *root = new RootView(&control, std::move(hooks), nullptr, &window);
    auto *layout = new QVBoxLayout(&window);
    // Without margins the root view starts at the window's top edge, so the layout adds nothing to
    // the measured distance.
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(root);
    window.resize(900, 650);
    window.show();
    root->statusManager()->message(QStringLiteral("Saved"));
    // The card may appear only after the event loop has run. A result of -1 means that none came,
    // and it fails the lower bound checked by the test.
    if (!test::waitUntil([&] { return root->statusManager()->card() != nullptr; })) return -1;
    return root->statusManager()->card()->mapTo(&window, QPoint()).y();
}

TEST(StatusOverlay, MessagesStandBelowTheTopOffsetOfTheLayoutCell) {
    AppContainer standard{AppState::atStartUp(Brightness::light, 1), Config::defaults()};
    // Pins the default value, since the expected difference of 56 below is 96 - 40.
    ASSERT_EQ(standard.cells().read(overlayTopOffsetProvider), 96.0);
    // The same set-up with one cell overridden, so a difference in position can come only from
    // that cell.
    AppContainer lower{AppState::atStartUp(Brightness::light, 1), Config::defaults(),
                       {overlayTopOffsetProvider.overrideWithValue(40.0)}};
    const int at96 = messageTop(standard.cells());
    const int at40 = messageTop(lower.cells());
    // The card stands at least 8 pixels below the offset, that is at 104 or lower. The second
    // check uses a difference, so the exact gap does not matter as long as it is equal in both
    // windows.
    ASSERT_GE(at96, 96 + 8);
    EXPECT_EQ(at96 - at40, 56) << "the card follows the cell, not a number of its own";
}

} // namespace
