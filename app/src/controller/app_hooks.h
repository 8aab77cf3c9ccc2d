#pragma once
// Where the running app joins its parts: the account state reaches the application core's
// operations, the panel client follows the built-in proxy's credentials, port and the
// controller's network mode, the controller starts the sign-in check and the update check,
// and the router reads the sign-in state.
#include "controller/app_controller.h"
#include "controller/init_update_check.h"
#include "router/redirect.h"
#include "state/cell.h"

#include <functional>
#include <memory>
#include <vector>

namespace novarel {

// The panel client's network mode for the controller's request mode.
ProxyMode panelProxyMode(RequestProxyMode mode);

// The redirect inputs as the cells hold them now: start-up done, the sign-in check still
// running, signed in with a token, a start-up error recorded.
RedirectInputs redirectInputsOf(state::Container &cells);

// What the update check of the running app uses: the cells, the app's version, the global
// message dialog, the system's URL opener and the controller's exit.
UpdateCheckEnvironment appUpdateCheckEnvironment(state::Container &cells);

// What keeps the joins alive; dropping it ends the watches (the hooks stay installed).
struct AppHookWatches {
    std::vector<state::Subscription> subscriptions;
};

// Fills accountHooks(), GlobalState::userEmail, the panel client's credentials source and
// the controller's checkLogin, updateRuntimeProxyMode and updateCheck hooks. The container
// must outlive the app.
AppHookWatches installAppHooks(state::Container &cells);

} // namespace novarel
