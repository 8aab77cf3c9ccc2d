/*
 * Turns a profile's YAML text into either plain JSON or a checked Profile. The JSON route converts
 * values generically and checks little beyond the YAML itself. The Profile route reads proxies,
 * then providers, then groups, because a group copies members from providers already read; group
 * members are checked once all groups are known. It finishes with the provider proxies, the GLOBAL
 * group and the rules. Problems found on either route are thrown as ProfileError, so a caller
 * never receives a half-read profile.
 */
#include "profile.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <map>
#include <set>

namespace novarel::engine {

using nlohmann::ordered_json;

namespace {

YAML::Node load(const std::string &text) {
    try {
        return YAML::Load(text);
    } catch (const YAML::Exception &e) {
        // Parser errors become ProfileError, so callers have one type to catch for bad syntax and
        // bad content alike.
        throw ProfileError(std::string("yaml: ") + e.what());
    }
}

// Gives the text as written, without typing it: a name of 123 becomes "123". A missing, null, list
// or mapping value is refused, with the description in the message.
std::string scalar(const YAML::Node &node, const std::string &what) {
    if (!node || !node.IsScalar()) throw ProfileError(what + " must be a text");
    return node.Scalar();
}

std::string proxyTypeName(std::string type) {
    static const std::map<std::string, std::string> names = {
        {"ss", "Shadowsocks"}, {"ssr", "ShadowsocksR"}, {"vmess", "Vmess"}, {"vless", "Vless"},
        {"trojan", "Trojan"},  {"socks5", "Socks5"},    {"http", "Http"},   {"snell", "Snell"},
        {"hysteria", "Hysteria"}, {"hysteria2", "Hysteria2"}, {"tuic", "Tuic"}, {"wireguard", "WireGuard"},
    };
    auto found = names.find(type);
    if (found != names.end()) return found->second;
    // A kind outside the table is not an error; it only gets a capital first letter, so "direct"
    // becomes "Direct". Group types are stricter and throw.
    if (!type.empty()) type[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(type[0])));
    return type;
}

std::string groupTypeName(const std::string &type) {
    static const std::map<std::string, std::string> names = {
        {"select", "Selector"}, {"url-test", "URLTest"}, {"fallback", "Fallback"},
        {"load-balance", "LoadBalance"}, {"relay", "Relay"},
    };
    auto found = names.find(type);
    if (found == names.end()) throw ProfileError("unknown proxy group type: " + type);
    return found->second;
}

int portOf(const YAML::Node &node, const std::string &what, int lowest = 1) {
    auto text = scalar(node, what);
    int port = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), port);
    // The number must fill the whole text, so "443x" and "+443" fail, as does a value too large
    // for an int. Port 0 passes only where the caller lowers the limit.
    if (ec != std::errc() || end != text.data() + text.size() || port < lowest || port > 65535)
        throw ProfileError(what + " must be a port number");
    return port;
}

bool isBuiltinKind(const std::string &kind) { return kind == "direct" || kind == "reject" || kind == "dns"; }

bool isPlainInteger(const std::string &s) {
    // Steps over one optional sign; at least one digit must follow, so "-" alone is not an
    // integer.
    std::size_t i = (!s.empty() && (s[0] == '-' || s[0] == '+')) ? 1 : 0;
    return i < s.size() && std::all_of(s.begin() + static_cast<long>(i), s.end(), [](char c) {
               return std::isdigit(static_cast<unsigned char>(c));
           });
}

