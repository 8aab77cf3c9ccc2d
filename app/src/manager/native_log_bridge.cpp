/*
 * Translates native log signals into short file-log lines. The subscription hands each signal to
 * mapNativeLog, which picks a mapper by module name; a mapper that gives no text causes no line.
 * HTTP events share pendingHttpRequests: the received event stores the method and label and writes
 * nothing, the fallback event reads them, and success or failure removes them, so the end of a
 * request can be named by what its start reported. Details come from the event's kv text, decoded
 * into an object that is empty when the text is missing or invalid.
 */
#include "manager/native_log_bridge.h"

#include "bridge/native_bridge.h"
#include "common/common_print.h"
#include "common/json_decode.h"
#include "models/value_traits.h"

#include <QString>

#include <algorithm>
#include <cctype>
#include <vector>

namespace novarel {

namespace {

std::string lower(std::string text) {
    // The parameter is unsigned char because std::tolower is undefined for negative values, which
    // non-ASCII bytes become where char is signed.
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

std::string upper(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::toupper(c); });
    return text;
}

std::string trim(const std::string &text) {
    const auto first = text.find_first_not_of(" \t\r\n\f\v");
    // Text of whitespace alone has nothing to keep, and leaving here keeps npos out of the
    // arithmetic below. For " proxy\n", first is 1 and last is 5, so five characters are taken.
    if (first == std::string::npos) return {};
    const auto last = text.find_last_not_of(" \t\r\n\f\v");
    return text.substr(first, last - first + 1);
}

std::string textOf(const Json &value) { return valueText(value); }

// A detail is present when its key holds anything but JSON null.
const Json *detailOf(const Json &details, const char *key) {
    const auto it = details.find(key);
    if (it == details.end() || it->is_null()) return nullptr;
    // Points into `details`, so it may be used only while that object lives unchanged.
    return &*it;
}

bool isTrue(const Json &details, const char *key) {
    const Json *value = detailOf(details, key);
    // The type is tested first because get<bool>() throws on other types; the string "true" or the
    // number 1 counts as false.
    return value && value->is_boolean() && value->get<bool>();
}

// With the parts "E1" and "retryable", "[Config] failed" becomes "[Config] failed (E1,
// retryable)"; without parts the text stays free of brackets.
std::string withParts(std::string text, const std::vector<std::string> &parts) {
    if (parts.empty()) return text;
    text += " (";
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i) text += ", ";
        text += parts[i];
    }
    return text + ")";
}

NativeHttpRequestMeta metaFromDetails(const Json &details) {
    const Json *method = detailOf(details, "method");
    const Json *label = detailOf(details, "label");
    // Absent details fall back to "GET" and "request", so a line start can be built from an empty
    // object too.
    return {method ? upper(textOf(*method)) : std::string("GET"), label ? textOf(*label) : std::string("request")};
}

// The code and the retryable flag, the parts of every failure line of config and proxy.
std::vector<std::string> codeParts(const Json &details) {
    std::vector<std::string> parts;
    if (const Json *code = detailOf(details, "code")) parts.push_back(textOf(*code));
    if (isTrue(details, "retryable")) parts.emplace_back("retryable");
    return parts;
}

std::optional<std::string> mapNativeConfigLog(const NativeLogOutput &log, const Json &details) {
    if (log.event == "config_envelope_failed") return withParts("[Config] failed", codeParts(details));
    if (log.event == "config_envelope_applied") {
        std::vector<std::string> parts;
        const Json *appliedValue = detailOf(details, "applied_modules");
        const Json *failedValue = detailOf(details, "failed_modules");
        const auto applied = appliedValue ? NativeLogBridge::joinListLike(*appliedValue) : std::nullopt;
        const auto failed = failedValue ? NativeLogBridge::joinListLike(*failedValue) : std::nullopt;
        // An empty list joins to an empty string and is left out. Applied modules a and b with
        // failed module c and partial_success true give "[Config] applied partially (a,b,
        // failed=c)".
        if (applied && !applied->empty()) parts.push_back(*applied);
        if (failed && !failed->empty()) parts.push_back("failed=" + *failed);
        return withParts(isTrue(details, "partial_success") ? "[Config] applied partially" : "[Config] applied", parts);
    }
    return std::nullopt;
}

