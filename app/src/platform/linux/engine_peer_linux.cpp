#include "platform/engine_peer.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <fstream>
#include <string_view>
#include <utility>
#include <vector>

namespace novarel {

namespace {

// One "ADDRESS:PORT" column of /proc/net/tcp or tcp6: the address as the kernel prints it
// (each 32-bit word in the machine's order), the port in plain hex.
struct Endpoint {
    std::array<std::uint32_t, 4> words{};
    int wordCount = 0;
    std::uint16_t port = 0;
};

template <typename Number>
bool parseNumber(std::string_view text, Number &out, int base) {
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out, base);
    return ec == std::errc() && end == text.data() + text.size();
}

std::optional<Endpoint> parseEndpoint(std::string_view column) {
    const auto colon = column.find(':');
    if (colon == std::string_view::npos) return std::nullopt;
    const auto address = column.substr(0, colon);
    if (address.size() != 8 && address.size() != 32) return std::nullopt;
    Endpoint endpoint;
    endpoint.wordCount = static_cast<int>(address.size() / 8);
    for (int i = 0; i < endpoint.wordCount; ++i)
        if (!parseNumber(address.substr(static_cast<std::size_t>(i) * 8, 8),
                         endpoint.words[static_cast<std::size_t>(i)], 16))
            return std::nullopt;
    std::uint32_t port = 0;
    if (!parseNumber(column.substr(colon + 1), port, 16) || port > 0xffff) return std::nullopt;
    endpoint.port = static_cast<std::uint16_t>(port);
    return endpoint;
}

// 127.0.0.1, also as an IPv4-mapped IPv6 address (a dual-stack socket dialling it).
bool isLoopbackV4(const Endpoint &endpoint) {
    const std::uint32_t loopback = htonl(INADDR_LOOPBACK);
    if (endpoint.wordCount == 1) return endpoint.words[0] == loopback;
    return endpoint.words[0] == 0 && endpoint.words[1] == 0 && endpoint.words[2] == htonl(0xffff) &&
           endpoint.words[3] == loopback;
}

// The columns of one table row, split at runs of blanks.
std::size_t splitColumns(std::string_view line, std::array<std::string_view, 10> &columns) {
    std::size_t count = 0;
    std::size_t at = 0;
    while (count < columns.size()) {
        at = line.find_first_not_of(' ', at);
        if (at == std::string_view::npos) break;
        const auto end = std::min(line.find(' ', at), line.size());
        columns[count++] = line.substr(at, end - at);
        at = end;
    }
    return count;
}

bool holdsSocket(const std::string &pid, const std::string &wanted) {
    const std::string folder = "/proc/" + pid + "/fd";
    DIR *dir = ::opendir(folder.c_str());
    if (!dir) return false;
    bool found = false;
    std::array<char, 64> target{};
    while (auto *entry = ::readdir(dir)) {
        if (entry->d_name[0] == '.') continue;
        const std::string link = folder + "/" + entry->d_name;
        const ssize_t n = ::readlink(link.c_str(), target.data(), target.size());
        if (n > 0 && static_cast<std::size_t>(n) == wanted.size() &&
            wanted.compare(0, wanted.size(), target.data(), static_cast<std::size_t>(n)) == 0) {
            found = true;
            break;
        }
    }
    ::closedir(dir);
    return found;
}

std::string socketLink(std::uint64_t inode) { return "socket:[" + std::to_string(inode) + "]"; }

// The table's live rows on 127.0.0.1, each handed to `visit` (local port, remote port, uid,
// inode) until it answers true. Its uid column is readable by every account, even where the
// process that holds the socket is not.
void visitLoopbackRows(const std::function<bool(std::uint16_t, std::uint16_t, std::uint32_t, std::uint64_t)> &visit) {
    for (const char *table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        // Read a row at a time: the table grows with every socket on the machine, which any
        // account can open by the thousand.
        std::ifstream in(table, std::ios::binary);
        std::string text;
        bool header = true;
        while (std::getline(in, text)) {
            const std::string_view line(text);
            if (std::exchange(header, false)) continue;
            std::array<std::string_view, 10> columns;
            if (splitColumns(line, columns) < columns.size()) continue;
            const auto from = parseEndpoint(columns[1]);
            const auto to = parseEndpoint(columns[2]);
            std::uint32_t uid = 0;
            std::uint64_t inode = 0;
            // A closed socket lingers in the table with no inode; only live ones count.
            if (!from || !to || !isLoopbackV4(*from) || !isLoopbackV4(*to) || !parseNumber(columns[7], uid, 10) ||
                !parseNumber(columns[9], inode, 10) || inode == 0)
                continue;
            if (visit(from->port, to->port, uid, inode)) return;
        }
    }
}

// The kernel's socket-diagnostics interface, which looks one connection up by its four ends.
// Reading the table instead costs the kernel a walk over every socket bucket of the machine
// (milliseconds even when idle), which a flood of dials cannot be allowed to cost per dial.
class SocketDiag {
public:
    enum class Answer { found, absent, unknown };
    struct Socket {
        std::uint32_t uid = 0;
        std::uint64_t inode = 0;
    };

