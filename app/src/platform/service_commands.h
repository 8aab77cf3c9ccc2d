#pragma once
// The command texts that register and remove the helper service through the system's
// service tool, and the reading of the tool's answers. Free of Qt and of Win32 so that
// the Windows build and the tests share it.
#include <optional>
#include <string>

namespace novarel::service_commands {

inline constexpr const char *serviceName = "NovarelHelperService";
inline constexpr const char *serviceProgram = "NovarelHelperService.exe";

// Full paths of the tools that the command text runs.
struct ToolPaths {
    std::string sc;
    std::string taskkill;
};

// A path that goes into the command text inside double quotation marks: refused when it
// is empty or holds a character that cmd.exe expands inside quotes ("%", "!"), one that
// ends the quoting ("\"") or a control character (line breaks end the command).
bool isSafeQuotedPath(const std::string &path);

// A tool path that goes into the command text without quotes: only letters, digits and
// ":\\/._-+" (no spaces, nothing cmd.exe gives a meaning to).
bool isSafeBarePath(const std::string &path);

// The parameter text of "cmd.exe" that (re)creates and starts the service; with
// `installed` it first ends the service program and deletes the old registration.
// None when a path is refused.
std::optional<std::string> registerParameters(bool installed, const std::string &servicePath, const ToolPaths &tools);

// The parameter text of "cmd.exe" that stops the service, ends its program and deletes it.
std::optional<std::string> unregisterParameters(const ToolPaths &tools);

// Whether the output of the tool's query reports the service running.
bool reportsRunning(const std::string &queryOutput);

} // namespace novarel::service_commands
