#pragma once
// The provider's panel as a local stand-in: the JSON API under "/api/v1" and the
// subscription profile, on a loopback port. State lives in memory and can be reset to the
// seed (one demo account with a plan, orders, notices and a ticket).
//
// Test-only calls, under "/_test" (never part of the real panel):
//   POST /_test/reset                     back to the seed
//   GET  /_test/code?email=..             the last e-mailed code of the address
//   POST /_test/fault  {"path", "kind", "delayMs", "status", "times"}
//                                         kind: "delay", "invalidJson", "wrongTypes",
//                                         "status", "drop", "body" (with "body": the
//                                         reply text) or "" (clears); path as in the
//                                         API ("/user/info") or "subscribe"
//   POST /_test/expire {"email"}          ends every session of the account
//   POST /_test/config {...}              merges members into the guest configuration
//   POST /_test/order/paid {"trade_no"}   marks an order paid
//   POST /_test/order/paidAfterChecks {"checks"}
//                                         a checked-out order turns paid at that many
//                                         status checks after its checkout (-1: never)
#include <httplib.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace novarel::panel {

inline constexpr const char *demoEmail = "demo@novarel.test";
inline constexpr const char *demoPassword = "demo-password-1";

enum class FaultKind { none, delay, invalidJson, wrongTypes, status, drop, body };

struct Fault {
    FaultKind kind = FaultKind::none;
    int delayMs = 0;
    int status = 500;
    int times = -1; // how many calls it hits; -1: until cleared
    std::string body = {}; // kind body: the reply's whole body, sent with `status`
};

class PanelServer {
public:
    // profileFixture: the YAML text with "@PORTn@" placeholders; empty: the built-in one.
    explicit PanelServer(std::string profileFixture = {});
    ~PanelServer();
    PanelServer(const PanelServer &) = delete;
    PanelServer &operator=(const PanelServer &) = delete;

    // Listens on 127.0.0.1 (port 0: any free one) and serves from its own threads.
    void start(int port = 0);
    void stop();

    int port() const { return port_; }
    std::string origin() const; // "http://127.0.0.1:<port>"
    std::string baseUrl() const { return origin() + "/api/v1"; }

    void reset();
    // How long after a reply the support desk's answer shows (1.5 s after a reset).
    void setSupportAnswerDelay(int milliseconds);
    std::optional<std::string> lastCode(const std::string &email) const;
    void setFault(const std::string &path, Fault fault);
    void expireSessions(const std::string &email);
    void mergeGuestConfig(const nlohmann::json &members);
    // How many calls reached each path (faulted ones included).
    int hits(const std::string &path) const;
    // A member of the last request that reached the path's handler, as the panel decoded it.
    std::string lastParam(const std::string &path, const std::string &key) const;
    // A checked-out order turns paid at this many status checks after its checkout; -1: never.
    void setPaidAfterChecks(int checks);
    // The subscription profile as it is served (placeholders filled).
    std::string profileText() const;

    struct State;

private:
    void routes();
    bool applyFault(const std::string &path, httplib::Response &res);

    httplib::Server server_;
    std::thread thread_;
    int port_ = 0;
    std::string fixture_;
    std::vector<int> listeners_; // loopback sockets the profile's proxies point at
    std::vector<int> listenerPorts_;
    std::atomic<bool> listenersRunning_{false};
    mutable std::mutex mutex_;
    std::unique_ptr<State> state_;
};

// PBKDF2-SHA256 with a random salt, "salt$hash" in hex; and its check in constant time.
std::string hashPassword(const std::string &password);
bool checkPassword(const std::string &password, const std::string &stored);

} // namespace novarel::panel
