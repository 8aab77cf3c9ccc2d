// What start-up and the start switch need of SetupControllerExt: the proxy's start and stop
// with the update tick. The engine's configuration on start (setupConfig, the system proxy,
// the admin check) and applyProfile belong to the engine operations and reach this class
// through hooks.applyProfile until they are here.
#include "controller/app_controller.h"
#include "providers/app.h"

namespace novarel {

QCoro::Task<void> AppController::applyProfile(bool silence) {
    if (!hooks.applyProfile) {
        commonPrint().log(QStringLiteral("applyProfile skipped: the engine setup is not available"));
        co_return;
    }
    auto applying = hooks.applyProfile(silence);
    co_await applying;
}

QCoro::Task<void> AppController::updateStatus(bool isStart, bool isInit) {
    if (isStart) {
        if (isInit) globalState().needInitStatus = false;
        std::vector<GlobalState::UpdateTask> tasks{
            [] {
                appController().updateRunTime();
                return []() -> QCoro::Task<void> { co_return; }();
            },
            [] { return appController().updateTraffic(); },
        };
        auto starting = globalState().handleStart(std::move(tasks));
        co_await starting;
        updateRunTime();
    } else {
        auto stopping = globalState().handleStop();
        co_await stopping;
        ref().notifier(runTimeProvider).setValue(std::nullopt);
    }
    auto tray = updateTray();
    co_await tray;
}

} // namespace novarel
