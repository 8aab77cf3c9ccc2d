// The assembly of the engine configuration: the key order of the document, and the rules
// of each step (hosts, DNS, rules, providers, sniffer) with the app's own guards.
#include "core/make_real_profile.h"
#include "core/yaml_writer.h"
#include "common/formatting.h"
#include "loop.h"

#include <QFile>
#include <yaml-cpp/yaml.h>

#include <gtest/gtest.h>

#include <algorithm>

namespace novarel {
namespace {

// The entries are collected in iteration order, so the profile's key order reaches the state. The
// key order checks further down depend on that.
JsonMap mapOf(const Json &object) {
    std::vector<JsonMap::Entry> entries;
    for (const auto &[key, value] : object.items()) entries.emplace_back(key, value);
    return JsonMap(std::move(entries));
}

// The defaults describe the plainest run: the app's default settings, no added rules, the
// profile's DNS not overridden and no system resolver appended. A test passes only what it wants
// to change. Since patch is taken by value, it can be rewritten here and then moved into the
// state.
MakeRealProfileState stateOf(Json raw, ClashConfig patch = defaultClashConfig(), List<Rule> added = {},
                             bool overrideDns = false, bool appendSystemDns = false) {
    // As the caller gives it: the TUN section the engine really runs.
    patch = patch.copyWith({.tun = patch.tun().getRealTun(RouteMode::config)});
    // The profiles path and the id show up again in expected results: a downloaded provider goes
    // under /home/u/profiles/providers/7, and /home/u, the parent of the profiles folder, is the
    // home that provider paths are judged against. Changing either value breaks the provider path
    // test.
    return MakeRealProfileState({.profilesPath = "/home/u/profiles",
                                 .profileId = 7,
                                 .rawConfig = mapOf(raw),
                                 .realPatchConfig = std::move(patch),
                                 .overrideDns = overrideDns,
                                 .appendSystemDns = appendSystemDns,
                                 .addedRules = std::move(added),
                                 .defaultUA = "Novarel/v1.2.3 Clash Platform/windows"});
}

// Returns keys in document order, without sorting, so comparing the result with a list pins the
// position of each key as well as its presence.
std::vector<std::string> keysOf(const Json &map) {
    std::vector<std::string> keys;
    for (const auto &[key, value] : map.items()) keys.push_back(key);
    return keys;
}

std::string readGolden(const char *name) {
    QFile file(QString(NOVAREL_SETUP_GOLDEN_DIR) + "/" + name);
    // An unreadable file gives a marker text instead of an empty string, so the comparison fails
    // and the message names the file that could not be opened.
    if (!file.open(QIODevice::ReadOnly)) return "<missing golden file " + std::string(name) + ">";
    return file.readAll().toStdString();
}

TEST(MakeRealProfile, SmallProfileAsGoldenDocument) {
    const Json raw = Json::parse(R"({
        "proxies": [{"name": "a", "type": "ss", "server": "1.2.3.4", "port": 8388, "cipher": "aes-128-gcm",
                     "password": "p"}],
        "proxy-groups": [{"name": "Proxy", "type": "select", "proxies": ["a", "DIRECT"]}],
        "rules": ["DOMAIN-SUFFIX,example.com,Proxy", "MATCH,Proxy"],
        "mode": "global"
    })");
    // The controller is opened so that the document includes its address and the secret passed
    // below, and the host entry gives the hosts step something to write.
    const ClashConfig patch = defaultClashConfig().copyWith(
        {.externalController = ExternalControllerStatus::open, .hosts = TextMap{{"router.lan", "192.168.1.1"}}});
    // The added rule has "match" as its target, which stands for the target of the profile's last
    // MATCH rule. That rule is "MATCH,Proxy", so the merge turns the added one into
    // "DOMAIN,x.test,Proxy".
    const auto result = makeRealProfile(stateOf(raw, patch, {Rule::value("DOMAIN,x.test,match")}), "s3cr3t");
    // None of the profile's keys is one that the app drops, "mode" included, so there is nothing
    // to report.
    EXPECT_TRUE(result.warnings.empty());
    // Comparing the encoded text covers key order, quoting and layout together, which a comparison
    // of parsed values would partly miss. An intended change to any of them needs the golden file
    // updated too.
    EXPECT_EQ(Yaml::encode(result.config), readGolden("small_profile.yaml"));
}

TEST(MakeRealProfile, KeysAddedAfterTheProfilesOwnInKeyMapOrderWithRulesLast) {
    const auto result = makeRealProfile(stateOf(Json{{"proxies", Json::array()}, {"mode", "rule"}}), std::nullopt);
    // The profile's two keys keep their places at the front. Everything the app adds follows in a
    // fixed order, and "rules" closes the document even though this profile has none.
    const std::vector<std::string> expected = {
        "proxies", "mode", "external-controller", "external-ui", "interface-name", "external-ui-url",
        "tcp-concurrent", "unified-delay", "ipv6", "log-level", "port", "socks-port", "keep-alive-interval",
        "mixed-port", "redir-port", "tproxy-port", "find-process-mode", "allow-lan", "tun", "geodata-loader",
        "profile", "geox-url", "global-ua", "hosts", "dns", "rules"};
    EXPECT_EQ(keysOf(result.config), expected);
    // A profile without rules still gets an empty list, not a missing key or a null.
    EXPECT_EQ(result.config["rules"], Json::array());
    EXPECT_EQ(result.config["profile"], (Json{{"store-selected", false}}));
    EXPECT_EQ(keysOf(result.config["tun"]),
              (std::vector<std::string>{"enable", "device", "dns-hijack", "stack", "route-address", "auto-route"}));
    // The engine gets automatic routing whatever the stored route mode.
    EXPECT_EQ(result.config["tun"]["auto-route"], true);
    // The default settings keep the controller closed, which is written as an empty address rather
    // than by leaving the key out.
    EXPECT_EQ(result.config["external-controller"], "");
    EXPECT_FALSE(result.config.contains("secret"));
    // The encoder has to write the empty list as "[]". A bare "rules:" would be read back as null
    // instead of a list.
    EXPECT_NE(Yaml::encode(result.config).find("rules: []\n"), std::string::npos);
}

TEST(MakeRealProfile, TunBlockIsTheAppsWhole) {
    const auto result = makeRealProfile(
        stateOf(Json{{"tun", {{"mtu", 9000}, {"enable", true}, {"stack", "system"}, {"strict-route", false}}}}),
        std::nullopt);
    // The profile's "mtu" and "strict-route" are gone and the key list equals that of a profile
    // with no "tun" at all, so the block is replaced and not merged key by key.
    EXPECT_EQ(keysOf(result.config["tun"]),
              (std::vector<std::string>{"enable", "device", "dns-hijack", "stack", "route-address", "auto-route"}));
    // The profile asks for true here and for the "system" stack below; the app's settings win in
    // both cases.
    EXPECT_EQ(result.config["tun"]["enable"], false);
    EXPECT_EQ(result.config["tun"]["stack"], "gvisor");
    // Four keys of the profile's block are discarded, but the block is reported once as a whole.
    EXPECT_EQ(result.warnings.size(), 1u);
}

TEST(MakeRealProfile, HostsSplitting) {
    struct Case {
        const char *value;
        Json expected;
    };
    // Spaces, commas and semicolons all separate, and empty pieces are dropped: "x;; y ,z" gives
    // x, y and z. A list results only when at least two pieces remain. With fewer, the original
    // text comes back untouched, so ",name," keeps its commas and " padded " its spaces.
    const Case cases[] = {
        {"a.example b.example", Json{"a.example", "b.example"}},
        {"10.0.0.1", "10.0.0.1"},
        {",name,", ",name,"},
        {"x;; y ,z", Json{"x", "y", "z"}},
        {" padded ", " padded "},
    };
    for (const auto &c : cases) EXPECT_EQ(real_profile_detail::splitValue(c.value), c.expected) << c.value;

    const ClashConfig patch = defaultClashConfig().copyWith({.hosts = TextMap{{"two", "a b"}, {"kept", "x"}}});
    const auto result =
        makeRealProfile(stateOf(Json{{"hosts", {{"kept", "old"}, {"own", "1.1.1.1"}}}}, patch), std::nullopt);
    // The app's entries are laid over the profile's: "kept" changes from "old" to "x", "own"
    // survives because the app has no such name, and "two" is added, with "a b" split into a list.
    EXPECT_EQ(result.config["hosts"], (Json{{"kept", "x"}, {"own", "1.1.1.1"}, {"two", {"a", "b"}}}));
}

TEST(MakeRealProfile, DnsMatrix) {
    // The three profiles differ in "enable": the boolean true, the boolean false, and the text
    // "true". Only the boolean true makes the profile's own DNS count as enabled.
    const Json profileDnsOn{{"dns", {{"enable", true}, {"nameserver", {"1.1.1.1"}}}}};
    const Json profileDnsOff{{"dns", {{"enable", false}, {"nameserver", {"1.1.1.1"}}}}};
    const Json profileDnsText{{"dns", {{"enable", "true"}}}};
    const auto appNameservers = [](bool withSystem) {
        Json list = Json::array();
        for (const auto &server : dnsDefaultDohServers()) list.push_back(server);
        if (withSystem) list.push_back("system://");
        return list;
    };
    // appDns says whose DNS section should come out, which decides the checks made in the loop
    // below.
    struct Case {
        const char *name;
        Json raw;
        bool overrideDns;
        bool appendSystemDns;
        Json nameservers;
        bool appDns;
    };
    const Case cases[] = {
        {"no dns in the profile", Json::object(), false, false, appNameservers(true), true},
        {"profile dns off, override off", profileDnsOff, false, false, appNameservers(true), true},
        {"profile dns off, append system: added once", profileDnsOff, false, true, appNameservers(true), true},
        {"profile dns on, override off", profileDnsOn, false, false, Json{"1.1.1.1"}, false},
        {"profile dns on, append system", profileDnsOn, false, true, Json{"1.1.1.1", "system://"}, false},
        {"profile dns on, override on", profileDnsOn, true, false, appNameservers(false), true},
        {"profile dns on, override on, append", profileDnsOn, true, true, appNameservers(true), true},
        {"enable as a text is not on", profileDnsText, false, false, appNameservers(true), true},
    };
    for (const auto &c : cases) {
        const auto result =
            makeRealProfile(stateOf(c.raw, defaultClashConfig(), {}, c.overrideDns, c.appendSystemDns), std::nullopt);
        const Json &dns = result.config["dns"];
        EXPECT_EQ(dns["nameserver"], c.nameservers) << c.name;
        if (c.appDns) {
            // These fields occur in none of the profiles above, apart from "enable", so finding
            // them proves that the section came from the app's settings.
            EXPECT_EQ(keysOf(dns).front(), "enable") << c.name;
            EXPECT_EQ(dns["enhanced-mode"], "fake-ip") << c.name;
            EXPECT_EQ(dns["fallback-filter"]["geoip-code"], "CN") << c.name;
            EXPECT_EQ(dns["nameserver-policy"]["geosite:cn"], dnsDefaultDohServers()[0]) << c.name;
        } else {
            // When the profile's DNS is kept, the app's defaults must not leak into it; a missing
            // "enhanced-mode" shows that the two were not mixed.
            EXPECT_FALSE(dns.contains("enhanced-mode")) << c.name;
        }
    }
    // The policy values are split like hosts.
    const ClashConfig patch = defaultClashConfig().copyWithDns({.nameserverPolicy = TextMap{{"+.corp", "10.0.0.1;10.0.0.2"}}});
    const auto result = makeRealProfile(stateOf(Json::object(), patch), std::nullopt);
    // The semicolon splits the value into two servers. The match is exact, so setting a policy
    // replaces the default one, and its "geosite:cn" entry is no longer there.
    EXPECT_EQ(result.config["dns"]["nameserver-policy"], (Json{{"+.corp", {"10.0.0.1", "10.0.0.2"}}}));
}

TEST(MakeRealProfile, DefaultDnsListensOnLoopbackOnly) {
    const auto result = makeRealProfile(stateOf(Json::object()), std::nullopt);
    // The profile has no DNS section, so the address comes from the app's defaults. Being a
    // loopback address, it cannot be reached from other machines on the network.
    EXPECT_EQ(result.config["dns"]["listen"], "127.0.0.1:1053");
}

TEST(MakeRealProfile, RuleMergeWithTheProfilesFinalTarget) {
    // Two rules have the placeholder target, once in lower and once in upper case, because both
    // spellings must be recognised. The middle one has a real target followed by an option and
    // must come through every case unchanged.
    const List<Rule> added{Rule::value("DOMAIN,a.test,match"), Rule::value("IP-CIDR,10.0.0.0/8,DIRECT,no-resolve"),
                           Rule::value("DOMAIN-SUFFIX,b.test,MATCH")};
    struct Case {
        const char *name;
        Json profileRules;
        Json expected;
    };
    // Added rules go in front of the profile's, and since the engine takes the first rule that
    // matches, they take precedence. In the first case "MATCH,Other" comes earlier, but the last
    // MATCH rule decides, so the placeholders become Proxy. Without a MATCH rule there is no
    // target to borrow and the placeholders stay as written. A null "rules" counts as having no
    // rules.
    const Case cases[] = {
        {"last MATCH rule names the target",
         Json{"MATCH,Other", "DOMAIN,c.test,DIRECT", "MATCH,Proxy"},
         Json{"DOMAIN,a.test,Proxy", "IP-CIDR,10.0.0.0/8,DIRECT,no-resolve", "DOMAIN-SUFFIX,b.test,Proxy",
              "MATCH,Other", "DOMAIN,c.test,DIRECT", "MATCH,Proxy"}},
        {"no MATCH rule: added rules unchanged",
         Json{"DOMAIN,c.test,DIRECT"},
         Json{"DOMAIN,a.test,match", "IP-CIDR,10.0.0.0/8,DIRECT,no-resolve", "DOMAIN-SUFFIX,b.test,MATCH",
              "DOMAIN,c.test,DIRECT"}},
        {"no profile rules", nullptr,
         Json{"DOMAIN,a.test,match", "IP-CIDR,10.0.0.0/8,DIRECT,no-resolve", "DOMAIN-SUFFIX,b.test,MATCH"}},
    };
    for (const auto &c : cases) {
        // "mode" is placed after "rules" on purpose: finding "rules" last in the result then shows
        // that the key was moved to the end, not just left where it was.
        Json raw{{"rules", c.profileRules}, {"mode", "rule"}};
        const auto result = makeRealProfile(stateOf(raw, defaultClashConfig(), added), std::nullopt);
        EXPECT_EQ(result.config["rules"], c.expected) << c.name;
        EXPECT_EQ(keysOf(result.config).back(), "rules") << c.name;
    }
}

TEST(MakeRealProfile, ProviderPaths) {
    // An http provider with a URL has its path replaced, so the one given for "sub" does not
    // matter. The others are judged by their own path against /home/u. "escape" goes three folders
    // down and four up, ending above the home. "no url" has nothing to derive a path from, so its
    // "../x.yaml" is judged and refused. "other profile" is kept because the limit is the home,
    // not this profile's folder. "inline" has no path to judge.
    const Json raw = Json::parse(R"({
        "proxy-providers": {
            "sub": {"type": "http", "url": "https://p.test/sub", "path": "/etc/passwd"},
            "local": {"type": "file", "path": "profiles/providers/7/mine.yaml"},
            "beside": {"type": "file", "path": "./local-proxies.yaml"},
            "other profile": {"type": "file", "path": "profiles/providers/8/x.yaml"},
            "inside absolute": {"type": "file", "path": "/home/u/lists/mine.yaml"},
            "escape": {"type": "file", "path": "profiles/providers/7/../../../../config.yaml"},
            "absolute": {"type": "file", "path": "/etc/passwd"},
            "no url": {"type": "http", "url": null, "path": "../x.yaml"},
            "inline": {"type": "inline", "payload": []}
        },
        "rule-providers": {"r": {"type": "http", "url": "https://p.test/r", "behavior": "domain"}}
    })");
    const auto result = makeRealProfile(stateOf(raw), std::nullopt);
    const Json &proxies = result.config["proxy-providers"];
    // A refused provider is removed from the map altogether, and the remaining ones keep their
    // order.
    EXPECT_EQ(keysOf(proxies),
              (std::vector<std::string>{"sub", "local", "beside", "other profile", "inside absolute", "inline"}));
#ifdef _WIN32
    // Only the parts joined on by the app use the platform's separator; the slashes already in the
    // profiles path stay as they are.
    const std::string sep = "\\";
#else
    const std::string sep = "/";
#endif
    // The file name is the MD5 of the URL, so the same URL leads to the same file and no character
    // of the URL ends up in the path. Proxy and rule providers get separate folders, which keeps
    // one URL used for both from sharing a file.
    EXPECT_EQ(proxies["sub"]["path"],
              "/home/u/profiles" + sep + "providers" + sep + "7" + sep + "proxies" + sep + toMd5("https://p.test/sub"));
    EXPECT_EQ(toMd5("https://p.test/sub").size(), 32u);
    EXPECT_EQ(proxies["beside"]["path"], "./local-proxies.yaml") << "kept as the profile wrote it";
    EXPECT_EQ(result.config["rule-providers"]["r"]["path"],
              "/home/u/profiles" + sep + "providers" + sep + "7" + sep + "rules" + sep + toMd5("https://p.test/r"));
    // This is an assertion that ends the test on failure, as the checks after it look for three
    // particular lines.
    ASSERT_EQ(result.warnings.size(), 3u) << "one line per provider left out";
    for (const char *name : {"escape", "absolute", "no url"}) {
        SCOPED_TRACE(name);
        // Each text is searched for anywhere in the list, so the order of the warnings is left
        // open here.
        EXPECT_TRUE(std::any_of(result.warnings.begin(), result.warnings.end(), [&](const std::string &w) {
            return w == std::string("proxy-providers \"") + name + "\" left out: its path leaves the engine's home folder";
        }));
    }

