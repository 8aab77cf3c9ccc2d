// The start-up part of CoreControllerExt: connect the engine and initialise it. Restart, the
// admin check and the TUN switch belong to the engine operations.
#include "controller/app_controller.h"
#include "core/core_controller.h"
#include "providers/app.h"

#include <QCoroTimer>
#include <QElapsedTimer>

namespace novarel {

QCoro::Task<void> AppController::_connectCore() {
    ref().notifier(coreStatusProvider).setValue(CoreStatus::connecting);
    // The status shows connecting for at least 300 ms, however fast the engine answers.
    QElapsedTimer elapsed;
    elapsed.start();
    auto preloading = coreController().preload();
    const QString message = co_await preloading;
    if (const qint64 left = 300 - elapsed.elapsed(); left > 0) {
        auto waited = QCoro::sleepFor(std::chrono::milliseconds(left));
        co_await waited;
    }
    if (!_ref) co_return;
    if (!message.isEmpty()) {
        ref().notifier(coreStatusProvider).setValue(CoreStatus::disconnected);
        if (_context) globalState().showNotifier(message);
        co_return;
    }
    ref().notifier(coreStatusProvider).setValue(CoreStatus::connected);
}

QCoro::Task<void> AppController::_initCore() {
    auto asking = coreController().isInit();
    const bool initialised = co_await asking;
    if (initialised) {
        // ProxiesControllerExt.updateGroups comes with the engine operations.
        commonPrint().log(QStringLiteral("core already initialised"));
        co_return;
    }
    auto initialising = coreController().init(static_cast<int>(ref().read(versionProvider)));
    co_await initialising;
}

} // namespace novarel
