// InitControllerExt: the start-up steps after the first frame, in order, with exactly the
// waits they need (see _init).
#include "controller/app_controller.h"
#include "controller/init_cloud_cells.h"
#include "controller/init_cloud_config.h"
#include "controller/init_update_check.h"
#include "global_state.h"
#include "l10n/app_localizations.h"
#include "providers/app.h"
#include "providers/config.h"
#include "providers/preferences.h"

#include <QFile>

namespace novarel {

namespace {

// The handler that was in place before toolkitErrorHook. A non-null value also tells _init that
// the hook is installed: installing it a second time would return the hook itself, which would
// then call itself without end.
QtMessageHandler previousHandler = nullptr;

// Errors the toolkit reports become warnings of the app's log; its warnings and notes keep
// their usual way.
void toolkitErrorHook(QtMsgType type, const QMessageLogContext &context, const QString &message) {
    if (type == QtCriticalMsg || type == QtFatalMsg) {
        commonPrint().log(QStringLiteral("exception: ") + message, LogOptions{.logLevel = LogLevel::warning});
        if (context.function)
            commonPrint().log(QStringLiteral("exception stack: ") + QString::fromUtf8(context.function),
                              LogOptions{.logLevel = LogLevel::warning, .writeToAppLog = false, .writeToFile = false});
        // A critical message ends here, while a fatal one is logged and still handed to the
        // previous handler. Qt ends the program after a fatal message.
        if (type == QtCriticalMsg) return;
    }
    if (previousHandler) previousHandler(type, context, message);
}

} // namespace

// Only the two keys named below are looked up; any other key gives the fallback. A lookup that
// finds nothing or throws gives it too, so the caller can show its message in every case.
QString AppController::_startupText(const QString &key, const QString &fallback) {
    if (key != QLatin1String("tip") && key != QLatin1String("cacheCorrupt")) return fallback;
    try {
        if (auto text = AppLocalizations::lookup(key)) return *text;
    } catch (...) {
    }
    return fallback;
}

// The steps depend on their order: step 9 reads what step 7 stored, and step 15 uses the check
// object that step 9 creates. Where exiting_ is tested after a wait, a true value drops all
// remaining steps.
QCoro::Task<void> AppController::_init() {
    // 1.
    if (!previousHandler) previousHandler = qInstallMessageHandler(toolkitErrorHook);
    const AppSettingProps settings = ref().read(appSettingProvider);
    // 2. and 3., not awaited.
    if (hooks.updateAutoLaunch) hooks.updateAutoLaunch(settings.autoLaunch());
    // Becomes true only when the window is shown here. After a silent launch it stays false, and
    // the engine is connected without waiting for a first frame.
    bool shown = false;
    if (settings.silentLaunch()) {
        if (hooks.hideWindow) hooks.hideWindow();
    } else if (hooks.showWindow) {
        hooks.showWindow();
        shown = true;
    }
    // 4.
    auto preference = _handleFailedPreference();
    co_await preference;
    if (exiting_) co_return;
    if (hooks.connectEngine) {
        // The engine process is started once the window has drawn its first frame: making the
        // child holds the loop, and that frame needs nothing of the engine (its status starts
        // as connecting).
        if (shown && hooks.windowDrawn) {
            auto drawn = hooks.windowDrawn();
            co_await drawn;
            if (exiting_) co_return;
        }
        // 5. and 6.
        auto connecting = _connectCore();
        co_await connecting;
        auto initialising = _initCore();
        co_await initialising;
    }
    if (hooks.loadCloudConfig) {
        // 7.
        auto loading = _loadCloudConfigAndApplyNativeConfig();
        co_await loading;
    }
    // 8.
    _syncRequestProxyMode();
    // 9.
    auto forced = _checkStartupForcedUpdate();
    // Awaited before initProvider turns true, so the app does not count as initialised while the
    // forced update check is still running.
    co_await forced;
    if (exiting_) co_return;
    // 10.
    ref().notifier(initProvider).setValue(true);
    // 11., not awaited.
    if (hooks.checkLogin) hooks.checkLogin();
    // 12.
    auto status = _initStatus();
    co_await status;
    // 13.
    _syncRequestProxyMode();
    // 14.
    auto tray = updateTray();
    co_await tray;
    // 15.
    _scheduleAutoCheckUpdate();
}

// Does nothing when the preferences loaded or when there is no context to ask in. Otherwise it
// ends in handleExit whatever the answer is; the answer only decides whether the store is deleted
// first.
QCoro::Task<void> AppController::_handleFailedPreference() {
    if (preferences().isInit()) co_return;
    if (!_context) co_return;
    auto asking = globalState().showMessage(
        {MessageText{MessageText::Style::plain,
                     _startupText(QStringLiteral("cacheCorrupt"), QStringLiteral("The cache is corrupt. Do you want to clear it?"))}},
        [this] {
            ShowMessageOptions options;
            options.title = _startupText(QStringLiteral("tip"), QStringLiteral("Tip"));
            options.context = _context;
            return options;
        }());
    const std::optional<bool> answer = co_await asking;
    // Only an explicit yes deletes the store; no answer at all counts as no. A failed deletion is
    // logged and does not hold up the exit.
    if (answer && *answer) {
        const QString path = preferences().path();
        if (QFile::exists(path) && !QFile::remove(path))
            commonPrint().log(QStringLiteral("could not delete the preference store"), LogOptions{.logLevel = LogLevel::warning});
    }
    auto exiting = handleExit();
    co_await exiting;
}

// With needInitStatus unset nothing is started or applied. Otherwise an app already marked as
// started goes through updateStatus, and a stopped one only gets its profile applied.
QCoro::Task<void> AppController::_initStatus() {
    if (!globalState().needInitStatus) {
        commonPrint().log(QStringLiteral("init status cancel"));
        co_return;
    }
    commonPrint().log(QStringLiteral("init status"));
    if (globalState().isStart()) {
        auto starting = updateStatus(true, true);
        co_await starting;
    } else {
        auto applying = applyProfile();
        co_await applying;
    }
}

QCoro::Task<void> AppController::_loadCloudConfigAndApplyNativeConfig() {
    // The call below takes this object by reference, so the local pointer keeps it alive in the
    // coroutine until the wait is over.
    auto cloudConfig = std::make_shared<CloudConfig>(deploymentCloudConfigOptions());
    auto loading = loadCloudConfigAndApplyNativeConfig(*cloudConfig, builtinProxyPortSink(ref()));
    NativeApplyOutcome outcome = co_await loading;
    cloudStartup_ = std::make_shared<NativeApplyOutcome>(std::move(outcome));
}

QCoro::Task<void> AppController::_checkStartupForcedUpdate() {
    if (!updateCheck_ && hooks.updateCheck) updateCheck_ = hooks.updateCheck();
    if (!updateCheck_) co_return;
    // Stays null when step 7 did not run, and the check is then made without a cloud arrival.
    std::shared_ptr<CloudUiConfigArrival> arrival;
    // The cast must name the same type that _loadCloudConfigAndApplyNativeConfig stores in
    // cloudStartup_, since static_pointer_cast checks nothing at run time.
    if (cloudStartup_) arrival = std::static_pointer_cast<NativeApplyOutcome>(cloudStartup_)->uiConfig;
    auto checking = updateCheck_->checkStartupForcedUpdate(arrival);
    co_await checking;
}

QCoro::Task<void> AppController::checkUpdateByUser() {
    // The check object is made on first use and then kept, so the start-up check and the user's
    // check share one. Without the hook there is none, and the request ends quietly.
    if (!updateCheck_ && hooks.updateCheck) updateCheck_ = hooks.updateCheck();
    // Held here, so a restart that replaces the controller's check cannot free it mid-way.
    auto check = updateCheck_;
    if (!check) co_return;
    auto handling = check->checkUpdateResultHandle(check->checkForUpdate(), true);
    co_await handling;
}

void AppController::_scheduleAutoCheckUpdate() {
    // Creates no check object itself, so it has an effect only after one of the other update
    // methods has made one.
    if (updateCheck_) updateCheck_->scheduleAutoCheckUpdate();
}

} // namespace novarel
