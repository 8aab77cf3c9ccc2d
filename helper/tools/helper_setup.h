// NovarelHelperSetup: the app's own registration and removal of the helper service, run
// elevated by the app behind its one consent prompt. It takes one fixed word and finds
// every path from its own location, so nothing the app hands over can become a command,
// an option or a path, whatever characters the install folder holds.
#pragma once

#include "service_manager.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace novarel::tools {

namespace helper_setup {
inline constexpr int exitFailure = 1;
inline constexpr int exitServiceProgramMissing = 2;
inline constexpr int exitOwnPathUnknown = 3;
inline constexpr int exitUsage = 4;
inline constexpr std::wstring_view programName = L"NovarelHelperSetup";
} // namespace helper_setup

enum class SetupVerb {
    install,   // create the service and start it
    reinstall, // end the service program and delete the service first, then install
    remove,    // stop the service, end its program, delete it
};

std::optional<SetupVerb> parseSetupVerb(std::wstring_view word);
std::wstring_view setupVerbWord(SetupVerb verb);

// The service program's name beside this program, as the service manager runs it.
inline constexpr std::wstring_view serviceProgramFile = L"NovarelHelperService.exe";

// `registeringUser`: the account the app runs as (a SID in text form), which the app
// passes because the elevated program may run as another account; without it the
// program's own account is recorded.
Outcome runHelperSetup(ServiceManager& manager, Environment& environment, SetupVerb verb,
                       std::optional<std::wstring> registeringUser = std::nullopt);

// The program's arguments: the word, and for install and reinstall optionally the
// registering user's SID. None when they are anything else.
struct SetupArguments {
    SetupVerb verb;
    std::optional<std::wstring> registeringUser;
};
std::optional<SetupArguments> parseSetupArguments(const std::vector<std::wstring>& arguments);

} // namespace novarel::tools
