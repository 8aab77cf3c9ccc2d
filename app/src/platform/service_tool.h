#pragma once
// The system's service tool and elevated runs, as the helper-service registration uses
// them. On Windows: "sc.exe" from the system directory for the status query, and our own
// NovarelHelperSetup.exe beside the app, started with the shell's "runas" verb; on Linux
// the stand-in "sc" and the Linux NovarelHelperSetup of one folder, run directly.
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

    // The full path of the elevated registration program; none when it cannot be named.
    virtual std::optional<std::string> setupPath() const = 0;

    // The account the app runs as, as the elevated program records it for the service
    // (Windows: a SID in text form); none where there is no such thing.
    virtual std::optional<std::string> currentUser() const { return std::nullopt; }
};

// The platform's tools (on Linux, the stand-ins in the folder of the running executable).
std::unique_ptr<ServiceTool> makeServiceTool();

} // namespace novarel
