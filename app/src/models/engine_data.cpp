/*
 * Defines the JSON records of the engine's answers and adds a proxies reader that empties its
 * input instead of copying the largest member.
 */
#include "models/engine_data.h"

namespace novarel {

NOVAREL_JSON_RECORD_DEFINE(ProxiesData, NOVAREL_PROXIES_DATA_FIELDS)

ProxiesData ProxiesData::takeFromJson(Json &&json) {
    Json proxies;
    if (json.is_object())
        if (auto found = json.find("proxies"); found != json.end() && found->is_object()) {
            proxies = std::move(*found);
            *found = Json::object();
        }
    // The strict reader still judges every member; the proxies it meets are an empty object.
    ProxiesData read = fromJson(json);
    // Null means nothing was moved out, so the strict read above already saw the untouched
    // document and its result stands.
    if (proxies.is_null()) return read;
    std::vector<JsonMap::Entry> entries;
    entries.reserve(proxies.size());
    for (auto &[key, value] : proxies.get_ref<Json::object_t &>()) entries.emplace_back(key, std::move(value));
    proxies = Json();
    return ProxiesData({.proxies = JsonMap(std::move(entries)), .all = read.all()});
}
NOVAREL_JSON_RECORD_DEFINE(ExternalProvider, NOVAREL_EXTERNAL_PROVIDER_FIELDS)

} // namespace novarel
