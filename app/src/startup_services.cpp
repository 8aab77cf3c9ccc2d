// The engine's helper-service route and the two platform call channels, installed once by
// the process entry.
#include "core/helper_service.h"
#include "platform/platform_channels.h"

namespace novarel {

void installStartupServices() {
    installHelperService();
    installPlatformChannels();
}

} // namespace novarel