// Guesses the JSON type of a scalar from its spelling. The order matters: the quote test comes
// first, so that "true" or "12" in quotes stays text, and whatever matches no form ends as text
// too.
ordered_json typedScalar(const YAML::Node &node) {
    const auto &s = node.Scalar();
    if (node.Tag() == "!") return s; // quoted: always a text
    if (s.empty() || s == "~" || s == "null" || s == "Null" || s == "NULL") return nullptr;
    if (s == "true" || s == "True" || s == "TRUE") return true;
    if (s == "false" || s == "False" || s == "FALSE") return false;
    if (isPlainInteger(s)) {
        long long value = 0;
        // std::from_chars accepts a minus sign but not a plus, so the plus is skipped: "+5" gives
        // 5.
        const char *begin = s.data() + (s[0] == '+' ? 1 : 0);
        auto [end, ec] = std::from_chars(begin, s.data() + s.size(), value);
        if (ec == std::errc() && end == s.data() + s.size()) return value;
        // An integer beyond the range of long long stays text, which keeps all its digits instead
        // of rounding them to a double.
        return s;
    }
    // Needs a point or an exponent letter, at least one digit and no other characters but signs.
    // "1.5" and "1e3" qualify; "2024-01-01" does not, for lack of a point or an "e".
    bool floatLike = std::any_of(s.begin(), s.end(), [](char c) { return c == '.' || c == 'e' || c == 'E'; }) &&
                     std::all_of(s.begin(), s.end(), [](char c) {
                         return std::isdigit(static_cast<unsigned char>(c)) || c == '.' || c == 'e' || c == 'E' ||
                                c == '-' || c == '+';
                     }) &&
                     std::any_of(s.begin(), s.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); });
    if (floatLike) {
        double value = 0;
        auto [end, ec] = std::from_chars(s.data() + (s[0] == '+' ? 1 : 0), s.data() + s.size(), value);
        if (ec == std::errc() && end == s.data() + s.size()) return value;
    }
    return s;
}

} // namespace

ordered_json yamlToJson(const YAML::Node &node) {
    switch (node.Type()) {
    case YAML::NodeType::Null:
    case YAML::NodeType::Undefined:
        return nullptr;
    case YAML::NodeType::Scalar:
        return typedScalar(node);
    case YAML::NodeType::Sequence: {
        auto array = ordered_json::array();
        for (const auto &item : node) array.push_back(yamlToJson(item));
        return array;
    }
    case YAML::NodeType::Map: {
        auto object = ordered_json::object();
        for (const auto &entry : node) {
            if (!entry.first.IsScalar()) throw ProfileError("yaml: mapping keys must be texts");
            // Keys stay texts even when they look like numbers, since JSON has no other kind. If a
            // key occurs twice, the later value wins.
            object[entry.first.Scalar()] = yamlToJson(entry.second);
        }
        return object;
    }
    }
    return nullptr;
}

// Converts without the checks of Profile::parse, so unknown group members or duplicate names pass
// through here. An empty text is a null document, not a mapping, and throws.
ordered_json profileToJson(const std::string &yamlText) {
    auto root = load(yamlText);
    if (!root.IsMap()) throw ProfileError("profile is not a YAML mapping");
    auto json = yamlToJson(root);
    ordered_json result = ordered_json::object();
    for (auto &[key, value] : json.items()) {
        // Only the top-level key is renamed; a "rules" key nested deeper keeps its name. The other
        // keys keep their order.
        if (key == "rules") result["rule"] = value;
        else result[key] = value;
    }
    return result;
}

