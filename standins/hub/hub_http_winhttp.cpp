// One HTTP attempt through WinHTTP, the system's own client; certificates are checked
// against the system's trust store as for any WinHTTP caller.
#include "hub_http.h"
#include "hub_http_attempt.h"

#include <windows.h>
#include <winhttp.h>

#include <algorithm>
#include <memory>
#include <string>

namespace novarel::hub {
namespace {

// A unique_ptr calls its deleter only for a non-null pointer, so a failed WinHttp open call, which
// yields null, never reaches WinHttpCloseHandle. HINTERNET is itself a void pointer, which is why
// one alias fits session, connection and request.
struct HandleFree {
    void operator()(void *h) const { WinHttpCloseHandle(h); }
};
using Handle = std::unique_ptr<void, HandleFree>;

// Converts in two calls, the first measuring and the second filling. The length is passed
// explicitly, so the result's size counts no terminator. Empty text returns early because the API
// treats a zero length as an error, and a failed measurement gives an empty string.
std::wstring wide(std::string_view text) {
    if (text.empty()) return {};
    const int size = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring out(static_cast<std::size_t>(std::max(size, 0)), L'\0');
    if (size > 0) MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size);
    return out;
}

std::string narrow(std::wstring_view text) {
    if (text.empty()) return {};
    const int size =
        WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(std::max(size, 0)), '\0');
    if (size > 0)
        WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size, nullptr, nullptr);
    return out;
}

// Turns an error code into one line of text. WinHTTP's own codes have their messages in
// winhttp.dll, not in the system table, so both are searched. When neither has a text, the number
// is kept: 12029 becomes "WinHTTP error 12029".
std::string systemMessage(DWORD code) {
    wchar_t *text = nullptr;
    // With ALLOCATE_BUFFER the function allocates the text itself and stores its address through
    // the pointer argument, hence the cast of &text. IGNORE_INSERTS leaves placeholders such as %1
    // alone, as no arguments are supplied for them.
    const DWORD length = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_HMODULE |
                                            FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                        GetModuleHandleW(L"winhttp.dll"), code, 0, reinterpret_cast<wchar_t *>(&text),
                                        0, nullptr);
    std::string out = length && text ? narrow(std::wstring_view(text, length)) : std::string();
    // The buffer came from the system's local heap, so LocalFree has to release it, and only after
    // narrow has copied the text.
    if (text) LocalFree(text);
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r' || out.back() == ' ')) out.pop_back();
    return out.empty() ? "WinHTTP error " + std::to_string(code) : out;
}

NativeHttpError mapError(DWORD code, bool throughProxy, const std::string &mode) {
    const std::string message = systemMessage(code);
    switch (code) {
    case ERROR_WINHTTP_TIMEOUT: return httpError("HTTP_TIMEOUT", message, true, mode);
    // Through a named proxy this machine looks up the proxy's host and leaves the target's to the
    // proxy. An unresolved name therefore points at the proxy setting there, and at the target
    // only for a direct attempt.
    case ERROR_WINHTTP_NAME_NOT_RESOLVED:
        if (throughProxy) return httpError("HTTP_PROXY_INVALID", message, false, mode);
        return httpError("HTTP_CONNECT_ERROR", message, true, mode);
    case ERROR_WINHTTP_CANNOT_CONNECT:
    case ERROR_WINHTTP_CONNECTION_ERROR: return httpError("HTTP_CONNECT_ERROR", message, true, mode);
    case ERROR_WINHTTP_INVALID_URL:
    case ERROR_WINHTTP_UNRECOGNIZED_SCHEME: return httpError("HTTP_INVALID_REQUEST", message, false, mode);
    case ERROR_WINHTTP_INVALID_SERVER_RESPONSE:
    case ERROR_WINHTTP_REDIRECT_FAILED: return httpError("HTTP_INVALID_RESPONSE", message, false, mode);
    default: return httpError("HTTP_TRANSPORT_ERROR", message, true, mode);
    }
}

