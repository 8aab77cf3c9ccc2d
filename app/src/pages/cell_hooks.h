#pragma once
// The layers' watches and writes over the app's state cells. What needs the application
// controller's operations (saving, setup, the tray update, back-or-exit) is left to the
// code that attaches the controller.
#include "manager/watch.h"
#include "pages/root_view.h"
#include "router/router_notifier.h"
#include "state/cell.h"

#include <memory>
#include <vector>

namespace novarel {

// A watch of a whole cell; with `immediately` the listener also hears the current value. The
// provider is copied: a family member named by a temporary must outlive the call.
template <class T, class P> Watch<T> cellWatch(state::Container &cells, const P &provider, bool immediately = false) {
    return [&cells, provider, immediately](std::function<void(const T &)> listener) -> std::function<void()> {
        auto subscription = std::make_shared<state::Subscription>(
            cells.listen(provider, [listener](const T &value) { listener(value); }, immediately));
        return [subscription] { subscription->close(); };
    };
}

// A watch of one selected part of a cell.
template <class T, class P, class F>
Watch<T> selectionWatch(state::Container &cells, const P &provider, F select, bool immediately = false) {
    return [&cells, provider, select, immediately](std::function<void(const T &)> listener) -> std::function<void()> {
        auto subscription = std::make_shared<state::Subscription>(
            cells.listen(state::select(provider, select), [listener](const T &value) { listener(value); }, immediately));
        return [subscription] { subscription->close(); };
    };
}

// Every change of a cell, for the router notifier.
template <class P> RouterNotifier::Subscribe cellChanges(state::Container &cells, const P &provider) {
    return [&cells, provider](std::function<void()> changed) -> std::function<void()> {
        auto subscription = std::make_shared<state::Subscription>(cells.listen(provider, [changed](const auto &) { changed(); }));
        return [subscription] { subscription->close(); };
    };
}

// Fills in every hook of the layers that the cells alone answer.
void fillCellHooks(RootViewHooks &hooks, state::Container &cells);

// The router's inputs that the cells hold (start-up finished, start-up error); the sign-in
// part comes from the sign-in state.
RedirectInputs cellRedirectInputs(state::Container &cells, bool authChecking, bool signedIn);

// Subscriptions of the router notifier to initProvider and initErrorProvider.
std::vector<RouterNotifier::Subscribe> startUpRouterInputs(state::Container &cells);

} // namespace novarel
