/*
 * Pins down how the settings record is read from JSON, written back and copied. JSON texts go
 * through read() into ClashConfig::fromJson, and the results are compared with the default records
 * or checked member by member. Two kinds of failure are kept apart: a bad top-level value usually
 * makes the whole read throw JsonReadError, while bad content inside the tun, dns or geox-url
 * object costs only that section. The tests share no state and can run in any order.
 */
#include "models/clash_config.h"

#include <gtest/gtest.h>

namespace novarel {
namespace {

// The texts passed in are all well-formed JSON, so a JsonReadError seen by a test comes from
// reading the members, not from parsing.
ClashConfig read(const char *json) { return ClashConfig::fromJson(Json::parse(json)); }

TEST(ClashConfig, EmptyObjectGivesTheDefaults) {
    const ClashConfig c = read("{}");
    EXPECT_EQ(c, defaultClashConfig());
    EXPECT_EQ(c.mixedPort(), 7890);
    // One sum covers four ports: it is 0 when each port is 0, given that none is negative.
    EXPECT_EQ(c.socksPort() + c.port() + c.redirPort() + c.tproxyPort(), 0);
    EXPECT_EQ(c.mode(), Mode::rule);
    EXPECT_EQ(c.logLevel(), LogLevel::error);
    EXPECT_EQ(c.findProcessMode(), FindProcessMode::always);
    EXPECT_EQ(c.keepAliveInterval(), 30);
    EXPECT_TRUE(c.unifiedDelay() && c.tcpConcurrent());
    EXPECT_FALSE(c.allowLan() || c.ipv6());
    EXPECT_EQ(c.geodataLoader(), GeodataLoader::memconservative);
    EXPECT_TRUE(c.proxyGroups().empty() && c.rule().empty() && c.hosts().empty());
    EXPECT_FALSE(c.globalUa().has_value());
    EXPECT_EQ(c.externalController(), ExternalControllerStatus::close);
    EXPECT_EQ(c.tun(), defaultTun());
    EXPECT_EQ(c.tun().device(), "Novarel");
    EXPECT_EQ(c.tun().dnsHijack().items(), (std::vector<std::string>{"any:53"}));
    EXPECT_EQ(c.dns(), defaultDns());
    EXPECT_EQ(c.dns().enhancedMode(), DnsMode::fakeIp);
    // The default resolvers are compared with each other instead of with a literal address, so the
    // address can change without touching this test, as long as the three places still agree.
    EXPECT_EQ(c.dns().proxyServerNameserver()[0], c.dns().nameserver()[0]);
    EXPECT_EQ(*c.dns().nameserverPolicy().find("geosite:cn"), c.dns().nameserver()[0]);
    EXPECT_EQ(c.dns().nameserverPolicy().size(), 3u);
    EXPECT_EQ(c.dns().fallbackFilter(), defaultFallbackFilter());
    EXPECT_EQ(c.geoXUrl(), defaultGeoXUrl());
    // A section's own reader, given an empty object, must agree with what the whole config gets
    // when the section is absent.
    EXPECT_EQ(Tun::fromJson(Json::object()), defaultTun());
    EXPECT_EQ(Dns::fromJson(Json::object()), defaultDns());
    EXPECT_EQ(GeoXUrl::fromJson(Json::object()), defaultGeoXUrl());
}

// Checks only whether a text is accepted; what accepted texts turn into is checked by the next
// test.
TEST(ClashConfig, ReaderTable) {
    // A section that is null or has bad content still reads, but one of another kind, such as a
    // string or an array, throws. Enum names are matched with their case, so "Rule" is refused;
    // find-process-mode alone accepts an unknown name. Numbers may carry a fraction, but a number
    // in quotes is refused.
    const struct {
        const char *json;
        bool ok;
    } cases[] = {
        {R"({"mixed-port":7890.9,"mode":"global","log-level":"silent","external-controller":"127.0.0.1:9090"})", true},
        {R"({"find-process-mode":"sometimes"})", true},
        {R"({"tun":{"stack":"lwip"}})", true},
        {R"({"dns":{"fallback-filter":{"geoip":"yes"}}})", true},
        {R"({"geox-url":{"mmdb":1}})", true},
        {R"({"tun":null,"dns":null,"geox-url":null})", true},
        {R"({"mode":"Rule"})", false},
        {R"({"log-level":"verbose"})", false},
        {R"({"geodata-loader":"fast"})", false},
        {R"({"external-controller":"0.0.0.0:9090"})", false},
        {R"({"tun":"on"})", false},
        {R"({"tun":1})", false},
        {R"({"dns":[]})", false},
        {R"({"geox-url":"x"})", false},
        {R"({"hosts":{"a":1}})", false},
        {R"({"rule":[1]})", false},
        {R"({"proxy-groups":[{"name":"g"}]})", false},
        {R"({"proxy-groups":["g"]})", false},
        {R"({"global-ua":5})", false},
        {R"({"mixed-port":"7890"})", false},
    };
    for (const auto &c : cases) {
        if (c.ok) EXPECT_NO_THROW(read(c.json)) << c.json;
        else EXPECT_THROW(read(c.json), JsonReadError) << c.json;
    }
}

TEST(ClashConfig, BadSectionContentResetsOnlyThatSection) {
    // Each section holds one bad member next to good ones. The unknown stack must also discard
    // enable and device, so a section is never half read.
    const ClashConfig c = read(R"({"mixed-port":7891,"tun":{"enable":true,"device":"x","stack":"lwip"},
        "dns":{"listen":"1.1.1.1:53","nameserver":["a"],"fallback-filter":{"geoip":"yes"}},
        "geox-url":{"mmdb":"m","asn":false},"find-process-mode":"x","hosts":{"b":"2","a":"1"}})");
    // The port sits outside the broken sections and must survive them.
    EXPECT_EQ(c.mixedPort(), 7891);
    EXPECT_EQ(c.tun(), defaultTun());
    EXPECT_EQ(c.dns(), defaultDns());
    EXPECT_EQ(c.geoXUrl(), defaultGeoXUrl());
    EXPECT_EQ(c.findProcessMode(), FindProcessMode::always);
    EXPECT_EQ(c.hosts().entries().front().first, "b"); // order of keys kept