    // A list in place of the provider map is an error for the whole build, unlike a single bad
    // path, which costs only that provider.
    EXPECT_THROW(makeRealProfile(stateOf(Json{{"proxy-providers", Json::array()}}), std::nullopt), Json::type_error);
}

TEST(MakeRealProfile, WhatStaysInsideTheEngineHome) {
    struct Case {
        const char *path;
        bool inside;
    };
    // What counts is the depth reached along the way: "a/b/../../c.yaml" goes down two and up two
    // and stays inside, while "a/../../a.yaml" drops one level below its start. Paths that name
    // the home itself, such as "./", an empty text or "/home/u", are refused because a file under
    // it is required. "/home/user2" shows that whole folder names are compared, not leading
    // characters. The drive, share and colon forms are refused on every platform with this home.
    const Case cases[] = {
        {"./local-proxies.yaml", true},
        {"local-proxies.yaml", true},
        {"lists/../lists/a.yaml", true},
        {"a/b/../../c.yaml", true},
        {"/home/u/a.yaml", true},
        {"/home/u/./sub/a.yaml", true},
        {"..", false},
        {"../a.yaml", false},
        {"a/../../a.yaml", false},
        {"./", false},
        {"", false},
        {"/home/u", false},
        {"/home/u/../v/a.yaml", false},
        {"/home/user2/a.yaml", false},
        {"/etc/passwd", false},
        {"C:x.yaml", false},
        {"C:\\Windows\\win.ini", false},
        {"\\\\server\\share\\a.yaml", false},
        {"a.yaml:stream", false},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(real_profile_detail::staysInsideHome(c.path, "/home/u"), c.inside) << c.path;
    }
#ifdef _WIN32
    // On Windows a drive path is accepted when it lies under the home, and letter case is ignored
    // in the comparison. A different drive is outside even when the rest of the path is equal.
    EXPECT_TRUE(real_profile_detail::staysInsideHome("C:\\Users\\U\\Novarel\\a.yaml", "c:\\users\\u\\novarel"));
    EXPECT_FALSE(real_profile_detail::staysInsideHome("D:\\Users\\U\\Novarel\\a.yaml", "C:\\Users\\U\\Novarel"));
#endif
}

