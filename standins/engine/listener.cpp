#include "listener.h"

#include "engine.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>

namespace novarel::engine {

using nlohmann::ordered_json;

ProxyListener::ProxyListener(OnRequest onRequest, Chains chains)
    : onRequest_(std::move(onRequest)), chains_(std::move(chains)) {}

ProxyListener::~ProxyListener() { stop(); }

bool ProxyListener::start(int port) {
    if (running_) return true;
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    int yes = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 || ::listen(fd, 64) != 0) {
        ::close(fd);
        return false;
    }
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length);
    port_ = ntohs(address.sin_port);
    listenFd_ = fd;
    running_ = true;
    acceptor_ = std::thread([this] { acceptLoop(); });
    return true;
}

void ProxyListener::stop() {
    if (!running_.exchange(false)) return;
    acceptor_.join();
    ::close(listenFd_);
    listenFd_ = -1;
    closeAll();
    std::unique_lock lock(mutex_);
    drained_.wait_for(lock, std::chrono::seconds(2), [this] { return serving_ == 0; });
}

void ProxyListener::acceptLoop() {
    while (running_) {
        pollfd p{listenFd_, POLLIN, 0};
        if (::poll(&p, 1, 50) != 1) continue;
        sockaddr_in peer{};
        socklen_t length = sizeof peer;
        int fd = ::accept4(listenFd_, reinterpret_cast<sockaddr *>(&peer), &length, SOCK_CLOEXEC);
        if (fd < 0) continue;
        auto chains = chains_();
        bool proxied = !chains.empty() && chains.back() != "DIRECT";
        ordered_json info;
        std::string id;
        {
            std::lock_guard lock(mutex_);
            id = "conn-" + std::to_string(nextId_++);
            char ip[INET_ADDRSTRLEN] = {};
            ::inet_ntop(AF_INET, &peer.sin_addr, ip, sizeof ip);
            info = {
                {"id", id},
                {"metadata",
                 {{"network", "tcp"},
                  {"type", "HTTP"},
                  {"sourceIP", ip},
                  {"sourcePort", std::to_string(ntohs(peer.sin_port))},
                  {"destinationIP", "127.0.0.1"},
                  {"destinationPort", std::to_string(port_)},
                  {"host", "localhost"},
                  {"dnsMode", "normal"},
                  {"process", ""},
                  {"processPath", ""},
                  {"uid", 0}}},
                {"upload", 0},
                {"download", 0},
                {"start", isoNow()},
                {"chains", chains},
                {"rule", "Match"},
                {"rulePayload", ""},
            };
            tracked_[id] = Tracked{fd, info, proxied, 0, 0};
            ++serving_;
        }
        onRequest_(info);
        std::thread([this, id] { serve(id); }).detach();
    }
}

void ProxyListener::serve(std::string id) {
    int fd;
    {
        std::lock_guard lock(mutex_);
        fd = tracked_.at(id).fd;
    }
    char buffer[16384];
    for (;;) {
        auto n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) break;
        auto sent = ::send(fd, buffer, static_cast<size_t>(n), MSG_NOSIGNAL);
        std::lock_guard lock(mutex_);
        auto &t = tracked_.at(id);
        t.up += n;
        if (sent > 0) t.down += sent;
    }
    std::lock_guard lock(mutex_);
    auto found = tracked_.find(id);
    closedAll_.up += found->second.up;
    closedAll_.down += found->second.down;
    if (found->second.proxied) {
        closedProxied_.up += found->second.up;
        closedProxied_.down += found->second.down;
    }
    ::close(found->second.fd);
    tracked_.erase(found);
    --serving_;
    drained_.notify_all();
}

ordered_json ProxyListener::connections() const {
    std::lock_guard lock(mutex_);
    auto list = ordered_json::array();
    for (const auto &[id, t] : tracked_) {
        auto info = t.info;
        info["upload"] = t.up;
        info["download"] = t.down;
        list.push_back(std::move(info));
    }
    return list;
}

bool ProxyListener::close(const std::string &id) {
    std::lock_guard lock(mutex_);
    auto found = tracked_.find(id);
    if (found == tracked_.end()) return false;
    ::shutdown(found->second.fd, SHUT_RDWR);
    return true;
}

void ProxyListener::closeAll() {
    std::lock_guard lock(mutex_);
    for (auto &[id, t] : tracked_) ::shutdown(t.fd, SHUT_RDWR);
}

ProxyListener::Totals ProxyListener::totals(bool onlyProxied) const {
    std::lock_guard lock(mutex_);
    Totals sum = onlyProxied ? closedProxied_ : closedAll_;
    for (const auto &[id, t] : tracked_) {
        if (onlyProxied && !t.proxied) continue;
        sum.up += t.up;
        sum.down += t.down;
    }
    return sum;
}

void ProxyListener::resetTotals() {
    std::lock_guard lock(mutex_);
    closedAll_ = {};
    closedProxied_ = {};
    for (auto &[id, t] : tracked_) t.up = t.down = 0;
}

} // namespace novarel::engine
