#pragma once
// Keeps track of the system-proxy setting that the app put in place, so that switching
// it off gives back what the user had and never touches a setting the user made since.
// A setting is a map of named values as a platform reads and writes them.
#include <map>
#include <optional>
#include <string>

namespace novarel {

using ProxySettings = std::map<std::string, std::string>;

class SystemProxyOwner {
public:
    // Called before the app writes `ours` over `current`. Remembers `current` as the user's
    // setting, unless `current` is the app's own earlier setting (then the user's setting
    // from before that stays remembered).
    void take(const ProxySettings &current, const ProxySettings &ours);

    // What to write to switch the app's setting off: the user's earlier setting when
    // `current` is still the app's own; none when the app holds nothing or the user has
    // changed the setting since. Either way the app holds nothing afterwards.
    std::optional<ProxySettings> release(const ProxySettings &current);

    bool holds() const { return ours_.has_value(); }

private:
    std::optional<ProxySettings> ours_;
    ProxySettings previous_;
};

} // namespace novarel
