#pragma once
// The user's engine settings laid over every profile: ports, mode, log level, the TUN, DNS
// and geo data sections, hosts and a few switches. JSON keys are the engine's own.

#include "enum/enums.h"
#include "models/profile_proxy_group.h"
#include "models/record.h"

#include <cstdint>
#include <optional>
#include <string>

namespace novarel {

using TextMap = Map<std::string>;

namespace record {
// A section that falls back to its defaults on bad content: the member must still be an
// object (or missing or null, which gives the field's default).
template <class Section, Section (*Read)(const Json &)> struct SafeSectionCodec {
    static Section read(const Json &value) {
        expectObject(value);
        return Read(value);
    }
    static Json write(const Section &section) { return section.toJson(); }
};
} // namespace record

#define NOVAREL_TUN_FIELDS(F)                                                                        \
    F(enable, bool, (false), "enable")                                                               \
    F(device, std::string, ("Novarel"), "device")                                                    \
    F(autoRoute, bool, (false), "auto-route")                                                        \
    F(stack, TunStack, (TunStack::gvisor), "stack")                                                  \
    F(dnsHijack, TextList, ("any:53"), "dns-hijack")                                                 \
    F(routeAddress, TextList, (), "route-address")
class Tun {
    NOVAREL_JSON_RECORD(Tun, NOVAREL_TUN_FIELDS)
public:
    // No object or any failure of fromJson gives the default section.
    static Tun safeFormJson(const Json &json);
    // What the engine is given: automatic routing and no route addresses, whatever the
    // route mode; the stored section keeps the user's choice.
    Tun getRealTun(RouteMode routeMode) const;
};

#define NOVAREL_FALLBACK_FILTER_FIELDS(F)                                                            \
    F(geoip, bool, (true), "geoip")                                                                  \
    F(geoipCode, std::string, ("CN"), "geoip-code")                                                  \
    F(geosite, TextList, ("gfw"), "geosite")                                                         \
    F(ipcidr, TextList, ("240.0.0.0/4"), "ipcidr")                                                   \
    F(domain, TextList, ("+.google.com", "+.facebook.com", "+.youtube.com"), "domain")
class FallbackFilter {
    NOVAREL_JSON_RECORD(FallbackFilter, NOVAREL_FALLBACK_FILTER_FIELDS)
};

#define NOVAREL_DNS_FIELDS(F)                                                                        \
    F(enable, bool, (true), "enable")                                                                \
    F(listen, std::string, ("127.0.0.1:1053"), "listen")                                               \
    F(preferH3, bool, (false), "prefer-h3")                                                          \
    F(useHosts, bool, (true), "use-hosts")                                                           \
    F(useSystemHosts, bool, (true), "use-system-hosts")                                              \
    F(respectRules, bool, (false), "respect-rules")                                                  \
    F(ipv6, bool, (false), "ipv6")                                                                   \
    F(defaultNameserver, TextList, ("223.5.5.5"), "default-nameserver")                              \
    F(enhancedMode, DnsMode, (DnsMode::fakeIp), "enhanced-mode")                                     \
    F(fakeIpRange, std::string, ("198.18.0.1/16"), "fake-ip-range")                                  \
    F(fakeIpFilter, TextList, ("*.lan", "time.windows.com"), "fake-ip-filter")                       \
    F(nameserverPolicy, TextMap, (dnsDefaultNameserverPolicy()), "nameserver-policy")                \
    F(nameserver, TextList, (dnsDefaultDohServers()), "nameserver")                                  \
    F(fallback, TextList, ("tls://8.8.4.4", "tls://1.1.1.1"), "fallback")                            \
    F(proxyServerNameserver, TextList, (dnsDefaultDohServers()[0]), "proxy-server-nameserver")       \
    F(fallbackFilter, Kept<FallbackFilter>, (), "fallback-filter")

// The two DNS-over-HTTPS resolvers of the defaults; the first also serves the proxy servers'
// names and the "geosite:cn" policy.
inline const TextList &dnsDefaultDohServers() {
    static const TextList servers{"https://doh.pub/dns-query", "https://dns.alidns.com/dns-query"};
    return servers;
}
inline const TextMap &dnsDefaultNameserverPolicy() {
    static const TextMap policy{{"www.baidu.com", "114.114.114.114"},
                                {"+.internal.example.com", "10.0.0.1"},
                                {"geosite:cn", dnsDefaultDohServers()[0]}};
    return policy;
}

class Dns {
    NOVAREL_JSON_RECORD(Dns, NOVAREL_DNS_FIELDS)
public:
    // Any failure of fromJson gives the default section.
    static Dns safeDnsFromJson(const Json &json);
    // The fallback filter changes only here: a new Dns with the filter's copy, all else kept.
    Dns copyWithFallbackFilter(FallbackFilter::With with) const;
};

#define NOVAREL_GEOX_URL_FIELDS(F)                                                                   \
    F(mmdb, std::string, (geoXDownloadBase + "geoip.metadb"), "mmdb")                                \
    F(asn, std::string, (geoXDownloadBase + "GeoLite2-ASN.mmdb"), "asn")                             \
    F(geoip, std::string, (geoXDownloadBase + "geoip.dat"), "geoip")                                 \
    F(geosite, std::string, (geoXDownloadBase + "geosite.dat"), "geosite")
// The latest-release downloads of the geo data that the Clash engine family publishes.
inline const std::string geoXDownloadBase = "https://github.com/MetaCubeX/meta-rules-dat/releases/download/latest/";

class GeoXUrl {
    NOVAREL_JSON_RECORD(GeoXUrl, NOVAREL_GEOX_URL_FIELDS)
public:
    // No object or any failure gives the default addresses.
    static GeoXUrl safeFormJson(const Json &json);
};

using ProxyGroupList = List<ProxyGroup>;
using TunCodec = record::SafeSectionCodec<Tun, &Tun::safeFormJson>;
using DnsCodec = record::SafeSectionCodec<Dns, &Dns::safeDnsFromJson>;
using GeoXUrlCodec = record::SafeSectionCodec<GeoXUrl, &GeoXUrl::safeFormJson>;

#define NOVAREL_CLASH_CONFIG_FIELDS(F)                                                               \
    F(mixedPort, std::int64_t, (7890), "mixed-port")                                                 \
    F(socksPort, std::int64_t, (0), "socks-port")                                                    \
    F(port, std::int64_t, (0), "port")                                                               \
    F(redirPort, std::int64_t, (0), "redir-port")                                                    \
    F(tproxyPort, std::int64_t, (0), "tproxy-port")                                                  \
    F(mode, Mode, (Mode::rule), "mode")                                                              \
    F(allowLan, bool, (false), "allow-lan")                                                          \
    F(logLevel, LogLevel, (LogLevel::error), "log-level")                                            \
    F(ipv6, bool, (false), "ipv6")                                                                   \
    F(findProcessMode, FindProcessMode, (FindProcessMode::always), "find-process-mode",              \
      EnumOr<FindProcessMode::always>)                                                               \
    F(keepAliveInterval, std::int64_t, (30), "keep-alive-interval")                                  \
    F(unifiedDelay, bool, (true), "unified-delay")                                                   \
    F(tcpConcurrent, bool, (true), "tcp-concurrent")                                                 \
    F(tun, Tun, (), "tun", TunCodec)                                                                 \
    F(dns, Dns, (), "dns", DnsCodec)                                                                 \
    F(geoXUrl, GeoXUrl, (), "geox-url", GeoXUrlCodec)                                                \
    F(geodataLoader, GeodataLoader, (GeodataLoader::memconservative), "geodata-loader")              \
    F(proxyGroups, Kept<ProxyGroupList>, (), "proxy-groups")                                         \
    F(rule, Kept<TextList>, (), "rule")                                                              \
    F(globalUa, Kept<std::optional<std::string>>, (std::nullopt), "global-ua")                       \
    F(externalController, ExternalControllerStatus, (ExternalControllerStatus::close), "external-controller") \
    F(hosts, TextMap, (), "hosts")
// After any read every field holds a value (only globalUa may be null), and the TUN, DNS and
// geo data sections are complete: bad content inside one resets that section.
class ClashConfig {
    NOVAREL_JSON_RECORD(ClashConfig, NOVAREL_CLASH_CONFIG_FIELDS)
public:
    // Copies with one section changed by that section's copy-with.
    ClashConfig copyWithTun(Tun::With with) const { return copyWith({.tun = tun().copyWith(std::move(with))}); }
    ClashConfig copyWithDns(Dns::With with) const { return copyWith({.dns = dns().copyWith(std::move(with))}); }
};

// The shared default instances; each equals what reading an empty object gives.
const ClashConfig &defaultClashConfig();
const Tun &defaultTun();
const Dns &defaultDns();
const FallbackFilter &defaultFallbackFilter();
const GeoXUrl &defaultGeoXUrl();

} // namespace novarel