    const ClashConfig good = read(R"({"tun":{"enable":true,"stack":"system","route-address":["10.0.0.0/8"]},
        "dns":{"enhanced-mode":"redir-host","fallback-filter":{"geoip":false}}})");
    EXPECT_TRUE(good.tun().enable());
    EXPECT_EQ(good.tun().stack(), TunStack::system);
    EXPECT_EQ(good.dns().enhancedMode(), DnsMode::redirHost);
    EXPECT_FALSE(good.dns().fallbackFilter().geoip());
    EXPECT_EQ(good.dns().listen(), "127.0.0.1:1053");
}

TEST(ClashConfig, WriterAndRoundTrip) {
    const ClashConfig c = read(R"({"mode":"direct","external-controller":"127.0.0.1:9090",
        "proxy-groups":[{"name":"g","type":"fallback","proxies":["a","b"]}],"rule":["MATCH,DIRECT"],
        "hosts":{"h":"1.2.3.4"},"dns":{"nameserver-policy":{"x":"y"}}})");
    const Json written = c.toJson();
    std::vector<std::string> keys;
    for (const auto &[key, value] : written.items()) keys.push_back(key);
    // The order is part of the check: the vector compares position by position, so a moved, added
    // or dropped key fails here.
    EXPECT_EQ(keys, (std::vector<std::string>{"mixed-port", "socks-port", "port", "redir-port", "tproxy-port", "mode",
                                              "allow-lan", "log-level", "ipv6", "find-process-mode", "keep-alive-interval",
                                              "unified-delay", "tcp-concurrent", "tun", "dns", "geox-url",
                                              "geodata-loader", "proxy-groups", "rule", "global-ua",
                                              "external-controller", "hosts"}));
    EXPECT_EQ(written["external-controller"], "127.0.0.1:9090");
    EXPECT_TRUE(written["global-ua"].is_null());
    EXPECT_EQ(written["dns"]["enhanced-mode"], "fake-ip");
    EXPECT_EQ(written["proxy-groups"][0]["type"], "fallback");
    EXPECT_EQ(defaultClashConfig().toJson()["external-controller"], "");
    // Goes through text, not just the Json value, so the written form must survive a real parse
    // and give an equal record.
    EXPECT_EQ(ClashConfig::fromJson(Json::parse(written.dump())), c);
    EXPECT_EQ(ClashConfig::fromJson(Json::parse(defaultClashConfig().toJson().dump())), defaultClashConfig());
}

