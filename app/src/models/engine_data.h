#pragma once
// What the engine answers about its proxies and providers, and the state of the app's
// connection to it.
#include "enum/enum_traits.h"
#include "models/record.h"

#include <cstdint>
#include <optional>
#include <string>

namespace novarel {

#define NOVAREL_CORE_STATUS_VALUES(V) V(connecting) V(connected) V(disconnected)
NOVAREL_ENUM(CoreStatus, NOVAREL_CORE_STATUS_VALUES)

// The engine's answer to its proxies query: every proxy and group by name as the engine
// sends it, and every name in the engine's order.
using JsonMap = Map<Json>;
#define NOVAREL_PROXIES_DATA_FIELDS(F)                                                               \
    F(proxies, JsonMap, , "proxies")                                                                 \
    F(all, List<std::string>, , "all")
class ProxiesData {
    NOVAREL_JSON_RECORD(ProxiesData, NOVAREL_PROXIES_DATA_FIELDS)
public:
    // What the engine client gives when the query gets no answer.
    static ProxiesData empty() { return ProxiesData({.proxies = JsonMap(), .all = List<std::string>()}); }
    // The strict reader's record, its proxies moved out of `json` rather than copied: for a
    // large profile the reply and a copy of it held at once were megabytes.
    static ProxiesData takeFromJson(Json &&json);
};

// One proxy or rule provider of the engine.
#define NOVAREL_EXTERNAL_PROVIDER_FIELDS(F)                                                          \
    F(name, std::string, , "name")                                                                   \
    F(type, std::string, , "type")                                                                   \
    F(path, std::optional<std::string>, (std::nullopt), "path")                                      \
    F(count, std::int64_t, , "count")                                                                \
    F(vehicleType, std::string, , "vehicle-type")                                                    \
    F(updateAt, DateTime, , "update-at")
class ExternalProvider {
    NOVAREL_JSON_RECORD(ExternalProvider, NOVAREL_EXTERNAL_PROVIDER_FIELDS)
};

struct ExternalProviderExt {
    // The key under which the app marks a provider as being updated.
    static std::string updatingKey(const ExternalProvider &provider) { return "provider_" + provider.name(); }
};

} // namespace novarel
