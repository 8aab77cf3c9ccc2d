#include "hub_http.h"

#include <curl/curl.h>
#include <nlohmann/json.hpp>

#include <memory>

namespace novarel::hub {
namespace {

constexpr std::size_t maxBodySize = 64 * 1024 * 1024;
constexpr long defaultTimeoutMs = 30000;

struct Collected {
    std::string body;
    std::vector<HttpHeader> headers;
    bool tooLarge = false;
};

std::size_t onBody(char *data, std::size_t size, std::size_t count, void *user) {
    auto *c = static_cast<Collected *>(user);
    if (c->body.size() + size * count > maxBodySize) {
        c->tooLarge = true;
        return 0;
    }
    c->body.append(data, size * count);
    return size * count;
}

std::size_t onHeader(char *data, std::size_t size, std::size_t count, void *user) {
    auto *c = static_cast<Collected *>(user);
    std::string_view line(data, size * count);
    // A new status line (redirect, tunnel reply) starts a new header block.
    if (line.starts_with("HTTP/")) c->headers.clear();
    auto colon = line.find(':');
    if (colon != std::string_view::npos) {
        auto value = line.substr(colon + 1);
        while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
        while (!value.empty() && (value.back() == '\r' || value.back() == '\n' || value.back() == ' ')) value.remove_suffix(1);
        c->headers.push_back({toValidUtf8(line.substr(0, colon)), toValidUtf8(value)});
    }
    return size * count;
}

struct CurlFree {
    void operator()(CURL *c) const { curl_easy_cleanup(c); }
    void operator()(curl_slist *l) const { curl_slist_free_all(l); }
};

NativeHttpError error(std::string code, std::string message, bool retryable, std::string mode) {
    return {std::move(code), std::move(message), retryable, std::move(mode)};
}

NativeHttpError mapCurlError(CURLcode code, const std::string &detail, const std::string &mode) {
    std::string message = detail.empty() ? curl_easy_strerror(code) : detail;
    switch (code) {
    case CURLE_OPERATION_TIMEDOUT: return error("HTTP_TIMEOUT", message, true, mode);
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_CONNECT: return error("HTTP_CONNECT_ERROR", message, true, mode);
    case CURLE_COULDNT_RESOLVE_PROXY: return error("HTTP_PROXY_INVALID", message, false, mode);
    case CURLE_URL_MALFORMAT:
    case CURLE_UNSUPPORTED_PROTOCOL: return error("HTTP_INVALID_REQUEST", message, false, mode);
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_WRITE_ERROR: return error("HTTP_INVALID_RESPONSE", message, false, mode);
#if LIBCURL_VERSION_NUM >= 0x074900
    case CURLE_PROXY: return error("HTTP_PROXY_INVALID", message, false, mode);
#endif
    default: return error("HTTP_TRANSPORT_ERROR", message, true, mode);
    }
}

// One attempt over one route; `proxy` set means through that proxy.
HttpOutcome attempt(const HttpRequestInput &request, const std::optional<HttpProxyConfig> &proxy, const std::string &mode) {
    std::unique_ptr<CURL, CurlFree> curl(curl_easy_init());
    if (!curl) return {std::nullopt, error("HTTP_CLIENT_BUILD_ERROR", "cannot create an HTTP client", false, mode)};
    Collected collected;
    char detail[CURL_ERROR_SIZE] = {0};
    std::unique_ptr<curl_slist, CurlFree> headerList;
    for (const auto &h : request.headers) {
        // A line break inside a header would smuggle further headers into the request.
        if (h.name.empty() || h.name.find_first_of("\r\n:") != std::string::npos ||
            h.value.find_first_of("\r\n") != std::string::npos)
            return {std::nullopt, error("HTTP_REQUEST_BUILD_ERROR", "header " + h.name + " is not valid", false, mode)};
        auto line = h.name + ": " + h.value;
        auto *appended = curl_slist_append(headerList.get(), line.c_str());
        if (!appended) return {std::nullopt, error("HTTP_REQUEST_BUILD_ERROR", "cannot build the headers", false, mode)};
        headerList.release();
        headerList.reset(appended);
    }
    long timeout = request.timeoutMs ? static_cast<long>(std::min<std::int64_t>(request.timeoutMs->toInt(), 24L * 3600 * 1000))
                                     : defaultTimeoutMs;
    CURL *c = curl.get();
    curl_easy_setopt(c, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, timeout);
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, detail);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &onBody);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &collected);
    curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, &onHeader);
    curl_easy_setopt(c, CURLOPT_HEADERDATA, &collected);
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, headerList.get());
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(c, CURLOPT_MAXREDIRS, 10L);
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_ACCEPT_ENCODING, "");
    if (request.method == "POST") {
        const std::string &body = request.body ? *request.body : std::string();
        curl_easy_setopt(c, CURLOPT_POST, 1L);
        curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
        curl_easy_setopt(c, CURLOPT_COPYPOSTFIELDS, body.c_str());
    }
    if (proxy) {
        auto proxyUrl = "http://" + proxy->host + ":" + std::to_string(proxy->port);
        curl_easy_setopt(c, CURLOPT_PROXY, proxyUrl.c_str());
        curl_easy_setopt(c, CURLOPT_PROXYAUTH, CURLAUTH_BASIC);
        curl_easy_setopt(c, CURLOPT_PROXYUSERNAME, proxy->username.value_or("").c_str());
        curl_easy_setopt(c, CURLOPT_PROXYPASSWORD, proxy->password.value_or("").c_str());
    } else {
        curl_easy_setopt(c, CURLOPT_PROXY, ""); // never a proxy from the environment
    }
    CURLcode result = curl_easy_perform(c);
    if (collected.tooLarge) return {std::nullopt, error("HTTP_INVALID_RESPONSE", "response body too large", false, mode)};
    if (result != CURLE_OK) return {std::nullopt, mapCurlError(result, detail, mode)};
    long status = 0;
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
    if (proxy && status == 407)
        return {std::nullopt, error("HTTP_PROXY_INVALID", "the built-in proxy refused the credentials", false, mode)};
    if (status <= 0 || status > 65535) return {std::nullopt, error("HTTP_INVALID_RESPONSE", "no status", false, mode)};
    return {HttpResponseData{static_cast<std::uint16_t>(status), std::move(collected.headers),
                             toValidUtf8(collected.body), mode},
            std::nullopt};
}

