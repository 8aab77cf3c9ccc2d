#pragma once
// The envelope of every panel call: the transport's HTTP status and the body's members.
// Local failures (no reply, a refused reply, an unreadable body) use the same envelope with
// one of the local error codes as the error value.
#include "models/json.h"

#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>

namespace novarel {

template <typename T> struct BaseResponse {
    std::optional<int> statusCode;
    std::optional<std::string> status;
    std::optional<std::string> message;
    std::optional<T> data;
    std::optional<Json> error;
    std::optional<std::int64_t> total;

    // The success test every caller applies: a 2xx status and a data member.
    bool succeeded() const { return statusCode && *statusCode >= 200 && *statusCode <= 299 && data.has_value(); }

    // The message when present, else the fallback.
    std::string messageOr(const std::string &fallback) const { return message ? *message : fallback; }

    std::string toString() const {
        auto opt = [](const auto &v, auto &&show) -> std::string { return v ? show(*v) : std::string("null"); };
        auto same = [](const std::string &s) { return s; };
        auto number = [](auto n) { return std::to_string(n); };
        std::string dataText = "null";
        if (data) {
            if constexpr (std::is_same_v<T, bool>) dataText = *data ? "true" : "false";
            else if constexpr (std::is_same_v<T, std::string>) dataText = *data;
            else dataText = "Instance of record";
        }
        return "BaseResponse(statusCode: " + opt(statusCode, number) + ", status: " + opt(status, same) +
               ", message: " + opt(message, same) + ", data: " + dataText +
               ", error: " + opt(error, [](const Json &j) { return j.is_string() ? j.get<std::string>() : j.dump(); }) +
               ", total: " + opt(total, number) + ")";
    }
};

// The data of confirming calls: true only for the JSON value true.
inline bool readConfirmation(const Json &value) { return value.is_boolean() && value.get<bool>(); }

} // namespace novarel