    static SocketDiag &instance() {
        static SocketDiag diag; // one socket for the process, used from the loop's thread
        return diag;
    }

    // Whether lookups can be asked of it; once one could not be answered, the table serves
    // instead for the rest of the run.
    bool available() const { return fd_ >= 0 && !failed_; }

    Answer lookUp(const LoopbackConnection &connection, Socket &out) {
        if (!available()) return Answer::unknown;
        const Answer answer = ask(connection, out);
        if (answer == Answer::unknown) failed_ = true;
        return answer;
    }

private:
    SocketDiag() : fd_(::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG)) {}

    Answer ask(const LoopbackConnection &connection, Socket &out) {
        struct {
            nlmsghdr header;
            inet_diag_req_v2 request;
        } message{};
        const std::uint32_t sequence = ++sequence_;
        message.header.nlmsg_len = sizeof message;
        message.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
        message.header.nlmsg_flags = NLM_F_REQUEST;
        message.header.nlmsg_seq = sequence;
        message.request.sdiag_family = AF_INET;
        message.request.sdiag_protocol = IPPROTO_TCP;
        message.request.idiag_states = ~0u;
        // The dialling socket: its own end is the peer's port, its far end the listening port.
        // One dialling from an IPv6 socket to the mapped address is found the same way.
        message.request.id.idiag_sport = htons(connection.peerPort);
        message.request.id.idiag_dport = htons(connection.localPort);
        message.request.id.idiag_src[0] = htonl(INADDR_LOOPBACK);
        message.request.id.idiag_dst[0] = htonl(INADDR_LOOPBACK);
        message.request.id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
        message.request.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;
        sockaddr_nl kernel{};
        kernel.nl_family = AF_NETLINK;
        if (::sendto(fd_, &message, sizeof message, 0, reinterpret_cast<const sockaddr *>(&kernel), sizeof kernel) < 0)
            return Answer::unknown;
        // The kernel answers within the send; a reply of an earlier request that was not
        // read (none should be) is skipped by its sequence number.
        alignas(nlmsghdr) std::array<char, 8192> buffer{};
        for (;;) {
            const ssize_t n = ::recv(fd_, buffer.data(), buffer.size(), MSG_DONTWAIT);
            if (n <= 0) return Answer::unknown;
            auto length = static_cast<unsigned>(n);
            for (auto *header = reinterpret_cast<nlmsghdr *>(buffer.data()); NLMSG_OK(header, length);
                 header = NLMSG_NEXT(header, length)) {
                if (header->nlmsg_seq != sequence) continue;
                if (header->nlmsg_type == NLMSG_ERROR) {
                    const auto *error = static_cast<const nlmsgerr *>(NLMSG_DATA(header));
                    if (header->nlmsg_len < NLMSG_LENGTH(sizeof(nlmsgerr))) return Answer::unknown;
                    return error->error == -ENOENT ? Answer::absent : Answer::unknown;
                }
                if (header->nlmsg_type != SOCK_DIAG_BY_FAMILY ||
                    header->nlmsg_len < NLMSG_LENGTH(sizeof(inet_diag_msg)))
                    return Answer::unknown;
                const auto *found = static_cast<const inet_diag_msg *>(NLMSG_DATA(header));
                // A closed socket lingers with no inode; nobody holds it any more.
                if (found->idiag_inode == 0) return Answer::absent;
                out.uid = found->idiag_uid;
                out.inode = found->idiag_inode;
                return Answer::found;
            }
        }
    }

    int fd_ = -1;
    bool failed_ = false;
    std::uint32_t sequence_ = 0;
};

} // namespace

