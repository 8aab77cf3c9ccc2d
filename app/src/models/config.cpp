#include "models/config.h"

namespace novarel {

Config Config::realFromJson(const Json &json) { return json.is_null() ? defaults() : fromJson(json); }

Config Config::defaults() { return Config({.themeProps = defaultThemeProps()}); }

} // namespace novarel
