/*
 * Accepts loopback connections on one thread and echoes each from a detached thread of its own,
 * counting bytes as it goes. The accept thread registers a connection in the tracked map before
 * its echo thread starts, and that echo thread alone closes the socket and removes the entry. The
 * map, the totals and the count of running echo threads share one mutex. stop() ends the accept
 * thread first, then the connections.
 */
#include "listener.h"

#include "engine.h"


#include <chrono>

namespace novarel::engine {

using nlohmann::ordered_json;

ProxyListener::ProxyListener(OnRequest onRequest, Chains chains)
    : onRequest_(std::move(onRequest)), chains_(std::move(chains)) {}

ProxyListener::~ProxyListener() { stop(); }

bool ProxyListener::start(int port) {
    // A second start keeps the running listener and ignores the new port.
    if (running_) return true;
    net::Socket fd = net::open(AF_INET, SOCK_STREAM);
    if (fd == net::invalidSocket) return false;
    net::allowAddressReuse(fd);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 || ::listen(fd, 64) != 0) {
        net::close(fd);
        return false;
    }
    // With port 0 the system picks the port, so the real one is read back from the socket.
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length);
    port_ = ntohs(address.sin_port);
    listenFd_ = fd;
    running_ = true;
    acceptor_ = std::thread([this] { acceptLoop(); });
    return true;
}

void ProxyListener::stop() {
    // The exchange lets one caller through; a later stop, such as the destructor's, does nothing.
    if (!running_.exchange(false)) return;
    // The join precedes the close because the accept thread still polls this socket. It also means
    // no connection can be added after closeAll().
    acceptor_.join();
    net::close(listenFd_);
    listenFd_ = net::invalidSocket;
    closeAll();
    std::unique_lock lock(mutex_);
    drained_.wait_for(lock, std::chrono::seconds(2), [this] { return serving_ == 0; });
}

void ProxyListener::acceptLoop() {
    while (running_) {
        net::PollEntry p{listenFd_, POLLIN, 0};
        // The 50 ms limit makes the loop look at running_ again even when nobody connects, so
        // stop() can join.
        if (net::poll(&p, 1, 50) != 1) continue;
        sockaddr_in peer{};
        socklen_t length = sizeof peer;
        net::Socket fd = net::accept(listenFd_, reinterpret_cast<sockaddr *>(&peer), &length);
        if (fd == net::invalidSocket) continue;
        auto chains = chains_();
        // Only the last link decides: a chain ending in "DIRECT", or an empty one, counts in the
        // overall totals but not in the proxied ones.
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
        // Both callbacks run without mutex_, so they may call back into the listener without
        // deadlock.
        onRequest_(info);
        std::thread([this, id] { serve(id); }).detach();
    }
}

void ProxyListener::serve(std::string id) {
    net::Socket fd;
    {
        std::lock_guard lock(mutex_);
        fd = tracked_.at(id).fd;
    }
    char buffer[16384];
    for (;;) {
        auto n = net::receive(fd, buffer, sizeof buffer);
        if (n <= 0) break;
        auto sent = net::send(fd, buffer, static_cast<std::size_t>(n));
        std::lock_guard lock(mutex_);
        // The entry is certain to exist, since no other code erases it.
        auto &t = tracked_.at(id);
        t.up += n;
        if (sent > 0) t.down += sent;
    }
    std::lock_guard lock(mutex_);
    auto found = tracked_.find(id);
    // The figures move to the closed totals in the same locked step that erases the entry, so
    // totals() counts them exactly once.
    closedAll_.up += found->second.up;
    closedAll_.down += found->second.down;
    if (found->second.proxied) {
        closedProxied_.up += found->second.up;
        closedProxied_.down += found->second.down;
    }
    net::close(found->second.fd);
    tracked_.erase(found);
    --serving_;
    drained_.notify_all();
}

ordered_json ProxyListener::connections() const {
    std::lock_guard lock(mutex_);
    auto list = ordered_json::array();
    for (const auto &[id, t] : tracked_) {
        // The stored object keeps its zero counters; the live ones go into this copy.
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
    // The shutdown only wakes the echo thread, which then cleans up. Closing here could let the
    // descriptor number be reused while that thread still reads from it.
    net::shutdownBoth(found->second.fd);
    return true;
}

void ProxyListener::closeAll() {
    std::lock_guard lock(mutex_);
    for (auto &[id, t] : tracked_) net::shutdownBoth(t.fd);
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
    // Open connections restart at zero too, or their earlier bytes would reappear in the next
    // totals.
    for (auto &[id, t] : tracked_) t.up = t.down = 0;
}

} // namespace novarel::engine
