#pragma once
// Every closed set of choices of the app. Several screens and services choose by a value's
// position, so the declaration order is binding; stored and sent forms use the wire texts.

#include "enum/enum_traits.h"
#include "enum/function_tag.h"

namespace novarel {

// ---- Engine configuration ----

#define NOVAREL_MODE_VALUES(V) V(rule) V(global) V(direct)
NOVAREL_ENUM(Mode, NOVAREL_MODE_VALUES)

#define NOVAREL_LOG_LEVEL_VALUES(V) V(debug) V(info) V(warning) V(error) V(silent)
NOVAREL_ENUM(LogLevel, NOVAREL_LOG_LEVEL_VALUES)

// Read with a fallback: a text that is no wire text counts as `always`.
#define NOVAREL_FIND_PROCESS_MODE_VALUES(V) V(always) V(off)
NOVAREL_ENUM(FindProcessMode, NOVAREL_FIND_PROCESS_MODE_VALUES)

#define NOVAREL_GEODATA_LOADER_VALUES(V) V(standard) V(memconservative)
NOVAREL_ENUM(GeodataLoader, NOVAREL_GEODATA_LOADER_VALUES)

// The wire text is the external controller's listen address, empty when it is closed.
#define NOVAREL_EXTERNAL_CONTROLLER_STATUS_VALUES(V) V(close, "") V(open, "127.0.0.1:9090")
NOVAREL_ENUM(ExternalControllerStatus, NOVAREL_EXTERNAL_CONTROLLER_STATUS_VALUES)

#define NOVAREL_TUN_STACK_VALUES(V) V(gvisor) V(system) V(mixed)
NOVAREL_ENUM(TunStack, NOVAREL_TUN_STACK_VALUES)

#define NOVAREL_DNS_MODE_VALUES(V) V(normal) V(fakeIp, "fake-ip") V(redirHost, "redir-host") V(hosts)
NOVAREL_ENUM(DnsMode, NOVAREL_DNS_MODE_VALUES)

#define NOVAREL_ROUTE_MODE_VALUES(V) V(bypassPrivate) V(config)
NOVAREL_ENUM(RouteMode, NOVAREL_ROUTE_MODE_VALUES)

// Wire texts as the engine's own group records carry them; a profile writes groups with
// other texts (see ProxyGroup).
#define NOVAREL_GROUP_TYPE_VALUES(V) V(Selector) V(URLTest) V(Fallback) V(LoadBalance) V(Relay)
NOVAREL_ENUM(GroupType, NOVAREL_GROUP_TYPE_VALUES)

// Rule keywords, in the order the rule parser tries them and the editor offers them.
#define NOVAREL_RULE_ACTION_VALUES(V)                                                                \
    V(DOMAIN_, "DOMAIN")                                                                             \
    V(DOMAIN_SUFFIX, "DOMAIN-SUFFIX")                                                                \
    V(DOMAIN_KEYWORD, "DOMAIN-KEYWORD")                                                              \
    V(DOMAIN_REGEX, "DOMAIN-REGEX")                                                                  \
    V(GEOSITE)                                                                                       \
    V(IP_CIDR, "IP-CIDR")                                                                            \
    V(IP_CIDR6, "IP-CIDR6")                                                                          \
    V(IP_SUFFIX, "IP-SUFFIX")                                                                        \
    V(IP_ASN, "IP-ASN")                                                                              \
    V(GEOIP)                                                                                         \
    V(SRC_GEOIP, "SRC-GEOIP")                                                                        \
    V(SRC_IP_ASN, "SRC-IP-ASN")                                                                      \
    V(SRC_IP_CIDR, "SRC-IP-CIDR")                                                                    \
    V(SRC_IP_SUFFIX, "SRC-IP-SUFFIX")                                                                \
    V(DST_PORT, "DST-PORT")                                                                          \
    V(SRC_PORT, "SRC-PORT")                                                                          \
    V(IN_PORT, "IN-PORT")                                                                            \
    V(IN_TYPE, "IN-TYPE")                                                                            \
    V(IN_USER, "IN-USER")                                                                            \
    V(IN_NAME, "IN-NAME")                                                                            \
    V(PROCESS_PATH, "PROCESS-PATH")                                                                  \
    V(PROCESS_PATH_REGEX, "PROCESS-PATH-REGEX")                                                      \
    V(PROCESS_NAME, "PROCESS-NAME")                                                                  \
    V(PROCESS_NAME_REGEX, "PROCESS-NAME-REGEX")                                                      \
    V(UID)                                                                                           \
    V(NETWORK)                                                                                       \
    V(DSCP)                                                                                          \
    V(RULE_SET, "RULE-SET")                                                                          \
    V(AND)                                                                                           \
    V(OR)                                                                                            \
    V(NOT)                                                                                           \
    V(SUB_RULE, "SUB-RULE")                                                                          \
    V(MATCH)
// DOMAIN is a math-library macro on Windows, hence the identifier DOMAIN_ (name "DOMAIN").
NOVAREL_ENUM(RuleAction, NOVAREL_RULE_ACTION_VALUES)

#define NOVAREL_RULE_TARGET_VALUES(V) V(DIRECT) V(REJECT) V(MATCH)
NOVAREL_ENUM(RuleTarget, NOVAREL_RULE_TARGET_VALUES)

// ---- Application settings ----

#define NOVAREL_RESTORE_STRATEGY_VALUES(V) V(compatible) V(override)
NOVAREL_ENUM(RestoreStrategy, NOVAREL_RESTORE_STRATEGY_VALUES)

#define NOVAREL_ACCESS_CONTROL_MODE_VALUES(V) V(acceptSelected) V(rejectSelected)
NOVAREL_ENUM(AccessControlMode, NOVAREL_ACCESS_CONTROL_MODE_VALUES)

#define NOVAREL_ACCESS_SORT_TYPE_VALUES(V) V(none) V(name) V(time)
NOVAREL_ENUM(AccessSortType, NOVAREL_ACCESS_SORT_TYPE_VALUES)

#define NOVAREL_PROXIES_TYPE_VALUES(V) V(tab) V(list)
NOVAREL_ENUM(ProxiesType, NOVAREL_PROXIES_TYPE_VALUES)

#define NOVAREL_PROXIES_SORT_TYPE_VALUES(V) V(none) V(delay) V(name)
NOVAREL_ENUM(ProxiesSortType, NOVAREL_PROXIES_SORT_TYPE_VALUES)

#define NOVAREL_PROXIES_LAYOUT_VALUES(V) V(loose) V(standard) V(tight)
NOVAREL_ENUM(ProxiesLayout, NOVAREL_PROXIES_LAYOUT_VALUES)

#define NOVAREL_PROXIES_ICON_STYLE_VALUES(V) V(none) V(standard) V(icon)
NOVAREL_ENUM(ProxiesIconStyle, NOVAREL_PROXIES_ICON_STYLE_VALUES)

// min is a macro in the Windows headers, hence min_ (name "min").
#define NOVAREL_PROXY_CARD_TYPE_VALUES(V) V(expand) V(shrink) V(min_)
NOVAREL_ENUM(ProxyCardType, NOVAREL_PROXY_CARD_TYPE_VALUES)

#define NOVAREL_APP_THEME_MODE_VALUES(V) V(system) V(light) V(dark)
NOVAREL_ENUM(AppThemeMode, NOVAREL_APP_THEME_MODE_VALUES)

#define NOVAREL_SCHEME_VARIANT_VALUES(V)                                                             \
    V(tonalSpot) V(fidelity) V(monochrome) V(neutral) V(vibrant) V(expressive) V(content) V(rainbow) \
        V(fruitSalad)
NOVAREL_ENUM(SchemeVariant, NOVAREL_SCHEME_VARIANT_VALUES)

// ---- Never stored ----

// Network mode of the panel requests; the native library knows them as "direct", "proxy"
// and "auto".
#define NOVAREL_PROXY_MODE_VALUES(V) V(direct) V(builtinProxy) V(directThenProxy)
NOVAREL_ENUM(ProxyMode, NOVAREL_PROXY_MODE_VALUES)

// Each step is a factor of 1024; the name is the unit's text.
#define NOVAREL_TRAFFIC_UNIT_VALUES(V) V(B) V(KB) V(MB) V(GB) V(TB)
NOVAREL_ENUM(TrafficUnit, NOVAREL_TRAFFIC_UNIT_VALUES)

#define NOVAREL_VIEW_MODE_VALUES(V) V(mobile) V(laptop) V(desktop)
NOVAREL_ENUM(ViewMode, NOVAREL_VIEW_MODE_VALUES)

#define NOVAREL_QUERY_TAG_VALUES(V) V(proxies) V(access)
NOVAREL_ENUM(QueryTag, NOVAREL_QUERY_TAG_VALUES)

#define NOVAREL_LOADING_TAG_VALUES(V) V(proxies) V(access)
NOVAREL_ENUM(LoadingTag, NOVAREL_LOADING_TAG_VALUES)

#define NOVAREL_RULE_SCENE_VALUES(V) V(added) V(disabled)
NOVAREL_ENUM(RuleScene, NOVAREL_RULE_SCENE_VALUES)

// The text the native library uses for a request's network mode, and back: any other
// report counts as directThenProxy.
constexpr std::string_view nativeProxyModeText(ProxyMode mode) {
    switch (mode) {
    case ProxyMode::direct: return "direct";
    case ProxyMode::builtinProxy: return "proxy";
    case ProxyMode::directThenProxy: break;
    }
    return "auto";
}

constexpr ProxyMode proxyModeFromNative(std::string_view text) {
    if (text == "direct") return ProxyMode::direct;
    if (text == "proxy") return ProxyMode::builtinProxy;
    return ProxyMode::directThenProxy;
}

} // namespace novarel
