#include "helper_setup.h"

#include "command_line.h"
#include "error_report.h"
#include "scoped_handle.h"

#include <chrono>

namespace novarel::tools {

namespace {

constexpr OsError errorServiceDoesNotExist = 1060;
constexpr OsError errorServiceMarkedForDelete = 1072;

// A deleted service lingers until the last handle to it closes (its ended program's
// included); creating it again waits for that, within a bound.
constexpr int createAttempts = 50;
constexpr std::chrono::milliseconds createRetryPause{100};

Outcome failure(Environment& environment, OsError code)
{
    return {helper_setup::exitFailure, winapiErrorReport(environment, code)};
}

std::wstring besideProgram(const std::wstring& programPath, std::wstring_view fileName)
{
    const std::size_t separator = programPath.find_last_of(L"\\/");
    std::wstring path = separator == std::wstring::npos ? std::wstring() : programPath.substr(0, separator + 1);
    path += fileName;
    return path;
}

// Ends the service program and deletes the registration; each step whatever the last gave.
void endAndDelete(ServiceManager& manager, Environment& environment, ScHandle scm)
{
    const auto opened = manager.openService(scm, serviceName, access::delete_);
    environment.terminateProcesses(serviceProgramFile);
    if (opened.ok()) {
        ScopedHandle service(manager, opened.value());
        manager.deleteService(service.get());
    }
}

Outcome install(ServiceManager& manager, Environment& environment, bool replace,
                const std::optional<std::wstring>& registeringUser)
{
    const auto opened = manager.openManager(access::managerConnect | access::managerCreateService);
    if (!opened.ok())
        return failure(environment, opened.error());
    ScopedHandle scm(manager, opened.value());

    if (replace)
        endAndDelete(manager, environment, scm.get());

    const auto ownPath = environment.programPath();
    if (!ownPath.ok()) {
        return {helper_setup::exitOwnPathUnknown,
                osErrorReport(environment, L"cannot determine the path of this program", ownPath.error())};
    }
    const std::wstring servicePath = besideProgram(ownPath.value(), serviceProgramFile);
    if (!environment.pathExists(servicePath))
        return {helper_setup::exitServiceProgramMissing, std::wstring(serviceProgramFile) + L" not found\n"};
    // The service manager replaces %NAME% references in a registered command line before
    // it starts the program, and there is no escape for them: such a folder would start
    // another program, or none.
    if (environment.expandVariables(servicePath) != servicePath) {
        return {helper_setup::exitFailure,
                plainReport(L"the path " + servicePath +
                            L" holds an environment variable reference that the service manager would replace")};
    }

    // No display name and no description: the system's defaults, as for a registration
    // through the service tool. The path goes to the service manager as data, quoted by
    // the command-line rules it parses the image path with.
    ServiceDefinition definition;
    definition.name = serviceName;
    definition.access = access::serviceChangeConfig | access::serviceStart | access::serviceQueryStatus;
    definition.serviceType = serviceOwnProcess;
    definition.startType = serviceAutoStart;
    definition.errorControl = serviceErrorNormal;
    definition.commandLine = quoteArgument(servicePath);

    auto created = manager.createService(scm.get(), definition);
    for (int attempt = 1; !created.ok() && created.error() == errorServiceMarkedForDelete && attempt < createAttempts;
         ++attempt) {
        environment.sleepFor(createRetryPause);
        created = manager.createService(scm.get(), definition);
    }
    if (!created.ok())
        return failure(environment, created.error());
    ScopedHandle service(manager, created.value());
    // Before the first start, which creates the token file readable by this account.
    if (const auto user = registeringUser ? registeringUser : environment.currentUser()) {
        if (const CallError failed = environment.recordRegisteringUser(*user))
            return failure(environment, *failed);
    }
    if (const CallError failed = manager.startService(service.get()))
        return failure(environment, *failed);
    return awaitServiceStart(manager, environment, service.get(), helper_setup::exitFailure);
}

Outcome remove(ServiceManager& manager, Environment& environment)
{
    const auto opened = manager.openManager(access::managerConnect);
    if (!opened.ok())
        return failure(environment, opened.error());
    ScopedHandle scm(manager, opened.value());

    const auto openedService = manager.openService(
        scm.get(), serviceName, access::delete_ | access::serviceStop | access::serviceQueryStatus);
    if (!openedService.ok()) {
        // Nothing registered: nothing to remove.
        if (openedService.error() == errorServiceDoesNotExist)
            return {};
        return failure(environment, openedService.error());
    }
    ScopedHandle service(manager, openedService.value());
    manager.controlStop(service.get());
    environment.terminateProcesses(serviceProgramFile);
    if (const CallError failed = manager.deleteService(service.get()))
        return failure(environment, *failed);
    return {};
}

} // namespace

std::optional<SetupVerb> parseSetupVerb(std::wstring_view word)
{
    for (SetupVerb verb : {SetupVerb::install, SetupVerb::reinstall, SetupVerb::remove}) {
        if (word == setupVerbWord(verb))
            return verb;
    }
    return std::nullopt;
}

std::wstring_view setupVerbWord(SetupVerb verb)
{
    switch (verb) {
    case SetupVerb::install:
        return L"install";
    case SetupVerb::reinstall:
        return L"reinstall";
    case SetupVerb::remove:
        return L"remove";
    }
    return {};
}

std::optional<SetupArguments> parseSetupArguments(const std::vector<std::wstring>& arguments)
{
    if (arguments.empty() || arguments.size() > 2)
        return std::nullopt;
    const auto verb = parseSetupVerb(arguments[0]);
    if (!verb)
        return std::nullopt;
    if (arguments.size() == 1)
        return SetupArguments{*verb, std::nullopt};
    if (*verb == SetupVerb::remove || !isSidText(arguments[1]))
        return std::nullopt;
    return SetupArguments{*verb, arguments[1]};
}

Outcome runHelperSetup(ServiceManager& manager, Environment& environment, SetupVerb verb,
                       std::optional<std::wstring> registeringUser)
{
    switch (verb) {
    case SetupVerb::install:
        return install(manager, environment, false, registeringUser);
    case SetupVerb::reinstall:
        return install(manager, environment, true, registeringUser);
    case SetupVerb::remove:
        return remove(manager, environment);
    }
    return {helper_setup::exitUsage, plainReport(L"unknown action")};
}

} // namespace novarel::tools
