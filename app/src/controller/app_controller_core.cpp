// CoreControllerExt: connect the engine, initialise it, restart it, and make sure it has the
// rights TUN needs before TUN is switched on; the TUN switch itself with its service check.
#include "common/completer.h"
#include "controller/app_controller.h"
#include "core/core_controller.h"
#include "core/helper_service.h"
#include "global_state.h"
#include "l10n/app_localizations.h"
#include "providers/app.h"
#include "providers/config.h"
#include "providers/state.h"

#include <QCoroTimer>
#include <QElapsedTimer>

namespace novarel {

namespace {

void setUserTun(state::Container &cells, bool enable) {
    cells.notifier(patchClashConfigProvider).update([enable](const ClashConfig &config) {
        return config.copyWith({.tun = config.tun().copyWith({.enable = enable})});
    });
}

// The authorisation under way, if any: a second admin check meanwhile (a live update racing
// an apply) takes its outcome instead of asking the user again and restarting twice.
std::optional<Completer<AuthorizeCode>> pendingAuthorization;

struct Authorization {
    AuthorizeCode code = AuthorizeCode::error;
    bool askedHere = false; // only the check that asked restarts the engine
};

QCoro::Task<Authorization> authorizeOnce() {
    if (pendingAuthorization) {
        const Completer<AuthorizeCode> pending = *pendingAuthorization;
        auto waiting = pending.wait();
        const std::optional<AuthorizeCode> code = co_await waiting;
        co_return Authorization{code.value_or(AuthorizeCode::error), false};
    }
    Completer<AuthorizeCode> done;
    pendingAuthorization = done;
    AuthorizeCode code = AuthorizeCode::error;
    try {
        auto authorizing = System::authorizeCore();
        code = co_await authorizing;
    } catch (...) {
        pendingAuthorization.reset();
        done.completeError(std::current_exception());
        throw;
    }
    pendingAuthorization.reset();
    done.complete(code);
    co_return Authorization{code, true};
}

} // namespace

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
        auto refreshing = updateGroups();
        co_await refreshing;
        co_return;
    }
    auto initialising = coreController().init(static_cast<int>(ref().read(versionProvider)));
    co_await initialising;
}

QCoro::Task<void> AppController::restartCore(bool isStart) {
    ref().notifier(coreStatusProvider).setValue(CoreStatus::disconnected);
    auto stopping = coreController().shutdown(true);
    co_await stopping;
    auto connecting = _connectCore();
    co_await connecting;
    auto initialising = _initCore();
    co_await initialising;
    if (!_ref) co_return;
    if (!isStart && !this->isStart()) {
        auto applying = applyProfile(false);
        co_await applying;
        co_return;
    }
    auto starting = updateStatus(true, true);
    co_await starting;
}

QCoro::Task<bool> AppController::tryStartCore() {
    if (coreController().isCompleted()) co_return false;
    auto restarting = restartCore(true);
    co_await restarting;
    co_return true;
}

QCoro::Task<Result<bool>> AppController::_requestAdmin(bool requested) {
    const bool real = ref().read(realTunEnableProvider);
    // Switching TUN off, or asking for it while it is on, never asks for authorisation.
    if (requested && !real) {
        auto authorizing = authorizeOnce();
        const Authorization authorization = co_await authorizing;
        if (!_ref) co_return Result<bool>::error("");
        if (authorization.code == AuthorizeCode::error) {
            setUserTun(ref(), false);
            requested = false;
        } else if (authorization.code == AuthorizeCode::success) {
            // The engine now starts through the helper service; the restart applies again.
            if (authorization.askedHere) {
                auto restarting = restartCore(false);
                co_await restarting;
            }
            co_return Result<bool>::error("");
        }
    }
    ref().notifier(realTunEnableProvider).setValue(requested);
    _syncRequestProxyMode();
    co_return Result<bool>::success(requested);
}

QCoro::Task<void> AppController::setTunEnable(bool requested) {
    if (requested) {
        auto checking = _checkServiceForTun();
        const bool running = co_await checking;
        if (!running || !_ref) co_return;
    }
    setUserTun(ref(), requested);
}

QCoro::Task<bool> AppController::_checkServiceForTun() {
    WindowsHelperServiceStatus status = WindowsHelperServiceStatus::none;
    if (Windows *service = windows()) {
        auto checking = service->checkService();
        status = co_await checking;
    }
    switch (status) {
    case WindowsHelperServiceStatus::running:
        co_return true;
    case WindowsHelperServiceStatus::presence:
        globalState().showNotifier(appLocalizations().tunRequireServiceRunning());
        co_return false;
    case WindowsHelperServiceStatus::none:
        break;
    }
    globalState().showNotifier(appLocalizations().tunRequireServiceInstall());
    co_return false;
}

} // namespace novarel
