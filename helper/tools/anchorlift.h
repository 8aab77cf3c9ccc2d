// Anchorlift: stops the helper service when it is not stopped and deletes its registration.
#pragma once

#include "service_manager.h"

#include <chrono>

namespace novarel::tools {

namespace anchorlift {
inline constexpr int exitFailure = 1;
// Polls after the stop request, one per wait; one more than the seconds in the message.
inline constexpr int stopPolls = 31;
inline constexpr std::chrono::seconds pollInterval{1};
} // namespace anchorlift

Outcome runAnchorlift(ServiceManager& manager, Environment& environment);

} // namespace novarel::tools