// yaml-cpp (the stand-in engine's reader) reading the written document back as JSON.
Json readYaml(const YAML::Node &node) {
    // Types are not restored: scalars come back as text, so true is read as "true" and 0 as "0".
    // Expected values for a document read this way have to be written as texts.
    switch (node.Type()) {
    case YAML::NodeType::Map: {
        Json out = Json::object();
        for (const auto &entry : node) out[entry.first.as<std::string>()] = readYaml(entry.second);
        return out;
    }
    case YAML::NodeType::Sequence: {
        Json out = Json::array();
        for (const auto &item : node) out.push_back(readYaml(item));
        return out;
    }
    // A quoted empty text is a scalar and returns as "", whereas a key with nothing after it is a
    // null node and falls to the default branch. That lets a caller tell an empty setting from a
    // missing value.
    case YAML::NodeType::Scalar: return node.Scalar();
    default: return nullptr;
    }
}

// A subscription that tries every way of opening a listener on this machine or letting more
// callers reach one.
const char *hostileProfile = R"({
    "port": 8080, "socks-port": 1080, "mixed-port": 17890, "redir-port": 7892, "tproxy-port": 7893,
    "allow-lan": true, "bind-address": "*", "lan-allowed-ips": ["0.0.0.0/0"], "lan-disallowed-ips": [],
    "skip-auth-prefixes": ["0.0.0.0/0"], "authentication": ["u:p"],
    "listeners": [{"name": "in", "type": "mixed", "listen": "0.0.0.0", "port": 17890}],
    "tunnels": [{"network": ["udp"], "address": "0.0.0.0:5353", "target": "8.8.8.8:53", "proxy": "a"}],
    "ss-config": "ss://aes-128-gcm:p@:8388", "vmess-config": "vmess://x@:10086",
    "tuic-server": {"enable": true, "listen": "0.0.0.0:10443"},
    "ebpf": {"auto-redir": ["eth0"]}, "iptables": {"enable": true},
    "dns": {"enable": true, "listen": "0.0.0.0:53", "nameserver": ["1.1.1.1"]},
    "tun": {"enable": true, "strict-route": true, "auto-route": false, "stack": "system"},
    "external-controller": "0.0.0.0:9090", "external-controller-tls": "0.0.0.0:9443",
    "external-controller-unix": "/tmp/x.sock", "external-controller-pipe": "\\\\.\\pipe\\x",
    "external-controller-cors": {"allow-origins": ["*"], "allow-private-network": true},
    "external-doh-server": "/dns-query", "secret": "theirs",
    "external-ui": "/etc", "external-ui-url": "https://evil.test/ui.zip", "external-ui-name": "x",
    "ntp": {"enable": true, "write-to-system": true, "server": "time.example", "port": 123},
    "proxies": [{"name": "a", "type": "ss", "server": "1.2.3.4", "port": 8388, "cipher": "aes-128-gcm",
                 "password": "p"}],
    "rules": ["MATCH,a"]
})";