std::optional<NativeHttpError> checkProxy(const std::optional<HttpProxyConfig> &proxy, const std::string &mode) {
    if (!proxy) return error("HTTP_PROXY_REQUIRED", "the network mode needs the built-in proxy", false, mode);
    if (proxy->host.empty() || proxy->port <= 0 || proxy->port > 65535)
        return error("HTTP_PROXY_CONFIGURATION_ERROR", "the built-in proxy address is not usable", false, mode);
    return std::nullopt;
}

} // namespace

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
        return {std::nullopt, error("HTTP_UNSUPPORTED_METHOD", "unsupported method " + request.method, false, mode)};
    if (!request.url.starts_with("http://") && !request.url.starts_with("https://"))
        return {std::nullopt, error("HTTP_INVALID_REQUEST", "not an http or https URL", false, mode)};
    auto direct = [&] {
        if (blockDirect)
            return HttpOutcome{std::nullopt, error("HTTP_CONNECT_ERROR", "direct connections are blocked", true, "direct")};
        return attempt(request, std::nullopt, "direct");
    };
    if (mode == "direct") return direct();
    if (mode == "proxy") {
        if (auto bad = checkProxy(request.networkMode.proxy, "proxy")) return {std::nullopt, bad};
        return attempt(request, request.networkMode.proxy, "proxy");
    }
    if (mode == "auto") {
        auto first = direct();
        if (first.data || !request.networkMode.proxy) return first;
        if (auto bad = checkProxy(request.networkMode.proxy, "proxy")) return {std::nullopt, bad};
        log("info", "native_http_auto_fallback_to_proxy",
            nlohmann::json{{"direct_error_code", first.error->code}, {"method", request.method},
                           {"label", request.label.value_or("")}}
                .dump());
        return attempt(request, request.networkMode.proxy, "proxy");
    }
    return {std::nullopt, error("HTTP_UNSUPPORTED_NETWORK_MODE", "unsupported network mode " + mode, false, mode)};
}

} // namespace novarel::hub
