#pragma once
// One proxy group of a profile, as the engine configuration overlay carries it.

#include "enum/enums.h"
#include "models/record.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace novarel {

// A profile type text that names no group type.
class UnimplementedError : public std::logic_error {
public:
    UnimplementedError() : std::logic_error("") {}
};

struct GroupTypeExt {
    // "select", "url-test", "fallback", "load-balance", "relay" (case counts); anything else
    // throws UnimplementedError.
    static GroupType parseProfileType(std::string_view text);
    static std::string_view profileType(GroupType type);
};

namespace record {
// A group type as a profile writes it.
struct ProfileGroupTypeCodec {
    static GroupType read(const Json &value);
    static Json write(GroupType type) { return std::string(GroupTypeExt::profileType(type)); }
};
} // namespace record

using TextList = List<std::string>;

#define NOVAREL_PROXY_GROUP_FIELDS(F)                                                                \
    F(name, std::string, , "name")                                                                   \
    F(type, GroupType, , "type", record::ProfileGroupTypeCodec)                                      \
    F(proxies, std::optional<TextList>, (std::nullopt), "proxies")                                   \
    F(use, std::optional<TextList>, (std::nullopt), "use")                                           \
    F(interval, std::optional<std::int64_t>, (std::nullopt), "interval")                             \
    F(lazy, std::optional<bool>, (std::nullopt), "lazy")                                             \
    F(url, std::optional<std::string>, (std::nullopt), "url")                                        \
    F(timeout, std::optional<std::int64_t>, (std::nullopt), "timeout")                               \
    F(maxFailedTimes, std::optional<std::int64_t>, (std::nullopt), "max-failed-times")               \
    F(filter, std::optional<std::string>, (std::nullopt), "filter")                                  \
    F(excludeFilter, std::optional<std::string>, (std::nullopt), "expected-filter")                  \
    F(excludeType, std::optional<std::string>, (std::nullopt), "exclude-type")                       \
    F(expectedStatus, Json, (), "expected-status")                                                   \
    F(hidden, std::optional<bool>, (std::nullopt), "hidden")                                         \
    F(icon, std::optional<std::string>, (std::nullopt), "icon")
// The expected status is held as read (null when absent), whatever JSON value it is.
class ProxyGroup {
    NOVAREL_JSON_RECORD(ProxyGroup, NOVAREL_PROXY_GROUP_FIELDS)
};

} // namespace novarel