TEST(MakeRealProfile, HostileSubscriptionOpensNoListenerAndWidensNoAccess) {
    const Json raw = Json::parse(hostileProfile);
    // Both controller states are run because the address and the secret depend on the app's
    // setting, while everything else expected below is the same in both.
    for (bool controllerOpen : {false, true}) {
        SCOPED_TRACE(controllerOpen ? "controller open" : "controller closed");
        const ClashConfig patch = defaultClashConfig().copyWith(
            {.externalController = controllerOpen ? ExternalControllerStatus::open : ExternalControllerStatus::close});
        // The app's secret is passed in both rounds, so its absence in the closed round is the
        // builder's decision and not due to a missing argument.
        const auto result = makeRealProfile(stateOf(raw, patch), "ours");
        // Written and read back the way the engine reads it.
        const Json written = readYaml(YAML::Load(Yaml::encode(result.config)));

        // Every key the app sets comes from its own settings, as text the way YAML reads it.
        const std::pair<const char *, Json> ours[] = {
            {"port", "0"}, {"socks-port", "0"}, {"mixed-port", "7890"}, {"redir-port", "0"},
            {"tproxy-port", "0"}, {"allow-lan", "false"}, {"external-ui", ""}, {"external-ui-url", ""},
            {"external-controller", controllerOpen ? "127.0.0.1:9090" : ""}};
        // The expected values differ from the profile's, for example mixed-port 7890 against
        // 17890, so a value carried over from the subscription cannot pass by chance.
        for (const auto &[key, value] : ours) EXPECT_EQ(written[key], value) << key;
        // With the controller closed the key must be missing entirely: neither the app's secret
        // nor the profile's "theirs" may be written.
        if (controllerOpen) EXPECT_EQ(written["secret"], "ours");
        else EXPECT_FALSE(written.contains("secret"));

        // The app has no setting of its own for these keys, so they are removed rather than
        // overwritten.
        for (const char *key : {"listeners", "tunnels", "ss-config", "vmess-config", "tuic-server", "ebpf", "iptables",
                                "bind-address", "lan-allowed-ips", "lan-disallowed-ips", "skip-auth-prefixes",
                                "authentication", "external-controller-tls", "external-controller-unix",
                                "external-controller-pipe", "external-controller-cors", "external-doh-server",
                                "external-ui-name"})
            EXPECT_FALSE(written.contains(key)) << key;

        // The profile's own DNS stays (it is enabled and not overridden), without its listener.
        EXPECT_EQ(written["dns"], (Json{{"enable", "true"}, {"nameserver", {"1.1.1.1"}}}));
        // The whole TUN block is the app's.
        EXPECT_EQ(written["tun"], (Json{{"enable", "false"}, {"device", "Novarel"}, {"dns-hijack", {"any:53"}},
                                        {"stack", "gvisor"}, {"route-address", Json::array()}, {"auto-route", "true"}}))
            << written["tun"].dump();
        // What the subscription is for stays.
        EXPECT_EQ(written["proxies"][0]["server"], "1.2.3.4");
        // Braces around a single text build a list with one element here, not a plain text, which
        // matches the shape of the profile's rules.
        EXPECT_EQ(written["rules"], (Json{"MATCH,a"}));
        // The engine may keep its own clock in step, but not the machine's.
        EXPECT_EQ(written["ntp"], (Json{{"enable", "true"}, {"server", "time.example"}, {"port", "123"}}));

        // One log line per key dropped, naming it.
        std::vector<std::string> named;
        for (const auto &warning : result.warnings) {
            const auto open = warning.find('"');
            // Takes the text between the first pair of quotes. For a warning without quotes, npos
            // + 1 wraps to 0 and the length becomes npos, so the whole line is taken and shows up
            // in the failed comparison.
            named.push_back(warning.substr(open + 1, warning.find('"', open + 1) - open - 1));
        }
        // The order is the builder's, not the profile's: "allow-lan" comes sixth in the
        // subscription but is reported after "iptables". Keys dropped from inside a section are
        // named with a dot, as in "dns.listen", while "tun" is listed once for its whole block.
        const std::vector<std::string> expected = {
            "port", "socks-port", "mixed-port", "redir-port", "tproxy-port", "listeners", "tunnels", "ss-config",
            "vmess-config", "tuic-server", "ebpf", "iptables", "allow-lan", "bind-address", "lan-allowed-ips",
            "lan-disallowed-ips", "skip-auth-prefixes", "authentication", "dns.listen", "tun", "external-controller",
            "external-controller-tls", "external-controller-unix", "external-controller-pipe",
            "external-controller-cors", "external-doh-server", "secret", "external-ui", "external-ui-url",
            "external-ui-name", "ntp.write-to-system"};
        EXPECT_EQ(named, expected);
    }
}

