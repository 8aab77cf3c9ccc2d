/*
 * Fills the struct of callbacks through which the pages reach the rest of the app, binding them to
 * the global state, the application controller and the notifiers of the given container. The
 * lambdas look up globalState() and appController() when they are called, so building the
 * environment starts none of those operations.
 */
#include "pages/proxies/screens_env.h"

#include "controller/app_controller.h"
#include "widgets/dialog/message_dialog.h"
#include "global_state.h"
#include "l10n/app_localizations.h"
#include "providers/account.h"

#include <QPointer>

namespace novarel {

ProxyScreensEnv appProxyScreensEnv(state::Container &cells, std::function<void(const QString &)> push) {
    ProxyScreensEnv env;
    // The lambdas below copy this pointer and can be called long after this function returns, so
    // the container must outlive every copy of the environment.
    state::Container *c = &cells;
    env.cells = c;
    env.push = std::move(push);
    // The lambdas that are coroutines capture nothing: a capture lives in the closure, not in the
    // coroutine frame, and would dangle if the closure went away during an await. Those that need
    // the container just return the notifier's task.
    env.confirm = [](QWidget *context, QString title, QString text) -> QCoro::Task<bool> {
        ShowMessageOptions options;
        options.title = title;
        options.context = context;
        auto asking = globalState().showMessage({MessageText{MessageText::Style::plain, text}}, options);
        std::optional<bool> answer = co_await asking;
        // A dialog that ends without an answer gives an empty optional, which counts as a refusal.
        co_return answer.value_or(false);
    };
    env.showDialog = [](QWidget *context, QWidget *dialog) -> QCoro::Task<void> {
        ShowCommonDialogOptions options;
        options.context = context;
        auto showing = globalState().showCommonDialog(dialog, options);
        co_await showing;
    };
    env.showTip = [](QString text) -> QCoro::Task<void> {
        auto reporting = appController().reportFailure(std::nullopt, text, false);
        co_await reporting;
    };
    env.showProviderFailures = [](std::vector<ProviderFailure> failures) -> QCoro::Task<void> {
        std::vector<UpdatingMessage> messages;
        for (auto &f : failures) messages.push_back(UpdatingMessage({.label = f.label, .message = f.message}));
        auto showing = globalState().showAllUpdatingMessagesDialog(std::move(messages));
        co_await showing;
    };
    env.notify = [](const QString &text) { globalState().showNotifier(text); };
    env.restartCore = [] { return appController().restartCore(); };
    env.changeMode = [](Mode mode) { appController().changeMode(mode); };
    env.setTunEnable = [](bool on) { return appController().setTunEnable(on); };
    env.updateStart = [] { return appController().updateStart(); };
    env.fetchUserInfo = [c] { return c->notifier(userProvider).fetchUserInfo(); };
    env.fetchSubscribe = [c] { return c->notifier(subscribeProvider).fetchSubscribe(); };
    env.fetchNotices = []() -> QCoro::Task<void> {
        // With no hook set the task completes at once, so callers can await it without a check of
        // their own.
        if (!accountHooks().fetchNotices) co_return;
        auto fetching = accountHooks().fetchNotices();
        co_await fetching;
    };
    env.downloadSubscribe = [c](std::string url) { return c->notifier(subscribeProvider).downloadSubscribe(std::move(url)); };
    env.downloadRunning = [c] { return c->notifier(subscribeProvider).downloading(); };
    env.updateCurrentSelectedMap = [](const std::string &g, const std::string &p) {
        appController().updateCurrentSelectedMap(g, p);
    };
    env.changeProxyDebounce = [](const std::string &g, const std::string &p) { appController().changeProxyDebounce(g, p); };
    env.updateCurrentGroupName = [](const std::string &g) { appController().updateCurrentGroupName(g); };
    env.updateCurrentUnfoldSet = [](const Set<std::string> &s) { appController().updateCurrentUnfoldSet(s); };
    env.updateProvider = [](ExternalProvider p) { return appController().updateProvider(std::move(p)); };
    env.updateGroupsDebounce = [] { appController().updateGroupsDebounce(); };
    env.delays = appDelayTestEnv(cells);
    return env;
}

} // namespace novarel
