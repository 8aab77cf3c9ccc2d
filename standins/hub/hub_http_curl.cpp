// One HTTP attempt through libcurl.
#include "hub_http.h"
#include "hub_http_attempt.h"

#include <curl/curl.h>

#include <memory>

namespace novarel::hub {
namespace {

// Filled by the two callbacks during curl_easy_perform and read after it returns.
struct Collected {
    std::string body;
    std::vector<HttpHeader> headers;
    bool tooLarge = false;
};

std::size_t onBody(char *data, std::size_t size, std::size_t count, void *user) {
    auto *c = static_cast<Collected *>(user);
    // The sum is tested before appending, so the body never grows past the bound: 8388608 bytes
    // pass, one more does not. Returning 0 for a non-empty block makes libcurl abort, and the flag
    // tells this case from other write errors.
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
    // Only the first colon separates name and value, so a URL in a Location header stays whole.
    // "Content-Type: text/html\r\n" is stored as "Content-Type" and "text/html". The empty line
    // that ends a block has no colon and is passed over, and repeated headers stay separate
    // entries.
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

// Sorts libcurl's codes into the wire's error codes and decides whether a retry makes sense:
// time-outs, connection failures and unlisted codes are retryable, while bad URLs, bad replies and
// proxy errors are not.
NativeHttpError mapCurlError(CURLcode code, const std::string &detail, const std::string &mode) {
    // The error buffer has the more precise text but can be empty; then the general text of the
    // code is used.
    std::string message = detail.empty() ? curl_easy_strerror(code) : detail;
    switch (code) {
    case CURLE_OPERATION_TIMEDOUT: return httpError("HTTP_TIMEOUT", message, true, mode);
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_CONNECT: return httpError("HTTP_CONNECT_ERROR", message, true, mode);
    case CURLE_COULDNT_RESOLVE_PROXY: return httpError("HTTP_PROXY_INVALID", message, false, mode);
    case CURLE_URL_MALFORMAT:
    case CURLE_UNSUPPORTED_PROTOCOL: return httpError("HTTP_INVALID_REQUEST", message, false, mode);
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_FILESIZE_EXCEEDED:
    case CURLE_WRITE_ERROR: return httpError("HTTP_INVALID_RESPONSE", message, false, mode);
#if LIBCURL_VERSION_NUM >= 0x074900
    case CURLE_PROXY: return httpError("HTTP_PROXY_INVALID", message, false, mode);
#endif
    default: return httpError("HTTP_TRANSPORT_ERROR", message, true, mode);
    }
}

} // namespace

HttpOutcome attemptHttp(const HttpRequestInput &request, const std::optional<HttpProxyConfig> &proxy, const std::string &mode) {
    std::unique_ptr<CURL, CurlFree> curl(curl_easy_init());
    if (!curl) return {std::nullopt, httpError("HTTP_CLIENT_BUILD_ERROR", "cannot create an HTTP client", false, mode)};
    Collected collected;
    char detail[CURL_ERROR_SIZE] = {0};
    std::unique_ptr<curl_slist, CurlFree> headerList;
    for (const auto &h : request.headers) {
        // A line break inside a header would smuggle further headers into the request.
        if (h.name.empty() || h.name.find_first_of("\r\n:") != std::string::npos ||
            h.value.find_first_of("\r\n") != std::string::npos)
            return {std::nullopt, httpError("HTTP_REQUEST_BUILD_ERROR", "header " + h.name + " is not valid", false, mode)};
        auto line = h.name + ": " + h.value;
        // On failure this returns null and leaves the old list alone, which headerList still owns
        // and frees.
        auto *appended = curl_slist_append(headerList.get(), line.c_str());
        if (!appended) return {std::nullopt, httpError("HTTP_REQUEST_BUILD_ERROR", "cannot build the headers", false, mode)};
        // Appending to an existing list returns the same head. Without the release, reset() would
        // free the very list it is about to own.
        headerList.release();
        headerList.reset(appended);
    }
    // An absent time-out gives 30000 ms, and longer ones are capped at one day: 100000000 becomes
    // 86400000, which also fits a 32-bit long.
    long timeout = request.timeoutMs ? static_cast<long>(std::min<std::int64_t>(request.timeoutMs->toInt(), 24L * 3600 * 1000))
                                     : defaultTimeoutMs;
    CURL *c = curl.get();
    curl_easy_setopt(c, CURLOPT_URL, request.url.c_str());
    // Requests run on several threads, where libcurl must not use signals for its time-outs.
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, timeout);
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, detail);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &onBody);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &collected);
    curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, &onHeader);
    curl_easy_setopt(c, CURLOPT_HEADERDATA, &collected);
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, headerList.get());
    // Redirects are followed inside this one attempt and share its time-out. The protocol lists
    // below keep a redirect from leaving http and https.
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(c, CURLOPT_MAXREDIRS, 10L);
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    // An empty text offers all encodings this libcurl supports and has it decode the reply, so
    // onBody counts decoded bytes.
    curl_easy_setopt(c, CURLOPT_ACCEPT_ENCODING, "");
    // An announced length over the bound ends the call before any of the body is read.
    curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(maxBodySize));
    if (request.method == "POST") {
        const std::string &body = request.body ? *request.body : std::string();
        curl_easy_setopt(c, CURLOPT_POST, 1L);
        // The size has to be set before the body is copied, or libcurl would measure it up to the
        // first zero byte. The copy lets body end with this block.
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
    // Asked before the result code, because the abort by onBody would otherwise show up as a
    // general write error.
    if (collected.tooLarge) return {std::nullopt, httpError("HTTP_INVALID_RESPONSE", "response body too large", false, mode)};
    if (result != CURLE_OK) return {std::nullopt, mapCurlError(result, detail, mode)};
    long status = 0;
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
    // For a plain http request the proxy's refusal arrives as an ordinary response, so it is
    // turned into an error here. Other statuses, such as 404 or 500, are returned as data.
    if (proxy && status == 407)
        return {std::nullopt, httpError("HTTP_PROXY_INVALID", "the built-in proxy refused the credentials", false, mode)};
    // Keeps the cast to 16 bits below from changing the value.
    if (status <= 0 || status > 65535) return {std::nullopt, httpError("HTTP_INVALID_RESPONSE", "no status", false, mode)};
    return {HttpResponseData{static_cast<std::uint16_t>(status), std::move(collected.headers),
                             toValidUtf8(collected.body), mode},
            std::nullopt};
}

} // namespace novarel::hub
