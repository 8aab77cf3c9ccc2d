#pragma once
// The library's built-in local HTTP proxy: listens on 127.0.0.1 only, demands Basic
// credentials (Proxy-Authorization), forwards absolute-form http requests and tunnels
// CONNECT. Threads: one accepting, one per connection (bounded); stop() joins them all.
#include "novarel/sockets.h"

#include <atomic>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace novarel::hub {

class BuiltinProxy {
public:
    BuiltinProxy() = default;
    ~BuiltinProxy() { stop(); }
    BuiltinProxy(const BuiltinProxy &) = delete;
    BuiltinProxy &operator=(const BuiltinProxy &) = delete;

    // Listens on the preferred port, or on a free one when it is 0. Throws std::runtime_error
    // when it cannot listen.
    std::uint16_t start(std::uint16_t preferredPort, std::string username, std::string password);
    void stop();

    bool running() const { return running_; }
    std::uint16_t port() const { return port_; }

private:
    void acceptLoop();
    void serve(net::Socket client);

    static constexpr std::size_t maxConnections = 64;

    std::atomic<bool> running_{false};
    std::atomic<bool> stopping_{false};
    net::Socket listener_ = net::invalidSocket;
    std::uint16_t port_ = 0;
    std::string expectedAuth_; // "user:password"
    std::thread acceptor_;
    std::mutex connectionsMutex_;
    struct Connection {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> done;
    };
    std::list<Connection> connections_;
};

} // namespace novarel::hub
