#pragma once
// Turns the native library's log events of its HTTP client, its cloud-configuration step
// and its built-in proxy into short "app.log" lines with the tag Native; other events make
// no line. Part of the global state: it pairs a request's start with its end.
#include "bridge/signal_stream.h"
#include "bridge/wire/signals.h"
#include "enum/enums.h"
#include "models/json.h"

#include <QCoroTask>

#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace novarel {

// One line to write.
struct NativeFileLog {
    LogLevel level;
    std::string text;
    bool operator==(const NativeFileLog &) const = default;
};

// What is remembered of a native HTTP request between its events.
struct NativeHttpRequestMeta {
    std::string method; // upper case
    std::string label;
    bool operator==(const NativeHttpRequestMeta &) const = default;
};

class NativeLogBridge {
public:
    // Replaces the running subscription to the native log signal; every mapped event goes
    // to the file log.
    QCoro::Task<void> initNativeLogBridge();

    std::optional<NativeFileLog> mapNativeLog(const NativeLogOutput &log);

    static LogLevel mapNativeLogLevel(std::string_view level);
    // The details of an event: a JSON object's members, or an empty object for anything else.
    static Json decodeNativeKv(const std::optional<std::string> &kv);
    // A list's elements' texts joined by ","; none for anything else.
    static std::optional<std::string> joinListLike(const Json &value);
    // "builtinProxy", "direct" or "auto".
    static std::string displayMode(const Json &value);

    std::optional<NativeHttpRequestMeta> peekNativeHttpRequestMeta(const std::optional<std::string> &requestId) const;
    std::optional<NativeHttpRequestMeta> takeNativeHttpRequestMeta(const std::optional<std::string> &requestId);

    // Request id to what its "received" event said; an entry stays until the request's
    // success or failure event arrives, or until kMaxPendingHttpRequests newer ones push it
    // out (a library that never reports the end must not grow this without bound).
    static constexpr std::size_t kMaxPendingHttpRequests = 1024;
    std::map<std::string, NativeHttpRequestMeta> pendingHttpRequests;
    std::optional<SignalSubscription> nativeLogSubscription;

private:
    std::optional<NativeFileLog> mapHttpNativeLog(const NativeLogOutput &log);
};

} // namespace novarel
