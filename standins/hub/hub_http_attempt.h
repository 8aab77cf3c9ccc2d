#pragma once
// One attempt of a request over one route, made by the system's HTTP client: libcurl on
// Linux (hub_http_curl.cpp), WinHTTP on Windows (hub_http_winhttp.cpp).
#include "hub_http.h"

#include <cstddef>
#include <optional>
#include <string>

namespace novarel::hub {

// A reply body is cut past this size and the call fails as an invalid response: far above any
// panel reply or subscription profile, and what one endless reply can make the process hold.
inline constexpr std::size_t maxBodySize = 8 * 1024 * 1024;
inline constexpr long defaultTimeoutMs = 30000;

NativeHttpError httpError(std::string code, std::string message, bool retryable, std::string mode);

// `proxy` set means through that proxy, with its Basic credentials; without it, never
// through any proxy the system or the environment names.
HttpOutcome attemptHttp(const HttpRequestInput &request, const std::optional<HttpProxyConfig> &proxy,
                        const std::string &mode);

} // namespace novarel::hub
