/*
 * Turns each given subscription into a refresh() call and ends them all on destruction; callbacks
 * arriving after the router is gone do nothing.
 */
#include "router/router_notifier.h"

#include "router/router.h"

namespace novarel {

RouterNotifier::RouterNotifier(Router &router, const std::vector<Subscribe> &inputs) : router_(&router) {
    for (const Subscribe &subscribe : inputs) {
        if (!subscribe) continue;
        ends_.push_back(subscribe([router = router_] {
            if (router) router->refresh();
        }));
    }
}

RouterNotifier::~RouterNotifier() {
    for (auto &end : ends_)
        if (end) end();
}

} // namespace novarel
