#include "platform/engine_peer.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <unistd.h>

#include <array>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <fstream>
#include <sstream>

namespace novarel {

namespace {

// One "ADDRESS:PORT" column of /proc/net/tcp or tcp6: the address as the kernel prints it
// (each 32-bit word in the machine's order), the port in plain hex.
struct Endpoint {
    std::array<std::uint32_t, 4> words{};
    int wordCount = 0;
    std::uint16_t port = 0;
};

bool parseHex(std::string_view text, std::uint32_t &out) {
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out, 16);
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
        if (!parseHex(address.substr(static_cast<std::size_t>(i) * 8, 8),
                      endpoint.words[static_cast<std::size_t>(i)]))
            return std::nullopt;
    std::uint32_t port = 0;
    if (!parseHex(column.substr(colon + 1), port) || port > 0xffff) return std::nullopt;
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

// The inode of the dialling socket: the row whose local end is the peer's port and whose
// remote end is the listening port, both on 127.0.0.1.
std::optional<unsigned long> peerSocketInode(LoopbackConnection connection) {
    for (const char *table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        std::ifstream in(table);
        std::string line;
        std::getline(in, line); // the header
        while (std::getline(in, line)) {
            std::istringstream fields(line);
            std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout;
            unsigned long inode = 0;
            if (!(fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >>
                  timeout >> inode))
                continue;
            const auto from = parseEndpoint(local);
            const auto to = parseEndpoint(remote);
            if (!from || !to || from->port != connection.peerPort || to->port != connection.localPort)
                continue;
            if (!isLoopbackV4(*from) || !isLoopbackV4(*to) || inode == 0) continue;
            return inode;
        }
    }
    return std::nullopt;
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

std::string socketLink(unsigned long inode) {
    return "socket:[" + std::to_string(inode) + "]";
}

} // namespace

PeerHolder peerHolder(std::int64_t pid, LoopbackConnection connection) {
    if (pid <= 0) return PeerHolder::other;
    const auto inode = peerSocketInode(connection);
    return inode && holdsSocket(std::to_string(pid), socketLink(*inode)) ? PeerHolder::pid : PeerHolder::other;
}

std::optional<std::int64_t> peerProcess(LoopbackConnection connection) {
    const auto inode = peerSocketInode(connection);
    if (!inode) return std::nullopt;
    const std::string wanted = socketLink(*inode);
    DIR *proc = ::opendir("/proc");
    if (!proc) return std::nullopt;
    std::optional<std::int64_t> owner;
    while (auto *entry = ::readdir(proc)) {
        const std::string name = entry->d_name;
        std::int64_t pid = 0;
        auto [end, ec] = std::from_chars(name.data(), name.data() + name.size(), pid);
        if (ec != std::errc() || end != name.data() + name.size() || pid <= 0) continue;
        if (holdsSocket(name, wanted)) {
            owner = pid;
            break;
        }
    }
    ::closedir(proc);
    return owner;
}

std::optional<std::string> processImagePath(std::int64_t pid) {
    if (pid <= 0) return std::nullopt;
    const std::string link = "/proc/" + std::to_string(pid) + "/exe";
    std::array<char, 4096> target{};
    const ssize_t n = ::readlink(link.c_str(), target.data(), target.size());
    if (n <= 0 || static_cast<std::size_t>(n) >= target.size()) return std::nullopt;
    return std::string(target.data(), static_cast<std::size_t>(n));
}

} // namespace novarel
