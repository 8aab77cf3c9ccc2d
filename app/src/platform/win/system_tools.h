#pragma once
// The system's own tools, run by their full paths in the system directory.
#include <optional>
#include <string>

namespace novarel::win {

// The system directory (such as C:\Windows\System32), UTF-8; none when it cannot be read.
std::optional<std::string> systemDirectory();

// The full path of a tool in the system directory; none when the directory is unknown.
std::optional<std::string> systemToolPath(const std::string &fileName);

// The account this process runs as, as a SID in text form; none when it cannot be read.
std::optional<std::string> currentUserSid();

struct ToolRun {
    bool started = false;   // the process was created
    bool finished = false;  // it ended within the bound (otherwise it was terminated)
    unsigned long exitCode = 0;
    std::string output;     // standard output, as the tool wrote it
};

// Runs `program` (a full path) with the command-line tail `arguments`, without a window and
// without elevation, collecting its standard output; waits at most `waitMillis`.
ToolRun runTool(const std::string &program, const std::string &arguments, unsigned long waitMillis);

} // namespace novarel::win
