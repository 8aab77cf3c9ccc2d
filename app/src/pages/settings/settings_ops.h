#pragma once
// What the settings pages ask of the rest of the app beyond the state cells: the TUN switch,
// the helper service, the engine restart and geo data download, the home folder, the
// loopback tool and the external controller's secret. One process-wide set whose members
// default to the app's own operations; tests replace members.
#include "core/helper_service.h"

#include <QCoroTask>
#include <QString>

#include <functional>
#include <optional>
#include <string>

namespace novarel::settings {

struct SettingsOps {
    std::function<QCoro::Task<void>(bool)> setTunEnable;
    std::function<QCoro::Task<WindowsHelperServiceStatus>()> checkService;
    // True when the service runs, or is gone, afterwards.
    std::function<QCoro::Task<bool>()> registerService;
    std::function<QCoro::Task<bool>()> unregisterService;
    // Why the last of the two above failed.
    std::function<ServiceChangeFailure()> lastServiceFailure;
    std::function<QCoro::Task<void>()> restartCore;
    // The engine's reply text: empty on success.
    std::function<QCoro::Task<std::string>(std::string geoType, std::string geoName)> updateGeoData;
    // Shows a failure the way the app's safe-run does with a dialog titled "Tip".
    std::function<QCoro::Task<void>(QString error)> reportFailure;
    std::function<QString()> homeDir;
    // Starts the loopback tool beside the app, elevated; nobody waits for it.
    std::function<void()> runLoopbackTool;
    // The secret that guards the external controller of this install; none when it cannot be
    // read or made.
    std::function<std::optional<QString>()> controllerSecret;
};

SettingsOps &settingsOps();

// The loopback tool's path: always the program of that name beside the running app.
QString loopbackToolPath(const QString &appDir);

} // namespace novarel::settings
