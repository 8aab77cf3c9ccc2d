#pragma once
// The one client of the provider's panel. It performs no HTTP itself: each call goes to the
// native library as an HTTP request signal and the reply with the same id is awaited. Every
// reply and every failure on the way becomes a BaseResponse, so no call ever throws to its
// caller; userVisibleError turns a failure into the text an account screen shows.
#include "bridge/wire/signals.h"
#include "enum/enums.h"
#include "models/base_response.h"
#include "models/json.h"

#include <QCoroTask>
#include <QString>

#include <cstdint>
#include <exception>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace novarel {

const char *proxyModeName(ProxyMode mode);
// "direct" -> direct, "proxy" -> builtinProxy, anything else -> directThenProxy (trimmed,
// any case).
ProxyMode proxyModeFromUsedNetworkMode(std::string_view text);

enum class HttpMethod { get, post };

using HttpHeaders = std::vector<std::pair<std::string, std::string>>;
using QueryParameters = std::vector<std::pair<std::string, std::string>>;

// The largest panel reply body that is read; a longer one fails as an invalid response. No
// real reply comes near it (the longest, a plan list with its HTML, is tens of kilobytes).
inline constexpr std::size_t maxPanelReplyBytes = 4 * 1024 * 1024;

// The local error codes of transport failures.
inline constexpr const char *httpTimeout = "HTTP_TIMEOUT";
inline constexpr const char *httpProxyConfigurationError = "HTTP_PROXY_CONFIGURATION_ERROR";
inline constexpr const char *httpInvalidResponse = "HTTP_INVALID_RESPONSE";
inline constexpr const char *httpUnknownError = "HTTP_UNKNOWN_ERROR";
// The code trimmed when it is one of the 13; otherwise HTTP_UNKNOWN_ERROR.
std::string sanitizeHttpErrorCode(std::string_view code);
// The localised text of a code.
QString localizeHttpErrorCode(std::string_view code);

// Accessors on a native reply.
std::string safeErrorCode(const HttpResponseOutput &reply);
ProxyMode usedProxyMode(const HttpResponseOutput &reply);

// A failure raised by the state cells and screens with a message text.
class PanelFailure : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The built-in proxy's credentials could not be used; the call was not sent.
class ProxyStateError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A failure that carries a local error code.
class HttpCodeError : public std::runtime_error {
public:
    explicit HttpCodeError(std::string code) : std::runtime_error(code), code_(std::move(code)) {}
    const std::string &code() const { return code_; }

private:
    std::string code_;
};

// What getRaw gives: the body, an error text and the status.
struct RawResponse {
    std::string body;
    std::optional<std::string> error;
    std::optional<int> statusCode;
};

class Request {
public:
    template <typename T> using Reader = std::function<T(const Json &)>;

    // The process-wide instance, made at first use.
    static Request &instance();

    Request() = default;
    Request(const Request &) = delete;
    Request &operator=(const Request &) = delete;

    // Written by the application core and the sign-in state.
    int builtinProxyPort = 0;
    std::optional<std::string> authorization;
    // The latest credentials of the built-in proxy that the native library announced; the
    // application core installs the source that keeps them.
    std::function<std::optional<BuiltinProxyAuthOutput>()> builtinProxyAuth;
    // The panel API base URL; empty: the deployment's.
    std::string baseUrl;

    ProxyMode runtimeProxyMode() const { return runtimeProxyMode_; }
    std::optional<ProxyMode> resolvedProxyMode() const { return resolvedProxyMode_; }
    void updateRuntimeProxyMode(ProxyMode mode);

    template <typename T>
    QCoro::Task<BaseResponse<T>> get(std::string path, Reader<T> reader, HttpHeaders headers = {},
                                     QueryParameters query = {}) {
        auto url = panelUrl(path, &query);
        auto label = labelOf(path);
        auto exchange = _request(std::move(headers), HttpMethod::get, label, url, std::nullopt, 5, true);
        auto outcome = co_await std::move(exchange);
        co_return finish<T>(outcome, reader, "GET", label);
    }

    template <typename T> QCoro::Task<BaseResponse<T>> post(std::string path, Json body, Reader<T> reader) {
        auto url = panelUrl(path, nullptr);
        auto label = labelOf(path);
        auto exchange = _request({}, HttpMethod::post, label, url, body.dump(), 5, true);
        auto outcome = co_await std::move(exchange);
        co_return finish<T>(outcome, reader, "POST", label);
    }

