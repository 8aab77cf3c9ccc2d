/*
 * Carries panel calls to the native HTTP library and turns what comes back into an outcome, a raw
 * response or a readable error. A call gets its URL and headers built, then _request picks the
 * network mode, sends the signal and awaits the reply. The mode a successful reply reports is
 * remembered and used for the next request, until a reply without data or a change of the runtime
 * mode clears it. Failures travel as codes from one fixed table, which also supplies their texts,
 * so an unlisted code ends as the unknown error.
 */
#include "providers/request.h"

#include "bridge/native_requests.h"
#include "common/common_print.h"
#include "common/deployment.h"
#include "common/future_ext.h"
#include "common/memory_release.h"
#include "common/utils.h"
#include "l10n/app_localizations.h"
#include "models/api_path.h"
#include "providers/preferences.h"

#include <QUrl>

#include <algorithm>
#include <string_view>
#include <array>
#include <cctype>

namespace novarel {

namespace {

// One row per local error code: the code itself, the key its translation is looked up by, and the
// English text used when that lookup finds nothing.
struct CodeText {
    std::string_view code;
    const char *key;
    const char *english;
};

// The table is both the list of accepted codes and the source of their texts. The array size must
// match the rows: with a larger size the spare rows would hold an empty code, and isKnownCode
// would then accept an empty string.
constexpr std::array<CodeText, 13> codeTexts{{
    {"HTTP_TIMEOUT", "httpTimeout", "Request timed out"},
    {"HTTP_CONNECT_ERROR", "httpConnectError", "Unable to connect to the server"},
    {"HTTP_REQUEST_BUILD_ERROR", "httpRequestBuildError", "Failed to prepare the request"},
    {"HTTP_TRANSPORT_ERROR", "httpTransportError", "Network transport error"},
    {"HTTP_PROXY_CONFIGURATION_ERROR", "httpProxyConfigurationError", "Proxy configuration is unavailable"},
    {"HTTP_CLIENT_BUILD_ERROR", "httpClientBuildError", "HTTP client initialization failed"},
    {"HTTP_INVALID_REQUEST", "httpInvalidRequest", "Invalid request"},
    {"HTTP_UNSUPPORTED_METHOD", "httpUnsupportedMethod", "Unsupported request method"},
    {"HTTP_UNSUPPORTED_NETWORK_MODE", "httpUnsupportedNetworkMode", "Unsupported network mode"},
    {"HTTP_PROXY_REQUIRED", "httpProxyRequired", "Proxy configuration is required"},
    {"HTTP_PROXY_INVALID", "httpProxyInvalid", "Proxy configuration is invalid"},
    {"HTTP_INVALID_RESPONSE", "httpInvalidResponse", "Invalid server response"},
    {"HTTP_UNKNOWN_ERROR", "unknownNetworkError", "Unknown network error"},
}};

// The result is a view into the caller's text, so it must not outlive that text. The casts matter
// because isspace is undefined for negative char values, which UTF-8 bytes can be.
std::string_view trim(std::string_view s) {
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
    return s;
}

bool isKnownCode(std::string_view code) {
    return std::any_of(codeTexts.begin(), codeTexts.end(), [&](const CodeText &c) { return c.code == code; });
}

bool sameName(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

// Replaces by erasing and appending, so a replaced header moves to the end and takes the new
// spelling of its name. Only the first match is erased.
void setHeader(HttpHeaders &headers, const std::string &name, const std::string &value) {
    auto it = std::find_if(headers.begin(), headers.end(), [&](const auto &h) { return sameName(h.first, name); });
    if (it != headers.end()) {
        headers.erase(it);
    }
    headers.emplace_back(name, value);
}

// The code a failure carries, looked for as the failure-to-code step describes.
std::optional<std::string> codeOfException(const std::exception &e) {
    // The typed failures are told apart by their dynamic type. Any other exception gives none,
    // which leaves the fallback to the caller: _request uses the unknown code, userVisibleError
    // tries the message text first.
    if (dynamic_cast<const TimeoutError *>(&e)) return std::string(httpTimeout);
    if (dynamic_cast<const ProxyStateError *>(&e)) return std::string(httpProxyConfigurationError);
    if (auto coded = dynamic_cast<const HttpCodeError *>(&e)) return sanitizeHttpErrorCode(coded->code());
    return std::nullopt;
}

} // namespace

const char *proxyModeName(ProxyMode mode) {
    switch (mode) {
    case ProxyMode::direct: return "direct";
    case ProxyMode::builtinProxy: return "builtinProxy";
    case ProxyMode::directThenProxy: return "directThenProxy";
    }
    // Reached only by a value outside the enumerators.
    return "directThenProxy";
}

ProxyMode proxyModeFromUsedNetworkMode(std::string_view text) {
    // Trims first, then lower-cases an owned copy, because the view cannot be changed in place: "
    // Direct " reaches proxyModeFromNative as "direct".
    std::string lower(trim(text));
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    return proxyModeFromNative(lower);
}

std::string sanitizeHttpErrorCode(std::string_view code) {
    auto t = trim(code);
    return isKnownCode(t) ? std::string(t) : std::string(httpUnknownError);
}

QString localizeHttpErrorCode(std::string_view code) {
    // After sanitising, the code is sure to have a row, since the unknown code is in the table
    // too; the return after the loop is only a last resort.
    auto sane = sanitizeHttpErrorCode(code);
    for (const auto &c : codeTexts)
        if (c.code == sane) {
            if (auto text = AppLocalizations::lookup(QString::fromLatin1(c.key))) return *text;
            return QString::fromLatin1(c.english);
        }
    return QStringLiteral("Unknown network error");
}

std::string safeErrorCode(const HttpResponseOutput &reply) {
    // A reply without an error part yields an empty code, which sanitises to HTTP_UNKNOWN_ERROR.
    return sanitizeHttpErrorCode(reply.error ? reply.error->code : std::string());
}

ProxyMode usedProxyMode(const HttpResponseOutput &reply) {
    // Data takes precedence over an error when a reply has both. With neither, the answer is
    // directThenProxy, which _updateResolvedMode reads as nothing learned.
    if (reply.data) return proxyModeFromUsedNetworkMode(reply.data->usedNetworkMode);
    if (reply.error) return proxyModeFromUsedNetworkMode(reply.error->usedNetworkMode);
    return ProxyMode::directThenProxy;
}

Request &Request::instance() {
    static Request global;
    return global;
}

void Request::updateRuntimeProxyMode(ProxyMode mode) {
    // Setting the same mode again keeps the resolved mode; only a real change drops it, because it
    // was learned under the previous setting.
    if (mode == runtimeProxyMode_) return;
    runtimeProxyMode_ = mode;
    resolvedProxyMode_.reset();
    commonPrint().log(QStringLiteral("Request runtime proxy mode updated to: ") + QString::fromLatin1(proxyModeName(mode)));
}

HttpHeaders Request::buildHeaders(const HttpHeaders &callers, bool defaultHeader, bool withAuthorization) const {
    HttpHeaders headers;
    if (defaultHeader) {
        headers.emplace_back("Content-Type", "application/json");
        // Panels choose the language of their messages from this header and speak Chinese
        // without it, so a refusal reads in the language of the screen that shows it.
        headers.emplace_back("Content-Language", currentLanguageTag().toStdString());
    }
    // Callers override the defaults regardless of case: a caller's "content-type" removes the
    // default "Content-Type" and goes after "Content-Language". The session credential is set
    // last, so it wins over a caller's own Authorization header; without it, the caller's header
    // stays.
    for (const auto &[name, value] : callers) setHeader(headers, name, value);
    if (authorization && withAuthorization) setHeader(headers, "Authorization", *authorization);
    return headers;
}

HttpNetworkMode Request::_buildNetworkMode(ProxyMode mode) const {
    // Direct mode needs no credentials. Both other modes do, directThenProxy included, as it may
    // end up at the proxy; a missing source, a not-ready state or an empty name or password all
    // throw before anything is sent.
    if (mode == ProxyMode::direct) return HttpNetworkMode{"direct", std::nullopt};
    std::optional<BuiltinProxyAuthOutput> auth;
    if (builtinProxyAuth) auth = builtinProxyAuth();
    if (!auth || !auth->ready || !auth->username || auth->username->empty() || !auth->password ||
        auth->password->empty())
        throw ProxyStateError("Builtin proxy auth is not ready");
    HttpProxyConfig proxy;
    proxy.host = "127.0.0.1";
    proxy.port = builtinProxyPort;
    proxy.username = auth->username;
    proxy.password = auth->password;
    return HttpNetworkMode{std::string(nativeProxyModeText(mode)), proxy};
}

std::string Request::labelOf(const std::string &path) { return ApiPath::label(path); }

std::string Request::panelUrl(const std::string &path, const QueryParameters *query) const {
    auto url = (baseUrl.empty() ? deployment().panelBaseUrl : baseUrl) + path;
    // Without parameters the joined text is returned as it is, with no pass through QUrl.
    if (!query || query->empty()) return url;
    QUrl parsed(QString::fromStdString(url));
    // Every value percent-encoded whole: QUrlQuery would leave "+" as it is, which panels
    // read as a blank, so a value such as a trade number could arrive changed.
    QByteArray text;
    // Pairs keep their order and repeated keys are kept. For example, {no, a+b} and {page, 2}
    // become "no=a%2Bb&page=2".
    for (const auto &[k, v] : *query) {
        if (!text.isEmpty()) text += '&';
        text += QUrl::toPercentEncoding(QString::fromStdString(k)) + '=' + QUrl::toPercentEncoding(QString::fromStdString(v));
    }
    parsed.setQuery(QString::fromLatin1(text), QUrl::StrictMode);
    return parsed.toString(QUrl::FullyEncoded).toStdString();
}

void Request::logFailure(const char *method, const std::string &label, const std::string &code) {
    // The line names the label and the sanitised code, not the URL or the reply's text.
    commonPrint().log(QStringLiteral("[%1 %2] failed (%3)")
                          .arg(QString::fromLatin1(method), QString::fromStdString(label),
                               QString::fromStdString(sanitizeHttpErrorCode(code))),
                      LogOptions{LogLevel::error, false, true});
}

void Request::releaseAfterRefusal(const HttpResponseOutput &reply) {
    // The native library refuses a body over its bound as an invalid response.
    if (reply.data || safeErrorCode(reply) == httpInvalidResponse) {
        // Once the reply's own copies are gone too, when the call that holds them has ended.
        releaseFreedMemorySoon();
    }
}

std::optional<Json> Request::parseBody(const std::string &body) {
    try {
        // Broken syntax and too deep nesting both end as none, which finish reports as an invalid
        // response together with the HTTP status.
        return parseJsonLimited(body);
    } catch (const std::exception &) {
        return std::nullopt;
    }
}

void Request::_updateResolvedMode(const HttpResponseOutput &reply) {
    // Data means the exchange went through, whatever its HTTP status. If directThenProxy was sent
    // and the reply reports "proxy", builtinProxy is stored and the next request goes straight
    // there.
    if (reply.data) {
        auto used = usedProxyMode(reply);
        if (used != ProxyMode::directThenProxy && used != resolvedProxyMode_) {
            resolvedProxyMode_ = used;
            commonPrint().log(QStringLiteral("[Mode] resolved ") + QString::fromLatin1(proxyModeName(used)));
        }
        return;
    }
    // A reply without data drops the remembered route, so the next request uses the runtime mode
    // again.
    if (resolvedProxyMode_) {
        commonPrint().log(QStringLiteral("[Mode] reset to auto-detect (%1 failed)")
                              .arg(QString::fromLatin1(proxyModeName(*resolvedProxyMode_))),
                          LogOptions{LogLevel::warning});
        resolvedProxyMode_.reset();
    }
}

QCoro::Task<Request::Outcome> Request::_request(HttpHeaders headers, HttpMethod method, std::string label,
                                                std::string url, std::optional<std::string> body,
                                                int timeoutSeconds, bool defaultHeader, bool withAuthorization) {
    HttpRequestInput input;
    input.requestId = Utils::id();
    auto mode = runtimeProxyMode_;
    // A runtime mode of direct is never overridden; otherwise the remembered route replaces the
    // runtime mode.
    if (mode != ProxyMode::direct && resolvedProxyMode_) mode = *resolvedProxyMode_;
    try {
        input.networkMode = _buildNetworkMode(mode);
    } catch (const ProxyStateError &) {
        co_return Outcome{std::nullopt, httpProxyConfigurationError};
    }
    input.method = method == HttpMethod::get ? "GET" : "POST";
    input.url = std::move(url);
    for (auto &[name, value] : buildHeaders(headers, defaultHeader, withAuthorization)) input.headers.push_back(HttpHeader{name, value});
    input.body = std::move(body);
    // Widened to 64 bits before multiplying; 5 seconds become 5000 ms.
    input.timeoutMs = Uint64(static_cast<std::uint64_t>(timeoutSeconds) * 1000);
    input.label = std::move(label);
    std::optional<HttpResponseOutput> reply;
    try {
        // Subscribes before sending, takes the first reply with this id, waits at most the
        // time-out plus 5 s and always unsubscribes.
        auto asking = nativeHttpRequest(std::move(input));
        reply = co_await std::move(asking);
    } catch (const std::exception &e) {
        auto code = codeOfException(e);
        co_return Outcome{std::nullopt, code ? *code : std::string(httpUnknownError)};
    }
    // No reply within the wait counts as a time-out. This return and the one for exceptions leave
    // the remembered route unchanged.
    if (!reply) co_return Outcome{std::nullopt, httpTimeout};
    _updateResolvedMode(*reply);
    co_return Outcome{std::move(reply), {}};
}

bool Request::sameOriginAsPanel(const std::string &url) const {
    // Strict on purpose: a text that another parser could read as a different host (a
    // backslash, user information, white space or control characters, non-ASCII in the
    // host) never counts as the panel's, so the credential is simply not sent.
    for (const char ch : url) {
        const auto c = static_cast<unsigned char>(ch);
        if (c <= 0x20 || c == 0x7F || c == '\\') return false;
    }
    const auto schemeEnd = url.find("://");
    if (schemeEnd == std::string::npos) return false;
    const auto authorityStart = schemeEnd + 3;
    const auto authorityEnd = std::min(url.find_first_of("/?#", authorityStart), url.size());
    const std::string_view authority(url.data() + authorityStart, authorityEnd - authorityStart);
    if (authority.empty()) return false;
    for (const char ch : authority) {
        const auto c = static_cast<unsigned char>(ch);
        if (c == '@' || c >= 0x80 || c == '%') return false;
    }
    const QUrl target(QString::fromStdString(url), QUrl::StrictMode);
    const QUrl panel(QString::fromStdString(baseUrl.empty() ? deployment().panelBaseUrl : baseUrl));
    if (!target.isValid() || !panel.isValid() || target.host().isEmpty() || !target.userInfo().isEmpty()) return false;
    auto defaultPort = [](const QUrl &u) { return u.port(u.scheme() == QLatin1String("https") ? 443 : 80); };
    return target.scheme().toLower() == panel.scheme().toLower() && target.host().toLower() == panel.host().toLower() &&
           defaultPort(target) == defaultPort(panel);
}

QCoro::Task<RawResponse> Request::getRaw(std::string url, HttpHeaders headers) {
    // The session credential goes only to the panel's own origin: a subscription URL that
    // names another host must not learn it.
    bool sendAuthorization = sameOriginAsPanel(url);
    // Sends no default headers and allows 10 seconds. The fixed label stands in for the URL in the
    // log.
    auto exchange =
        _request(std::move(headers), HttpMethod::get, "subscribeConfig", url, std::nullopt, 10, false, sendAuthorization);
    auto outcome = co_await std::move(exchange);
    if (!outcome.reply) {
        logFailure("GET", "subscribeConfig", outcome.failureCode);
        co_return RawResponse{"", sanitizeHttpErrorCode(outcome.failureCode), std::nullopt};
    }
    const auto &reply = *outcome.reply;
    if (!reply.data) co_return RawResponse{"", safeErrorCode(reply), std::nullopt};
    // A reply with data is returned with its body and status even when it also carries an error,
    // whose message is then passed along unsanitised.
    std::optional<std::string> error;
    if (reply.error) error = reply.error->message;
    co_return RawResponse{reply.data->body, error, static_cast<int>(reply.data->status)};
}

QString Request::userVisibleError(const std::exception &failure) {
    // The order decides the text: a typed code first, then a message that is itself a code, then
    // the message as written, and the unknown error for an empty one. A message of "HTTP_TIMEOUT"
    // thus shows as the localised time-out text.
    if (auto code = codeOfException(failure)) return localizeHttpErrorCode(*code);
    auto text = QString::fromUtf8(failure.what()).trimmed();
    // A plain failure whose text is itself one of the codes carries that code.
    if (isKnownCode(trim(failure.what()))) return localizeHttpErrorCode(failure.what());
    if (!text.isEmpty()) return text;
    return localizeHttpErrorCode(httpUnknownError);
}

QString Request::userVisibleError(std::exception_ptr failure) {
    // Rethrowing a null exception_ptr is not allowed, so it is answered here first.
    if (!failure) return localizeHttpErrorCode(httpUnknownError);
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception &e) {
        return userVisibleError(e);
    } catch (...) {
        return localizeHttpErrorCode(httpUnknownError);
    }
}

} // namespace novarel
