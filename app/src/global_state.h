#pragma once
// The process-wide state that exists before the root view: the state container, the root
// page stack, the app's version, the latest built-in proxy credentials, the accent colour,
// the four native signal subscriptions, the one-second update tick while the proxy is
// started, and the ways any part of the app shows a dialog, a message or a transient text.
#include "bridge/signal_stream.h"
#include "bridge/wire/signals.h"
#include "manager/native_log_bridge.h"
#include "models/app_bar_state.h"
#include "models/config.h"
#include "models/design_tokens.h"
#include "providers/container.h"
#include "state/cell.h"
#include "widgets/dialog/message_dialog.h"

#include <QColor>
#include <QCoroTask>
#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QVariant>
#include <QWidget>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QWidget;

namespace novarel {

class Preferences;
class Migration;

// The accent colour when the system reports none or the query fails.
inline constexpr QRgb fallbackAccentColor = tokens::seedColor;

struct PackageInfo {
    std::string version;
    std::string buildNumber;
};

// The app's own version, as the build recorded it.
PackageInfo currentPackageInfo();

struct ShowMessageOptions {
    std::optional<LocalText> title;
    QPointer<QWidget> context;
    bool cancelable = true;
    std::optional<LocalText> cancelText;
    std::optional<LocalText> confirmText;
    bool dismissible = true;
};

struct ShowCommonDialogOptions {
    QPointer<QWidget> context;
    bool dismissible = true;
    bool filter = true; // blur what lies behind the barrier
};

// Replaces how message dialogs and transient messages reach the screen. The app sets none:
// its dialogs are overlay routes on the nearest page stack and its transient messages go to
// the status manager above the root page stack. Tests that run without a window answer here.
struct Presenter {
    std::function<QCoro::Task<std::optional<bool>>(std::vector<MessageText>, ShowMessageOptions)> showMessage;
    std::function<QCoro::Task<std::optional<bool>>(std::vector<UpdatingMessage>)> showAllUpdatingMessagesDialog;
    std::function<void(const QString &)> showNotifier;
};

// The text scale in force, as the theme manager fixed it (0.8 to 1.4).
struct CommonTheme {
    double textScaleFactor = 1.0;
};

// What start-up steps outside this object do; each has the app's own default.
struct GlobalStateInitHooks {
    Preferences *preferences = nullptr; // default: the process-wide store
    Migration *migration = nullptr;     // default: the process-wide migration
    // Takes the single-instance lock; ends the process with code 0 when another instance
    // holds it. Runs before any stored data is read, migrated or written.
    std::function<void()> acquireLock;
    // Prepares the window with the stored window settings.
    std::function<void(const WindowProps &)> prepareWindow;
    // The operating system's accent colour, none when it reports none (may throw).
    std::function<std::optional<QColor>()> systemAccentColor;
    std::function<Brightness()> platformBrightness;
};

class GlobalState : public QObject {
    Q_OBJECT
public:
    using UpdateTask = std::function<QCoro::Task<void>()>;

    static GlobalState &instance();

    // 1. Written once, by init.
    std::unique_ptr<AppContainer> container;
    // 2. The root page stack (the router's), set by the root view.
    QPointer<QWidget> navigatorKey;
    // 3. The four branch page stacks of the main shell, in branch order.
    std::array<QPointer<QWidget>, 4> branchNavigatorKeys;
    // 4. The four signal subscriptions; the native log one (with 5., the pending requests
    // of the native log mapping) lives in the native log bridge.
    std::optional<SignalSubscription> builtinProxyAuthSubscription;
    NativeLogBridge nativeLogBridge;
    std::optional<SignalSubscription> cloudUiConfigSubscription;
    std::optional<SignalSubscription> reportStatusSubscription;
    // 6.
    QPointer<QTimer> updateTimer;
    // 7.
    PackageInfo packageInfo;
    // 8.
    std::optional<BuiltinProxyAuthOutput> builtinProxyAuth;
    // 9. and 10. Replaced together whenever the theme's text scale changes.
    CommonTheme theme;
    // 11.
    QColor accentColor = QColor::fromRgba(fallbackAccentColor);
    // 12. Cleared by the first engine start made at start-up.
    bool needInitStatus = true;
    // 13. Local time of the proxy's start; none while stopped.
    std::optional<QDateTime> startTime;
    // 14.
    std::vector<UpdateTask> updateTasks;

