/*
 * Turns a raw profile and the app's settings into the configuration the engine gets, with warnings
 * for what was left out. makeRealProfile copies the profile, removes the members named by
 * inboundKeys(), then writes the app's values over the rest; the helpers follow for TUN, sniffer
 * ports, providers, DNS and rules. The removal has to come first, because several of the removed
 * keys are written again from the app's settings. The helpers change one shared Json in place, and
 * a member of the wrong shape mostly ends the build with a Json::type_error. The two task
 * functions run the build and the YAML encoding through runInWorker.
 */
#include "core/make_real_profile.h"

#include "common/formatting.h"
#include "common/worker.h"
#include "core/yaml_writer.h"
#include "models/rule.h"

#include <algorithm>
#include <cctype>

namespace novarel {

namespace {

#ifdef _WIN32
constexpr char pathSeparator = '\\';
#else
constexpr char pathSeparator = '/';
#endif

// The name server entry that writeDns appends; it is compared as a whole text to avoid adding it
// twice.
const std::string systemDns = "system://";

// A key written without a value is read as null, so null counts as missing. The contains() test
// must come first, because at() throws for an absent key.
bool isMissing(const Json &map, const char *key) { return !map.contains(key) || map.at(key).is_null(); }

// A member that must be a map: an empty one when missing or null, a type error otherwise.
Json &ensureMap(Json &parent, const char *key) {
    // The reference returned points into the parent's storage, a vector of pairs. Adding another
    // key to the parent may move it, so finish with the reference before doing that.
    if (isMissing(parent, key)) parent[key] = Json::object();
    Json &member = parent[key];
    if (!member.is_object()) {
        throw Json::type_error::create(302, std::string("\"") + key + "\" must be a map", &member);
    }
    return member;
}

// Reads a list of texts: null gives an empty list, while a single text or a list holding a number
// throws. `what` only names the member in the message.
std::vector<std::string> textList(const Json &value, const char *what) {
    std::vector<std::string> texts;
    if (value.is_null()) return texts;
    if (!value.is_array()) throw Json::type_error::create(302, std::string("\"") + what + "\" must be a list", &value);
    texts.reserve(value.size());
    for (const auto &item : value) {
        if (!item.is_string())
            throw Json::type_error::create(302, std::string("\"") + what + "\" must hold texts only", &item);
        texts.push_back(item.get<std::string>());
    }
    return texts;
}

Json jsonTextList(const TextList &list) {
    Json out = Json::array();
    for (const auto &item : list) out.push_back(item);
    return out;
}

// The profile's own "tun" block was removed through inboundKeys() before this runs, so the map
// starts empty and holds just the members set here.
void writeTun(Json &config, const Tun &tun) {
    Json &map = ensureMap(config, "tun");
    map["enable"] = tun.enable();
    map["device"] = tun.device();
    map["dns-hijack"] = jsonTextList(tun.dnsHijack());
    map["stack"] = std::string(wireText(tun.stack()));
    map["route-address"] = jsonTextList(tun.routeAddress());
    map["auto-route"] = tun.autoRoute();
}

// A text is returned as it is, because dump() would put quotes around it; the number 443 becomes
// "443".
std::string itemText(const Json &item) {
    if (item.is_string()) return item.get<std::string>();
    return item.dump();
}

// Makes every port entry a text, so [80, "8080-8880"] becomes ["80", "8080-8880"]. A missing
// sniffer block is left alone, but a "sniff" member that is neither null nor a map throws.
// Protocols without a list of ports keep their settings.
void normaliseSnifferPorts(Json &config) {
    if (!config.contains("sniffer") || !config["sniffer"].is_object()) return;
    Json &sniffer = config["sniffer"];
    if (isMissing(sniffer, "sniff")) return;
    Json &sniff = sniffer["sniff"];
    if (!sniff.is_object()) throw Json::type_error::create(302, "\"sniffer\" \"sniff\" must be a map", &sniff);
    for (auto &[protocol, settings] : sniff.items()) {
        (void)protocol;
        if (!settings.is_object() || !settings.contains("ports") || !settings["ports"].is_array()) continue;
        Json ports = Json::array();
        for (const auto &port : settings["ports"]) ports.push_back(itemText(port));
        settings["ports"] = std::move(ports);
    }
}

// The engine's home folder: the one that holds the profiles folder.
std::string engineHome(const MakeRealProfileState &state) {
    // Trailing separators go first, or the cut would only remove the empty name after them:
    // "/data/app/profiles/" gives "/data/app". A path without a folder part gives an empty home,
    // and staysInsideHome then refuses every absolute path.
    std::string home = state.profilesPath();
    while (!home.empty() && (home.back() == '/' || home.back() == '\\')) home.pop_back();
    const std::size_t cut = home.find_last_of("/\\");
    return cut == std::string::npos ? std::string() : home.substr(0, cut);
}

// Derives the file of a downloaded provider from the profile id, the kind and the URL's digest:
// with profiles path "/h/profiles", id 7 and kind "proxies" it is
// "/h/profiles/providers/7/proxies/" and the digest. The same URL in the same profile and kind
// thus keeps its file from one build to the next.
std::string providerPath(const MakeRealProfileState &state, const char *kind, const std::string &url) {
    std::string path = state.profilesPath();
    for (const std::string &part : {std::string("providers"), std::to_string(state.profileId()), std::string(kind),
                                    toMd5(url)}) {
        if (!path.empty() && path.back() != '/' && path.back() != '\\') path += pathSeparator;
        path += part;
    }
    return path;
}

void placeProviders(Json &config, const MakeRealProfileState &state, const char *key, const char *kind,
                    std::vector<std::string> &warnings) {
    if (isMissing(config, key)) return;
    Json &providers = config[key];
    if (!providers.is_object()) throw Json::type_error::create(302, std::string("\"") + key + "\" must be a map", &providers);
    // Names are collected and erased after the loop, since erasing from the map while items()
    // walks it would invalidate the iteration.
    std::vector<std::string> dropped;
    for (auto &[name, provider] : providers.items()) {
        if (!provider.is_object()) continue;
        const bool http = provider.contains("type") && provider["type"] == "http";
        if (http && !isMissing(provider, "url")) {
            // Whatever path the profile gave is overwritten here, so an http provider with a URL
            // needs no check against the home folder. A URL that is not a text throws.
            provider["path"] = providerPath(state, kind, provider["url"].get<std::string>());
            continue;
        }
        // Without a path there is nothing to check, and the provider stays as written.
        if (isMissing(provider, "path")) continue;
        const Json &path = provider["path"];
        if (path.is_string() && real_profile_detail::staysInsideHome(path.get<std::string>(), engineHome(state)))
            continue;
        // Reached by a path outside the home folder and also by one that is not a text.
        dropped.push_back(name);
    }
    for (const auto &name : dropped) {
        providers.erase(name);
        warnings.push_back(std::string(key) + " \"" + name + "\" left out: its path leaves the engine's home folder");
    }
}

Json dnsJson(const Dns &dns) {
    Json out = dns.toJson();
    Json policy = Json::object();
    for (const auto &[domain, servers] : dns.nameserverPolicy()) policy[domain] = real_profile_detail::splitValue(servers);
    out["nameserver-policy"] = std::move(policy);
    return out;
}

void writeDns(Json &config, const MakeRealProfileState &state) {
    if (isMissing(config, "dns")) config["dns"] = Json::object();
    const Json &profileDns = config["dns"];
    // Read before "dns" is replaced below, as profileDns refers to that very member. Only the
    // boolean true counts; the text "true" does not.
    const bool enabled = profileDns.is_object() && profileDns.contains("enable") && profileDns["enable"] == true;
    const Dns &appDns = state.realPatchConfig().dns();
    // The profile's block survives only when it is enabled and the override is off. An override of
    // an enabled block takes the app's DNS as it is; a block that is missing or not enabled gets
    // the app's DNS with the system entry added.
    if (state.overrideDns() || !enabled) {
        if (!enabled) {
            auto nameservers = appDns.nameserver().toVector();
            nameservers.push_back(systemDns);
            config["dns"] = dnsJson(appDns.copyWith({.nameserver = TextList(std::move(nameservers))}));
        } else {
            config["dns"] = dnsJson(appDns);
        }
    }
    if (state.appendSystemDns()) {
        // This is a map by now: a profile value of another shape counted as not enabled and was
        // replaced above.
        Json &dns = config["dns"];
        auto nameservers = dns.contains("nameserver") ? textList(dns["nameserver"], "nameserver") : std::vector<std::string>();
        // The entry may already be there, from the profile, the app's settings or the branch above
        // that appends it.
        if (std::find(nameservers.begin(), nameservers.end(), systemDns) == nameservers.end()) {
            nameservers.push_back(systemDns);
            dns["nameserver"] = nameservers;
        }
    }
}

// In an added rule, the target MATCH in any letter case stands for the profile's own final target.
// With a profile ending in MATCH,Proxy, an added rule that targets "match" is written with the
// target Proxy.
bool targetsFinalRule(const ParsedRule &rule) {
    if (!rule.ruleTarget()) return false;
    std::string target = *rule.ruleTarget();
    std::transform(target.begin(), target.end(), target.begin(), [](unsigned char c) { return std::toupper(c); });
    return target == "MATCH";
}

// The target of the profile's last MATCH rule that names one.
std::optional<std::string> profileFinalTarget(const std::vector<std::string> &rules) {
    // Searched from the end, so the last usable MATCH rule decides when a profile has several.
    for (auto it = rules.rbegin(); it != rules.rend(); ++it) {
        try {
            auto parsed = ParsedRule::parseString(*it);
            if (parsed.ruleAction() == RuleAction::MATCH && parsed.ruleTarget() && !parsed.ruleTarget()->empty())
                return parsed.ruleTarget();
        } catch (const RuleFormatError &) {
            // The engine accepted the profile; a line we cannot read names no final target.
        }
    }
    return std::nullopt;
}

void writeRules(Json &config, const MakeRealProfileState &state) {
    std::vector<std::string> profileRules;
    if (config.contains("rules")) {
        profileRules = textList(config["rules"], "rules");
        // Taken out here and set again on both ways out, so the result always has a "rules" list,
        // even an empty one.
        config.erase("rules");
    }
    const auto &added = state.addedRules();
    if (added.empty()) {
        config["rules"] = std::move(profileRules);
        return;
    }
    // The added rules are parsed in a pass of their own, because the profile's rules need
    // searching only if one of them asks for the final target. Unlike in profileFinalTarget, a
    // RuleFormatError is not caught here and ends the build.
    std::vector<ParsedRule> parsed;
    parsed.reserve(added.size());
    bool anyFinal = false;
    for (const auto &rule : added) {
        parsed.push_back(ParsedRule::parseString(rule.value()));
        anyFinal |= targetsFinalRule(parsed.back());
    }
    const auto finalTarget = anyFinal ? profileFinalTarget(profileRules) : std::nullopt;
    Json rules = Json::array();
    for (std::size_t i = 0; i < added.size(); ++i) {
        // When the profile names no final target, the added rule is written unchanged.
        if (finalTarget && targetsFinalRule(parsed[i])) rules.push_back(parsed[i].copyWith({.ruleTarget = finalTarget}).value());
        else rules.push_back(added[i].value());
    }
    // The profile's rules follow the added ones, so the engine, which takes the first rule that
    // matches, tries the added ones first.
    for (auto &rule : profileRules) rules.push_back(std::move(rule));
    config["rules"] = std::move(rules);
}

} // namespace

namespace real_profile_detail {

// Cuts at commas, spaces and semicolons, and runs of them leave no empty pieces: "a, b;c" becomes
// ["a", "b", "c"]. With one piece or none the text comes back as given, not as a list.
Json splitValue(const std::string &value) {
    std::vector<std::string> pieces;
    std::size_t i = 0;
    const auto isSeparator = [](char c) { return c == ',' || c == ' ' || c == ';'; };
    while (i < value.size()) {
        while (i < value.size() && isSeparator(value[i])) ++i;
        const std::size_t start = i;
        while (i < value.size() && !isSeparator(value[i])) ++i;
        if (i > start) pieces.emplace_back(value, start, i - start);
    }
    if (pieces.size() > 1) return pieces;
    return value;
}

namespace {

// Accepts both separators and drive letters on every platform. "C:x" counts as absolute too, but
// its first part is "C:x", which does not equal the "C:" of a home such as "C:\home".
bool isAbsolutePath(const std::string &path) {
    if (path.empty()) return false;
    if (path.front() == '/' || path.front() == '\\') return true;
    return path.size() >= 2 && std::isalpha(static_cast<unsigned char>(path[0])) && path[1] == ':';
}

// The path's folders after "." and ".." are applied; none when ".." climbs above its start.
std::optional<std::vector<std::string>> normalisedParts(const std::string &path) {
    std::vector<std::string> parts;
    std::size_t i = 0;
    // The bound includes path.size() so that the last part is handled as well; with no separator
    // left, `end` is the size and `i` passes it, which ends the loop. "a/./b/../c" gives a and c.
    while (i <= path.size()) {
        const std::size_t end = std::min(path.find_first_of("/\\", i), path.size());
        std::string part = path.substr(i, end - i);
        i = end + 1;
        if (part.empty() || part == ".") continue;
        if (part == "..") {
            // This holds for absolute paths too, so "/../x" gives none rather than x.
            if (parts.empty()) return std::nullopt;
            parts.pop_back();
            continue;
        }
        parts.push_back(std::move(part));
    }
    return parts;
}

// Compares one folder name. On Windows the sizes are compared first, because std::equal is given
// no end for b and would read past a shorter one.
bool samePart(const std::string &a, const std::string &b) {
#ifdef _WIN32
    // Windows paths ignore case.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
#else
    return a == b;
#endif
}

} // namespace

// True only for a path strictly below `home`, judged from the text of both paths. placeProviders
// uses it to decide which providers may stay.
bool staysInsideHome(const std::string &path, const std::string &home) {
    if (path.empty()) return false;
    // The engine resolves a relative path against its home folder. A drive letter without a
    // separator ("C:x") or a stream name would resolve elsewhere, so any other colon fails.
    const bool absolute = isAbsolutePath(path);
    // The search starts at 2 for a drive path, to pass over the drive's own colon, and at 0
    // otherwise.
    if (path.find(':', absolute && path.front() != '/' && path.front() != '\\' ? 2 : 0) != std::string::npos)
        return false;
    if (!absolute) {
        const auto parts = normalisedParts(path);
        // "." and "a/.." leave no parts: they mean the home folder itself, which is no file inside
        // it.
        return parts && !parts->empty();
    }
    if (home.empty() || !isAbsolutePath(home)) return false;
    const auto parts = normalisedParts(path);
    const auto homeParts = normalisedParts(home);
    // An equal number of parts could at best be the home folder itself, so the path needs at least
    // one more.
    if (!parts || !homeParts || parts->size() <= homeParts->size()) return false;
    // Both anchored the same way: "/x" against "/home", "C:\x" against "C:\home".
    if ((path.front() == '/' || path.front() == '\\') != (home.front() == '/' || home.front() == '\\')) return false;
    // Whole parts are compared, not characters: with home "/h/app", "/h/app/x" passes and
    // "/h/app2/x" does not, which a plain prefix test would confuse.
    for (std::size_t k = 0; k < homeParts->size(); ++k)
        if (!samePart((*parts)[k], (*homeParts)[k])) return false;
    return true;
}

} // namespace real_profile_detail

// Each path lists member names from the outside in, and only the last one is removed: {"dns",
// "listen"} leaves the rest of the DNS block. The reason completes the warning "left out: it ...",
// so a new entry needs a phrase that starts with a verb.
const std::vector<InboundKey> &inboundKeys() {
    // A subscription says where to connect, never who may connect to this machine: every key
    // that opens a listener or widens who may reach one comes from the app's own settings.
    // Nor does it act on the machine itself, where the engine may run with the helper
    // service's rights.
    static const std::vector<InboundKey> keys{
        {{"port"}, "opens an HTTP proxy listener; the app sets its own port"},
        {{"socks-port"}, "opens a SOCKS listener; the app sets its own port"},
        {{"mixed-port"}, "opens a mixed listener; the app sets its own port"},
        {{"redir-port"}, "opens a redirect listener; the app sets its own port"},
        {{"tproxy-port"}, "opens a transparent proxy listener; the app sets its own port"},
        {{"listeners"}, "opens listeners on any address"},
        {{"tunnels"}, "opens forwarding listeners on any address"},
        {{"ss-config"}, "opens a Shadowsocks inbound listener"},
        {{"vmess-config"}, "opens a VMess inbound listener"},
        {{"tuic-server"}, "opens a TUIC inbound listener"},
        {{"ebpf"}, "redirects traffic into an extra listener"},
        {{"iptables"}, "redirects traffic into an extra listener"},
        {{"allow-lan"}, "lets other machines reach the listeners; the app sets it"},
        {{"bind-address"}, "chooses the address the listeners bind to"},
        {{"lan-allowed-ips"}, "widens which addresses may reach the listeners"},
        {{"lan-disallowed-ips"}, "changes which addresses may reach the listeners"},
        {{"skip-auth-prefixes"}, "lets addresses past the listeners' sign-in"},
        {{"authentication"}, "changes who may sign in to the listeners"},
        {{"dns", "listen"}, "opens a DNS listener; only the app's DNS settings may"},
        {{"tun"}, "routes the whole system through the engine; the app sets the whole block"},
        {{"external-controller"}, "opens the control listener; the app sets it"},
        {{"external-controller-tls"}, "opens another control listener"},
        {{"external-controller-unix"}, "opens another control listener"},
        {{"external-controller-pipe"}, "opens another control listener"},
        {{"external-controller-cors"}, "lets web pages reach the control listener"},
        {{"external-doh-server"}, "serves DNS over the control listener"},
        {{"secret"}, "is the control listener's password; the app sets its own"},
        {{"external-ui"}, "serves files through the control listener; the app sets it"},
        {{"external-ui-url"}, "downloads a web page into the control listener; the app sets it"},
        {{"external-ui-name"}, "names the web page the control listener serves"},
        {{"ntp", "write-to-system"}, "sets the system clock, with the helper service's rights when it runs the engine"},
    };
    return keys;
}

// Builds the whole configuration without changing `state`. The secret is written only when the
// external controller is open.
RealProfile makeRealProfile(const MakeRealProfileState &state, const std::optional<std::string> &controllerSecret) {
    RealProfile result;
    Json &config = result.config;
    for (const auto &[key, value] : state.rawConfig()) config[key] = value;
    for (const auto &inbound : inboundKeys()) {
        Json *parent = &config;
        // Walks to the map that holds the last name of the path. If a member on the way is missing
        // or not a map, parent becomes null and there is nothing to remove.
        for (std::size_t i = 0; parent && i + 1 < inbound.path.size(); ++i) {
            const auto member = parent->find(inbound.path[i]);
            parent = member != parent->end() && member->is_object() ? &*member : nullptr;
        }
        if (!parent || !parent->contains(inbound.path.back())) continue;
        parent->erase(inbound.path.back());
        std::string name;
        for (const auto &part : inbound.path) name += (name.empty() ? "" : ".") + part;
        // Given for any key that was present, even with a null value or one the app sets again
        // below.
        result.warnings.push_back("profile key \"" + name + "\" left out: it " + inbound.reason);
    }
    const ClashConfig &patch = state.realPatchConfig();

    config["external-controller"] = std::string(wireText(patch.externalController()));
    if (patch.externalController() == ExternalControllerStatus::open && controllerSecret)
        config["secret"] = *controllerSecret;
    config["external-ui"] = "";
    config["interface-name"] = "";
    config["external-ui-url"] = "";
    config["tcp-concurrent"] = patch.tcpConcurrent();
    config["unified-delay"] = patch.unifiedDelay();
    config["ipv6"] = patch.ipv6();
    config["log-level"] = std::string(wireText(patch.logLevel()));
    config["port"] = 0;
    config["socks-port"] = 0;
    config["keep-alive-interval"] = patch.keepAliveInterval();
    config["mixed-port"] = patch.mixedPort();
    config["port"] = patch.port();
    config["socks-port"] = patch.socksPort();
    config["redir-port"] = patch.redirPort();
    config["tproxy-port"] = patch.tproxyPort();
    config["find-process-mode"] = std::string(wireText(patch.findProcessMode()));
    config["allow-lan"] = patch.allowLan();
    config["mode"] = std::string(wireText(patch.mode()));
    writeTun(config, patch.tun());
    config["geodata-loader"] = std::string(wireText(patch.geodataLoader()));
    normaliseSnifferPorts(config);
    // Makes sure that "profile" is a map before "store-selected" is set in it; a null is replaced
    // and another shape throws.
    ensureMap(config, "profile");
    placeProviders(config, state, "proxy-providers", "proxies", result.warnings);
    placeProviders(config, state, "rule-providers", "rules", result.warnings);
    config["profile"]["store-selected"] = false;
    config["geox-url"] = patch.geoXUrl().toJson();
    config["global-ua"] = state.defaultUA();
    // The loop writes only into this map and adds nothing to config, which keeps the reference
    // valid. A host of the app replaces the profile's entry of the same name, and the other
    // entries stay.
    Json &hosts = ensureMap(config, "hosts");
    for (const auto &[host, value] : patch.hosts()) hosts[host] = real_profile_detail::splitValue(value);
    writeDns(config, state);
    writeRules(config, state);
    return result;
}

// The parameters are taken by value, so they live in the coroutine and the caller's objects may go
// away while it is suspended. They are then moved into the worker's function, which captures
// nothing and works on its own arguments.
QCoro::Task<RealProfile> makeRealProfileTask(MakeRealProfileState state, std::optional<std::string> controllerSecret) {
    auto work = runInWorker(
        [](MakeRealProfileState input, std::optional<std::string> secret) { return makeRealProfile(input, secret); },
        std::move(state), std::move(controllerSecret));
    auto result = co_await work;
    co_return result;
}

// The document is passed by value for the same reason, and can be moved in to avoid copying a
// large configuration.
QCoro::Task<std::string> encodeYamlTask(Json value) {
    auto work = runInWorker([](Json input) { return Yaml::encode(input); }, std::move(value));
    auto text = co_await work;
    co_return text;
}

} // namespace novarel
