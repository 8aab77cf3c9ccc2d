#pragma once
// The system's service tool and elevated runs, as the helper-service registration uses
// them. On Windows these are "sc.exe", "taskkill.exe" and "cmd.exe" from the system
// directory with the shell's "runas" verb; on Linux the stand-in tools of the same names,
// run directly.
#include "platform/service_commands.h"

#include <QCoroTask>

#include <memory>
#include <optional>
#include <string>

namespace novarel {

struct ServiceQuery {
    bool ran = false;     // the tool started and ended within its bound
    int exitCode = -1;
    std::string output;   // its standard output
};

struct ElevatedOutcome {
    long long resultCode = 0; // the shell's result number
    bool accepted = false;    // the elevated start was accepted (result above 32)
};

class ServiceTool {
public:
    virtual ~ServiceTool() = default;

    // "sc query <name>", not elevated.
    virtual QCoro::Task<ServiceQuery> query(std::string serviceName) = 0;

    // Starts `program` with `parameters` elevated and waits, with a bound, for it to end.
    virtual QCoro::Task<ElevatedOutcome> runas(std::string program, std::string parameters) = 0;

    // Full paths of the service tool, the task-kill tool and the command shell; none when
    // they cannot be found.
    virtual std::optional<service_commands::ToolPaths> toolPaths() const = 0;
    virtual std::optional<std::string> shellPath() const = 0;
};

// The platform's tools (on Linux, the stand-ins in the folder of the running executable).
std::unique_ptr<ServiceTool> makeServiceTool();

} // namespace novarel
