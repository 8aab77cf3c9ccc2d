#pragma once
// Who holds the other end of a loopback connection to the engine's control port. The port is
// on the engine's command line, so any local program can dial it; the app takes a
// connection as its engine's only when the owner of the dialling socket is that engine.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace novarel {

// A TCP connection on 127.0.0.1 as the listening side sees it: the dialling socket's port
// and the listening port.
struct LoopbackConnection {
    std::uint16_t peerPort = 0;
    std::uint16_t localPort = 0;
};

// How the system's connection table lists the dialling end.
enum class PeerListing {
    absent,  // not at all: the dialler has already gone
    unnamed, // listed, but the table names no owner (Wine's names no processes)
    named,   // listed with its owner
};

// What the system shows this account about the dialling end of one connection. Each question
// is asked of the system only when it is put, since a flood of dials must stay cheap to
// refuse.
class PeerProbe {
public:
    virtual ~PeerProbe() = default;
    virtual PeerListing listing() = 0;
    // The account owning the dialling socket, where the table names one (Linux: its uid;
    // Windows' table names processes only).
    virtual std::optional<std::uint32_t> account() = 0;
    // Whether process `pid` holds the dialling end.
    virtual bool heldBy(std::int64_t pid) = 0;
    // The process holding the dialling end, when the system shows it to this account.
    virtual std::optional<std::int64_t> holder() = 0;
    // The program file process `pid` runs (UTF-8), when the system shows it to this account.
    virtual std::optional<std::string> image(std::int64_t pid) = 0;
    // Whether a process that this account may see, running a program file `isProgram`
    // accepts, holds the dialling end. Cheaper than naming the holder where only the system's
    // processes can be searched: only those running the program are looked into.
    virtual bool heldByProgram(const std::function<bool(const std::string &image)> &isProgram) = 0;
    // Whether process `pid` is a child of the running helper service and runs a program file
    // named `programFileName`: asked where the system keeps a process's full image from
    // other accounts but still tells every account its parent and file name (Windows).
    virtual bool startedByHelperService(std::int64_t pid, const std::string &programFileName) = 0;
};

// The probe that asks this system.
class SystemPeerProbe final : public PeerProbe {
public:
    explicit SystemPeerProbe(LoopbackConnection connection) : connection_(connection) {}
    // Probes for connections accepted together. Where the system lists its connections only
    // whole (Windows, and Linux without its socket-diagnostics interface), the list is read
    // once for all of them; where it looks one connection up directly, each is looked up when
    // first asked about.
    static std::vector<SystemPeerProbe> forConnections(const std::vector<LoopbackConnection> &connections);
    PeerListing listing() override;
    std::optional<std::uint32_t> account() override;
    bool heldBy(std::int64_t pid) override;
    std::optional<std::int64_t> holder() override;
    std::optional<std::string> image(std::int64_t pid) override;
    bool heldByProgram(const std::function<bool(const std::string &image)> &isProgram) override;
    bool startedByHelperService(std::int64_t pid, const std::string &programFileName) override;

private:
    struct Row {
        bool found = false;
        std::optional<std::uint32_t> account;
        std::uint64_t socket = 0;        // Linux: the socket's inode
        std::optional<std::int64_t> pid; // Windows: the owning process (0 = none named)
    };
    const Row &row();

    LoopbackConnection connection_;
    std::optional<Row> row_;
};

// The account this program runs under, where the system names accounts of connections
// (Linux: the real uid); none elsewhere.
std::optional<std::uint32_t> ownAccount();

// The program file process `pid` runs (UTF-8), when the system shows it to this account.
std::optional<std::string> processImagePath(std::int64_t pid);

} // namespace novarel
