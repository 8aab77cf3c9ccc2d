// SystemControllerExt: the one orderly exit, the back and close action, and desktop facts
// pushed into the state cells.
#include "controller/app_controller.h"
#include "common/debouncer.h"
#include "common/utils.h"
#include "channels/proxy.h"
#include "core/core_controller.h"
#include "manager/app_window.h"
#include "manager/tray.h"
#include "providers/app.h"
#include "providers/config.h"
#include "providers/preferences.h"
#include "providers/state.h"

#include <QCoreApplication>
#include <QCoroTimer>
#include <QTimer>

#include <atomic>
#include <thread>

namespace novarel {

namespace {

QCoro::Task<void> pause(std::chrono::milliseconds duration) {
    auto waited = QCoro::sleepFor(duration);
    co_await waited;
}

// The watchdog runs on its own thread, so even a loop that no longer turns cannot keep the
// process alive past it.
void startExitWatchdog(std::chrono::milliseconds bound, std::function<void()> forceExit) {
    std::thread([bound, forceExit = std::move(forceExit)] {
        std::this_thread::sleep_for(bound);
        if (forceExit) {
            forceExit();
            return;
        }
        commonPrint().drain(std::chrono::milliseconds(200));
        std::_Exit(0);
    }).detach();
}

} // namespace

QCoro::Task<void> AppController::handleExit() {
    if (exiting_) co_return;
    exiting_ = true;
    startExitWatchdog(exitWatchdog, hooks.forceExit);
    try {
        // A change made just before exit is still waiting for the debounced save: save the
        // whole configuration now instead, inside the watchdog's bound. A resize or move of
        // the window that has not settled yet is one such change.
        appWindow().endPendingResizeAndMove();
        debouncer().cancel(FunctionTag::savePreferences);
        if (_ref) preferences().saveConfig(config());

        // The system proxy off and the tray icon gone, both at once.
        auto stopping = hooks.stopSystemProxy ? hooks.stopSystemProxy() : []() -> QCoro::Task<void> {
            auto channel = channel::proxy().stopProxy();
            co_await channel;
        }();
        if (tray) tray->destroy();
        co_await stopping;

        auto destroying = hooks.destroyCore ? hooks.destroyCore() : coreController().destroy();
        co_await destroying;
        commonPrint().log(QStringLiteral("exit"));
    } catch (const std::exception &error) {
        commonPrint().log(QStringLiteral("exit failed: ") + QString::fromUtf8(error.what()),
                          LogOptions{.logLevel = LogLevel::warning});
    } catch (...) {
    }
    commonPrint().drain(std::chrono::milliseconds(500));
    if (hooks.exitProcess) hooks.exitProcess();
    else QCoreApplication::exit(0);
}

QCoro::Task<void> AppController::handleRootViewDisposed() {
    if (exiting_ || disposing_) co_return;
    disposing_ = true;
    try {
        auto destroying = hooks.destroyCore ? hooks.destroyCore() : coreController().destroy();
        co_await destroying;
    } catch (const std::exception &error) {
        // The exit below still runs, and ends the process whatever the engine did.
        commonPrint().log(QStringLiteral("engine destruction failed: ") + QString::fromUtf8(error.what()),
                          LogOptions{.logLevel = LogLevel::warning});
    }
    auto exiting = handleExit();
    co_await exiting;
}

QCoro::Task<void> AppController::handleBackOrExit() {
    if (ref().read(backBlockProvider)) co_return;
    if (ref().read(appSettingProvider).minimizeOnExit()) {
        debouncer().cancel(FunctionTag::savePreferences);
        preferences().saveConfig(config());
        if (hooks.back) hooks.back();
        co_return;
    }
    auto exiting = handleExit();
    co_await exiting;
}

QCoro::Task<void> AppController::updateTray() {
    if (tray) tray->update(ref().read(trayStateProvider));
    co_return;
}

void AppController::updateBrightness() {
    QTimer::singleShot(0, [this] {
        if (!_ref || !hooks.platformBrightness) return;
        ref().notifier(systemBrightnessProvider).setValue(hooks.platformBrightness());
    });
}

void AppController::updateViewSize(QSize size) {
    QTimer::singleShot(0, [this, size] {
        if (!_ref) {
            pendingViewSize_ = size;
            return;
        }
        writeViewSize(size);
    });
}

void AppController::writeViewSize(QSize size) {
    pendingViewSize_.reset();
    ref().notifier(viewSizeProvider).setValue(ViewSize({.width = double(size.width()), .height = double(size.height())}));
}

namespace {

// The parent of the local-address lookups' timers, one per change still waiting; like the
// controller, never destroyed.
QObject &localIpLookups() {
    static auto *lookups = new QObject;
    return *lookups;
}

// The controller that scheduled the lookup was attached then, and stays so.
QCoro::Task<void> storeLocalIp() {
    auto looking = Utils::getLocalIpAddress();
    const std::string address = co_await looking;
    appController().ref().notifier(localIpProvider).setValue(address);
}

} // namespace

// Ends once the address is cleared and its lookup scheduled. The 300 ms wait is a timer held
// for the app's whole run, as the controller is, rather than a suspended coroutine: a lookup
// still waiting when the loop ends (at the app's exit) is then a timer its holder still
// reaches, not a frame that nothing resumes or frees.
QCoro::Task<void> AppController::updateLocalIp() {
    ref().notifier(localIpProvider).setValue(std::nullopt);
    auto *lookup = new QTimer(&localIpLookups());
    lookup->setSingleShot(true);
    QObject::connect(lookup, &QTimer::timeout, lookup, [lookup] {
        lookup->deleteLater();
        detach(std::function<QCoro::Task<void>()>(storeLocalIp), "updateLocalIp");
    });
    lookup->start(std::chrono::milliseconds(300));
    co_return;
}

QCoro::Task<List<Package>> AppController::getPackages() {
    if (isMobile()) {
        auto waiting = pause(std::chrono::milliseconds(300));
        co_await waiting;
    }
    // This platform has no list of installed applications: the cell stays empty.
    co_return ref().read(packagesProvider);
}

} // namespace novarel
