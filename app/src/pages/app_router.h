#pragma once
#include <QCoroTask>
#include <QString>
// The app's router: every route with its screen, the shell, and the redirect inputs.
#include "pages/tool_page_hooks.h"
#include "router/router.h"
#include "state/cell.h"

#include <functional>
#include <memory>

namespace novarel {

struct AppRouterHooks {
    // Read afresh for every redirect (initProvider, authProvider, initErrorProvider).
    std::function<RedirectInputs()> readInputs;
    // The recorded start-up error's text; none when no error is recorded.
    std::function<std::optional<QString>()> initError;
    // AppController::handleBackOrExit.
    std::function<void()> handleBackOrExit;
    // The app's state cells, for the screens that read them; none leaves those screens as
    // placeholders.
    std::function<state::Container *()> cells;
    // The user's update check (the user centre's row) and the app's version text.
    std::function<QCoro::Task<void>()> checkForUpdate;
    std::function<QString()> appVersion;
    // The application core's operations the connections, logs, rules and access screens use.
    ToolPageHooks tools;
    // The router itself; filled in by makeAppRouter.
    std::function<Router *()> router;
};

// The screen of a route; routes whose screens are not built yet show their title.
QWidget *buildRoutePage(const RouteMatch &match, const AppRouterHooks &hooks);

std::unique_ptr<Router> makeAppRouter(AppRouterHooks hooks, QObject *parent = nullptr);

} // namespace novarel
