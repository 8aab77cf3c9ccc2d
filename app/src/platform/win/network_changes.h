#pragma once
// The system's notifications of changed IP interfaces and unicast addresses, and the kinds of
// connection that are up now (the IP helper library).
#include <functional>
#include <string>
#include <vector>

namespace novarel::win {

class NetworkChangeListener {
public:
    NetworkChangeListener() = default;
    ~NetworkChangeListener();
    NetworkChangeListener(const NetworkChangeListener &) = delete;
    NetworkChangeListener &operator=(const NetworkChangeListener &) = delete;

    // Calls `changed` for every change of an IP interface or a unicast address, on the
    // system's threads (several may run at once). False when the system takes neither
    // registration; nothing is called then. A started listener is stopped first.
    bool start(std::function<void()> changed);
    // Once it returns, `changed` is not running and is never called again. Never from inside
    // `changed` (the system waits for the running call, which would wait for this).
    void stop();
    bool started() const { return started_; }

private:
    std::function<void()> changed_;
    void *interfaces_ = nullptr;
    void *addresses_ = nullptr;
    bool started_ = false;
};

// "ethernet", "wifi", "mobile" or "other" for an interface of the given IANA type; empty for
// the loopback and tunnels, which are no connection of their own.
std::string connectionKindOf(unsigned long interfaceType);

// The kinds of the interfaces that are up now, each once, in the order first found.
std::vector<std::string> connectedKinds();

} // namespace novarel::win
