/*
 * Supplies the build's version macro, alone and inside the User-Agent.
 */
#include "common/app_version.h"

#include "common/utils.h"

namespace novarel {

std::string_view appVersion() { return NOVAREL_APP_VERSION; }

std::string appUserAgent() { return userAgent(appVersion()); }

} // namespace novarel
