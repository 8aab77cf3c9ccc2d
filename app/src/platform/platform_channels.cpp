/*
 * Holds the proxy host in a function-local static, so repeated calls reuse it and it lives until
 * exit.
 */
#include "platform/platform_channels.h"

#include "platform/system_proxy_host.h"
#include "platform/window_ext_host.h"

namespace novarel {

void installPlatformChannels() {
    static std::unique_ptr<SystemProxyHost> proxyHost;
    if (!proxyHost) proxyHost = std::make_unique<SystemProxyHost>(makeSystemProxyBackend());
    WindowExtHost::install();
}

} // namespace novarel
