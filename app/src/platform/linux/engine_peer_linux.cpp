#include "platform/engine_peer.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <unistd.h>

#include <algorithm>
#include <array>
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

} // namespace

// The dialling socket's row: local end the peer's port, remote end the listening port, both
// on 127.0.0.1. Its uid column is readable by every account, even where the process that
// holds the socket is not.
const SystemPeerProbe::Row &SystemPeerProbe::row() {
    if (row_) return *row_;
    row_ = Row{};
    for (const char *table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        // Read a row at a time: the table grows with every socket on the machine, which any
        // account can open by the thousand, and it is read again for each dial.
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
            if (!from || !to || from->port != connection_.peerPort || to->port != connection_.localPort) continue;
            std::uint32_t uid = 0;
            std::uint64_t inode = 0;
            // A closed socket lingers in the table with no inode; the live one is looked for.
            if (!isLoopbackV4(*from) || !isLoopbackV4(*to) || !parseNumber(columns[7], uid, 10) ||
                !parseNumber(columns[9], inode, 10) || inode == 0)
                continue;
            row_->found = true;
            row_->account = uid;
            row_->socket = inode;
            return *row_;
        }
    }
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
