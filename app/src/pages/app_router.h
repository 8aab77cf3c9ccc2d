#pragma once
// The app's router: every route with its screen, the shell, and the redirect inputs.
#include "router/router.h"

#include <functional>
#include <memory>

namespace novarel {

struct AppRouterHooks {
    // Read afresh for every redirect (initProvider, authProvider, initErrorProvider).
    std::function<RedirectInputs()> readInputs;
    // The recorded start-up error's text; none when no error is recorded.
    std::function<std::optional<QString>()> initError;
    // SystemControllerExt.handleBackOrExit.
    std::function<void()> handleBackOrExit;
};

// The screen of a route; routes whose screens are not built yet show their title.
QWidget *buildRoutePage(const RouteMatch &match, const AppRouterHooks &hooks);

std::unique_ptr<Router> makeAppRouter(AppRouterHooks hooks, QObject *parent = nullptr);

} // namespace novarel
