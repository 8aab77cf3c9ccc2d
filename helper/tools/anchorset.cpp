/*
 * Makes sure the helper service is registered and started. A registration that can be opened and
 * reports a known state is started if necessary and otherwise left alone. In the other cases the
 * program beside this one is registered, described and started. Failures come back as an Outcome
 * with an exit code and a report, and both paths that start the service end in awaitServiceStart.
 */
#include "anchorset.h"

#include "command_line.h"
#include "error_report.h"
#include "scoped_handle.h"

namespace novarel::tools {

namespace {

constexpr std::wstring_view displayName = L"Novarel Helper Service";
constexpr std::wstring_view description = displayName;

Outcome managerFailure(Environment& environment, OsError code)
{
    return {anchorset::exitServiceManagerError, winapiErrorReport(environment, code)};
}

// StartPending is not included: the caller must not start such a service again, but still waits
// for it.
bool needsStart(std::uint32_t state)
{
    return state == Stopped || state == StopPending || state == PausePending || state == Paused;
}

// The service program lies beside this program, whatever separator its path uses.
std::wstring besideProgram(const std::wstring& programPath, std::wstring_view fileName)
{
    // For C:\tools\anchorset.exe the part up to and including the last separator, C:\tools\, is
    // kept. A path without a separator yields the bare file name.
    const std::size_t separator = programPath.find_last_of(L"\\/");
    std::wstring path = separator == std::wstring::npos ? std::wstring() : programPath.substr(0, separator + 1);
    path += fileName;
    return path;
}

} // namespace

Outcome runAnchorset(ServiceManager& manager, Environment& environment)
{
    // The right to create services is requested up front because the same handle serves
    // createService below; without it the run ends here, even when the service is already
    // registered.
    const auto opened = manager.openManager(access::managerConnect | access::managerCreateService);
    if (!opened.ok())
        return managerFailure(environment, opened.error());
    ScopedHandle scm(manager, opened.value());

    // An existing registration is only started when needed and never changed. Failing to
    // open or query it is not reported: registering then tells what is wrong.
    if (const auto existing = manager.openService(scm.get(), serviceName, access::serviceQueryStatus | access::serviceStart);
        existing.ok()) {
        ScopedHandle service(manager, existing.value());
        const auto state = manager.queryState(service.get());
        // On a failed query or an unknown state, control leaves this block and goes on to
        // register.
        if (state.ok() && isKnownState(state.value())) {
            if (needsStart(state.value())) {
                if (const CallError failed = manager.startService(service.get()))
                    return managerFailure(environment, *failed);
            }
            // Tests the state read before the start request, so it covers a service started just
            // now as well as one that was already starting.
            if (needsStart(state.value()) || state.value() == StartPending)
                return awaitServiceStart(manager, environment, service.get(), anchorset::exitServiceManagerError);
            return {};
        }
    }

    const auto ownPath = environment.programPath();
    if (!ownPath.ok()) {
        return {anchorset::exitOwnPathUnknown,
                osErrorReport(environment, L"cannot determine the path of this program", ownPath.error())};
    }
    const std::wstring programFile = std::wstring(serviceName) + L".exe";
    const std::wstring servicePath = besideProgram(ownPath.value(), programFile);
    // Checked before createService, so that a missing program leaves no registration behind.
    if (!environment.pathExists(servicePath))
        return {anchorset::exitServiceProgramMissing, programFile + L" not found\n"};

    ServiceDefinition definition;
    definition.name = serviceName;
    definition.displayName = displayName;
    // The rights the returned handle carries: setDescription needs the change-config right and
    // startService the start right.
    definition.access = access::serviceChangeConfig | access::serviceStart | access::serviceQueryStatus;
    definition.serviceType = serviceOwnProcess;
    definition.startType = serviceAutoStart;
    definition.errorControl = serviceErrorNormal;
    // The manager stores a command line, not a path, so a folder with spaces such as C:\Program
    // Files has to be quoted.
    definition.commandLine = quoteArgument(servicePath);

    const auto created = manager.createService(scm.get(), definition);
    if (!created.ok())
        return managerFailure(environment, created.error());
    ScopedHandle service(manager, created.value());

    if (const CallError failed = manager.setDescription(service.get(), description))
        return managerFailure(environment, *failed);
    // The administrator who runs this is the one the token file is readable by (besides
    // SYSTEM and the administrators); recorded before the first start creates that file.
    if (const auto user = environment.currentUser()) {
        if (const CallError failed = environment.recordRegisteringUser(*user))
            return managerFailure(environment, *failed);
    }
    if (const CallError failed = manager.startService(service.get()))
        return managerFailure(environment, *failed);
    return awaitServiceStart(manager, environment, service.get(), anchorset::exitServiceManagerError);
}

} // namespace novarel::tools
