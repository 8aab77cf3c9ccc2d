#pragma once
// The stand-in service manager: registrations kept in a JSON state file (guarded by a lock
// file), services run as background processes. Answers with the Windows tools' texts,
// state words and exit codes.
#include <ostream>
#include <string>
#include <vector>

namespace novarel::standin {

// The state file: $NOVAREL_SC_STATE, otherwise "sc_state.json" beside the tool.
std::string stateFilePath(const std::string &toolPath);

// "sc <args>": query, create, start, stop, delete. Returns the exit code.
int runSc(const std::string &statePath, const std::vector<std::string> &args, std::ostream &out);

// "taskkill /F /IM <image>": ends the running services whose program has that image name
// (with or without ".exe"); never touches a process it did not start.
int runTaskkill(const std::string &statePath, const std::vector<std::string> &args, std::ostream &out);

// "cmd /c <chain>": runs the steps, each program by its full path. Returns the exit code of
// the last step run.
int runCmd(const std::vector<std::string> &args, std::ostream &out);

} // namespace novarel::standin
