#pragma once
// The process-wide application controller: every start-up step and user operation, grouped
// by concern in separate sources (app_controller_init.cpp, app_controller_core.cpp,
// app_controller_state.cpp, app_controller_store.cpp, app_controller_common.cpp,
// app_controller_back_block.cpp, app_controller_system.cpp, app_controller_logs.cpp,
// app_controller_setup.cpp, app_controller_proxies.cpp). It reaches the state cells through
// the container it is attached to, and dialogs through the root page stack.
#include "common/common_print.h"
#include "common/detach.h"
#include "core/action.h"
#include "core/delay.h"
#include "enum/enums.h"
#include "models/app_state.h"
#include "models/config.h"
#include "models/task_inputs.h"
#include "state/cell.h"

#include <QCoroTask>
#include <QStringList>
#include <QPointer>
#include <QSize>
#include <QString>
#include <QWidget>

#include <chrono>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>

namespace novarel {

class Tray;
class UpdateCheck;
class CloudConfig;
class ConfigApplier;

// How the panel requests go: direct, through the built-in local proxy, or direct first and
// then through the built-in proxy.
enum class RequestProxyMode { direct, builtinProxy, automatic };

struct SafeRunOptions {
    // A transient message (true) or a message dialog titled "tip" (false).
    bool silence = true;
    std::optional<QString> title;
    std::function<void()> onStart;
    std::function<void()> onEnd;
};

// The save-file dialog: the chosen path or none. Never opens a nested event loop.
using SavePathChooser = std::function<QCoro::Task<std::optional<QString>>(QString suggestedName, QString startDir)>;

// The folder a save dialog starts in: the first of `folders` that exists (downloads, then
// documents), else the home folder.
QString saveStartFolder(const QStringList &folders);

// Picker::saveFileWithPath: offers the file under the suggested name (starting in the
// downloads or documents folder), copies it to the chosen path (replacing a file there) and always
// deletes the offered file, also when the copy fails (the failure is then raised).
class Picker {
public:
    explicit Picker(SavePathChooser choose = {});
    QCoro::Task<std::optional<QString>> saveFileWithPath(QString suggestedName, QString path);

private:
    SavePathChooser choose_;
};

// What the controller reaches outside the state container; each has the app's default.
struct AppControllerHooks {
    // Auth::checkLogin of the account state; empty: the sign-in check is not there and the
    // sign-in status stays signed out.
    std::function<void()> checkLogin;
    // The panel client's network mode (Request::updateRuntimeProxyMode).
    std::function<void(RequestProxyMode)> updateRuntimeProxyMode;
    // Replaces AppController::applyProfile (tests of other steps); empty: the real one.
    std::function<QCoro::Task<void>(bool silence)> applyProfile;
    // Shows and hides the window.
    std::function<void()> showWindow;
    std::function<void()> hideWindow;
    // Back when closing means minimising: hides the window to the tray (System::back).
    std::function<void()> back;
    // Completes once the window shown at start-up has drawn its first frame (with no value
    // when it draws none within its bound); empty: nothing waits for it.
    std::function<QCoro::Task<std::optional<bool>>()> windowDrawn;
    // Brings the start-at-login entry in line with the setting.
    std::function<void(bool)> updateAutoLaunch;
    // Ends the process with code 0 (closes the window first).
    std::function<void()> exitProcess;
    // What the exit watchdog does when its bound passes, on its own thread; empty: the
    // process ends with code 0 at once.
    std::function<void()> forceExit;
    // The system proxy off ("StopProxy" on the "proxy" channel).
    std::function<QCoro::Task<void>()> stopSystemProxy;
    // The engine controller's destruction.
    std::function<QCoro::Task<void>()> destroyCore;
    // The platform's current brightness.
    std::function<Brightness()> platformBrightness;
    SavePathChooser chooseSavePath;
    // The update check; empty: none.
    std::function<std::shared_ptr<UpdateCheck>()> updateCheck;
    // Whether the start-up steps that need the engine and the mirrors run (tests of the
    // other steps leave them out); without the engine a profile apply is skipped too.
    bool connectEngine = true;
    bool loadCloudConfig = true;
};

class AppController {
public:
    static AppController &instance();

