// The root view's disposal (its own program: the app's exit runs once per process): the
// engine's destruction is awaited first, then the whole exit, which ends the process once;
// a failing destruction still ends in the exit, and a second disposal or exit adds nothing.
#include "channels/method_channel.h"
#include "common/common_print.h"
#include "common/completer.h"
#include "controller/app_controller.h"
#include "global_state.h"
#include "controller_home.h"
#include "loop.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <stdexcept>

using namespace novarel;
using namespace std::chrono_literals;

TEST(RootViewDisposal, AwaitsTheEngineThenRunsTheExitOnce) {
    test::ControllerHome app;
    app.attach();
    auto &controller = app.controller;

    QStringList steps;
    auto engineGone = std::make_shared<Completer<bool>>();
    int destructions = 0;
    controller.hooks.destroyCore = [&steps, &destructions, engineGone]() -> QCoro::Task<void> {
        steps << QStringLiteral("destroy engine");
        // The first destruction (the disposal's own) waits for the engine and then fails; the
        // exit's destruction answers at once.
        if (++destructions == 1) {
            auto waiting = engineGone->wait();
            co_await waiting;
            throw std::runtime_error("the engine did not answer");
        }
    };
    controller.hooks.stopSystemProxy = [&steps]() -> QCoro::Task<void> {
        steps << QStringLiteral("system proxy off");
        co_return;
    };
    controller.hooks.exitProcess = [&steps] { steps << QStringLiteral("exit process"); };
    controller.hooks.forceExit = [] {}; // the watchdog's bound is not what this checks
    controller.exitWatchdog = 60s;

    EXPECT_FALSE(controller.exitStarted());
    auto disposing = controller.handleRootViewDisposed();
    EXPECT_TRUE(controller.exitStarted()) << "the entry turns the loop again while the disposal runs";
    test::spin(50ms);
    EXPECT_EQ(steps, QStringList{QStringLiteral("destroy engine")}) << "the exit waits for the engine";

    // A second disposal and an exit asked for meanwhile add nothing.
    auto again = controller.handleRootViewDisposed();
    engineGone->complete(true);
    ASSERT_TRUE(test::waitUntil([&steps] { return steps.contains(QStringLiteral("exit process")); }, 5s));
    auto late = controller.handleExit();
    test::spin(50ms);
    EXPECT_EQ(steps, (QStringList{QStringLiteral("destroy engine"), QStringLiteral("system proxy off"),
                                  QStringLiteral("destroy engine"), QStringLiteral("exit process")}));
}