TEST(ClashConfig, CopiesOfSections) {
    const ClashConfig base = defaultClashConfig();
    const ClashConfig withTun = base.copyWithTun({.enable = true});
    EXPECT_TRUE(withTun.tun().enable());
    EXPECT_EQ(withTun.dns(), base.dns());
    // Putting the old section back must restore equality with base, which shows that the first
    // copy changed nothing outside tun.
    EXPECT_EQ(withTun.copyWith({.tun = base.tun()}), base);

    const ClashConfig withDns = base.copyWithDns({.ipv6 = true});
    EXPECT_TRUE(withDns.dns().ipv6());
    EXPECT_EQ(withDns.tun(), base.tun());

    const Dns filtered = base.dns().copyWithFallbackFilter({.geoipCode = "US"});
    EXPECT_EQ(filtered.fallbackFilter().geoipCode(), "US");
    // Changing another dns member must carry the nested filter along instead of resetting it to
    // its defaults.
    EXPECT_EQ(filtered.copyWith({.listen = "x"}).fallbackFilter().geoipCode(), "US");
    EXPECT_EQ(filtered.copyWith(), filtered);

    const ClashConfig ports = base.copyWith({.mixedPort = 7891, .mode = Mode::global});
    EXPECT_EQ(ports.mixedPort(), 7891);
    EXPECT_EQ(ports.mode(), Mode::global);
    // Copies are new records; the one they came from keeps its port.
    EXPECT_EQ(base.mixedPort(), 7890);
}

TEST(Tun, RealTunAlwaysRoutesAutomatically) {
    const Tun stored({.enable = true, .device = "d", .autoRoute = false, .stack = TunStack::mixed,
                      .dnsHijack = TextList{"a:53"}, .routeAddress = TextList{"10.0.0.0/8", "fd00::/8"}});
    // Runs over every route mode, and the expected record is the same for each: autoRoute turned
    // on and the stored route addresses gone, with the other members kept.
    for (RouteMode mode : enumValues<RouteMode>()) {
        const Tun real = stored.getRealTun(mode);
        EXPECT_EQ(real, Tun({.enable = true, .device = "d", .autoRoute = true, .stack = TunStack::mixed,
                             .dnsHijack = TextList{"a:53"}}));
    }
    EXPECT_FALSE(stored.autoRoute());
}

TEST(SafeSections, SwallowEveryFailure) {
    // A default-built Json is null, which the safe reader takes as a failure like any other.
    EXPECT_EQ(Tun::safeFormJson(Json()), defaultTun());
    EXPECT_EQ(Tun::safeFormJson(Json::parse(R"({"dns-hijack":[1]})")), defaultTun());
    EXPECT_EQ(GeoXUrl::safeFormJson(Json::parse("[]")), defaultGeoXUrl());
    EXPECT_EQ(Dns::safeDnsFromJson(Json::parse(R"({"enable":1})")), defaultDns());
    // Valid input must still come through, otherwise a reader that returned the defaults every
    // time would pass.
    EXPECT_EQ(GeoXUrl::safeFormJson(Json::parse(R"({"asn":"a"})")).asn(), "a");
}

} // namespace
} // namespace novarel
