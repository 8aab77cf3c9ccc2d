#pragma once

#include "hub.h"

#include <optional>
#include <string>
#include <vector>

namespace novarel::hub {

// The options of the service as it ships: fixed port, token and engine beside the program.
// Outside Windows the port may be moved by NOVAREL_HELPER_PORT, which the app reads under
// the same rule (outside Windows only).
// Throws std::runtime_error when the token file cannot be read or created, or when that
// variable holds no port.
ServiceOptions productOptions();

// The port NOVAREL_HELPER_PORT names: none when it is unset or empty; throws
// std::runtime_error when it is no decimal port from 1 to 65535.
std::optional<std::uint16_t> portSetting(const char *value);

// Test builds only: "--test-port N" listens on N instead (0: any free port, announced on
// standard output). Returns false when the arguments are not understood.
bool applyTestSwitches(const std::vector<std::string> &args, ServiceOptions &options);

} // namespace novarel::hub
