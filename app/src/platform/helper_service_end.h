#pragma once
// Who took a loopback connection that this program dialled to the helper service's port.
// The token the service checks goes only to the service itself, so before a request is
// written the accepting socket of that very connection is looked up: whatever held the port
// then, and whatever holds it later, this connection is the one the bytes travel on.
// Free of Qt, so that the Windows cross-build compiles and checks it.
#include <cstdint>
#include <optional>
#include <string>

namespace novarel {

// The accepting socket of the connection from 127.0.0.1:<dialledFrom> to 127.0.0.1:<port>,
// as the system's socket table lists it.
struct AcceptingEnd {
    // Listed as an open connection (not one its holder has already closed, which the table
    // may list for a while with another owner).
    bool established = false;
    // The owning account, where the table names one (Linux: the socket's uid).
    std::optional<std::uint32_t> account;
    // The owning process, where the system shows it to this account (Windows names every
    // socket's process; Linux only those of processes this account may look into).
    std::optional<std::int64_t> process;

    bool operator==(const AcceptingEnd &) const = default;
};

// Looks the accepting end up; not established when the table does not list it or cannot be
// read.
AcceptingEnd acceptingEnd(std::uint16_t port, std::uint16_t dialledFrom);

// The process id of the running helper service, as the service manager gives it (Windows);
// none where there is no service manager or the service does not run.
std::optional<std::int64_t> runningHelperServiceProcess();

// How the helper service is told apart from whatever else may hold its port.
enum class HelperServiceOwner {
    rootAccount,    // Linux: only root's sockets; no other account can take over root's port
    serviceProcess, // Windows: the process the service manager runs as the service
};

#ifdef _WIN32
inline constexpr HelperServiceOwner platformHelperServiceOwner = HelperServiceOwner::serviceProcess;
#else
inline constexpr HelperServiceOwner platformHelperServiceOwner = HelperServiceOwner::rootAccount;
#endif

// Whether `end` is the helper service's. `serviceProcess`: the running service's process,
// asked only under serviceProcess.
bool isHelperServiceEnd(const AcceptingEnd &end, HelperServiceOwner rule,
                        const std::optional<std::int64_t> &serviceProcess);

// Names the owner of a refused end for the log: "process 812 of account 65534", "a process
// of account 65534", "process 812", "nothing listed".
std::string describeAcceptingEnd(const AcceptingEnd &end);

} // namespace novarel