// The raw header block of the final response: one "Name: value" a line after the status line.
std::vector<HttpHeader> responseHeaders(HINTERNET request) {
    DWORD size = 0;
    // Called without a buffer, the query fails on purpose and writes the size it needs, in bytes,
    // into size. If size stays 0 there is nothing to read and the list is empty.
    WinHttpQueryHeaders(request, WINHTTP_QUERY_RAW_HEADERS_CRLF, WINHTTP_HEADER_NAME_BY_INDEX, nullptr, &size,
                        WINHTTP_NO_HEADER_INDEX);
    std::vector<HttpHeader> headers;
    if (size == 0) return headers;
    std::wstring raw(size / sizeof(wchar_t) + 1, L'\0');
    if (!WinHttpQueryHeaders(request, WINHTTP_QUERY_RAW_HEADERS_CRLF, WINHTTP_HEADER_NAME_BY_INDEX, raw.data(), &size,
                             WINHTTP_NO_HEADER_INDEX))
        return headers;
    // After success, size holds the bytes written without the terminator, so this cuts off the
    // spare characters before the conversion.
    raw.resize(size / sizeof(wchar_t));
    const std::string block = narrow(raw);
    std::string_view rest(block);
    bool statusLine = true;
    while (!rest.empty()) {
        const auto end = rest.find("\r\n");
        std::string_view line = rest.substr(0, end);
        // The last line may lack a line break; find then gives npos, line takes all that is left,
        // and rest becomes empty so the loop ends.
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 2);
        if (statusLine) {
            statusLine = false;
            continue;
        }
        const auto colon = line.find(':');
        if (colon == std::string_view::npos) continue;
        auto value = line.substr(colon + 1);
        while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
        while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
        headers.push_back({toValidUtf8(line.substr(0, colon)), toValidUtf8(value)});
    }
    return headers;
}

} // namespace