    // ---- Attachment (start-up) ----
    // Stores the root page stack and the container, runs _init, then sets isAttached.
    // Writing either a second time is a programming error (std::logic_error).
    QCoro::Task<void> attach(QWidget *context, state::Container *ref);
    bool isAttached = false;
    QWidget *context() const { return _context; }
    state::Container &ref() const;
    AppControllerHooks hooks;
    QPointer<Tray> tray;

    // ---- InitControllerExt ----
    QCoro::Task<void> _init();
    QCoro::Task<void> _handleFailedPreference();
    static QString _startupText(const QString &key, const QString &fallback);
    QCoro::Task<void> _initStatus();
    QCoro::Task<void> _loadCloudConfigAndApplyNativeConfig();
    QCoro::Task<void> _checkStartupForcedUpdate();
    void _scheduleAutoCheckUpdate();
    // The user's own check (the user centre's row): a newer release is offered in a dialog,
    // none says the app is current.
    QCoro::Task<void> checkUpdateByUser();

    // ---- CoreControllerExt ----
    QCoro::Task<void> _connectCore();
    QCoro::Task<void> _initCore();
    QCoro::Task<void> restartCore(bool isStart = false);
    // False when the engine was connected; true after a restart.
    QCoro::Task<bool> tryStartCore();
    // Success with the TUN state now in effect, or an error with an empty message when the
    // engine was restarted and the caller must not go on.
    QCoro::Task<Result<bool>> _requestAdmin(bool requested);
    // The TUN switch (of SystemControllerExt) and its check of the helper service.
    QCoro::Task<void> setTunEnable(bool requested);
    QCoro::Task<bool> _checkServiceForTun();

    // ---- SetupControllerExt ----
    QCoro::Task<void> applyProfile(bool silence = false, std::function<void()> preloadInvoke = {});
    void applyProfileDebounce();
    QCoro::Task<void> _setupConfig(std::function<void()> preloadInvoke = {});
    // The assembled engine configuration for the overlay and setup state; an empty map when
    // the setup state has no profile.
    QCoro::Task<Json> getProfile(ClashConfig overlay, SetupState setupState);
    QCoro::Task<void> updateStatus(bool isStart, bool isInit = false);
    void fullSetup();
    void changeMode(Mode mode);
    void updateConfigDebounce();

    // ---- ProxiesControllerExt ----
    QCoro::Task<void> updateGroups();
    void updateGroupsDebounce();
    QCoro::Task<void> changeProxy(std::string groupName, std::string proxyName);
    // 600 ms after the last call for the same group; each group keeps its own pending change.
    void changeProxyDebounce(std::string groupName, std::string proxyName);
    bool isChangeProxyPending(const std::string &groupName) const;
    void updateCurrentSelectedMap(const std::string &groupName, const std::string &proxyName);
    void updateCurrentGroupName(const std::string &groupName);
    void updateCurrentUnfoldSet(const Set<std::string> &unfoldSet);
    QCoro::Task<void> updateProviders();
    // The empty text on success, else the engine's error text; transport failures raise.
    QCoro::Task<std::string> updateProvider(ExternalProvider provider);
    void setProvider(const std::optional<ExternalProvider> &provider);
    void setDelay(const Delay &delay);
    std::int64_t addSortNum();

    // ---- StateControllerExt ----
    bool isStart() const;
    Config config() const;
    std::optional<Profile> currentProfile() const;
    List<Group> groups() const;
    bool isMobile() const;
    List<Group> getCurrentGroups() const;
    std::optional<std::string> getCurrentGroupName() const;
    std::string getRealTestUrl(const std::optional<std::string> &url) const;
    std::optional<std::string> getSelectedProxyName(const std::string &groupName) const;
    std::int64_t getProxiesColumns() const;
    // The user agent of subscription downloads and the engine's own requests.
    std::string ua() const;
    SetupParams setupParams() const;
    void _syncRequestProxyMode();
    // The mode _syncRequestProxyMode sets: direct while started in TUN mode, else automatic.
    static RequestProxyMode requestProxyModeFor(bool started, bool tunEnable);

    // ---- StoreControllerExt ----
    void savePreferencesDebounce();

    // ---- CommonControllerExt ----
    template <class F> auto safeRun(F operation, SafeRunOptions options = {});
    template <class F> auto loadingRun(F operation, std::optional<LoadingTag> tag, bool silence = false);
    QCoro::Task<void> updateTraffic();
    void updateRunTime();
    QCoro::Task<void> updateStart();
    // The start and stop of a tag's loading indicator: on at once, off no earlier than 1 s
    // after the newest start; a stop left over from an earlier run changes nothing.
    void loadingStart(LoadingTag tag);
    void loadingStop(LoadingTag tag);
    std::chrono::milliseconds loadingMinimum{1000};

