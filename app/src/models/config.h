#pragma once
// Everything the app keeps between runs apart from the sign-in values and the cloud
// settings, stored as JSON under the preference key "config".

#include "models/clash_config.h"
#include "models/profile.h"
#include "models/record.h"
#include "models/rule.h"
#include "models/settings.h"

#include <cstdint>
#include <optional>

namespace novarel {

namespace record {
// The theme section falls back to its named default on bad content (and when missing), but
// the member must still be an object or null.
struct ThemeSectionCodec {
    static ThemeProps read(const Json &value) {
        expectObject(value);
        return ThemeProps::safeFromJson(value);
    }
    static Json write(const ThemeProps &theme) { return theme.toJson(); }
    static ThemeProps missing() { return defaultThemeProps(); }
};
} // namespace record

using RuleList = List<Rule>;

#define NOVAREL_CONFIG_FIELDS(F)                                                                     \
    F(currentProfileId, std::optional<std::int64_t>, (std::nullopt), "currentProfileId")             \
    F(overrideDns, bool, (false), "overrideDns")                                                     \
    F(profiles, ProfileList, (), "profiles")                                                         \
    F(globalAddedRules, RuleList, (), "globalAddedRules")                                            \
    F(appSettingProps, AppSettingProps, (), "appSettingProps")                                       \
    F(networkProps, NetworkProps, (), "networkProps")                                                \
    F(vpnProps, VpnProps, (), "vpnProps")                                                            \
    F(themeProps, ThemeProps, , "themeProps", record::ThemeSectionCodec)                             \
    F(proxiesStyleProps, ProxiesStyleProps, (), "proxiesStyleProps")                                 \
    F(windowProps, WindowProps, (), "windowProps")                                                   \
    F(patchClashConfig, ClashConfig, (), "patchClashConfig")
// Only the theme section (and inside the engine overlay its TUN, DNS and geo data sections)
// falls back to defaults on bad content; anything else bad fails the whole read.
class Config {
    NOVAREL_JSON_RECORD(Config, NOVAREL_CONFIG_FIELDS)
public:
    // No object (JSON null) gives the default configuration; an object is read by fromJson,
    // whose errors reach the caller.
    static Config realFromJson(const Json &json);
    // Every section at its default and the theme at defaultThemeProps.
    static Config defaults();
};

} // namespace novarel
