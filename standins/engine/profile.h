#pragma once
// A Clash-format profile as the stand-in engine understands it.
#include <nlohmann/json.hpp>
#include <yaml-cpp/yaml.h>

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace novarel::engine {

class ProfileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct ProxyEntry {
    std::string name;
    std::string type;   // the engine's type name ("Shadowsocks", "Direct", ...)
    std::string server; // empty for the built-in kinds (DIRECT, REJECT, a "dns" proxy)
    int port = 0;
};

struct GroupEntry {
    std::string name;
    std::string type; // one of Selector, URLTest, Fallback, LoadBalance, Relay
    std::vector<std::string> members; // its own, then those of the providers it uses
    std::string testUrl;
    std::optional<bool> hidden;
    std::string icon;
};

struct ProviderEntry {
    std::string name;
    std::string type;        // "Proxy" or "Rule"
    std::string vehicleType; // "HTTP", "File", "Inline"
    std::string path;        // empty when the profile gives none
    // What the provider holds: proxy names for a proxy provider, rule texts for a rule
    // provider. The stand-in never downloads; every provider serves its "payload".
    std::vector<std::string> entries;
    std::vector<ProxyEntry> proxies; // a proxy provider's payload, its names unique within it
};

struct Profile {
    // DIRECT and REJECT first, then the profile's own, then the providers' proxies whose
    // names are not taken yet.
    std::vector<ProxyEntry> proxies;
    std::vector<GroupEntry> groups;  // the profile's groups, then "GLOBAL"
    std::vector<ProviderEntry> providers;
    std::vector<std::string> rules;
    std::string mode = "rule";
    int mixedPort = 0;

    // Parses and checks the YAML text; throws ProfileError with a readable reason.
    static Profile parse(const std::string &yamlText);

    const ProxyEntry *proxy(const std::string &name) const;
    const GroupEntry *group(const std::string &name) const;
};

// The YAML document as JSON, plain scalars typed as the YAML core schema types them.
nlohmann::ordered_json yamlToJson(const YAML::Node &node);

// The parsed profile as the engine reports it: the document's members, with the rule list
// under "rule". Throws ProfileError when the text is not a YAML mapping.
nlohmann::ordered_json profileToJson(const std::string &yamlText);

} // namespace novarel::engine
