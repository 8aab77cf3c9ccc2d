/*
 * Compares whole setting maps to tell the app's setting from the user's; one differing value makes
 * it the user's.
 */
#include "platform/system_proxy_owner.h"

namespace novarel {

void SystemProxyOwner::take(const ProxySettings &current, const ProxySettings &ours) {
    // With user setting A, take(A, B) and then take(B, C) still keeps A.
    if (!ours_ || current != *ours_) previous_ = current;
    ours_ = ours;
}

std::optional<ProxySettings> SystemProxyOwner::release(const ProxySettings &current) {
    if (!ours_) return std::nullopt;
    const bool stillOurs = current == *ours_;
    ours_.reset();
    if (!stillOurs) return std::nullopt;
    return previous_;
}

} // namespace novarel
