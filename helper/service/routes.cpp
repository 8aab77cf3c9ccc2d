#include "routes.h"

#include "command_line.h"
#include "start_params.h"
#include "token.h"

#include <algorithm>
#include <cctype>

namespace novarel::hub {
namespace {

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

bool isTokenChar(char c) {
    if (std::isalnum(static_cast<unsigned char>(c))) return true;
    return std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

std::string_view trimSpace(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

Response text(unsigned status, std::string body) { return Response{status, textContentType, std::move(body)}; }

const char *const notAllowed = "HTTP method not allowed";
const char *const invalidToken = "Invalid helper authentication token.";

bool isSeparator(char c) { return c == '\\' || c == '/'; }

} // namespace

bool isNetworkOrDevicePath(std::string_view path) {
    if (path.find('\0') != std::string_view::npos) return true;
    // "\\host\share", "\\?\", "\\.\" and their forward-slash spellings all open with
    // two separators; "\??\" names the object manager's namespace directly.
    if (path.size() >= 2 && isSeparator(path[0]) && isSeparator(path[1])) return true;
    if (path.size() >= 4 && isSeparator(path[0]) && path[1] == '?' && path[2] == '?' && isSeparator(path[3])) {
        return true;
    }
    return false;
}

std::vector<std::string_view> Request::header(std::string_view name) const {
    std::vector<std::string_view> values;
    for (const auto &[key, value] : headers) {
        if (equalsIgnoringCase(key, name)) values.emplace_back(value);
    }
    return values;
}

std::string_view firstSegment(std::string_view target) {
    if (!target.empty() && target.front() != '/') {
        const std::size_t scheme = target.find("://");
        if (scheme == std::string_view::npos) return {};
        target.remove_prefix(scheme + 3);
        const std::size_t slash = target.find_first_of("/?");
        if (slash == std::string_view::npos || target[slash] == '?') return {};
        target.remove_prefix(slash);
    }
    if (target.empty() || target.front() != '/') return {};
    target.remove_prefix(1);
    return target.substr(0, target.find_first_of("/?"));
}

bool isJsonMediaType(std::string_view value) {
    std::string_view s = trimSpace(value);
    auto token = [&s]() {
        std::size_t n = 0;
        while (n < s.size() && isTokenChar(s[n])) ++n;
        const std::string_view t = s.substr(0, n);
        s.remove_prefix(n);
        return t;
    };
    const std::string_view type = token();
    if (type.empty() || s.empty() || s.front() != '/') return false;
    s.remove_prefix(1);
    const std::string_view subtype = token();
    if (subtype.empty()) return false;
    // Parameters must be well formed for the value to parse at all.
    while (true) {
        s = trimSpace(s);
        if (s.empty()) break;
        if (s.front() != ';') return false;
        s.remove_prefix(1);
        s = trimSpace(s);
        if (s.empty()) break;
        if (token().empty() || s.empty() || s.front() != '=') return false;
        s.remove_prefix(1);
        if (!s.empty() && s.front() == '"') {
            std::size_t i = 1;
            bool closed = false;
            for (; i < s.size(); ++i) {
                if (s[i] == '\\') {
                    ++i;
                } else if (s[i] == '"') {
                    closed = true;
                    break;
                }
            }
            if (!closed) return false;
            s.remove_prefix(i + 1);
        } else if (token().empty()) {
            return false;
        }
    }
    return equalsIgnoringCase(type, "application") && equalsIgnoringCase(subtype, "json");
}

bool isLoopbackHost(std::string_view value) {
    std::string_view host = value;
    const std::size_t colon = host.rfind(':');
    if (colon != std::string_view::npos) {
        const std::string_view port = host.substr(colon + 1);
        if (port.empty() || !std::all_of(port.begin(), port.end(), [](char c) { return c >= '0' && c <= '9'; })) {
            return false;
        }
        host = host.substr(0, colon);
    }
    return host == "127.0.0.1" || equalsIgnoringCase(host, "localhost");
}

std::string tokenAuthorization(std::string_view token) {
    static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out = "Bearer ";
    std::size_t i = 0;
    for (; i + 3 <= token.size(); i += 3) {
        const unsigned n = (static_cast<unsigned char>(token[i]) << 16) | (static_cast<unsigned char>(token[i + 1]) << 8) |
                           static_cast<unsigned char>(token[i + 2]);
        out += alphabet[(n >> 18) & 63];
        out += alphabet[(n >> 12) & 63];
        out += alphabet[(n >> 6) & 63];
        out += alphabet[n & 63];
    }
    if (const std::size_t rest = token.size() - i; rest > 0) {
        unsigned n = static_cast<unsigned char>(token[i]) << 16;
        if (rest == 2) n |= static_cast<unsigned char>(token[i + 1]) << 8;
        out += alphabet[(n >> 18) & 63];
        out += alphabet[(n >> 12) & 63];
        out += rest == 2 ? alphabet[(n >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

Routes::Routes(std::string token, std::filesystem::path engineProgram, EngineSlot &slot, LogStore &logs)
    : token_(std::move(token)), authorization_(tokenAuthorization(token_)), engineProgram_(std::move(engineProgram)),
      slot_(slot), logs_(logs) {}

bool Routes::authorized(const Request &request) const {
    const auto values = request.header("authorization");
    if (values.size() != 1 || values.front().size() != authorization_.size()) return false;
    // Compared in constant time, as the token itself is.
    unsigned char diff = 0;
    for (std::size_t i = 0; i < authorization_.size(); ++i)
        diff |= static_cast<unsigned char>(values.front()[i] ^ authorization_[i]);
    volatile unsigned char result = diff;
    return result == 0;
}

bool Routes::isProcessAction(const Request &request) {
    if (request.method != "POST") return false;
    const std::string_view segment = firstSegment(request.target);
    return segment == "start" || segment == "stop";
}

Response Routes::handle(const Request &request) const {
    // Browsers always send Origin on cross-site requests, and a name that resolves to
    // 127.0.0.1 only by rebinding carries its own Host: neither may reach the service.
    if (!request.header("origin").empty()) {
        return text(403, "Requests from web pages are refused");
    }
    const auto hosts = request.header("host");
    if (hosts.size() > 1 || (hosts.size() == 1 && !isLoopbackHost(hosts.front()))) {
        return text(403, "Requests must be addressed to 127.0.0.1");
    }
    if (!request.target.empty() && request.target.front() != '/') {
        const std::size_t scheme = request.target.find("://");
        if (scheme != std::string::npos) {
            std::string_view authority = std::string_view(request.target).substr(scheme + 3);
            authority = authority.substr(0, authority.find_first_of("/?"));
            if (!isLoopbackHost(authority)) return text(403, "Requests must be addressed to 127.0.0.1");
        }
    }

    const std::string_view segment = firstSegment(request.target);
    const std::string &method = request.method;
    if (method == "GET" && segment == "ping") return text(200, "ok");
    if (method == "POST" && segment == "start") return start(request);
    // Stopping the engine and reading its output are as privileged as starting it: only a
    // caller that can read the token file may.
    if (method == "POST" && segment == "stop") {
        if (!authorized(request)) return text(401, invalidToken);
        return text(200, slot_.stop());
    }
    if (method == "GET" && segment == "logs") {
        if (!authorized(request)) return text(401, invalidToken);
        return Response{200, "text/plain", logs_.text()};
    }
    // Every refusal of the routes is a wrong method or a wrong segment, and since two
    // routes take GET and two take POST one of them always refuses by method.
    return text(405, notAllowed);
}

Response Routes::start(const Request &request) const {
    const auto contentTypes = request.header("content-type");
    if (contentTypes.size() > 1 || (contentTypes.size() == 1 && !isJsonMediaType(contentTypes.front()))) {
        return text(415, "The request's content-type is not supported");
    }
    if (request.bodyError) return text(400, "Request body read error: " + *request.bodyError);
    auto decoded = decodeStartParams(request.body);
    if (auto *error = std::get_if<StartParamsError>(&decoded)) {
        return text(400, "Request body deserialize error: " + error->description);
    }
    const auto &params = std::get<StartParams>(decoded);
    if (!tokensEqual(params.token, token_)) return text(200, invalidToken);
    if (auto refusal = refuseProgram(params)) return text(200, *refusal);
    // The checks above looked at the caller's text; what runs is the service's own engine
    // path, which no caller can redirect between the check and the start (a folder link
    // flipped in between would otherwise choose the program).
    const std::u8string own = engineProgram_.u8string();
    return text(200, slot_.start(StartParams{std::string(own.begin(), own.end()), params.arg, params.token}));
}

std::optional<std::string> Routes::refuseProgram(const StartParams &params) const {
    // Looked at before the path reaches any file-system call: a network path would make the
    // machine account authenticate to a foreign host, and device paths bypass the usual
    // path rules.
    if (isNetworkOrDevicePath(params.path)) {
        return std::string("Refused: network, device and NUL-holding paths are not engine programs");
    }
    const std::filesystem::path requested(std::u8string(params.path.begin(), params.path.end()));
    bool allowed = false;
    if (requested.is_absolute()) {
        std::error_code ec;
        if (std::filesystem::exists(engineProgram_, ec)) {
            allowed = isSameFile(requested, engineProgram_);
        } else {
            // The engine is missing: naming its place still reaches process creation, which
            // reports the missing file as the system words it.
            allowed = requested.lexically_normal() == engineProgram_.lexically_normal();
        }
    }
    if (!allowed) {
        return "Refused: only the engine program " + engineProgram_.filename().string() +
               " beside the helper service can be started";
    }
    if (!isDecimalPort(params.arg)) return std::string("Refused: the engine argument must be a decimal port number");
    return std::nullopt;
}

} // namespace novarel::hub
