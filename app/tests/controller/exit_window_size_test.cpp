// The window's last size survives an orderly exit that comes before the resize has settled
// (its own program: the app's exit runs once per process). The exit comes the way the end of
// a session brings it: SIGTERM, the "window_ext" channel, the window layer.
#include "common/app_path.h"
#include "common/common_print.h"
#include "common/detach.h"
#include "controller/app_controller.h"
#include "global_state.h"
#include "controller_home.h"
#include "loop.h"
#include "manager/app_window.h"
#include "manager/window_control.h"
#include "manager/window_manager.h"
#include "models/config.h"
#include "pages/cell_hooks.h"
#include "platform/window_ext_host.h"
#include "providers/config.h"
#include "providers/preferences.h"

#include <QTemporaryDir>
#include <QWidget>

#include <gtest/gtest.h>

#include <csignal>

using namespace novarel;
using namespace std::chrono_literals;

namespace {

QSize storedWindowSize() {
    Preferences stored(appPath().preferencesStorePath());
    const auto map = stored.getConfigMap();
    if (!map) return {};
    const auto [width, height] = Config::realFromJson(*map).windowProps().size();
    return {static_cast<int>(width), static_cast<int>(height)};
}

} // namespace

TEST(ExitWindowSize, AResizeStillSettlingIsSavedByTheExitOfATerminateSignal) {
    test::ControllerHome app;
    state::Container *cells = app.cells;
    auto &controller = app.controller;
    bool exited = false;
    controller.hooks.exitProcess = [&exited] { exited = true; };
    controller.hooks.stopSystemProxy = []() -> QCoro::Task<void> { co_return; };
    controller.hooks.destroyCore = []() -> QCoro::Task<void> { co_return; };
    controller.hooks.forceExit = [] {}; // the watchdog's bound is not what this checks
    controller.exitWatchdog = 60s;
    app.attach();

    // The app's window and its event layer, on the cells as the root view binds them.
    QWidget window;
    WindowControl control(&window);
    appWindow().init(WindowProps(), &control, appPath().lockFilePath());
    RootViewHooks hooks;
    fillCellHooks(hooks, *cells);
    hooks.window.handleExit = [] { detach(std::function<QCoro::Task<void>()>([] { return appController().handleExit(); })); };
    WindowManager layer(nullptr, &control, hooks.window);
    WindowExtHost::install();

    window.show();
    control.setSize(QSize(480, 720));
    ASSERT_TRUE(test::waitUntil([&] { return cells->read(windowSettingProvider).size() == std::pair{480.0, 720.0}; }, 5s));

    // Resized, and the session ends before the resize counts as ended (300 ms of quiet).
    control.setSize(QSize(680, 580));
    test::spin(20ms);
    ASSERT_EQ(control.size(), QSize(680, 580));
    ASSERT_EQ(cells->read(windowSettingProvider).size(), (std::pair{480.0, 720.0})) << "the resize has settled already";
    std::raise(SIGTERM);
    ASSERT_TRUE(test::waitUntil([&exited] { return exited; }, 10s));
    EXPECT_EQ(storedWindowSize(), QSize(680, 580));
}
