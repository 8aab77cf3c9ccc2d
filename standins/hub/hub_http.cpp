/*
 * Chooses the route of an HTTP request and turns unusable requests into error outcomes before
 * anything is sent. performHttp checks the method and URL, picks the route from the network mode
 * and leaves the transfer to attemptHttp. The error builder and the UTF-8 repair are also used by
 * the code that makes the attempt. No state is kept between calls.
 */
#include "hub_http.h"
#include "hub_http_attempt.h"

#include <nlohmann/json.hpp>

#include <memory>

namespace novarel::hub {
namespace {

// An empty result means the proxy can be used; it is asked before each proxied attempt.
std::optional<NativeHttpError> checkProxy(const std::optional<HttpProxyConfig> &proxy, const std::string &mode) {
    if (!proxy) return httpError("HTTP_PROXY_REQUIRED", "the network mode needs the built-in proxy", false, mode);
    if (proxy->host.empty() || proxy->port <= 0 || proxy->port > 65535)
        return httpError("HTTP_PROXY_CONFIGURATION_ERROR", "the built-in proxy address is not usable", false, mode);
    return std::nullopt;
}

} // namespace

NativeHttpError httpError(std::string code, std::string message, bool retryable, std::string mode) {
    return {std::move(code), std::move(message), retryable, std::move(mode)};
}

std::string toValidUtf8(std::string_view bytes) {
    try {
        checkUtf8(bytes);
        return std::string(bytes);
    } catch (const BincodeError &) {
    }
    std::string out;
    out.reserve(bytes.size());
    std::size_t i = 0;
    while (i < bytes.size()) {
        std::size_t len = 1;
        // Tries 1 to 4 bytes until they form a character. If none do, one byte is replaced and the
        // search resumes at the next, so a three-byte character cut after two bytes becomes two
        // replacement characters.
        for (; len <= 4 && i + len <= bytes.size(); ++len) {
            try {
                checkUtf8(bytes.substr(i, len));
                break;
            } catch (const BincodeError &) {
            }
        }
        if (len <= 4 && i + len <= bytes.size()) {
            out.append(bytes.substr(i, len));
            i += len;
        } else {
            out.append("\xef\xbf\xbd");
            ++i;
        }
    }
    return out;
}

HttpOutcome performHttp(const HttpRequestInput &request, bool blockDirect, const HttpLog &log) {
    const auto &mode = request.networkMode.mode;
    if (request.method != "GET" && request.method != "POST")
        return {std::nullopt, httpError("HTTP_UNSUPPORTED_METHOD", "unsupported method " + request.method, false, mode)};
    if (!request.url.starts_with("http://") && !request.url.starts_with("https://"))
        return {std::nullopt, httpError("HTTP_INVALID_REQUEST", "not an http or https URL", false, mode)};
    auto direct = [&] {
        if (blockDirect)
            return HttpOutcome{std::nullopt, httpError("HTTP_CONNECT_ERROR", "direct connections are blocked", true, "direct")};
        return attemptHttp(request, std::nullopt, "direct");
    };
    if (mode == "direct") return direct();
    if (mode == "proxy") {
        if (auto bad = checkProxy(request.networkMode.proxy, "proxy")) return {std::nullopt, bad};
        return attemptHttp(request, request.networkMode.proxy, "proxy");
    }
    if (mode == "auto") {
        auto first = direct();
        // Any response ends "auto" here, even a 500. Without a proxy, the direct error is the
        // answer.
        if (first.data || !request.networkMode.proxy) return first;
        if (auto bad = checkProxy(request.networkMode.proxy, "proxy")) return {std::nullopt, bad};
        log("info", "native_http_auto_fallback_to_proxy",
            nlohmann::json{{"direct_error_code", first.error->code}, {"method", request.method},
                           {"label", request.label.value_or("")}}
                .dump());
        return attemptHttp(request, request.networkMode.proxy, "proxy");
    }
    return {std::nullopt, httpError("HTTP_UNSUPPORTED_NETWORK_MODE", "unsupported network mode " + mode, false, mode)};
}

} // namespace novarel::hub