    // The operating system's major version given to init.
    int osVersion = 0;
    // The configuration init started with.
    std::optional<Config> startConfig;

    // Builds the container from the stored configuration (see the source for the order);
    // throws what any step throws.
    QCoro::Task<state::Container *> init(int version, GlobalStateInitHooks hooks = {});

    // A new reading of the system accent colour (none: the fallback colour); the accent cell
    // and the schemes built from it follow.
    void updateAccentColor(std::optional<QColor> colour);
    state::Container &cells();

    // ---- Dialogs and messages ----
    void setPresenter(Presenter presenter) { presenter_ = std::move(presenter); }
    // Shows the child (taken over) as a modal dialog over the nearest page stack of the
    // context, or of the root page stack when the context is gone; resolves with the value it
    // closes with, none when dismissed or when there is no page stack to show it on.
    QCoro::Task<std::optional<QVariant>> showCommonDialog(QWidget *child, ShowCommonDialogOptions options = {});
    QCoro::Task<std::optional<bool>> showMessage(std::vector<MessageText> message, ShowMessageOptions options = {});
    QCoro::Task<std::optional<bool>> showAllUpdatingMessagesDialog(std::vector<UpdatingMessage> messages);
    // Queues a transient message at the status manager above the root page stack.
    void showNotifier(const QString &text, std::optional<MessageActionState> actionState = std::nullopt);

    // Follows the theme host's text scale with `theme`, and gives the shared
    // components the view size and back block of the cells; init does it once the container
    // exists.
    void bindViewEnvironment();

    // ---- Update tick ----
    QCoro::Task<void> handleStart(std::vector<UpdateTask> tasks);
    QCoro::Task<void> handleStop();
    QCoro::Task<void> startUpdateTasks(std::optional<std::vector<UpdateTask>> tasks = std::nullopt);
    QCoro::Task<void> executorUpdateTask();
    void stopUpdateTasks();
    bool isStart() const;
    // Replaced by tests: the engine's listener switches and the pause between runs.
    std::function<QCoro::Task<bool>()> startListener;
    std::function<QCoro::Task<bool>()> stopListener;
    int updateIntervalMs = 1000;

    // ---- Native signals ----
    QCoro::Task<void> initBuiltinProxyAuthBridge();
    QCoro::Task<void> initNativeLogBridge();
    QCoro::Task<void> initCloudUiConfigBridge();
    QCoro::Task<void> initReportStatusBridge();
    void applyCloudUiConfig(const CloudUiConfigOutput &config);

    // Report metadata: the signed-in user's e-mail comes from the account state.
    std::function<std::optional<std::string>()> userEmail;
    // The operating system's version text.
    std::function<std::string()> systemVersionText;
    void syncReportMetadataIfNeeded(const ReportStatusOutput &status);
    // Whether the status asks for metadata the app can send.
    static bool reportMetadataWanted(const ReportStatusOutput &status);
    void syncReportMetadata();
    // Where the metadata goes; default: the native library.
    std::function<void(const ReportMetadataInput &)> sendReportMetadata;

private:
    GlobalState() = default;
    QCoro::Task<void> runTick(std::uint64_t generation);

    Presenter presenter_;
    Preferences *preferences_ = nullptr;
    std::vector<state::Subscription> viewWatches_;
    QMetaObject::Connection themeWatch_;
    // A stop bumps it, so a run in flight never re-arms after the stop.
    std::uint64_t tickGeneration_ = 0;
    // The generation of the run in flight; a run of an older one may still finish.
    std::optional<std::uint64_t> runningGeneration_;
};

inline GlobalState &globalState() { return GlobalState::instance(); }

} // namespace novarel
