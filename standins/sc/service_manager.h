#pragma once
// The stand-in service manager: registrations kept in a JSON state file (guarded by a lock
// file), services run as background processes. Answers with the Windows tools' texts,
// state words and error numbers.
#include <ostream>
#include <string>
#include <vector>

namespace novarel::standin {

// The state file: $NOVAREL_SC_STATE, otherwise "sc_state.json" beside the tool.
std::string stateFilePath(const std::string &toolPath);

// The operations, each giving 0 or the Windows error number the service manager gives.
int queryService(const std::string &statePath, const std::string &name, bool &running);
int createService(const std::string &statePath, const std::string &name, const std::string &binPath,
                  const std::string &start);
int startService(const std::string &statePath, const std::string &name);
int stopService(const std::string &statePath, const std::string &name);
int deleteService(const std::string &statePath, const std::string &name);
// Ends the running services whose program has that image name (with or without ".exe");
// never touches a process it did not start. The number ended.
int killImage(const std::string &statePath, const std::string &image);
// Replaces each %NAME% whose variable is set, as the Windows service manager does with a
// registered command line before it starts the program.
std::string expandReferences(const std::string &text);
// The system's text for one of those numbers; empty for others.
std::string errorText(int code);

// "sc <args>": query, create, start, stop, delete. Returns the exit code.
int runSc(const std::string &statePath, const std::vector<std::string> &args, std::ostream &out);

} // namespace novarel::standin
