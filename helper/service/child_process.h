#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <variant>

namespace novarel::hub {

// The read end of a child's error-output pipe. Destroying it closes the pipe.
class ErrorPipe {
public:
    virtual ~ErrorPipe() = default;
    // Bytes read, 0 at the end of the stream, -1 on a read failure.
    virtual long read(char *buffer, std::size_t size) = 0;
};

// A started child. Destroying it releases its handles; the process itself runs on.
class ChildProcess {
public:
    virtual ~ChildProcess() = default;
    // Ends the process forcibly; failures (such as a process that already ended) are ignored.
    virtual void terminate() = 0;
    // Whether the process has ended within the bound.
    virtual bool waitFor(std::chrono::milliseconds bound) = 0;
    virtual long id() const = 0;
};

struct SpawnedProcess {
    std::unique_ptr<ChildProcess> child;
    std::unique_ptr<ErrorPipe> errorOutput;
};

class ProcessLauncher {
public:
    virtual ~ProcessLauncher() = default;
    // Starts `program` with the single argument `arg`, its error output on a new pipe and
    // its standard input and output inherited. On failure: the description of the failure.
    virtual std::variant<SpawnedProcess, std::string> spawn(const std::filesystem::path &program,
                                                           const std::string &arg) = 0;
};

// The operating system's process creation.
std::unique_ptr<ProcessLauncher> makeSystemLauncher();

// Small platform services used beside process creation.
std::filesystem::path ownExecutablePath();
// Whether both paths name one existing file (same volume and file id).
bool isSameFile(const std::filesystem::path &a, const std::filesystem::path &b);
// Cryptographically strong random bytes; throws when the system has none to give.
void fillRandom(std::span<unsigned char> out);
// Creates `path` holding `content`, unless it exists already. Writable only by the current
// account (and, on Windows, SYSTEM and Administrators). On Windows readable by `reader` (a
// SID in text form) where one is given, otherwise by every local user; elsewhere readable by
// the current account only. Never leaves a partly written file behind. Returns false when
// the file existed; throws on other failures.
bool createSharedReadOnlyFile(const std::filesystem::path &path, const std::string &content,
                              const std::optional<std::string> &reader = std::nullopt);
// Who other than SYSTEM, Administrators, TrustedInstaller and the current account can
// change `path` (write, add or delete files in it, or change its owner or access list);
// none when nobody can. On Windows only; elsewhere none.
std::optional<std::string> nonAdministratorWriter(const std::filesystem::path &path);
// The account that registered the service, where the registration recorded it (Windows:
// the service's "Parameters" key); none elsewhere or when unknown.
std::optional<std::string> registeringUser();
// The system's description of an error code followed by " (os error N)".
std::string osErrorText(long code);

} // namespace novarel::hub
