/*
 * Tries the desktop's gsettings first; a null from detection selects the recording backend, so
 * callers get a backend either way.
 */
#include "platform/platform_channels.h"

#include "platform/linux/gsettings_proxy.h"
#include "platform/system_proxy_host.h"

namespace novarel {

std::unique_ptr<SystemProxyBackend> makeSystemProxyBackend() {
    if (auto desktop = GSettingsProxyBackend::detect()) return desktop;
    return std::make_unique<RecordingProxyBackend>();
}

} // namespace novarel
