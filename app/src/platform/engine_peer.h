#pragma once
// Who holds the other end of a loopback connection to the engine's control port. The port is
// on the engine's command line, so any local program can dial it; the app takes a
// connection as its engine's only when the owner of the dialling socket is that engine.
#include <cstdint>
#include <optional>
#include <string>

namespace novarel {

// A TCP connection on 127.0.0.1 as the listening side sees it: the dialling socket's port
// and the listening port.
struct LoopbackConnection {
    std::uint16_t peerPort = 0;
    std::uint16_t localPort = 0;
};

// Whether process `pid` holds the dialling end of `connection`: it does, another process
// does (or nobody), or the system keeps the owner to itself (Wine's connection table names
// no processes).
enum class PeerHolder { pid, other, unknown };
PeerHolder peerHolder(std::int64_t pid, LoopbackConnection connection);

// The process that holds the dialling end, when the system names it to this account.
std::optional<std::int64_t> peerProcess(LoopbackConnection connection);

// The program file process `pid` runs (UTF-8), when the system shows it to this account.
std::optional<std::string> processImagePath(std::int64_t pid);

} // namespace novarel