std::optional<std::string> mapBuiltinProxyLog(const NativeLogOutput &log, const Json &details) {
    // The ready and starting events carry the port under different keys, hence the parameter; the
    // upstream count has the same key in both.
    auto portAndUpstreams = [&](const char *portKey) {
        std::vector<std::string> parts;
        if (const Json *port = detailOf(details, portKey)) parts.push_back("port=" + textOf(*port));
        if (const Json *count = detailOf(details, "upstream_count")) parts.push_back("upstreams=" + textOf(*count));
        return parts;
    };
    if (log.event == "builtin_proxy_ready") return withParts("[BuiltinProxy] ready", portAndUpstreams("local_port"));
    if (log.event == "builtin_proxy_start_requested")
        return withParts("[BuiltinProxy] starting", portAndUpstreams("preferred_local_port"));
    if (log.event == "builtin_proxy_config_invalid") return withParts("[BuiltinProxy] config invalid", codeParts(details));
    if (log.event == "builtin_proxy_runtime_prepare_failed" || log.event == "builtin_proxy_runtime_ready_timeout")
        return withParts("[BuiltinProxy] failed", codeParts(details));
    if (log.event == "builtin_proxy_runtime_exited") return withParts("[BuiltinProxy] exited", codeParts(details));
    return std::nullopt;
}

} // namespace

QCoro::Task<void> NativeLogBridge::initNativeLogBridge() {
    // The old subscription ends before the new one starts, so calling this again does not write
    // each line twice.
    if (nativeLogSubscription) nativeLogSubscription->cancel();
    nativeLogSubscription.reset();
    // The bridge lives as long as the global state, which outlives every signal.
    nativeLogSubscription.emplace(signalStream<NativeLogOutput>().listen([this](const SignalPack<NativeLogOutput> &pack) {
        if (auto line = mapNativeLog(pack.message)) commonPrint().fileLog(QString::fromStdString(line->text), line->level);
    }));
    co_return;
}

LogLevel NativeLogBridge::mapNativeLogLevel(std::string_view level) {
    const std::string text = lower(std::string(level));
    if (text == "error") return LogLevel::error;
    if (text == "warn" || text == "warning") return LogLevel::warning;
    if (text == "debug") return LogLevel::debug;
    // Unknown or empty levels count as info, so an event is not lost because of its level.
    return LogLevel::info;
}

Json NativeLogBridge::decodeNativeKv(const std::optional<std::string> &kv) {
    if (!kv || kv->empty()) return Json::object();
    Json value = parseJsonBoundedOrDiscarded(*kv);
    if (!value.is_object()) return Json::object(); // also the discarded value of invalid JSON
    return value;
}

std::optional<std::string> NativeLogBridge::joinListLike(const Json &value) {
    if (!value.is_array()) return std::nullopt;
    std::string joined;
    for (std::size_t i = 0; i < value.size(); ++i) {
        if (i) joined += ',';
        joined += textOf(value[i]);
    }
    return joined;
}

std::string NativeLogBridge::displayMode(const Json &value) {
    // Case and outer whitespace are ignored: " Proxy " gives "builtinProxy". Unknown text gives
    // "auto".
    const std::string mode = lower(trim(textOf(value)));
    if (mode == "proxy") return "builtinProxy";
    if (mode == "direct") return "direct";
    return "auto";
}

std::optional<NativeHttpRequestMeta>
NativeLogBridge::peekNativeHttpRequestMeta(const std::optional<std::string> &requestId) const {
    if (!requestId) return std::nullopt;
    const auto it = pendingHttpRequests.find(*requestId);
    if (it == pendingHttpRequests.end()) return std::nullopt;
    return it->second;
}

std::optional<NativeHttpRequestMeta>
NativeLogBridge::takeNativeHttpRequestMeta(const std::optional<std::string> &requestId) {
    if (!requestId) return std::nullopt;
    const auto it = pendingHttpRequests.find(*requestId);
    if (it == pendingHttpRequests.end()) return std::nullopt;
    // Copied out before the erase, which destroys the entry that `it` refers to.
    NativeHttpRequestMeta meta = it->second;
    pendingHttpRequests.erase(it);
    return meta;
}

