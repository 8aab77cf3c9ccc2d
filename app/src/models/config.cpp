/*
 * Maps JSON null to the built-in defaults and hands other JSON to the record reader.
 */
#include "models/config.h"

namespace novarel {

NOVAREL_JSON_RECORD_DEFINE(Config, NOVAREL_CONFIG_FIELDS)

Config Config::realFromJson(const Json &json) { return json.is_null() ? defaults() : fromJson(json); }

Config Config::defaults() { return Config({.themeProps = defaultThemeProps()}); }

} // namespace novarel
