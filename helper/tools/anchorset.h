// Anchorset: registers the helper service and starts it, or only makes sure that an
// already registered one is started.
#pragma once

#include "service_manager.h"

namespace novarel::tools {

namespace anchorset {
inline constexpr int exitServiceManagerError = 1;
inline constexpr int exitServiceProgramMissing = 2;
inline constexpr int exitOwnPathUnknown = 3;
} // namespace anchorset

Outcome runAnchorset(ServiceManager& manager, Environment& environment);

} // namespace novarel::tools