std::optional<NativeFileLog> NativeLogBridge::mapNativeLog(const NativeLogOutput &log) {
    // HTTP events leave before the decoding below because their mapper decodes the details itself
    // and needs the pending map.
    if (log.module == "http") return mapHttpNativeLog(log);
    const Json details = decodeNativeKv(log.kv);
    std::optional<std::string> text;
    if (log.module == "native_config") text = mapNativeConfigLog(log, details);
    else if (log.module == "builtin_proxy") text = mapBuiltinProxyLog(log, details);
    if (!text || text->empty()) return std::nullopt;
    return NativeFileLog{mapNativeLogLevel(log.level), *text};
}

std::optional<NativeFileLog> NativeLogBridge::mapHttpNativeLog(const NativeLogOutput &log) {
    const Json details = decodeNativeKv(log.kv);
    auto start = [](const NativeHttpRequestMeta &meta) { return "[" + meta.method + " " + meta.label + "]"; };
    const LogLevel level = mapNativeLogLevel(log.level);

    if (log.event == "native_http_request_received") {
        // Without an id, no later event could be matched to this one, so nothing is stored.
        if (!log.requestId) return std::nullopt;
        // Our request ids begin with the time in microseconds, so the smallest is the oldest.
        if (!pendingHttpRequests.contains(*log.requestId) && pendingHttpRequests.size() >= kMaxPendingHttpRequests)
            pendingHttpRequests.erase(pendingHttpRequests.begin());
        // A repeated id overwrites its entry and pushes none out. A new id arriving with 1024
        // entries stored has just cost the first one, so the count is 1024 again.
        pendingHttpRequests[*log.requestId] = metaFromDetails(details);
        return std::nullopt;
    }
    if (log.event == "native_http_request_succeeded") {
        const auto meta = takeNativeHttpRequestMeta(log.requestId);
        // A success whose start is unknown makes no line, unlike a failure, which is still
        // reported.
        if (!meta) return std::nullopt;
        const Json *status = detailOf(details, "status_code");
        std::string text = start(*meta) + " " + (status ? textOf(*status) : std::string("200"));
        // A stored GET labelled "profile" with status 204 and mode "direct" gives "[GET profile]
        // 204 (direct)".
        if (const Json *mode = detailOf(details, "used_network_mode")) text += " (" + displayMode(*mode) + ")";
        return NativeFileLog{level, text};
    }
    if (log.event == "native_http_request_failed") {
        // When the start was not seen or was pushed out, the failure's own details supply the
        // method and label.
        const auto meta = takeNativeHttpRequestMeta(log.requestId).value_or(metaFromDetails(details));
        std::vector<std::string> parts;
        const Json *mode = detailOf(details, "used_network_mode");
        // The mode actually used takes precedence; "mode" is read only when that is absent or
        // null.
        if (!mode) mode = detailOf(details, "mode");
        if (mode) parts.push_back(displayMode(*mode));
        if (const Json *code = detailOf(details, "error_code")) parts.push_back(textOf(*code));
        if (isTrue(details, "retryable")) parts.emplace_back("retryable");
        std::string text = start(meta) + " failed (";
        // Mode "direct", code "E1" and the retryable flag give "[GET profile] failed (direct, E1,
        // retryable)".
        for (std::size_t i = 0; i < parts.size(); ++i) text += (i ? ", " : "") + parts[i];
        return NativeFileLog{level, text + ")"};
    }
    if (log.event == "native_http_auto_fallback_to_proxy") {
        // Peeks rather than takes, because the request goes on and its success or failure event
        // still needs the entry.
        const auto meta = peekNativeHttpRequestMeta(log.requestId).value_or(metaFromDetails(details));
        std::string text = start(meta) + " fallback to proxy";
        if (const Json *code = detailOf(details, "direct_error_code")) text += " (" + textOf(*code) + ")";
        return NativeFileLog{level, text};
    }
    return std::nullopt;
}

} // namespace novarel