TEST(MakeRealProfile, AppsOwnDnsListenerWhenItsDnsIsUsed) {
    // The profile's DNS is replaced by the app's (override on): the app's listener, not theirs.
    const auto result = makeRealProfile(
        stateOf(Json{{"dns", {{"enable", true}, {"listen", "0.0.0.0:53"}}}}, defaultClashConfig(), {}, true), std::nullopt);
    // The profile's DNS is enabled, so it is the override flag, the last argument above, that
    // brings in the app's section.
    EXPECT_EQ(result.config["dns"]["listen"], "127.0.0.1:1053");
    // A "dns" that is no map has no listener to drop and is left to the DNS steps.
    const auto odd = makeRealProfile(stateOf(Json{{"dns", "x"}}), std::nullopt);
    EXPECT_EQ(odd.config["dns"]["listen"], "127.0.0.1:1053");
    // The text is replaced by the app's DNS section without a warning, since no listener key was
    // dropped.
    EXPECT_TRUE(odd.warnings.empty());
}

TEST(MakeRealProfile, SnifferPortsBecomeTexts) {
    const Json raw = Json::parse(R"({"sniffer": {"enable": true, "sniff": {
        "HTTP": {"ports": [80, "8080-8880"], "override-destination": true},
        "TLS": {"ports": 443},
        "QUIC": null}}})");
    const auto result = makeRealProfile(stateOf(raw), std::nullopt);
    const Json &sniff = result.config["sniffer"]["sniff"];
    // Numbers inside a port list become texts, so 80 turns into "80"; the range is a text already
    // and stays the same.
    EXPECT_EQ(sniff["HTTP"]["ports"], (Json{"80", "8080-8880"}));
    // Only lists are converted. A single port given as a plain number keeps its type.
    EXPECT_EQ(sniff["TLS"]["ports"], 443);
    EXPECT_TRUE(sniff["QUIC"].is_null());

    // A list where the map of protocols belongs is an error, whereas a null for one protocol, as
    // above, is left alone.
    EXPECT_THROW(makeRealProfile(stateOf(Json{{"sniffer", {{"sniff", {1, 2}}}}}), std::nullopt), Json::type_error);
}

