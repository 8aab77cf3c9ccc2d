#include "platform/helper_service_end.h"

#include "common/unique_fd.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <string>
#include <string_view>

namespace novarel {

namespace {

struct Listed {
    bool found = false;
    std::uint8_t state = 0;
    std::uint32_t uid = 0;
    std::uint32_t inode = 0;
};

// One exact lookup through the kernel's socket diagnostics: the socket whose local end is
// 127.0.0.1:<port> and remote end 127.0.0.1:<dialledFrom>. The kernel answers with that one
// socket (or, when there is no such connection, with the port's listener or nothing), never
// with the whole table, so the cost does not grow with the sockets others open.
Listed lookUp(std::uint16_t port, std::uint16_t dialledFrom) {
    Listed listed;
    const UniqueFd fd(::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG));
    if (fd.get() < 0) return listed;
    struct {
        nlmsghdr header;
        inet_diag_req_v2 request;
    } message{};
    message.header.nlmsg_len = sizeof message;
    message.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    message.header.nlmsg_flags = NLM_F_REQUEST;
    message.request.sdiag_family = AF_INET;
    message.request.sdiag_protocol = IPPROTO_TCP;
    message.request.idiag_states = ~0u;
    message.request.id.idiag_sport = htons(port);
    message.request.id.idiag_dport = htons(dialledFrom);
    message.request.id.idiag_src[0] = htonl(INADDR_LOOPBACK);
    message.request.id.idiag_dst[0] = htonl(INADDR_LOOPBACK);
    message.request.id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
    message.request.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    ssize_t sent = 0;
    do {
        sent = ::sendto(fd.get(), &message, sizeof message, 0, reinterpret_cast<const sockaddr *>(&kernel), sizeof kernel);
    } while (sent < 0 && errno == EINTR);
    if (sent != static_cast<ssize_t>(sizeof message)) return listed;

    alignas(nlmsghdr) std::array<char, 8192> buffer{};
    ssize_t got = 0;
    do {
        got = ::recv(fd.get(), buffer.data(), buffer.size(), 0);
    } while (got < 0 && errno == EINTR);
    if (got <= 0) return listed;
    auto remaining = static_cast<unsigned>(got);
    for (auto *header = reinterpret_cast<const nlmsghdr *>(buffer.data()); NLMSG_OK(header, remaining);
         header = NLMSG_NEXT(header, remaining)) {
        if (header->nlmsg_type != SOCK_DIAG_BY_FAMILY ||
            header->nlmsg_len < NLMSG_LENGTH(sizeof(inet_diag_msg)))
            continue;
        const auto *socket = static_cast<const inet_diag_msg *>(NLMSG_DATA(header));
        // A lookup that finds no connection may answer with the port's listener: only the
        // connection itself counts.
        if (socket->id.idiag_sport != htons(port) || socket->id.idiag_dport != htons(dialledFrom) ||
            socket->id.idiag_src[0] != htonl(INADDR_LOOPBACK) || socket->id.idiag_dst[0] != htonl(INADDR_LOOPBACK))
            continue;
        listed.found = true;
        listed.state = socket->idiag_state;
        listed.uid = socket->idiag_uid;
        listed.inode = socket->idiag_inode;
        break;
    }
    return listed;
}

template <typename Number>
bool parseDecimal(std::string_view text, Number &out) {
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out, 10);
    return ec == std::errc() && end == text.data() + text.size();
}

// The process holding socket `inode`, among those whose descriptors this account may read.
std::optional<std::int64_t> holderOf(std::uint32_t inode) {
    const std::string wanted = "socket:[" + std::to_string(inode) + "]";
    DIR *proc = ::opendir("/proc");
    if (!proc) return std::nullopt;
    std::optional<std::int64_t> holder;
    std::array<char, 64> target{};
    while (!holder) {
        const auto *entry = ::readdir(proc);
        if (!entry) break;
        std::int64_t pid = 0;
        if (!parseDecimal(std::string_view(entry->d_name), pid) || pid <= 0) continue;
        const std::string folder = "/proc/" + std::string(entry->d_name) + "/fd";
        DIR *fds = ::opendir(folder.c_str());
        if (!fds) continue;
        while (const auto *fd = ::readdir(fds)) {
            if (fd->d_name[0] == '.') continue;
            const std::string link = folder + "/" + fd->d_name;
            const ssize_t n = ::readlink(link.c_str(), target.data(), target.size());
            if (n > 0 && std::string_view(target.data(), static_cast<std::size_t>(n)) == wanted) {
                holder = pid;
                break;
            }
        }
        ::closedir(fds);
    }
    ::closedir(proc);
    return holder;
}

} // namespace

AcceptingEnd acceptingEnd(std::uint16_t port, std::uint16_t dialledFrom) {
    AcceptingEnd end;
    const Listed listed = lookUp(port, dialledFrom);
    // A socket its holder has closed is no longer established (and, once in time-wait, is
    // listed as root's): it is nobody's connection. One still in the listener's queue is,
    // and already carries the listener's account.
    if (!listed.found || listed.state != TCP_ESTABLISHED) return end;
    end.established = true;
    end.account = listed.uid;
    // Root's socket is the service's; the holder of any other is named only in the log line
    // of its refusal, so the process table is searched for it then alone.
    if (listed.uid != 0 && listed.inode != 0) end.process = holderOf(listed.inode);
    return end;
}

std::optional<std::int64_t> runningHelperServiceProcess() { return std::nullopt; }

} // namespace novarel
