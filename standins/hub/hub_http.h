#pragma once
// HTTP requests of the library, routed by network mode.
#include "bridge/wire/signals.h"

#include <functional>
#include <string>

namespace novarel::hub {

struct HttpOutcome {
    std::optional<HttpResponseData> data;
    std::optional<NativeHttpError> error;
};

// Log hook: (level, event, JSON details).
using HttpLog = std::function<void(const std::string &level, const std::string &event, const std::string &kv)>;

// Runs the request: "direct", "proxy" (through the proxy the request names, with its
// credentials) or "auto" (direct first; when no response came, through the proxy). With
// `blockDirect` every direct attempt fails as a refused connection would.
HttpOutcome performHttp(const HttpRequestInput &request, bool blockDirect, const HttpLog &log);

// Replaces ill-formed UTF-8 with U+FFFD, as texts on the wire must be well-formed.
std::string toValidUtf8(std::string_view bytes);

} // namespace novarel::hub