std::vector<SystemPeerProbe> SystemPeerProbe::forConnections(const std::vector<LoopbackConnection> &connections) {
    std::vector<SystemPeerProbe> probes;
    probes.reserve(connections.size());
    for (const auto &connection : connections) probes.emplace_back(connection);
    // Looked up one by one when asked, unless the interface cannot answer here: then the table
    // is read once for the whole batch.
    if (probes.empty() || SocketDiag::instance().available()) return probes;
    for (auto &probe : probes) probe.row_ = Row{};
    std::size_t unmatched = probes.size();
    visitLoopbackRows([&](std::uint16_t from, std::uint16_t to, std::uint32_t uid, std::uint64_t inode) {
        for (auto &probe : probes) {
            if (probe.row_->found || probe.connection_.peerPort != from || probe.connection_.localPort != to) continue;
            probe.row_ = Row{true, uid, inode, std::nullopt};
            --unmatched;
        }
        return unmatched == 0;
    });
    return probes;
}

// The dialling socket's row: its own end the peer's port, its far end the listening port, both
// on 127.0.0.1.
const SystemPeerProbe::Row &SystemPeerProbe::row() {
    if (row_) return *row_;
    row_ = Row{};
    SocketDiag::Socket socket;
    switch (SocketDiag::instance().lookUp(connection_, socket)) {
    case SocketDiag::Answer::found:
        *row_ = Row{true, socket.uid, socket.inode, std::nullopt};
        return *row_;
    case SocketDiag::Answer::absent:
        return *row_;
    case SocketDiag::Answer::unknown:
        break;
    }
    visitLoopbackRows([this](std::uint16_t from, std::uint16_t to, std::uint32_t uid, std::uint64_t inode) {
        if (from != connection_.peerPort || to != connection_.localPort) return false;
        *row_ = Row{true, uid, inode, std::nullopt};
        return true;
    });
    return *row_;
}

PeerListing SystemPeerProbe::listing() { return row().found ? PeerListing::named : PeerListing::absent; }

std::optional<std::uint32_t> SystemPeerProbe::account() { return row().account; }

bool SystemPeerProbe::heldBy(std::int64_t pid) {
    if (pid <= 0 || !row().found) return false;
    return holdsSocket(std::to_string(pid), socketLink(row().socket));
}

std::optional<std::int64_t> SystemPeerProbe::holder() {
    if (!row().found) return std::nullopt;
    const std::string wanted = socketLink(row().socket);
    DIR *proc = ::opendir("/proc");
    if (!proc) return std::nullopt;
    std::optional<std::int64_t> owner;
    while (auto *entry = ::readdir(proc)) {
        const std::string_view name = entry->d_name;
        std::int64_t pid = 0;
        if (!parseNumber(name, pid, 10) || pid <= 0) continue;
        if (holdsSocket(std::string(name), wanted)) {
            owner = pid;
            break;
        }
    }
    ::closedir(proc);
    return owner;
}

std::optional<std::string> SystemPeerProbe::image(std::int64_t pid) { return processImagePath(pid); }

bool SystemPeerProbe::heldByProgram(const std::function<bool(const std::string &image)> &isProgram) {
    if (!row().found) return false;
    const std::string wanted = socketLink(row().socket);
    DIR *proc = ::opendir("/proc");
    if (!proc) return false;
    bool held = false;
    while (auto *entry = ::readdir(proc)) {
        const std::string_view name = entry->d_name;
        std::int64_t pid = 0;
        if (!parseNumber(name, pid, 10) || pid <= 0) continue;
        // One link read per process; only a process of the program has its descriptors read.
        const auto running = processImagePath(pid);
        if (running && isProgram(*running) && holdsSocket(std::string(name), wanted)) {
            held = true;
            break;
        }
    }
    ::closedir(proc);
    return held;
}

// Here every account sees the owning account of a connection, which tells the helper's
// engine (root's) apart; the parent is not needed.
bool SystemPeerProbe::startedByHelperService(std::int64_t, const std::string &) { return false; }

std::optional<std::uint32_t> ownAccount() { return static_cast<std::uint32_t>(::getuid()); }

std::optional<std::string> processImagePath(std::int64_t pid) {
    if (pid <= 0) return std::nullopt;
    const std::string link = "/proc/" + std::to_string(pid) + "/exe";
    std::array<char, 4096> target{};
    const ssize_t n = ::readlink(link.c_str(), target.data(), target.size());
    if (n <= 0 || static_cast<std::size_t>(n) >= target.size()) return std::nullopt;
    return std::string(target.data(), static_cast<std::size_t>(n));
}

} // namespace novarel
