#pragma once
// The "proxy" channel: switches the operating system's proxy setting on (pointing at the
// engine's local port, with domains that bypass it) and off again.
#include <QCoroTask>

#include <memory>
#include <optional>
#include <string>
#include <vector>

// In its own namespace: the record of one engine proxy is also called Proxy.
namespace novarel::channel {

class ProxyPlatform {
public:
    virtual ~ProxyPlatform() = default;
    virtual QCoro::Task<std::optional<bool>> startProxy(int port, std::vector<std::string> bypassDomain) = 0;
    virtual QCoro::Task<std::optional<bool>> stopProxy() = 0;

    // The single implementation in use (a MethodChannelProxy unless replaced).
    static ProxyPlatform &instance();
    static void setInstance(std::unique_ptr<ProxyPlatform> platform);
};

// Sends the calls over the channel "proxy".
class MethodChannelProxy : public ProxyPlatform {
public:
    static constexpr const char *channelName = "proxy";
    QCoro::Task<std::optional<bool>> startProxy(int port, std::vector<std::string> bypassDomain) override;
    QCoro::Task<std::optional<bool>> stopProxy() override;
};

// Not the record of an engine proxy: the system-proxy switch the app uses.
class Proxy {
public:
    QCoro::Task<std::optional<bool>> startProxy(int port, std::vector<std::string> bypassDomain);
    QCoro::Task<std::optional<bool>> stopProxy();
};

// The app-wide Proxy object, alive from first use to the end of the process.
Proxy &proxy();

} // namespace novarel::channel
