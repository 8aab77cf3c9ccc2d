#pragma once
// Serving the native side of the "proxy" and "window_ext" channels with this platform's
// system proxy and window events.
#include <memory>

namespace novarel {

class SystemProxyBackend;

// The platform's system-proxy setting (Windows: WinINet; Linux: the desktop's gsettings
// where present, otherwise a recording one).
std::unique_ptr<SystemProxyBackend> makeSystemProxyBackend();

// Installs both channels' native sides for the rest of the process; once, at start-up.
void installPlatformChannels();

} // namespace novarel
