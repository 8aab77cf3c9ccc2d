/*
 * Keeps a table of services in a JSON file and runs their programs as detached Linux processes, in
 * the manner of the Windows service manager. No process stays behind to watch them: a run of the
 * tool takes the lock, loads the table, acts and, if it changed something, saves it. Whether a
 * service runs is worked out from its recorded pid and start time and the /proc entry. runSc maps
 * the words of the command line to these operations and prints their results; 0 means success and
 * other codes are Windows error numbers.
 */
#include "service_manager.h"

#include "command_line.h"

#include <nlohmann/json.hpp>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <signal.h>
#include <spawn.h>
#include <sstream>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

// Handed to posix_spawn, so a service inherits the environment of the tool that starts it.
extern char **environ;

namespace novarel::standin {

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Windows error numbers the tools report.
constexpr int errorFileNotFound = 2;
constexpr int errorInvalidParameter = 87;
constexpr int errorServiceAlreadyRunning = 1056;
constexpr int errorServiceDoesNotExist = 1060;
constexpr int errorServiceNotActive = 1062;
constexpr int errorServiceExists = 1073;

// Holds the lock file for the lifetime of one tool run, so concurrent runs see whole states.
class StateLock {
public:
    // Locks a file beside the state file, not the state file itself, because saveState replaces
    // that one by renaming and a lock would stay with the replaced file. O_CLOEXEC matters: a
    // started service that inherited the descriptor would keep the lock for as long as it ran.
    explicit StateLock(const std::string &statePath) {
        fd_ = ::open((statePath + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (fd_ >= 0) ::flock(fd_, LOCK_EX);
    }
    ~StateLock() {
        // Closing the descriptor releases the lock.
        if (fd_ >= 0) ::close(fd_);
    }
    StateLock(const StateLock &) = delete;
    StateLock &operator=(const StateLock &) = delete;

private:
    int fd_ = -1;
};

// A file that is missing, does not parse or holds something other than an object counts as a table
// without services.
json loadState(const std::string &path) {
    std::ifstream in(path);
    if (!in) return json::object();
    json state = json::parse(in, nullptr, false);
    return state.is_object() ? state : json::object();
}

void saveState(const std::string &path, const json &state) {
    // Written in full under another name and then renamed over the old file, so a reader finds
    // either the old table or the new one. The inner block closes the stream first, so the text
    // has left its buffer before the rename.
    const std::string temp = path + ".new";
    {
        std::ofstream out(temp, std::ios::trunc);
        out << state.dump(2);
    }
    fs::rename(temp, path);
}

// The process's start time (field 22 of /proc/<pid>/stat), or 0 when it is gone or a zombie.
unsigned long long processStartTime(long pid) {
    if (pid <= 0) return 0;
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text;
    if (!std::getline(in, text)) return 0;
    // The program name stands in parentheses and may itself hold spaces or parentheses, so the
    // fields are counted from the last closing one.
    const auto close = text.rfind(')');
    if (close == std::string::npos) return 0;
    std::istringstream rest(text.substr(close + 2));
    std::string field;
    std::vector<std::string> fields;
    while (rest >> field) fields.push_back(field);
    // fields[0] is the state (field 3); the start time is field 22.
    if (fields.size() < 20 || fields[0] == "Z" || fields[0] == "X") return 0;
    // The list begins at field 3, so field 22 has index 22 - 3 = 19.
    return std::stoull(fields[19]);
}

// The pid alone is not enough, because the system may give it to another process later; the start
// time must match as well. A stopped service has 0 for both and is never taken as running.
bool isRunning(const json &service) {
    const long pid = service.value("pid", 0L);
    const auto started = service.value("startTime", 0ULL);
    return pid > 0 && started != 0 && processStartTime(pid) == started;
}

void printStatus(std::ostream &out, const std::string &name, const char *state) {
    out << "\nSERVICE_NAME: " << name << "\n"
        << "        TYPE               : 10  WIN32_OWN_PROCESS\n"
        << "        STATE              : " << state << "\n"
        << "        WIN32_EXIT_CODE    : 0  (0x0)\n"
        << "        SERVICE_EXIT_CODE  : 0  (0x0)\n"
        << "        CHECKPOINT         : 0x0\n"
        << "        WAIT_HINT          : 0x0\n";
}

// Starts the program detached from this tool (its own session, standard streams to
// /dev/null, reparented once this tool ends) and answers its pid, or -1.
long startDetached(const std::vector<std::string> &argv) {
    // The pipe brings the service's pid back from the intermediate child, which ends at once. The
    // parent closes its own writing end before reading, so if the child dies without writing, the
    // read ends and the answer is -1 instead of a wait without end.
    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0) return -1;
    const pid_t child = ::fork();
    if (child < 0) return -1;
    if (child == 0) {
        ::setsid();
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // With its own streams the service does not hold the tool's output open; a caller reading
        // that output through a pipe would otherwise wait until the service ended.
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        std::vector<char *> args;
        for (const auto &arg : argv) args.push_back(const_cast<char *>(arg.c_str()));
        args.push_back(nullptr);
        pid_t service = -1;
        if (posix_spawn(&service, args[0], &actions, nullptr, args.data(), environ) != 0) service = -1;
        // Written as a long because the parent reads exactly that many bytes.
        const long reported = service;
        [[maybe_unused]] auto written = ::write(report[1], &reported, sizeof(reported));
        ::_exit(0);
    }
    ::close(report[1]);
    long pid = -1;
    if (::read(report[0], &pid, sizeof(pid)) != static_cast<ssize_t>(sizeof(pid))) pid = -1;
    ::close(report[0]);
    ::waitpid(child, nullptr, 0);
    return pid;
}

// Sends the signal and waits, with a bound, for the process to be gone.
bool endProcess(long pid, int signal, std::chrono::milliseconds bound) {
    ::kill(static_cast<pid_t>(pid), signal);
    // Polls every 10 ms until the bound. A zombie counts as gone, since processStartTime answers 0
    // for it, so the wait does not depend on the parent collecting it.
    const auto deadline = std::chrono::steady_clock::now() + bound;
    while (std::chrono::steady_clock::now() < deadline) {
        if (processStartTime(pid) == 0) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return processStartTime(pid) == 0;
}

// Splits first, so a quoted program path with spaces stays whole and its arguments are left out of
// the name.
std::string imageName(const std::string &binPath) {
    const auto args = splitCommandLine(binPath);
    if (args.empty()) return {};
    return fs::path(args[0]).filename().string();
}


} // namespace

// Replaces %NAME% by the environment variable of that name and leaves unknown names alone. With
// HOME=/root, "a%b%HOME%" first finds the unset name b and copies "a%b"; the second sign then
// opens %HOME%, and the result is "a%b/root".
std::string expandReferences(const std::string &text) {
    std::string out;
    std::size_t i = 0;
    while (i < text.size()) {
        const std::size_t open = text.find('%', i);
        if (open == std::string::npos) break;
        const std::size_t close = text.find('%', open + 1);
        if (close == std::string::npos) break;
        const std::string name = text.substr(open + 1, close - open - 1);
        const char *value = name.empty() ? nullptr : std::getenv(name.c_str());
        if (value) {
            out.append(text, i, open - i).append(value);
            i = close + 1;
        } else {
            // Left as it is; the closing sign may open the next reference.
            out.append(text, i, close - i);
            i = close;
        }
    }
    // Copies what follows the last reference, or the whole text if there was none.
    out.append(text, i, std::string::npos);
    return out;
}

std::string errorText(int code) {
    switch (code) {
    case errorFileNotFound: return "The system cannot find the file specified.";
    case errorInvalidParameter: return "The parameter is incorrect.";
    case errorServiceAlreadyRunning: return "An instance of the service is already running.";
    case errorServiceDoesNotExist: return "The specified service does not exist as an installed service.";
    case errorServiceNotActive: return "The service has not been started.";
    case errorServiceExists: return "The specified service already exists.";
    default: return {};
    }
}

// Sets running only when it answers 0; on an error the caller's value is left as it was.
int queryService(const std::string &statePath, const std::string &name, bool &running) {
    StateLock lock(statePath);
    const json state = loadState(statePath);
    if (!state.contains(name)) return errorServiceDoesNotExist;
    running = isRunning(state[name]);
    return 0;
}

int createService(const std::string &statePath, const std::string &name, const std::string &binPath,
                  const std::string &start) {
    if (binPath.empty()) return errorInvalidParameter;
    StateLock lock(statePath);
    json state = loadState(statePath);
    if (state.contains(name)) return errorServiceExists;
    // The path is stored as given, with its references unexpanded, so they take their values at
    // each start. The zeros mark the service as stopped.
    state[name] = {{"binPath", binPath}, {"start", start}, {"pid", 0}, {"startTime", 0}};
    saveState(statePath, state);
    return 0;
}

int startService(const std::string &statePath, const std::string &name) {
    StateLock lock(statePath);
    json state = loadState(statePath);
    if (!state.contains(name)) return errorServiceDoesNotExist;
    json &service = state[name];
    if (isRunning(service)) return errorServiceAlreadyRunning;
    // Expanded before splitting, so spaces in a variable's value separate arguments unless the
    // reference stands in quotes.
    const auto argv = splitCommandLine(expandReferences(service.value("binPath", std::string())));
    // Checked here because posix_spawn is given the path as it is, without a search through PATH.
    if (argv.empty() || !fs::path(argv[0]).is_absolute() || ::access(argv[0].c_str(), X_OK) != 0)
        return errorFileNotFound;
    const long pid = startDetached(argv);
    if (pid <= 0) return errorFileNotFound;
    service["pid"] = pid;
    // Recorded together with the pid, because isRunning needs both to recognise this process
    // later.
    service["startTime"] = processStartTime(pid);
    saveState(statePath, state);
    return 0;
}

int stopService(const std::string &statePath, const std::string &name) {
    StateLock lock(statePath);
    json state = loadState(statePath);
    if (!state.contains(name)) return errorServiceDoesNotExist;
    json &service = state[name];
    if (!isRunning(service)) return errorServiceNotActive;
    const long pid = service["pid"].get<long>();
    // Asks the process to end and waits up to 5 seconds, then kills it and waits up to 2 more. The
    // lock is held throughout, so other runs of the tools may wait about 7 seconds.
    if (!endProcess(pid, SIGTERM, std::chrono::seconds(5))) endProcess(pid, SIGKILL, std::chrono::seconds(2));
    service["pid"] = 0;
    service["startTime"] = 0;
    saveState(statePath, state);
    return 0;
}

int deleteService(const std::string &statePath, const std::string &name) {
    StateLock lock(statePath);
    json state = loadState(statePath);
    if (!state.contains(name)) return errorServiceDoesNotExist;
    // Only the entry goes; no signal is sent, so a process that must end has to be stopped before
    // its service is deleted.
    state.erase(name);
    saveState(statePath, state);
    return 0;
}

int killImage(const std::string &statePath, const std::string &image) {
    StateLock lock(statePath);
    json state = loadState(statePath);
    int killed = 0;
    for (auto &[name, service] : state.items()) {
        const std::string own = imageName(service.value("binPath", std::string()));
        // An entry for /opt/helper has the image name "helper" and matches both "helper" and
        // "helper.exe", so callers may use the Windows name. The comparison heeds upper and lower
        // case.
        if (own != image && own + ".exe" != image) continue;
        if (!isRunning(service)) continue;
        // Killed without a polite request first, unlike in stopService.
        endProcess(service["pid"].get<long>(), SIGKILL, std::chrono::seconds(2));
        service["pid"] = 0;
        service["startTime"] = 0;
        ++killed;
    }
    saveState(statePath, state);
    return killed;
}

namespace {

// Hands the code back, so a caller can print the failure and return it in one statement.
int fail(std::ostream &out, const std::string &what, int code) {
    out << "[SC] " << what << " FAILED " << code << ":\n\n" << errorText(code) << "\n";
    return code;
}

} // namespace

std::string stateFilePath(const std::string &toolPath) {
    // The variable wins over the tool's own directory, so tools in different places can share one
    // state file.
    if (const char *path = std::getenv("NOVAREL_SC_STATE"); path && *path) return path;
    return (fs::path(toolPath).parent_path() / "sc_state.json").string();
}

int runSc(const std::string &statePath, const std::vector<std::string> &args, std::ostream &out) {
    if (args.size() < 2) {
        out << "DESCRIPTION:\n        SC is a command line program used for communicating with the\n"
               "        Service Control Manager and services.\n";
        return errorInvalidParameter;
    }
    const std::string &verb = args[0];
    const std::string &name = args[1];
    if (verb == "query") {
        bool running = false;
        if (const int code = queryService(statePath, name, running))
            return fail(out, "EnumQueryServicesStatus:OpenService", code);
        printStatus(out, name, running ? "4  RUNNING" : "1  STOPPED");
        return 0;
    }
    if (verb == "create") {
        std::string binPath;
        std::string start = "demand";
        // Options come as "<name>=" followed by its value, two arguments.
        const std::vector<std::string> options(args.begin() + 2, args.end());
        // "binPath= /x start=" makes three arguments, the last without its value, and is refused
        // before anything is created.
        if (options.size() % 2 != 0) return fail(out, "CreateService", errorInvalidParameter);
        for (size_t i = 0; i + 1 < options.size(); i += 2) {
            if (options[i] == "binPath=") binPath = options[i + 1];
            else if (options[i] == "start=") start = options[i + 1];
            else return fail(out, "CreateService", errorInvalidParameter);
        }
        if (const int code = createService(statePath, name, binPath, start)) return fail(out, "CreateService", code);
        out << "[SC] CreateService SUCCESS\n";
        return 0;
    }
    if (verb == "start") {
        if (const int code = startService(statePath, name)) return fail(out, "StartService", code);
        // The pending state is fixed text, as the process has been spawned by now; a later query
        // works out the real state.
        printStatus(out, name, "2  START_PENDING");
        return 0;
    }
    if (verb == "stop") {
        if (const int code = stopService(statePath, name)) return fail(out, "ControlService", code);
        // Also fixed text: stopService has already waited for the process when this is printed.
        printStatus(out, name, "3  STOP_PENDING");
        return 0;
    }
    if (verb == "delete") {
        if (const int code = deleteService(statePath, name)) return fail(out, "DeleteService", code);
        out << "[SC] DeleteService SUCCESS\n";
        return 0;
    }
    out << "[SC] unknown command " << verb << "\n";
    return errorInvalidParameter;
}

} // namespace novarel::standin
