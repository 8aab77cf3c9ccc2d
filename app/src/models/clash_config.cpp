/*
 * Expands the field lists into the JSON members of the settings records and adds their tolerant
 * readers, copies and shared defaults. A tolerant reader tries fromJson and answers any exception
 * with the default instance. The header's section codecs call these readers, so bad content inside
 * one section does not make the whole ClashConfig read fail.
 */
#include "models/clash_config.h"

namespace novarel {

NOVAREL_JSON_RECORD_DEFINE(Tun, NOVAREL_TUN_FIELDS)
NOVAREL_JSON_RECORD_DEFINE(FallbackFilter, NOVAREL_FALLBACK_FILTER_FIELDS)
NOVAREL_JSON_RECORD_DEFINE(Dns, NOVAREL_DNS_FIELDS)
NOVAREL_JSON_RECORD_DEFINE(GeoXUrl, NOVAREL_GEOX_URL_FIELDS)
NOVAREL_JSON_RECORD_DEFINE(ClashConfig, NOVAREL_CLASH_CONFIG_FIELDS)

Tun Tun::safeFormJson(const Json &json) {
    try {
        return json.is_null() ? defaultTun() : fromJson(json);
    } catch (...) {
        return defaultTun();
    }
}

Tun Tun::getRealTun(RouteMode /*routeMode*/) const {
    return copyWith({.autoRoute = true, .routeAddress = TextList{}});
}

Dns Dns::safeDnsFromJson(const Json &json) {
    // Null has no test of its own here: it goes to fromJson like other input.
    try {
        return fromJson(json);
    } catch (...) {
        return defaultDns();
    }
}

Dns Dns::copyWithFallbackFilter(FallbackFilter::With with) const {
    Data data = d_;
    data.fallbackFilter = d_.fallbackFilter.copyWith(std::move(with));
    return Dns(DataTag{}, std::move(data));
}

GeoXUrl GeoXUrl::safeFormJson(const Json &json) {
    try {
        return json.is_null() ? defaultGeoXUrl() : fromJson(json);
    } catch (...) {
        return defaultGeoXUrl();
    }
}

const ClashConfig &defaultClashConfig() {
    // Built on the first call, which C++ makes thread-safe, and shared by all later callers.
    static const ClashConfig config;
    return config;
}

const Tun &defaultTun() {
    static const Tun tun;
    return tun;
}

const Dns &defaultDns() {
    static const Dns dns;
    return dns;
}

const FallbackFilter &defaultFallbackFilter() {
    static const FallbackFilter filter;
    return filter;
}

const GeoXUrl &defaultGeoXUrl() {
    static const GeoXUrl urls;
    return urls;
}

} // namespace novarel