    // ---- BackBlockControllExt ----
    void backBlock();
    void unBackBlock();

    // ---- SystemControllerExt ----
    QCoro::Task<void> handleExit();
    QCoro::Task<void> handleBackOrExit();
    // The root view went away: the engine's destruction, then the app's exit.
    QCoro::Task<void> handleRootViewDisposed();
    // Whether the app's exit (or the root view's disposal, which ends in it) has begun.
    bool exitStarted() const { return exiting_ || disposing_; }
    QCoro::Task<void> updateTray();
    void updateBrightness();
    void updateViewSize(QSize size);
    QCoro::Task<void> updateLocalIp();
    QCoro::Task<List<Package>> getPackages();
    std::chrono::milliseconds exitWatchdog{3000};

    // ---- LogsControllerExt ----
    QCoro::Task<bool> exportLogs();

    // ---- ProfilesControllerExt ----
    QCoro::Task<void> clearEffect();

    // Reports a failure of safeRun: the warning lines, then a transient message or a dialog.
    QCoro::Task<void> reportFailure(std::optional<QString> title, QString error, bool silence);

private:
    AppController() = default;
    QWidget *_context = nullptr;
    state::Container *_ref = nullptr;
    bool exiting_ = false;
    bool disposing_ = false;
    // The window lays out (and reports its size) before the controller is attached; the
    // latest size waits here for the cells.
    std::optional<QSize> pendingViewSize_;
    void writeViewSize(QSize size);
    struct LoadingRecord {
        std::chrono::steady_clock::time_point start;
        std::uint64_t serial = 0;
    };
    std::map<LoadingTag, LoadingRecord> loading_;
    std::uint64_t loadingSerial_ = 0;
    std::shared_ptr<UpdateCheck> updateCheck_;
    std::shared_ptr<void> cloudStartup_; // keeps the apply outcome for the forced-update check
    std::shared_ptr<ConfigApplier> applier_; // one at a time: see ConfigApplier
};

inline AppController &appController() { return AppController::instance(); }

// ---- safeRun / loadingRun --------------------------------------------------------------------

namespace controller_detail {
template <class F> using TaskOf = std::invoke_result_t<F>;
template <class T> struct TaskValue;
template <class T> struct TaskValue<QCoro::Task<T>> { using type = T; };
template <class T> struct SafeResult { using type = std::optional<T>; };
// A void operation gives whether it succeeded.
template <> struct SafeResult<void> { using type = bool; };
} // namespace controller_detail

template <class F> auto AppController::safeRun(F operation, SafeRunOptions options) {
    using T = typename controller_detail::TaskValue<controller_detail::TaskOf<F>>::type;
    using R = typename controller_detail::SafeResult<T>::type;
    return [](F operation, SafeRunOptions options) -> QCoro::Task<R> {
        if (options.onStart) options.onStart();
        std::exception_ptr failure;
        R result{};
        try {
            auto running = operation();
            if constexpr (std::is_void_v<T>) {
                co_await running;
                result = true;
            } else {
                T value = co_await running;
                result = std::move(value);
            }
        } catch (...) {
            failure = std::current_exception();
        }
        if (!failure) {
            if (options.onEnd) options.onEnd();
            co_return result;
        }
        std::exception_ptr reportError;
        try {
            auto reporting = appController().reportFailure(
                options.title, QString::fromStdString(failureText(failure)), options.silence);
            co_await reporting;
        } catch (...) {
            reportError = std::current_exception();
        }
        if (options.onEnd) options.onEnd();
        if (reportError) std::rethrow_exception(reportError);
        co_return R{};
    }(std::move(operation), std::move(options));
}

template <class F> auto AppController::loadingRun(F operation, std::optional<LoadingTag> tag, bool silence) {
    SafeRunOptions options;
    options.silence = silence;
    if (tag) {
        const LoadingTag which = *tag;
        options.onStart = [which] { appController().loadingStart(which); };
        options.onEnd = [which] { appController().loadingStop(which); };
    }
    return safeRun(std::move(operation), std::move(options));
}

} // namespace novarel
