#include "models/settings.h"

namespace novarel {

std::pair<double, double> WindowProps::size() const {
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
    static const ThemeProps theme({.primaryColor = defaultPrimaryColor});
    return theme;
}

} // namespace novarel