// Makes one attempt and fills exactly one half of the outcome, either the response or the error.
// The URL and headers are checked before any handle is opened. Session, connection and request are
// then created in that order, and as locals they close in the reverse order on every return.
HttpOutcome attemptHttp(const HttpRequestInput &request, const std::optional<HttpProxyConfig> &proxy,
                        const std::string &mode) {
    // Takes the code as an argument so that GetLastError is read at the failing call, before the
    // message lookup or the closing of handles can overwrite it.
    auto fail = [&](DWORD code) { return HttpOutcome{std::nullopt, mapError(code, proxy.has_value(), mode)}; };
    const std::wstring url = wide(request.url);
    URL_COMPONENTS parts{};
    parts.dwStructSize = sizeof parts;
    // A length of -1 with a null pointer asks for that part as a pointer into url. Nothing is
    // copied or terminated, so url must stay alive and the strings below are built with explicit
    // lengths.
    parts.dwSchemeLength = parts.dwHostNameLength = parts.dwUrlPathLength = parts.dwExtraInfoLength =
        static_cast<DWORD>(-1);
    if (!WinHttpCrackUrl(url.c_str(), static_cast<DWORD>(url.size()), 0, &parts))
        return {std::nullopt, httpError("HTTP_INVALID_REQUEST", "the URL is not valid", false, mode)};
    const std::wstring host(parts.lpszHostName, parts.dwHostNameLength);
    std::wstring path(parts.lpszUrlPath, parts.dwUrlPathLength);
    // The extra info holds the query, which WinHTTP expects as part of the request path: "/a" and
    // "?b=1" become "/a?b=1".
    path.append(parts.lpszExtraInfo, parts.dwExtraInfoLength);
    if (path.empty()) path = L"/";

    // A colon is barred from the name as well: name "A:B" with value "c" would go out as header A
    // with the value "B: c". Colons in a value are fine.
    for (const auto &h : request.headers) {
        // A line break inside a header would smuggle further headers into the request.
        if (h.name.empty() || h.name.find_first_of("\r\n:") != std::string::npos ||
            h.value.find_first_of("\r\n") != std::string::npos)
            return {std::nullopt, httpError("HTTP_REQUEST_BUILD_ERROR", "header " + h.name + " is not valid", false, mode)};
    }

    // Direct means direct: never the proxy the system settings name.
    const std::wstring proxyName =
        proxy ? wide(proxy->host + ":" + std::to_string(proxy->port)) : std::wstring();
    Handle session(WinHttpOpen(L"Novarel-hub", proxy ? WINHTTP_ACCESS_TYPE_NAMED_PROXY : WINHTTP_ACCESS_TYPE_NO_PROXY,
                               proxy ? proxyName.c_str() : WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0));
    if (!session)
        return {std::nullopt, httpError("HTTP_CLIENT_BUILD_ERROR", "cannot create an HTTP client", false, mode)};
    const long timeoutMs = request.timeoutMs
                               ? static_cast<long>(std::min<std::int64_t>(request.timeoutMs->toInt(), 24L * 3600 * 1000))
                               : defaultTimeoutMs;
    // WinHTTP reads 0 as no time limit, so the smallest value passed is 1 ms. The upper bound of a
    // day, 86400000 ms, fits an int. The same limit goes separately to resolving, connecting,
    // sending and receiving, so a whole attempt can last longer than it.
    const int t = static_cast<int>(std::max<long>(timeoutMs, 1));
    WinHttpSetTimeouts(session.get(), t, t, t, t);
    DWORD redirects = 10;
    WinHttpSetOption(session.get(), WINHTTP_OPTION_MAX_HTTP_AUTOMATIC_REDIRECTS, &redirects, sizeof redirects);
    // WinHTTP then unpacks compressed replies itself, so the body loop below reads, and measures
    // against maxBodySize, the unpacked bytes.
    DWORD decompression = WINHTTP_DECOMPRESSION_FLAG_ALL;
    WinHttpSetOption(session.get(), WINHTTP_OPTION_DECOMPRESSION, &decompression, sizeof decompression);

    Handle connection(WinHttpConnect(session.get(), host.c_str(), parts.nPort, 0));
    if (!connection) return fail(GetLastError());
    // The scheme alone decides on TLS; the port does not. When the URL names no port, nPort
    // already holds the scheme's default, 443 or 80.
    const bool secure = parts.nScheme == INTERNET_SCHEME_HTTPS;
    const std::wstring method = wide(request.method);
    Handle call(WinHttpOpenRequest(connection.get(), method.c_str(), path.c_str(), nullptr, WINHTTP_NO_REFERER,
                                   WINHTTP_DEFAULT_ACCEPT_TYPES, secure ? WINHTTP_FLAG_SECURE : 0));
    if (!call) return fail(GetLastError());
    for (const auto &h : request.headers) {
        const std::wstring line = wide(h.name + ": " + h.value);
        // ADD with REPLACE sets a header whether or not it is already there. If the request lists
        // one name twice, the later value wins.
        if (!WinHttpAddRequestHeaders(call.get(), line.c_str(), static_cast<DWORD>(line.size()),
                                      WINHTTP_ADDREQ_FLAG_ADD | WINHTTP_ADDREQ_FLAG_REPLACE))
            return {std::nullopt, httpError("HTTP_REQUEST_BUILD_ERROR", "cannot build the headers", false, mode)};
    }
    // These must be set before the request is sent, since a 407 is not answered with a second try
    // here but ends the attempt below.
    if (proxy) {
        const std::wstring user = wide(proxy->username.value_or(""));
        const std::wstring password = wide(proxy->password.value_or(""));
        WinHttpSetCredentials(call.get(), WINHTTP_AUTH_TARGET_PROXY, WINHTTP_AUTH_SCHEME_BASIC, user.c_str(),
                              password.c_str(), nullptr);
    }

    // A body given with a method other than POST is dropped. The copy lives until the function
    // returns, so the pointer handed to WinHttpSendRequest stays valid throughout.
    const std::string body = request.method == "POST" && request.body ? *request.body : std::string();
    auto *bodyData = body.empty() ? WINHTTP_NO_REQUEST_DATA : const_cast<char *>(body.data());
    const auto bodySize = static_cast<DWORD>(body.size());
    if (!WinHttpSendRequest(call.get(), WINHTTP_NO_ADDITIONAL_HEADERS, 0, bodyData, bodySize, bodySize, 0) ||
        !WinHttpReceiveResponse(call.get(), nullptr))
        return fail(GetLastError());

    DWORD status = 0;
    DWORD statusSize = sizeof status;
    if (!WinHttpQueryHeaders(call.get(), WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                             WINHTTP_HEADER_NAME_BY_INDEX, &status, &statusSize, WINHTTP_NO_HEADER_INDEX))
        return {std::nullopt, httpError("HTTP_INVALID_RESPONSE", "no status", false, mode)};
    if (proxy && status == 407)
        return {std::nullopt, httpError("HTTP_PROXY_INVALID", "the built-in proxy refused the credentials", false, mode)};
    // The upper bound keeps the later cast to a 16-bit status from cutting off digits.
    if (status == 0 || status > 65535) return {std::nullopt, httpError("HTTP_INVALID_RESPONSE", "no status", false, mode)};

    std::string received;
    for (;;) {
        DWORD available = 0;
        if (!WinHttpQueryDataAvailable(call.get(), &available)) return fail(GetLastError());
        if (available == 0) break;
        // Tested before the buffer grows, so received never exceeds maxBodySize; a body of exactly
        // that size still passes.
        if (received.size() + available > maxBodySize)
            return {std::nullopt, httpError("HTTP_INVALID_RESPONSE", "response body too large", false, mode)};
        const auto at = received.size();
        received.resize(at + available);
        DWORD read = 0;
        if (!WinHttpReadData(call.get(), received.data() + at, available, &read)) return fail(GetLastError());
        // A read may bring less than was announced. With 100 bytes held, 50 available and 30 read,
        // the string grows to 150 and is cut back to 130, so no zero bytes stay in the body.
        received.resize(at + read);
        if (read == 0) break;
    }
    return {HttpResponseData{static_cast<std::uint16_t>(status), responseHeaders(call.get()), toValidUtf8(received), mode},
            std::nullopt};
}

} // namespace novarel::hub