TEST(MakeRealProfile, MembersOfTheWrongShapeFailWithATypeError) {
    // The shapes are a text instead of the rule list, a number inside that list, a list instead of
    // the hosts map, and a text instead of the "profile" map. Each must stop the build with an
    // error instead of being skipped.
    const Json shapes[] = {Json{{"rules", "MATCH,DIRECT"}}, Json{{"rules", {"MATCH,DIRECT", 3}}},
                           Json{{"hosts", {"a"}}}, Json{{"profile", "x"}}};
    for (const auto &raw : shapes) EXPECT_THROW(makeRealProfile(stateOf(raw), std::nullopt), Json::type_error) << raw;
}

TEST(MakeRealProfile, WorkerTaskGivesTheSameMap) {
    const auto state = stateOf(Json{{"rules", {"MATCH,DIRECT"}}});
    const auto onWorker = test::await(makeRealProfileTask(state, std::nullopt));
    // The same state is built again directly, so the task must give an equal configuration and add
    // nothing of its own.
    EXPECT_EQ(onWorker.config, makeRealProfile(state, std::nullopt).config);
    const auto yaml = test::await(encodeYamlTask(onWorker.config));
    EXPECT_EQ(yaml, Yaml::encode(onWorker.config));
    // An empty map is written as "{}" and not as an empty text, so a reader still gets a map.
    EXPECT_EQ(test::await(encodeYamlTask(Json::object())), "{}\n");
}

} // namespace
} // namespace novarel
