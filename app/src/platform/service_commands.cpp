#include "platform/service_commands.h"

namespace novarel::service_commands {

std::string registerParameters(bool installed) { return installed ? "reinstall" : "install"; }

std::string unregisterParameters() { return "remove"; }

bool reportsRunning(const std::string &queryOutput) { return queryOutput.find("RUNNING") != std::string::npos; }

} // namespace novarel::service_commands
