#pragma once

#include "hub.h"

#include <optional>
#include <string>
#include <vector>

namespace novarel::hub {

// The options of the service as it ships: fixed port, token and engine beside the program.
// Throws std::runtime_error when the token file cannot be read or created.
ServiceOptions productOptions();

// Test builds only: "--test-port N" listens on N instead (0: any free port, announced on
// standard output). Returns false when the arguments are not understood.
bool applyTestSwitches(const std::vector<std::string> &args, ServiceOptions &options);

} // namespace novarel::hub
