// An in-memory service control manager and machine for driving the programs on any
// platform. The manager follows the Windows rules the programs meet: access rights per
// handle, administrator-only rights, the errors of each call by service state, deletion
// that completes when the last handle closes, and a service that stops some time after
// the stop control, measured on a clock that only moves when the program sleeps.
#pragma once

#include "service_manager.h"

#include <chrono>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace novarel::tools::test {

namespace error {
inline constexpr OsError fileNotFound = 2;
inline constexpr OsError accessDenied = 5;
inline constexpr OsError invalidHandle = 6;
inline constexpr OsError brokenPipe = 109;
inline constexpr OsError serviceAlreadyRunning = 1056;
inline constexpr OsError serviceDoesNotExist = 1060;
inline constexpr OsError serviceCannotAcceptControl = 1061;
inline constexpr OsError serviceNotActive = 1062;
inline constexpr OsError serviceMarkedForDelete = 1072;
inline constexpr OsError serviceExists = 1073;
} // namespace error

// What the programs print when a Windows call fails.
inline std::wstring winapiReport(const std::wstring &text, OsError code) {
    return L"Error: IO error in winapi call\n\nCaused by:\n    " + text + L" (os error " + std::to_wstring(code) + L")\n";
}

struct FakeClock {
    std::chrono::milliseconds now{0};
};

struct FakeService {
    ServiceDefinition definition;
    std::wstring description;
    // The state as reported; may be set outside 1 to 7 to imitate a broken manager.
    std::uint32_t state = Stopped;
    bool markedForDeletion = false;
    // After a stop control: what its reply and the queries report until the service has
    // stopped, and how long that takes (never when empty).
    std::uint32_t stopReplyState = StopPending;
    std::uint32_t stoppingState = StopPending;
    std::optional<std::chrono::milliseconds> stopsAfter = std::chrono::milliseconds(0);
    // The process ends inside its stop handler, so the stop control gets no answer.
    bool endsInsideStopHandler = false;

    std::optional<std::chrono::milliseconds> startRequestedAt;

    int startRequests = 0;
    int stopRequests = 0;
    std::optional<std::chrono::milliseconds> stopRequestedAt;
};

class FakeServiceManager final : public ServiceManager {
public:
    explicit FakeServiceManager(FakeClock& clock) : clock_(clock) {}

    // The caller's rights: without them only connecting and querying are allowed.
    bool administrator = true;
    // What a start ends in (running, or stopped by the service itself with these exit
    // codes) and how long it stays pending before that.
    std::uint32_t startOutcome = Running;
    std::uint32_t win32ExitCode = 0;
    std::uint32_t serviceExitCode = 0;
    std::chrono::milliseconds startsAfter{0};
    // The registration of NovarelHelperService, when there is one.
    std::optional<FakeService> service;
    // Calls forced to fail, by name ("openManager", "openService", "createService",
    // "setDescription", "startService", "queryState", "queryStatus", "controlStop",
    // "deleteService").
    std::map<std::string, OsError> failures;
    // Every call in order, as "name access" for the opening calls and "name" otherwise.
    std::vector<std::string> calls;
    // Handles released more than once or never opened.
    int badCloses = 0;

    std::size_t openHandles() const { return handles_.size(); }

    Result<ScHandle> openManager(std::uint32_t access) override;
    Result<ScHandle> openService(ScHandle manager, std::wstring_view name, std::uint32_t access) override;
    Result<ScHandle> createService(ScHandle manager, const ServiceDefinition& definition) override;
    CallError setDescription(ScHandle service, std::wstring_view description) override;
    CallError startService(ScHandle service) override;
    Result<std::uint32_t> queryState(ScHandle service) override;
    Result<ServiceStatus> queryStatus(ScHandle service) override;
    Result<std::uint32_t> controlStop(ScHandle service) override;
    CallError deleteService(ScHandle service) override;
    void close(ScHandle handle) override;

private:
    enum class Kind { Manager, Service };
    struct Handle {
        Kind kind;
        std::uint32_t access;
    };

    std::optional<OsError> check(const std::string& call, ScHandle handle, Kind kind, std::uint32_t needed);
    std::uint32_t currentState();
    ScHandle add(Kind kind, std::uint32_t access);

    FakeClock& clock_;
    std::map<ScHandle, Handle> handles_;
    ScHandle nextHandle_ = 100;
};

class FakeEnvironment final : public Environment {
public:
    explicit FakeEnvironment(FakeClock& clock) : clock_(clock) {}

    Result<std::wstring> ownPath = Result<std::wstring>::success(L"C:\\Novarel\\Anchorset.exe");
    std::set<std::wstring> files;
    std::vector<std::chrono::milliseconds> sleeps;
    int pathLookups = 0;

    Result<std::wstring> programPath() override { return ownPath; }
    bool pathExists(const std::wstring& path) override;
    std::optional<std::wstring> errorText(OsError code) override;
    void sleepFor(std::chrono::milliseconds duration) override;
    // Ends the registered service's process (it then reports stopped) when the name is its
    // program's; every call is recorded.
    int terminateProcesses(std::wstring_view imageName) override;
    // Replaces the %NAME% references of `variables`.
    std::wstring expandVariables(const std::wstring& text) override;
    std::map<std::wstring, std::wstring> variables;
    std::optional<std::wstring> currentUser() override { return user; }
    CallError recordRegisteringUser(std::wstring_view sid) override;
    std::optional<std::wstring> user = L"S-1-5-21-7-8-9-1001";
    // What the registration recorded, in order.
    std::vector<std::wstring> recordedUsers;

    std::vector<std::wstring> terminated;
    FakeServiceManager* manager = nullptr;

private:
    FakeClock& clock_;
};

// A clock, a manager and a machine that belong together.
struct FakeSystem {
    FakeClock clock;
    FakeServiceManager manager{clock};
    FakeEnvironment environment{clock};

    FakeSystem() { environment.manager = &manager; }

    // Registers the service as Anchorset would, in the given state.
    FakeService& registerService(std::uint32_t state);
};

} // namespace novarel::tools::test
