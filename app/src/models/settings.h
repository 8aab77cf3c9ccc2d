/*
 * Describes each settings section by a field list macro, which gives a field's name, type, default
 * and JSON key, and a class that expands the list into a record. settings.cpp expands the same
 * lists for the definitions, so a new field is entered in one place. VpnProps nests
 * AccessControlProps and ThemeProps nests TextScale, so the nested class has to come first. The
 * sections differ on bad input: AppSettingProps::safeFromJson replaces only JSON null by defaults,
 * while the one of ThemeProps also does so for content that cannot be read.
 */
#pragma once
// The app's own settings sections of the stored configuration.

#include "models/design_tokens.h"
#include "enum/enums.h"
#include "models/record.h"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

namespace novarel {

using TextList = List<std::string>;
using ColorList = List<std::int64_t>;

// defaultTestUrl is used here before it is declared. This works because names in a macro body are
// looked up only where the macro is expanded, so the constant has to stay above the class, not
// above this list.
#define NOVAREL_APP_SETTING_PROPS_FIELDS(F)                                                          \
    F(locale, std::optional<std::string>, (std::nullopt), "locale")                                  \
    F(onlyStatisticsProxy, bool, (true), "onlyStatisticsProxy")                                      \
    F(autoLaunch, bool, (false), "autoLaunch")                                                       \
    F(silentLaunch, bool, (false), "silentLaunch")                                                   \
    F(openLogs, bool, (false), "openLogs")                                                           \
    F(closeConnections, bool, (true), "closeConnections")                                           \
    F(testUrl, std::string, (defaultTestUrl), "testUrl")                                             \
    F(isAnimateToPage, bool, (true), "isAnimateToPage")                                              \
    F(autoCheckUpdate, bool, (true), "autoCheckUpdate")                                              \
    F(showLabel, bool, (false), "showLabel")                                                         \
    F(minimizeOnExit, bool, (true), "minimizeOnExit")                                                \
    F(hidden, bool, (false), "hidden")                                                               \
    F(developerMode, bool, (false), "developerMode")                                                 \
    F(restoreStrategy, RestoreStrategy, (RestoreStrategy::compatible), "restoreStrategy")            \
    F(showTrayTitle, bool, (true), "showTrayTitle")
// A public connectivity check that answers "/generate_204" with status 204.
inline const std::string defaultTestUrl = "https://www.gstatic.com/generate_204";

class AppSettingProps {
    NOVAREL_JSON_RECORD(AppSettingProps, NOVAREL_APP_SETTING_PROPS_FIELDS)
public:
    // No object (JSON null) gives the default section; an object is read strictly.
    static AppSettingProps safeFromJson(const Json &json) { return json.is_null() ? AppSettingProps() : fromJson(json); }
};

// Zero width and height are the state before a size is stored, which size() turns into 680 x 580.
// top and left are optional instead, since 0 is a valid position and could not stand for a missing
// one.
#define NOVAREL_WINDOW_PROPS_FIELDS(F)                                                               \
    F(width, double, (0.0), "width")                                                                 \
    F(height, double, (0.0), "height")                                                               \
    F(top, std::optional<double>, (std::nullopt), "top")                                             \
    F(left, std::optional<double>, (std::nullopt), "left")
class WindowProps {
    NOVAREL_JSON_RECORD(WindowProps, NOVAREL_WINDOW_PROPS_FIELDS)
public:
    static constexpr bool nullReadsAsDefault = true;
    // The stored size, or 680 x 580 when it has no area.
    std::pair<double, double> size() const;
};

// Each of the two lists has a field of its own, so switching the mode loses neither.
#define NOVAREL_ACCESS_CONTROL_PROPS_FIELDS(F)                                                       \
    F(enable, bool, (false), "enable")                                                               \
    F(mode, AccessControlMode, (AccessControlMode::rejectSelected), "mode")                          \
    F(acceptList, TextList, (), "acceptList")                                                        \
    F(rejectList, TextList, (), "rejectList")                                                        \
    F(excludeSelf, bool, (true), "excludeSelf")                                                      \
    F(sort, AccessSortType, (AccessSortType::none), "sort")                                          \
    F(isFilterSystemApp, bool, (true), "isFilterSystemApp")                                          \
    F(isFilterNonInternetApp, bool, (true), "isFilterNonInternetApp")
class AccessControlProps {
    NOVAREL_JSON_RECORD(AccessControlProps, NOVAREL_ACCESS_CONTROL_PROPS_FIELDS)
public:
    // The list the current mode edits: rejectList in rejectSelected, else acceptList.
    const TextList &currentList() const {
        // Looks at mode alone, not at enable: a default record is in rejectSelected and gives its
        // empty rejectList. The result is a reference, so copy the list if it must outlive this
        // record.
        return mode() == AccessControlMode::rejectSelected ? rejectList() : acceptList();
    }
};

// systemProxy here and in NetworkProps are separate values under the same key name; changing one
// leaves the other as it is. The nested access control starts with its own enable at false,
// although enable of this section starts at true.
#define NOVAREL_VPN_PROPS_FIELDS(F)                                                                  \
    F(enable, bool, (true), "enable")                                                                \
    F(systemProxy, bool, (true), "systemProxy")                                                      \
    F(ipv6, bool, (false), "ipv6")                                                                   \
    F(allowBypass, bool, (true), "allowBypass")                                                      \
    F(dnsHijacking, bool, (false), "dnsHijacking")                                                   \
    F(accessControlProps, AccessControlProps, (), "accessControlProps")
class VpnProps {
    NOVAREL_JSON_RECORD(VpnProps, NOVAREL_VPN_PROPS_FIELDS)
public:
    static constexpr bool nullReadsAsDefault = true;
};

// The default of bypassDomain calls a function that must stay declared above NetworkProps, where
// this list is expanded.
#define NOVAREL_NETWORK_PROPS_FIELDS(F)                                                              \
    F(systemProxy, bool, (true), "systemProxy")                                                      \
    F(bypassDomain, TextList, (defaultBypassDomain()), "bypassDomain")                               \
    F(routeMode, RouteMode, (RouteMode::config), "routeMode")                                        \
    F(autoSetSystemDns, bool, (true), "autoSetSystemDns")                                            \
    F(appendSystemDns, bool, (false), "appendSystemDns")
// Host patterns that bypass the system proxy; "172.2*" is one pattern.
inline const TextList &defaultBypassDomain() {
    // The seven 172 entries together span the private range 172.16 to 172.31, with "172.2*" taking
    // in 172.20 to 172.29. The list is built on the first call, so it is ready even for a record
    // made during static initialisation.
    static const TextList domains{"localhost", "*.local",  "127.*",    "10.*",     "172.16.*", "172.17.*",
                                  "172.18.*",  "172.19.*", "172.2*",   "172.30.*", "172.31.*", "192.168.*"};
    return domains;
}

class NetworkProps {
    NOVAREL_JSON_RECORD(NetworkProps, NOVAREL_NETWORK_PROPS_FIELDS)
public:
    static constexpr bool nullReadsAsDefault = true;
};

// The factor is stored apart from the switch, so turning scaling off can keep the chosen scale.
#define NOVAREL_TEXT_SCALE_FIELDS(F)                                                                 \
    F(enable, bool, (false), "enable")                                                               \
    F(scale, double, (1.0), "scale")
class TextScale {
    NOVAREL_JSON_RECORD(TextScale, NOVAREL_TEXT_SCALE_FIELDS)
};

// primaryColor is null by field default; the seed colour comes in only through defaultThemeProps,
// so the two defaults are not equal.
#define NOVAREL_THEME_PROPS_FIELDS(F)                                                                \
    F(primaryColor, std::optional<std::int64_t>, (std::nullopt), "primaryColor")                     \
    F(primaryColors, ColorList, (defaultPrimaryColors()), "primaryColors")                           \
    F(themeMode, AppThemeMode, (AppThemeMode::system), "themeMode")                                  \
    F(schemeVariant, SchemeVariant, (SchemeVariant::content), "schemeVariant")                       \
    F(pureBlack, bool, (false), "pureBlack")                                                         \
    F(textScale, TextScale, (), "textScale")
// The preset colours the theme page offers (ARGB, alpha in the top byte).
inline const ColorList &defaultPrimaryColors() {
    // Opaque colours need the 64-bit element type: 0xFF795548 is 4286141768, beyond the signed
    // 32-bit limit of 2147483647.
    static const ColorList colors{0xFF795548, 0xFF03A9F4, 0xFFFFFF00, 0xFFBBC9CC, 0xFFABD397, tokens::seedColor, 0xFF665390};
    return colors;
}
// The same token is in the preset list above, so the default colour is also one of the presets.
inline constexpr std::int64_t defaultPrimaryColor = tokens::seedColor;

// Colours are 32-bit ARGB values; no primary colour follows the system's accent colour.
class ThemeProps {
    NOVAREL_JSON_RECORD(ThemeProps, NOVAREL_THEME_PROPS_FIELDS)
public:
    // No object, and any content the strict reader rejects, give defaultThemeProps.
    static ThemeProps safeFromJson(const Json &json);
    // Works in two steps: the text scale is copied with the given fields replaced, then the theme
    // is copied with that new text scale. On a default theme, passing only enable = true gives
    // enable true with scale still 1.0, and the colours stay as they were.
    ThemeProps copyWithTextScale(TextScale::With with) const {
        return copyWith({.textScale = textScale().copyWith(std::move(with))});
    }
};

// The theme section's named default: as the field defaults, with the seed colour as primary.
const ThemeProps &defaultThemeProps();

// Each field is an enum with a default, so a record built from no values is already a complete
// style.
#define NOVAREL_PROXIES_STYLE_PROPS_FIELDS(F)                                                        \
    F(type, ProxiesType, (ProxiesType::tab), "type")                                                 \
    F(sortType, ProxiesSortType, (ProxiesSortType::none), "sortType")                                \
    F(layout, ProxiesLayout, (ProxiesLayout::standard), "layout")                                    \
    F(iconStyle, ProxiesIconStyle, (ProxiesIconStyle::standard), "iconStyle")                        \
    F(cardType, ProxyCardType, (ProxyCardType::expand), "cardType")
class ProxiesStyleProps {
    NOVAREL_JSON_RECORD(ProxiesStyleProps, NOVAREL_PROXIES_STYLE_PROPS_FIELDS)
public:
    static constexpr bool nullReadsAsDefault = true;
};

} // namespace novarel
