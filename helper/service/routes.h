#pragma once

#include "engine_slot.h"
#include "log_store.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace novarel::hub {

// One request as any HTTP version delivers it. HTTP/2's ":authority" arrives as "host".
struct Request {
    std::string method;
    std::string target;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    // Set when the body could not be read whole; the body is then incomplete.
    std::optional<std::string> bodyError;

    // Values of every header with this name, compared without regard to case.
    std::vector<std::string_view> header(std::string_view name) const;
};

struct Response {
    unsigned status = 200;
    std::string contentType;
    std::string body;
};

inline constexpr const char *textContentType = "text/plain; charset=utf-8";

// The first segment of a request target's path: the text after the leading "/" up to the
// next "/", "?" or the end. Absolute-form targets are reduced to their path first.
std::string_view firstSegment(std::string_view target);

// Whether a Content-Type value names application/json (parameters allowed).
bool isJsonMediaType(std::string_view value);

// Whether a path names a network share or a device (\\host\..., \\?\, \\.\, \??\,
// with either separator) or holds a NUL character.
bool isNetworkOrDevicePath(std::string_view path);

// Whether a Host value names this computer's loopback address, with or without a port.
bool isLoopbackHost(std::string_view value);

// The Authorization value that carries the token on the routes other than /ping and
// /start: "Bearer " and the token in standard Base64 (the token holds a line feed).
std::string tokenAuthorization(std::string_view token);

// The four routes of the service and the refusals that guard them.
class Routes {
public:
    Routes(std::string token, std::filesystem::path engineProgram, EngineSlot &slot, LogStore &logs);

    // Throws when a process action fails in a way that leaves no reply to give.
    Response handle(const Request &request) const;

    // Requests whose handling may wait on a process; they are run away from the threads
    // that serve the connections.
    static bool isProcessAction(const Request &request);

private:
    Response start(const Request &request) const;
    std::optional<std::string> refuseProgram(const StartParams &params) const;
    bool authorized(const Request &request) const;

    std::string token_;
    std::string authorization_;
    std::filesystem::path engineProgram_;
    EngineSlot &slot_;
    LogStore &logs_;
};

} // namespace novarel::hub
