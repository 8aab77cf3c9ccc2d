/*
 * Defines the record functions of the settings sections from their field lists, and holds the
 * fallbacks for an unusable window size or theme.
 */
#include "models/settings.h"

namespace novarel {

NOVAREL_JSON_RECORD_DEFINE(AppSettingProps, NOVAREL_APP_SETTING_PROPS_FIELDS)
NOVAREL_JSON_RECORD_DEFINE(WindowProps, NOVAREL_WINDOW_PROPS_FIELDS)
NOVAREL_JSON_RECORD_DEFINE(AccessControlProps, NOVAREL_ACCESS_CONTROL_PROPS_FIELDS)
NOVAREL_JSON_RECORD_DEFINE(VpnProps, NOVAREL_VPN_PROPS_FIELDS)
NOVAREL_JSON_RECORD_DEFINE(NetworkProps, NOVAREL_NETWORK_PROPS_FIELDS)
NOVAREL_JSON_RECORD_DEFINE(TextScale, NOVAREL_TEXT_SCALE_FIELDS)
NOVAREL_JSON_RECORD_DEFINE(ThemeProps, NOVAREL_THEME_PROPS_FIELDS)
NOVAREL_JSON_RECORD_DEFINE(ProxiesStyleProps, NOVAREL_PROXIES_STYLE_PROPS_FIELDS)

std::pair<double, double> WindowProps::size() const {
    // The negated comparisons also catch NaN, and one bad side replaces both: 800 x 0 gives 680 x
    // 580.
    if (!(width() > 0) || !(height() > 0)) return {680.0, 580.0};
    return {width(), height()};
}

ThemeProps ThemeProps::safeFromJson(const Json &json) {
    try {
        return json.is_null() ? defaultThemeProps() : fromJson(json);
    } catch (...) {
        return defaultThemeProps();
    }
}

const ThemeProps &defaultThemeProps() {
    // Built once, on the first call; callers share this one object.
    static const ThemeProps theme({.primaryColor = defaultPrimaryColor});
    return theme;
}

} // namespace novarel