Profile Profile::parse(const std::string &yamlText) {
    auto root = load(yamlText);
    if (!root.IsMap()) throw ProfileError("profile is not a YAML mapping");
    Profile profile;
    // The built-in proxies come first in the table and are in the name set below, so a profile
    // that defines its own DIRECT is refused as a duplicate.
    profile.proxies.push_back({"DIRECT", "Direct", "", 0});
    profile.proxies.push_back({"REJECT", "Reject", "", 0});
    // Names live in scopes as in a real engine: the top-level proxies share one with the
    // groups (and the built-in names); each proxy provider's payload is a scope of its own,
    // reached by the groups that use that provider.
    std::set<std::string> names = {"DIRECT", "REJECT", "GLOBAL"};

    if (auto mode = root["mode"]; mode && mode.IsScalar()) profile.mode = mode.Scalar();
    // 0 is allowed here, unlike for a proxy's server port.
    if (auto port = root["mixed-port"]; port && port.IsScalar()) profile.mixedPort = portOf(port, "mixed-port", 0);

    // The caller passes the scope, so the same reader serves the top-level list and each
    // provider's payload, and a name has to be unique only within its own scope.
    const auto readProxy = [&](const YAML::Node &item, std::set<std::string> &scope) {
        if (!item.IsMap()) throw ProfileError("a proxy must be a mapping");
        ProxyEntry entry;
        entry.name = scalar(item["name"], "proxy name");
        const auto kind = scalar(item["type"], "proxy type of " + entry.name);
        entry.type = proxyTypeName(kind);
        // The built-in kinds answer inside the engine and reach no server of their own.
        if (!isBuiltinKind(kind)) {
            entry.server = scalar(item["server"], "server of " + entry.name);
            entry.port = portOf(item["port"], "port of " + entry.name);
        }
        if (!scope.insert(entry.name).second) throw ProfileError("duplicate proxy name: " + entry.name);
        return entry;
    };
    // A key with nothing after it is null in YAML and counts as absent; the sections below do the
    // same.
    if (auto proxies = root["proxies"]; proxies && !proxies.IsNull()) {
        if (!proxies.IsSequence()) throw ProfileError("proxies must be a list");
        for (const auto &item : proxies) profile.proxies.push_back(readProxy(item, names));
    }

    for (const char *kind : {"proxy-providers", "rule-providers"}) {
        auto providers = root[kind];
        if (!providers || providers.IsNull()) continue;
        if (!providers.IsMap()) throw ProfileError(std::string(kind) + " must be a mapping");
        // Created anew for each kind, so a proxy provider and a rule provider may share a name.
        // The lookup for "use" therefore compares the type as well.
        std::set<std::string> providerNames;
        for (const auto &entry : providers) {
            ProviderEntry provider;
            provider.name = scalar(entry.first, "provider name");
            if (!providerNames.insert(provider.name).second)
                throw ProfileError("duplicate provider name: " + provider.name);
            provider.type = std::string(kind) == "proxy-providers" ? "Proxy" : "Rule";
            if (!entry.second.IsMap()) throw ProfileError("provider " + provider.name + " must be a mapping");
            auto vehicle = entry.second["type"];
            auto vehicleText = vehicle && vehicle.IsScalar() ? vehicle.Scalar() : std::string("http");
            // A missing or unrecognised type counts as "HTTP".
            provider.vehicleType = vehicleText == "file" ? "File" : vehicleText == "inline" ? "Inline" : "HTTP";
            if (auto path = entry.second["path"]; path && path.IsScalar()) provider.path = path.Scalar();
            if (auto payload = entry.second["payload"]; payload && !payload.IsNull()) {
                if (!payload.IsSequence()) throw ProfileError("payload of provider " + provider.name + " must be a list");
                std::set<std::string> scope;
                for (const auto &item : payload) {
                    if (provider.type == "Proxy") {
                        provider.proxies.push_back(readProxy(item, scope));
                        // For proxies the entries hold only the names, which is what a group
                        // copies when it uses the provider.
                        provider.entries.push_back(provider.proxies.back().name);
                    } else {
                        provider.entries.push_back(scalar(item, "rule of provider " + provider.name));
                    }
                }
            }
            profile.providers.push_back(std::move(provider));
        }
    }

    std::vector<std::string> groupNames;
    std::vector<std::pair<std::string, std::vector<std::string>>> namedMembers; // per group, its own "proxies"
    if (auto groups = root["proxy-groups"]; groups && !groups.IsNull()) {
        if (!groups.IsSequence()) throw ProfileError("proxy-groups must be a list");
        for (const auto &item : groups) {
            if (!item.IsMap()) throw ProfileError("a proxy group must be a mapping");
            GroupEntry group;
            group.name = scalar(item["name"], "group name");
            group.type = groupTypeName(scalar(item["type"], "type of group " + group.name));
            if (auto members = item["proxies"]; members && !members.IsNull()) {
                if (!members.IsSequence()) throw ProfileError("proxies of group " + group.name + " must be a list");
                for (const auto &member : members) group.members.push_back(scalar(member, "member of " + group.name));
            }
            // Saved before "use" adds the provider's names: those are not in the top-level scope,
            // and the membership check below would refuse them.
            namedMembers.emplace_back(group.name, group.members);
            if (auto use = item["use"]; use && !use.IsNull()) {
                if (!use.IsSequence()) throw ProfileError("use of group " + group.name + " must be a list");
                for (const auto &used : use) {
                    const std::string providerName = scalar(used, "provider used by " + group.name);
                    auto provider = std::find_if(profile.providers.begin(), profile.providers.end(), [&](const auto &p) {
                        return p.type == "Proxy" && p.name == providerName;
                    });
                    if (provider == profile.providers.end())
                        throw ProfileError("group " + group.name + " uses unknown provider " + providerName);
                    // Copies the names in payload order after the group's own. A group listing
                    // DIRECT and using a provider with a and b ends up with DIRECT, a, b; a
                    // provider without a payload adds nothing.
                    group.members.insert(group.members.end(), provider->entries.begin(), provider->entries.end());
                }
            }
            if (auto url = item["url"]; url && url.IsScalar()) group.testUrl = url.Scalar();
            // A value that does not read as a boolean counts as false instead of failing the
            // profile.
            if (auto hidden = item["hidden"]; hidden && hidden.IsScalar()) group.hidden = hidden.as<bool>(false);
            if (auto icon = item["icon"]; icon && icon.IsScalar()) group.icon = icon.Scalar();
            // Groups share the scope of the top-level proxies because a member is given by name
            // alone; a group and a proxy with the same name could not be told apart. GLOBAL is
            // already taken, so a profile cannot define it.
            if (!names.insert(group.name).second) throw ProfileError("duplicate proxy name: " + group.name);
            groupNames.push_back(group.name);
            profile.groups.push_back(std::move(group));
        }
    }
    // A group's own list reaches only the top-level scope; a provider's proxies are reached
    // through "use".
    for (const auto &[group, members] : namedMembers)
        for (const auto &member : members)
            if (!names.count(member) || member == "GLOBAL")
                throw ProfileError("group " + group + " names unknown proxy " + member);

    // The engine's proxy table also lists the providers' proxies, so that a group member
    // from a provider has a kind to report; a name already there keeps its first entry.
    for (const auto &provider : profile.providers)
        for (const auto &proxy : provider.proxies)
            if (!profile.proxy(proxy.name)) profile.proxies.push_back(proxy);

    // Built last because it offers everything: first the groups in profile order, then the whole
    // proxy table. With one group G and one proxy a, its members are G, DIRECT, REJECT, a.
    GroupEntry global{"GLOBAL", "Selector", groupNames, "", std::nullopt, ""};
    for (const auto &proxy : profile.proxies) global.members.push_back(proxy.name);
    profile.groups.push_back(std::move(global));

    if (auto rules = root["rules"]; rules && !rules.IsNull()) {
        if (!rules.IsSequence()) throw ProfileError("rules must be a list");
        // A rule is only required to be a text; its content is not examined here.
        for (const auto &rule : rules) profile.rules.push_back(scalar(rule, "rule"));
    }
    return profile;
}

// The pointer refers into the vector, so adding to the proxies can invalidate it. Null means that
// no proxy has this name; a group's name is not found here.
const ProxyEntry *Profile::proxy(const std::string &name) const {
    auto found = std::find_if(proxies.begin(), proxies.end(), [&](const auto &p) { return p.name == name; });
    return found == proxies.end() ? nullptr : &*found;
}

const GroupEntry *Profile::group(const std::string &name) const {
    // GLOBAL is found like any other group, since parse() adds it to the same list.
    auto found = std::find_if(groups.begin(), groups.end(), [&](const auto &g) { return g.name == name; });
    return found == groups.end() ? nullptr : &*found;
}

} // namespace novarel::engine
