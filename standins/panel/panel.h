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
//                                         reply text), "endless" (a body that never
//                                         ends, or with "bytes" one notice list of that
//                                         size) or "" (clears); path as in the
//                                         API ("/user/info") or "subscribe"
//   POST /_test/expire {"email"}          ends every session of the account
//   POST /_test/config {...}              merges members into the guest configuration
//   POST /_test/order/paid {"trade_no"}   marks an order paid
//   POST /_test/order/paidAfterChecks {"checks"}
//                                         a checked-out order turns paid at that many
//                                         status checks after its checkout (-1: never)
//   POST /_test/shapes {"legacy"}          the old reply shapes on or off (then resets)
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
// The demo account's paid order, numbered as real panels number orders (25 digits).
inline constexpr const char *demoPaidTradeNo = "2026010112000000000000001";

enum class FaultKind { none, delay, invalidJson, wrongTypes, status, drop, body, endless };

struct Fault {
    FaultKind kind = FaultKind::none;
    int delayMs = 0;
    int status = 500;
    int times = -1; // how many calls it hits; -1: until cleared
    std::string body = {}; // kind body: the reply's whole body, sent with `status` after `delayMs`
    // kind endless: when set, a notice list of about this many bytes, made as it is sent
    // (nothing held); otherwise a text that never ends.
    std::size_t bytes = 0;
};

// A handler's answer before it takes the panel's shape: a success's body, or a refusal's
// status and message.
struct Reply {
    int status = 200;
    nlohmann::ordered_json body;
    std::optional<std::string> refusal;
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
    // By default the panel answers as the widely deployed open-source panels do: success is
    // {"data": ...} alone; refusals are HTTP 500 with {"message"} only (403 for a missing or
    // expired session, 422 with "errors" for invalid input), in Chinese; the session token
    // has no "Bearer " prefix; DECIMAL columns come as text; the public configuration has no
    // currency (the user's commission configuration has it, with the minimum withdrawal in
    // currency units); plans carry HTML content; trade numbers have 25 digits; order lists
    // leave out "id" and "user_id"; the subscription is served as text/html.
    // The old shapes (status and message beside the data, English refusals with their own
    // statuses, a "Bearer " token, numbers for decimals, the currency in the public
    // configuration, a minimum in cents) stay behind this switch for the tests that need
    // them. Takes effect at once for replies; the seed's shapes follow at the next reset.
    void setLegacyShapes(bool on);
    bool legacyShapes() const { return legacyShapes_; }

    struct State;

private:
    void routes();
    bool applyFault(const std::string &path, httplib::Response &res);
    // `english`: the request asked for English (Content-Language); refusals are Chinese else.
    void shape(Reply &reply, bool english) const;

    httplib::Server server_;
    std::thread thread_;
    int port_ = 0;
    std::string fixture_;
    std::vector<int> listeners_; // loopback sockets the profile's proxies point at
    std::vector<int> listenerPorts_;
    std::atomic<bool> listenersRunning_{false};
    std::atomic<bool> legacyShapes_{false};
    mutable std::mutex mutex_;
    std::unique_ptr<State> state_;
};

// PBKDF2-SHA256 with a random salt, "salt$hash" in hex; and its check in constant time.
std::string hashPassword(const std::string &password);
bool checkPassword(const std::string &password, const std::string &stored);

} // namespace novarel::panel
