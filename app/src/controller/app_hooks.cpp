/*
 * Connects parts of the app through stored functions, so that the account code, the panel client
 * and the controller need not call each other directly. installAppHooks fills these functions
 * once, and most of them read the cells or globals when called, so they follow later changes. The
 * port is the exception: it is pushed by a subscription that the caller must keep. The remaining
 * functions translate between the types of the two sides, for the router's redirect and the update
 * check.
 */
#include "controller/app_hooks.h"

#include "common/detach.h"
#include "platform/auto_launch.h"
#include "controller/init_cloud_cells.h"
#include "controller/subscribe_controller.h"
#include "global_state.h"
#include "providers/account.h"
#include "providers/app.h"
#include "providers/config.h"
#include "providers/account_data.h"
#include "providers/preferences.h"
#include "providers/request.h"

#include <QDesktopServices>
#include <QTimer>

#include <stdexcept>

namespace novarel {

namespace {

MessageText::Style messageStyle(StyledText::Style style) {
    switch (style) {
    case StyledText::Style::plain: return MessageText::Style::plain;
    case StyledText::Style::headline: return MessageText::Style::headline;
    case StyledText::Style::body: return MessageText::Style::body;
    }
    // Reached only by a value outside the enumerators; leaving out a default case lets the
    // compiler warn when a new style is not handled.
    return MessageText::Style::plain;
}

// Turns an empty text into an absent option, so the dialog can tell "not given" from a text to
// show.
std::optional<QString> unlessEmpty(const QString &text) {
    if (text.isEmpty()) return std::nullopt;
    return text;
}

// The request is taken by value, so it stays valid while the dialog waits for the user. The answer
// is optional and is passed on unchanged, including when it is empty.
QCoro::Task<std::optional<bool>> showMessageDialog(MessageDialogRequest request) {
    std::vector<MessageText> message;
    for (const auto &part : request.message) message.push_back({messageStyle(part.style), part.text});
    ShowMessageOptions options;
    options.title = unlessEmpty(request.title);
    options.cancelable = request.cancelable;
    options.dismissible = request.dismissible;
    options.cancelText = unlessEmpty(request.cancelText);
    options.confirmText = unlessEmpty(request.confirmText);
    auto showing = globalState().showMessage(std::move(message), std::move(options));
    const std::optional<bool> answer = co_await showing;
    co_return answer;
}

} // namespace

// Automatic means trying direct first and then the proxy; a value outside the enumerators gets the
// same treatment.
ProxyMode panelProxyMode(RequestProxyMode mode) {
    switch (mode) {
    case RequestProxyMode::direct: return ProxyMode::direct;
    case RequestProxyMode::builtinProxy: return ProxyMode::builtinProxy;
    case RequestProxyMode::automatic: return ProxyMode::directThenProxy;
    }
    return ProxyMode::directThenProxy;
}

// A snapshot, not a watch: the caller has to ask again after a change.
RedirectInputs redirectInputsOf(state::Container &cells) {
    RedirectInputs inputs;
    inputs.initialized = cells.read(initProvider);
    const AuthState auth = cells.read(authProvider);
    inputs.authChecking = auth.status == AuthStatus::checking;
    std::optional<QString> token;
    if (auth.token) token = QString::fromStdString(*auth.token);
    // Both the status and the token go into the decision, so the logged-in status is not taken
    // alone.
    inputs.signedIn = countsAsSignedIn(auth.status == AuthStatus::isLoggedIn, token);
    inputs.hasInitError = cells.read(initErrorProvider).has_value();
    return inputs;
}

UpdateCheckEnvironment appUpdateCheckEnvironment(state::Container &cells) {
    UpdateCheckEnvironment environment;
    readFromCells(environment, cells);
    environment.appVersion = globalState().packageInfo.version;
    environment.showMessage = showMessageDialog;
    environment.openUrl = [](const QUrl &url) { return QDesktopServices::openUrl(url); };
    environment.handleExit = [] { return appController().handleExit(); };
    // Checked at call time, since the root view can come and go after the environment is built.
    environment.rootViewExists = [] { return !globalState().navigatorKey.isNull(); };
    // A zero timer runs once the loop has painted what was pending: after the next frame.
    environment.afterNextFrame = [](std::function<void()> run) { QTimer::singleShot(0, std::move(run)); };
    return environment;
}

AppHookWatches installAppHooks(state::Container &cells) {
    AppHookWatches watches;

    // The panel client: the credentials GlobalState keeps, the port the cloud step stored.
    request().builtinProxyAuth = [] { return globalState().builtinProxyAuth; };
    watches.subscriptions.push_back(cells.listen(
        builtinProxyPortProvider, [](const std::int64_t &port) { request().builtinProxyPort = static_cast<int>(port); },
        true));

    // Read on each call, so the address follows sign-in and sign-out; it is empty while there is
    // no user data.
    globalState().userEmail = [&cells]() -> std::optional<std::string> {
        const UserInfoState user = cells.read(userProvider);
        if (!user.data) return std::nullopt;
        return user.data->email;
    };

    auto &account = accountHooks();
    account.downloadSubscribeToProfile = [](std::string url, std::function<bool()> cancelled) {
        return SubscribeControllerExt::downloadSubscribeToProfile(std::move(url), std::move(cancelled));
    };
    account.setCurrentProfileIdAndApply = [&cells] { return SubscribeControllerExt::setCurrentProfileIdAndApply(cells); };
    // The proxy is stopped before its profile data is cleared. A controller that is not attached
    // has no cells to work on, so the task ends at once.
    account.stopProxyAndClearProfile = []() -> QCoro::Task<void> {
        auto &controller = appController();
        if (!controller.isAttached) co_return;
        auto stopping = controller.updateStatus(false);
        co_await stopping;
        auto clearing = controller.clearEffect();
        co_await clearing;
    };
    // The current id is cleared before the list, so it does not point at a profile that is already
    // gone. The cells are empty by the time the save runs, and a failed save is thrown to the
    // caller without restoring them.
    account.clearProfiles = [&cells] {
        cells.notifier(currentProfileIdProvider).setValue(std::nullopt);
        cells.notifier(profilesProvider).setAndReorder(ProfileList());
        if (!preferences().saveConfig(currentConfig(cells))) throw std::runtime_error("the configuration could not be saved");
    };
    account.syncReportMetadata = [](const std::string &) { globalState().syncReportMetadata(); };
    fillAccountDataHooks(account, cells);

    auto &controller = appController();
    // Start-up brings the start-at-login entry in line with the setting; the entry names the
    // running executable, so one left by a moved executable or removed is repaired.
    controller.hooks.updateAutoLaunch = [](bool wanted) { autoLaunch().updateStatus(wanted); };
    controller.hooks.checkLogin = [&cells] {
        // The pointer is held by the detached task, which is one reason the container must outlive
        // the app.
        Auth *auth = &cells.notifier(authProvider);
        // Started, not awaited: its first step sets the status to checking before it waits.
        detach([auth] { return auth->checkLogin(); });
    };
    // Called from the controller's _syncRequestProxyMode; started with TUN in effect, for example,
    // reaches the panel client as ProxyMode::direct.
    controller.hooks.updateRuntimeProxyMode = [](RequestProxyMode mode) {
        request().updateRuntimeProxyMode(panelProxyMode(mode));
    };
    // Every check reads the latest release; one that arrives mid-session waits for the next
    // check (start-up, or the user's) instead of opening a dialog on its own.
    controller.hooks.updateCheck = [&cells] { return std::make_shared<UpdateCheck>(appUpdateCheckEnvironment(cells)); };
    return watches;
}

} // namespace novarel