    // The subscription download: GET of an absolute URL, not parsed. "Authorization" goes
    // only to the panel's own origin (scheme, host and port of the base URL).
    QCoro::Task<RawResponse> getRaw(std::string url, HttpHeaders headers);

    // The text an account screen shows for a failure.
    static QString userVisibleError(std::exception_ptr failure);
    static QString userVisibleError(const std::exception &failure);

    // The outcome of one exchange: the reply, or the local code of a failure.
    struct Outcome {
        std::optional<HttpResponseOutput> reply;
        std::string failureCode;
    };

    // The headers as they are sent, in order (exposed for tests).
    HttpHeaders buildHeaders(const HttpHeaders &callers, bool defaultHeader, bool withAuthorization = true) const;
    // The network-mode part; throws ProxyStateError when the credentials are not ready.
    HttpNetworkMode _buildNetworkMode(ProxyMode mode) const;
    // The origin test of getRaw's Authorization header.
    bool sameOriginAsPanel(const std::string &url) const;

private:
    QCoro::Task<Outcome> _request(HttpHeaders headers, HttpMethod method, std::string label, std::string url,
                                  std::optional<std::string> body, int timeoutSeconds, bool defaultHeader,
                                  bool withAuthorization = true);
    void _updateResolvedMode(const HttpResponseOutput &reply);
    std::string panelUrl(const std::string &path, const QueryParameters *query) const;
    static std::string labelOf(const std::string &path);
    static void logFailure(const char *method, const std::string &label, const std::string &code);

    template <typename T> static BaseResponse<T> localFailure(const std::string &code) {
        BaseResponse<T> r;
        r.status = "error";
        r.message = localizeHttpErrorCode(code).toStdString();
        r.error = Json(sanitizeHttpErrorCode(code));
        return r;
    }

    // After a reply that was refused for what it carried (too large, unreadable), what the
    // transfer held is handed back to the system rather than kept for the rest of the run.
    static void releaseAfterRefusal(const HttpResponseOutput &reply);

    // Parses a body, refusing nesting deeper than the stored-JSON limit; none when it is not
    // JSON at all.
    static std::optional<Json> parseBody(const std::string &body);

    template <typename T>
    static BaseResponse<T> finish(const Outcome &outcome, const Reader<T> &reader, const char *method,
                                  const std::string &label) {
        if (!outcome.reply) {
            logFailure(method, label, outcome.failureCode);
            return localFailure<T>(outcome.failureCode);
        }
        const auto &reply = *outcome.reply;
        if (!reply.data) {
            releaseAfterRefusal(reply);
            return localFailure<T>(safeErrorCode(reply));
        }
        if (reply.data->body.size() > maxPanelReplyBytes) {
            // Far above any real reply: not parsed, and its memory goes back at once.
            logFailure(method, label, httpInvalidResponse);
            auto r = localFailure<T>(httpInvalidResponse);
            r.statusCode = reply.data->status;
            releaseAfterRefusal(reply);
            return r;
        }
        auto parsed = parseBody(reply.data->body);
        if (!parsed || !parsed->is_object()) {
            auto r = localFailure<T>(httpInvalidResponse);
            r.statusCode = reply.data->status;
            return r;
        }
        try {
            return fromJson<T>(*parsed, reply.data->status, reader);
        } catch (const std::exception &) {
            logFailure(method, label, httpUnknownError);
            return localFailure<T>(httpUnknownError);
        }
    }

    template <typename T> static BaseResponse<T> fromJson(const Json &body, int statusCode, const Reader<T> &reader) {
        BaseResponse<T> r;
        r.statusCode = statusCode;
        auto textForm = [](const Json &v) -> std::optional<std::string> {
            if (v.is_null()) return std::nullopt;
            if (v.is_string()) return v.get<std::string>();
            return v.dump();
        };
        if (auto it = body.find("status"); it != body.end()) r.status = textForm(*it);
        if (auto it = body.find("message"); it != body.end()) r.message = textForm(*it);
        if (auto it = body.find("error"); it != body.end() && !it->is_null()) r.error = *it;
        if (auto it = body.find("total"); it != body.end() && !it->is_null()) {
            if (!it->is_number_integer()) throw JsonReadError("total must be an integer");
            r.total = it->get<std::int64_t>();
        }
        if (auto it = body.find("data"); it != body.end() && !it->is_null()) r.data = reader(*it);
        return r;
    }

    ProxyMode runtimeProxyMode_ = ProxyMode::directThenProxy;
    std::optional<ProxyMode> resolvedProxyMode_;
};

// The process-wide client.
inline Request &request() { return Request::instance(); }

} // namespace novarel
