#pragma once
// The system proxy of the current user's LAN connection, through WinINet's per-connection
// options: flags, proxy server and bypass list.
#include "../system_proxy_owner.h"

#include <optional>
#include <string>
#include <vector>

namespace novarel::win {

// Keys of the setting as read and written here.
inline constexpr const char *proxyFlagsKey = "flags";
inline constexpr const char *proxyServerKey = "server";
inline constexpr const char *proxyBypassKey = "bypass";

// The app's setting: the proxy at 127.0.0.1 and the given port, direct for the bypassed
// domains (joined with ";" as WinINet expects).
ProxySettings appProxySettings(int port, const std::vector<std::string> &bypassDomain);

std::optional<ProxySettings> readProxySettings();
bool writeProxySettings(const ProxySettings &settings);

} // namespace novarel::win
