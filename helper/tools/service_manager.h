// What Anchorset and Anchorlift need of the machine: the service control manager and a
// few plain system services. The programs are written against these interfaces so that
// every road through them can be driven on any platform; the Win32 implementation is the
// only one that ships.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace novarel::tools {

// A system error code as GetLastError reports it.
using OsError = std::uint32_t;

// The outcome of a call that yields a value, or the system error code it failed with.
template <class T>
class Result {
public:
    static Result success(T value) { return Result(std::move(value), std::nullopt); }
    static Result failure(OsError code) { return Result(T{}, code); }

    bool ok() const { return !error_; }
    const T& value() const { return value_; }
    OsError error() const { return error_.value_or(0); }

private:
    Result(T value, std::optional<OsError> error) : value_(std::move(value)), error_(error) {}

    T value_;
    std::optional<OsError> error_;
};

// The system error code of a failed call that yields nothing; empty on success.
using CallError = std::optional<OsError>;

// An open handle of the service control manager (a manager or a service); 0 is none.
using ScHandle = std::uintptr_t;

// Service states as the service control manager reports them.
enum ServiceState : std::uint32_t {
    Stopped = 1,
    StartPending = 2,
    StopPending = 3,
    Running = 4,
    ContinuePending = 5,
    PausePending = 6,
    Paused = 7,
};

inline bool isKnownState(std::uint32_t state) { return state >= Stopped && state <= Paused; }

// A status record's state with the exit codes a service leaves when it stops.
struct ServiceStatus {
    std::uint32_t state = 0;
    // ERROR_SERVICE_SPECIFIC_ERROR (1066) when the service's own code below tells why.
    std::uint32_t win32ExitCode = 0;
    std::uint32_t serviceExitCode = 0;
};
inline constexpr std::uint32_t serviceSpecificError = 1066;

// Access rights and registration values of the Win32 service API, by their system values.
namespace access {
inline constexpr std::uint32_t managerConnect = 0x0001;
inline constexpr std::uint32_t managerCreateService = 0x0002;
inline constexpr std::uint32_t serviceChangeConfig = 0x0002;
inline constexpr std::uint32_t serviceQueryStatus = 0x0004;
inline constexpr std::uint32_t serviceStart = 0x0010;
inline constexpr std::uint32_t serviceStop = 0x0020;
inline constexpr std::uint32_t delete_ = 0x10000;
} // namespace access

inline constexpr std::uint32_t serviceOwnProcess = 0x10;
inline constexpr std::uint32_t serviceAutoStart = 2;
inline constexpr std::uint32_t serviceErrorNormal = 1;

// Everything CreateServiceW is given besides the manager handle; what is not here
// (load-order group, tag, dependencies, account, password) is never given.
struct ServiceDefinition {
    std::wstring name;
    // Empty: none given, so the system uses the name.
    std::wstring displayName;
    std::uint32_t access = 0;
    std::uint32_t serviceType = 0;
    std::uint32_t startType = 0;
    std::uint32_t errorControl = 0;
    std::wstring commandLine;
};

class ServiceManager {
public:
    virtual ~ServiceManager() = default;

    // The manager of the local computer, default database.
    virtual Result<ScHandle> openManager(std::uint32_t access) = 0;
    virtual Result<ScHandle> openService(ScHandle manager, std::wstring_view name, std::uint32_t access) = 0;
    virtual Result<ScHandle> createService(ScHandle manager, const ServiceDefinition& definition) = 0;
    virtual CallError setDescription(ScHandle service, std::wstring_view description) = 0;
    // Start with no arguments.
    virtual CallError startService(ScHandle service) = 0;
    // The current state from the process form of the status record, unchecked.
    virtual Result<std::uint32_t> queryState(ScHandle service) = 0;
    // The current state with the exit codes; a manager that keeps no exit codes gives 0.
    virtual Result<ServiceStatus> queryStatus(ScHandle service)
    {
        const auto state = queryState(service);
        if (!state.ok())
            return Result<ServiceStatus>::failure(state.error());
        return Result<ServiceStatus>::success(ServiceStatus{state.value(), 0, 0});
    }
    // Sends the stop control; the state is the one in the status record it returns.
    virtual Result<std::uint32_t> controlStop(ScHandle service) = 0;
    virtual CallError deleteService(ScHandle service) = 0;
    virtual void close(ScHandle handle) = 0;
};

class Environment {
public:
    virtual ~Environment() = default;

    // The full path of the running program.
    virtual Result<std::wstring> programPath() = 0;
    virtual bool pathExists(const std::wstring& path) = 0;
    // The system's own message text for an error code, if it has one.
    virtual std::optional<std::wstring> errorText(OsError code) = 0;
    virtual void sleepFor(std::chrono::milliseconds duration) = 0;
    // Ends every process whose program file has this name (as "taskkill /F /IM" does);
    // the number ended.
    virtual int terminateProcesses(std::wstring_view imageName) = 0;
    // The text with every %NAME% of a defined environment variable replaced, as the service
    // manager treats a registered command line before it starts the program.
    virtual std::wstring expandVariables(const std::wstring& text) = 0;
    // The account this program runs as (a SID in text form), where it can be told.
    virtual std::optional<std::wstring> currentUser() = 0;
    // Records for the service which account registered it (a SID in text form); the
    // service makes its token file readable by that account rather than by every local
    // user. Kept with the service's registration, which only administrators can change.
    virtual CallError recordRegisteringUser(std::wstring_view sid) = 0;
};

// Whether a text has the form of a SID ("S-1-" and numbers joined by "-"): only such a
// text is ever recorded as the registering user.
bool isSidText(std::wstring_view text);

// What a program run ends with: the exit code and the text for the error output.
struct Outcome {
    int exitCode = 0;
    std::wstring errorOutput;
};

// After a start request: waits, bounded, until the service has left the start-pending
// state. Running is success. A service that stopped instead (it refused its folder, its
// token file or its port) is a failure with exit code `failureExitCode` and a report that
// gives the service's own exit code; so is a start still pending when the bound passes.
Outcome awaitServiceStart(ServiceManager& manager, Environment& environment, ScHandle service, int failureExitCode);
inline constexpr std::chrono::milliseconds serviceStartBound{30000};
inline constexpr std::chrono::milliseconds serviceStartPoll{200};

} // namespace novarel::tools
