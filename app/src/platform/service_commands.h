#pragma once
// What the app's registration and removal of the helper service run, and the reading of
// the service tool's answers. Free of Qt and of Win32 so that the Windows build and the
// tests share it.
//
// The elevated step is our own program, NovarelHelperSetup, beside the app: it registers,
// starts, stops and deletes the service through the service manager itself and is given
// one fixed word, never a path, so no folder name can become a command (a shell's parser
// is never involved).
#include <optional>
#include <string>

namespace novarel::service_commands {

inline constexpr const char *serviceName = "NovarelHelperService";
inline constexpr const char *serviceProgram = "NovarelHelperService.exe";
// The elevated registration program's file name, without the platform's extension.
inline constexpr const char *setupProgram = "NovarelHelperSetup";

// The parameters of the elevated program that (re)creates and starts the service; with
// `installed` it first ends the service program and deletes the old registration. `user`,
// the app's own account (a SID), becomes the one account besides the administrators that
// may read the service's token file; it is passed only when it has a SID's form.
std::string registerParameters(bool installed, const std::optional<std::string> &user = std::nullopt);

// The parameter that stops the service, ends its program and deletes it.
std::string unregisterParameters();

// Whether the output of the tool's query reports the service running.
bool reportsRunning(const std::string &queryOutput);

} // namespace novarel::service_commands
