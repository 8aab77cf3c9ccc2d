#pragma once
// What the connections, logs, added-rules and access-control screens need from the
// application core: the engine's connection commands, the log export, the profile apply,
// the message dialog and transient messages. The running app fills them in from the
// controller; tests hand in fakes.
#include "l10n/local_text.h"
#include "models/connection.h"
#include "state/cell.h"

#include <QCoroTask>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <chrono>
#include <functional>
#include <optional>
#include <string>

namespace novarel {

// Arms a one-shot: `fire` runs after the delay unless the answered cancel runs first.
using OneShot = std::function<std::function<void()>(std::chrono::milliseconds, std::function<void()>)>;
// One-shots on the event loop, each a timer owned by `owner` (none fires once it is gone).
OneShot loopOneShot(QObject *owner);

struct ToolPageHooks {
    std::function<QCoro::Task<List<TrackerInfo>>()> getConnections;
    std::function<void(std::string id)> closeConnection;
    std::function<void()> closeConnections;
    // True when a file was saved, false when the save dialog was cancelled; raises failures.
    std::function<QCoro::Task<bool>()> exportLogs;
    // Applies the current profile with force; may raise.
    std::function<QCoro::Task<void>()> applyProfile;
    // The Cancel/Confirm message dialog: true, false, or none when dismissed.
    std::function<QCoro::Task<std::optional<bool>>(QWidget *context, LocalText title, LocalText message)> showMessage;
    std::function<void(const QString &)> showNotifier;
    std::function<void(const QString &)> logWarning;
    // The installed applications (always empty on this platform).
    std::function<QCoro::Task<List<Package>>()> getPackages;
    // The platform's list of package names for the intelligent selection.
    std::function<QCoro::Task<std::vector<std::string>>()> intelligentPackageNames;
    // Timers of the pages; none: the event loop's.
    OneShot oneShot;
};

struct ToolPageEnv {
    state::Container *cells = nullptr;
    ToolPageHooks hooks;
};

} // namespace novarel
