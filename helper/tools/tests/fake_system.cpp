/*
 * Simulates a Windows service manager and the machine around it in memory. Apart from closing,
 * each manager call logs itself first; those that take a handle then pass one shared gate for
 * handle, rights and forced failures before they act on the single registered service. Time is a
 * clock that moves only when the environment sleeps, and a pending start or stop settles at the
 * next state query after it is due. The environment reaches the manager through a pointer, so
 * ending a process or recording a user concerns the same registration.
 */
#include "fake_system.h"

#include "error_report.h"

#include <algorithm>

namespace novarel::tools::test {

namespace {

// Rights that Windows grants a caller without administrator rights.
constexpr std::uint32_t managerRightsOfUsers = access::managerConnect;
// Used as a mask: one requested bit outside it refuses the whole open, so asking for query status
// together with start fails for a caller without administrator rights.
constexpr std::uint32_t serviceRightsOfUsers = access::serviceQueryStatus | 0x0001 /*query config*/ | 0x0008 /*enumerate dependents*/ | 0x0080 /*interrogate*/;

} // namespace

// The order decides which error wins: a bad handle, then missing rights, then a forced failure. A
// failure set up by a test therefore shows only on a call that would otherwise have got past this
// gate.
std::optional<OsError> FakeServiceManager::check(const std::string& call, ScHandle handle, Kind kind,
                                                 std::uint32_t needed)
{
    // An unknown handle, a closed one and one of the wrong kind all give the same error.
    const auto found = handles_.find(handle);
    if (found == handles_.end() || found->second.kind != kind)
        return error::invalidHandle;
    if ((found->second.access & needed) != needed)
        return error::accessDenied;
    if (const auto forced = failures.find(call); forced != failures.end())
        return forced->second;
    return std::nullopt;
}

// States change lazily here instead of on a timer, so the stored state can lag behind the clock
// until this runs. The registration must exist, because the optional is dereferenced unchecked.
std::uint32_t FakeServiceManager::currentState()
{
    FakeService& s = *service;
    // A requested start settles once its time has passed.
    if (s.state == StartPending && s.startRequestedAt && clock_.now - *s.startRequestedAt >= startsAfter)
        s.state = startOutcome;
    // An empty stopsAfter keeps the service in stoppingState for good. With a stopsAfter of 0 the
    // first call after the request already gives Stopped, since 0 >= 0.
    if (s.stopRequestedAt && s.state != Stopped) {
        if (s.stopsAfter && clock_.now - *s.stopRequestedAt >= *s.stopsAfter)
            s.state = Stopped;
        else
            s.state = s.stoppingState;
    }
    return s.state;
}

// Numbers are never reused, so closing a handle twice cannot hit a newer one and is counted as a
// bad close.
ScHandle FakeServiceManager::add(Kind kind, std::uint32_t access)
{
    const ScHandle handle = nextHandle_++;
    handles_.emplace(handle, Handle{kind, access});
    return handle;
}

Result<ScHandle> FakeServiceManager::openManager(std::uint32_t access)
{
    calls.push_back("openManager " + std::to_string(access));
    // No handle exists yet to pass through check(), so the forced failure is looked up here, ahead
    // of the rights test.
    if (const auto forced = failures.find("openManager"); forced != failures.end())
        return Result<ScHandle>::failure(forced->second);
    if (!administrator && (access & ~managerRightsOfUsers) != 0)
        return Result<ScHandle>::failure(error::accessDenied);
    return Result<ScHandle>::success(add(Kind::Manager, access));
}

Result<ScHandle> FakeServiceManager::openService(ScHandle manager, std::wstring_view name, std::uint32_t access)
{
    calls.push_back("openService " + std::to_string(access));
    if (const auto failed = check("openService", manager, Kind::Manager, access::managerConnect))
        return Result<ScHandle>::failure(*failed);
    // The name is compared before the rights, so a caller without rights still learns that a
    // service does not exist. A service marked for deletion can still be opened while its
    // registration lasts.
    if (!service || name != service->definition.name)
        return Result<ScHandle>::failure(error::serviceDoesNotExist);
    if (!administrator && (access & ~serviceRightsOfUsers) != 0)
        return Result<ScHandle>::failure(error::accessDenied);
    return Result<ScHandle>::success(add(Kind::Service, access));
}

// There is no administrator test here: the create right on the manager handle is enough, and
// openManager() refuses that right to ordinary users.
Result<ScHandle> FakeServiceManager::createService(ScHandle manager, const ServiceDefinition& definition)
{
    calls.push_back("createService " + std::to_string(definition.access));
    if (const auto failed = check("createService", manager, Kind::Manager, access::managerCreateService))
        return Result<ScHandle>::failure(*failed);
    if (service && service->definition.name == definition.name)
        return Result<ScHandle>::failure(service->markedForDeletion ? error::serviceMarkedForDelete
                                                                    : error::serviceExists);
    // Starting from a fresh object clears the request counts, times and deletion mark, so a test
    // reading startRequests sees the new registration alone.
    service = FakeService{};
    service->definition = definition;
    return Result<ScHandle>::success(add(Kind::Service, definition.access));
}

CallError FakeServiceManager::setDescription(ScHandle handle, std::wstring_view description)
{
    calls.push_back("setDescription");
    if (const auto failed = check("setDescription", handle, Kind::Service, access::serviceChangeConfig))
        return failed;
    if (service->markedForDeletion)
        return error::serviceMarkedForDelete;
    service->description = description;
    return std::nullopt;
}

CallError FakeServiceManager::startService(ScHandle handle)
{
    calls.push_back("startService");
    if (const auto failed = check("startService", handle, Kind::Service, access::serviceStart))
        return failed;
    if (service->markedForDeletion)
        return error::serviceMarkedForDelete;
    // Pending states count as running too, so a second start before the first has settled is
    // refused.
    if (currentState() != Stopped)
        return error::serviceAlreadyRunning;
    ++service->startRequests;
    // An old stop request left in place would make currentState() stop the newly started service.
    service->stopRequestedAt.reset();
    service->startRequestedAt = clock_.now;
    service->state = StartPending;
    return std::nullopt;
}

Result<std::uint32_t> FakeServiceManager::queryState(ScHandle handle)
{
    calls.push_back("queryState");
    if (const auto failed = check("queryState", handle, Kind::Service, access::serviceQueryStatus))
        return Result<std::uint32_t>::failure(*failed);
    return Result<std::uint32_t>::success(currentState());
}

Result<ServiceStatus> FakeServiceManager::queryStatus(ScHandle handle)
{
    calls.push_back("queryStatus");
    if (const auto failed = check("queryStatus", handle, Kind::Service, access::serviceQueryStatus))
        return Result<ServiceStatus>::failure(*failed);
    const std::uint32_t state = currentState();
    // The configured exit codes appear only after a start with no stop request since. A service
    // stopped on request, or one never started through startService(), reports zeros.
    const bool stoppedByItself = state == Stopped && service->startRequestedAt && !service->stopRequestedAt;
    return Result<ServiceStatus>::success(
        ServiceStatus{state, stoppedByItself ? win32ExitCode : 0u, stoppedByItself ? serviceExitCode : 0u});
}

Result<std::uint32_t> FakeServiceManager::controlStop(ScHandle handle)
{
    calls.push_back("controlStop");
    if (const auto failed = check("controlStop", handle, Kind::Service, access::serviceStop))
        return Result<std::uint32_t>::failure(*failed);
    // Settling first matters: a start that is already due counts as Running and accepts the stop,
    // while one still pending refuses it.
    const std::uint32_t state = currentState();
    if (state == Stopped)
        return Result<std::uint32_t>::failure(error::serviceNotActive);
    if (state == StartPending || state == StopPending)
        return Result<std::uint32_t>::failure(error::serviceCannotAcceptControl);
    ++service->stopRequests;
    // Recorded before the broken pipe return, so later queries see the service stopping although
    // the control itself reported an error.
    service->stopRequestedAt = clock_.now;
    if (service->endsInsideStopHandler)
        return Result<std::uint32_t>::failure(error::brokenPipe);
    // With a stopsAfter of 0 the reply is already Stopped; otherwise it is stopReplyState, which a
    // test can set apart from what later queries report.
    if (currentState() == Stopped)
        return Result<std::uint32_t>::success(Stopped);
    return Result<std::uint32_t>::success(service->stopReplyState);
}

CallError FakeServiceManager::deleteService(ScHandle handle)
{
    calls.push_back("deleteService");
    if (const auto failed = check("deleteService", handle, Kind::Service, access::delete_))
        return failed;
    if (service->markedForDeletion)
        return error::serviceMarkedForDelete;
    // Only marks the registration. It goes away in close(), so a program that leaks its service
    // handle keeps the name taken.
    service->markedForDeletion = true;
    return std::nullopt;
}

void FakeServiceManager::close(ScHandle handle)
{
    if (handles_.erase(handle) == 0) {
        ++badCloses;
        return;
    }
    // Manager handles do not hold a deletion back; only open service handles do.
    const bool serviceHandleLeft = std::any_of(handles_.begin(), handles_.end(),
                                               [](const auto& entry) { return entry.second.kind == Kind::Service; });
    if (service && service->markedForDeletion && !serviceHandleLeft)
        service.reset();
}

bool FakeEnvironment::pathExists(const std::wstring& path)
{
    ++pathLookups;
    return files.contains(path);
}

std::optional<std::wstring> FakeEnvironment::errorText(OsError code)
{
    // Texts as the system formats them, line break included; 0x1234 has none.
    switch (code) {
    case error::fileNotFound: return L"The system cannot find the file specified.\r\n";
    case error::accessDenied: return L"Access is denied.\r\n";
    case error::serviceAlreadyRunning: return L"An instance of the service is already running.\r\n";
    case error::serviceDoesNotExist: return L"The specified service does not exist as an installed service.\r\n";
    case error::serviceCannotAcceptControl:
        return L"The service cannot accept control messages at this time.\r\n";
    case error::serviceMarkedForDelete: return L"The specified service has been marked for deletion.\r\n";
    case error::serviceExists: return L"The specified service already exists.\r\n";
    default: return std::nullopt;
    }
}

void FakeEnvironment::sleepFor(std::chrono::milliseconds duration)
{
    // Moving the clock is what lets a polling program make progress: without it a pending start or
    // a timed stop would never come due.
    sleeps.push_back(duration);
    clock_.now += duration;
}

int FakeEnvironment::terminateProcesses(std::wstring_view imageName)
{
    // Recorded before the checks, so a test sees the attempt even when there was nothing to end.
    terminated.emplace_back(imageName);
    if (!manager || !manager->service || imageName != L"NovarelHelperService.exe")
        return 0;
    // currentState() is private to the manager, so this reads the state as the last call left it.
    if (manager->service->state == Stopped)
        return 0;
    manager->service->state = Stopped;
    return 1;
}

std::wstring FakeEnvironment::expandVariables(const std::wstring& text)
{
    std::wstring out = text;
    for (const auto& [name, value] : variables) {
        const std::wstring reference = L"%" + name + L"%";
        // The search resumes behind the inserted value, so a value that holds its own reference
        // cannot loop forever. For `C:\Apps\%SystemRoot%` with `C:\Windows`, the match is at 8 and
        // the search goes on at 18.
        for (std::size_t at = out.find(reference); at != std::wstring::npos; at = out.find(reference, at + value.size()))
            out.replace(at, reference.size(), value);
    }
    return out;
}

CallError FakeEnvironment::recordRegisteringUser(std::wstring_view sid)
{
    // Recording needs an existing registration, so a program must create the service before it
    // records the user.
    if (!manager || !manager->service)
        return error::serviceDoesNotExist;
    recordedUsers.emplace_back(sid);
    return std::nullopt;
}

// Puts the registration in place directly, with no logged call and no open handle. The returned
// reference points into the optional and must not be used once the service has been deleted or
// reset.
FakeService& FakeSystem::registerService(std::uint32_t state)
{
    FakeService registered;
    registered.definition.name = serviceName;
    registered.definition.displayName = L"Novarel Helper Service";
    registered.definition.commandLine = L"C:\\Novarel\\NovarelHelperService.exe";
    registered.description = L"Novarel Helper Service";
    registered.state = state;
    manager.service = registered;
    return *manager.service;
}

} // namespace novarel::tools::test
