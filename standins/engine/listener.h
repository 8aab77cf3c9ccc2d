#pragma once
// The engine's proxy listener on loopback. It does not forward anything: every accepted
// connection is tracked as the engine tracks connections and its bytes are echoed back,
// so that connections, request events and traffic figures are real.
#include "novarel/sockets.h"

#include <nlohmann/json.hpp>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace novarel::engine {

class ProxyListener {
public:
    // Called for every accepted connection with its connection object; `chains` gives the
    // proxy chain that a new connection is counted under.
    using OnRequest = std::function<void(const nlohmann::ordered_json &)>;
    using Chains = std::function<std::vector<std::string>()>;

    ProxyListener(OnRequest onRequest, Chains chains);
    ~ProxyListener();

    // Binds 127.0.0.1:port (0 = any free port); false when the bind fails.
    bool start(int port);
    void stop();
    int port() const { return port_; }

    nlohmann::ordered_json connections() const;
    bool close(const std::string &id);
    void closeAll();

    struct Totals {
        long long up = 0;
        long long down = 0;
    };
    Totals totals(bool onlyProxied) const;
    void resetTotals();

private:
    struct Tracked {
        net::Socket fd = net::invalidSocket;
        nlohmann::ordered_json info;
        bool proxied = false;
        long long up = 0;
        long long down = 0;
    };

    void acceptLoop();
    void serve(std::string id);

    OnRequest onRequest_;
    Chains chains_;
    net::Socket listenFd_ = net::invalidSocket;
    int port_ = 0;
    std::atomic<bool> running_{false};
    std::thread acceptor_;

    mutable std::mutex mutex_;
    std::condition_variable drained_;
    std::map<std::string, Tracked> tracked_;
    int serving_ = 0;
    long long nextId_ = 1;
    Totals closedAll_;
    Totals closedProxied_;
};

} // namespace novarel::engine
