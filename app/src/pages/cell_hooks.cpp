/*
 * Binds the hooks of the window, tray, application, core and theme layers to the state cells, so
 * those layers can read, watch and write state without knowing the providers. Reads and writes go
 * to the container at the moment a hook is called, while watches begin only when a layer hands in
 * its listener. Two further functions give the router its redirect inputs and its change
 * subscriptions from the same start-up cells.
 */
#include "pages/cell_hooks.h"

#include "common/common_print.h"
#include "platform/auto_launch.h"
#include "providers/app.h"
#include "providers/config.h"
#include "providers/state.h"

namespace novarel {

namespace {

// Lines that go to the console and the in-app list, not to the log file.
void consoleLog(const QString &line) { commonPrint().log(line, LogOptions{.logLevel = LogLevel::info, .writeToAppLog = true, .writeToFile = false}); }

} // namespace

// The hooks keep a reference to the container, so it must outlive them and every watch started
// through them.
void fillCellHooks(RootViewHooks &hooks, state::Container &cells) {
    hooks.router.initError = [&cells]() -> std::optional<QString> {
        const auto &error = cells.read(initErrorProvider);
        if (!error) return std::nullopt;
        return QString::fromStdString(error->error());
    };

    hooks.window.readWindowProps = [&cells] { return cells.read(windowSettingProvider); };
    hooks.window.writeWindowProps = [&cells](const WindowProps &props) { cells.notifier(windowSettingProvider).setValue(props); };
    // Not immediate: the listener hears later changes of the flag, not its value at the time of
    // subscribing.
    hooks.window.watchAutoLaunch =
        selectionWatch<bool>(cells, appSettingProvider, [](const AppSettingProps &a) { return a.autoLaunch(); });
    hooks.window.updateAutoLaunch = [](bool wanted) { autoLaunch().updateStatus(wanted); };
    hooks.window.log = consoleLog;

    hooks.tray.watchTrayState = cellWatch<TrayState>(cells, trayStateProvider, true);
    hooks.tray.readTrayState = [&cells] { return cells.read(trayStateProvider); };

    hooks.appState.watchConfig = cellWatch<Config>(cells, configProvider);
    hooks.appState.log = consoleLog;

    // With no setup state the selected id is empty, so losing the state reaches the listener as a
    // change to no profile.
    hooks.core.watchProfileId = selectionWatch<std::optional<std::int64_t>>(
        cells, currentSetupStateProvider,
        [](const std::optional<SetupState> &s) { return s ? s->profileId() : std::optional<std::int64_t>(); });
    hooks.core.watchUpdateParams = cellWatch<UpdateParams>(cells, updateParamsProvider);
    // Immediate, unlike the auto-launch watch, so a setting that is already on takes effect when
    // the watch starts.
    hooks.core.watchOpenLogs =
        selectionWatch<bool>(cells, appSettingProvider, [](const AppSettingProps &a) { return a.openLogs(); }, true);
    hooks.core.appendLog = [&cells](const Log &log) { cells.notifier(logsProvider).addLog(log); };
    hooks.core.appendRequest = [&cells](const TrackerInfo &request) { cells.notifier(requestsProvider).addRequest(request); };
    hooks.core.isCoreConnected = [&cells] { return cells.read(coreStatusProvider) == CoreStatus::connected; };
    hooks.core.setCoreDisconnected = [&cells] { cells.notifier(coreStatusProvider).setValue(CoreStatus::disconnected); };

    hooks.theme.watchTheme = cellWatch<ThemeProps>(cells, themeSettingProvider, true);

    hooks.overlayTopOffset = cellWatch<double>(cells, overlayTopOffsetProvider, true);
}

RedirectInputs cellRedirectInputs(state::Container &cells, bool authChecking, bool signedIn) {
    return {.initialized = cells.read(initProvider),
            .authChecking = authChecking,
            .signedIn = signedIn,
            .hasInitError = cells.read(initErrorProvider).has_value()};
}

// These are the two cells cellRedirectInputs reads; a cell added there needs a subscription here,
// or its changes would not prompt a new redirect.
std::vector<RouterNotifier::Subscribe> startUpRouterInputs(state::Container &cells) {
    return {cellChanges(cells, initProvider), cellChanges(cells, initErrorProvider)};
}

} // namespace novarel
