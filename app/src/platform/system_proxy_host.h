#pragma once
// The native side of the "proxy" channel: sets and clears the operating system's proxy
// setting, giving back only what the app itself put in place.
#include "common/completer.h"
#include "platform/system_proxy_owner.h"

#include <QCoroTask>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace novarel {

// Where the system's proxy setting lives on one platform.
class SystemProxyBackend {
public:
    virtual ~SystemProxyBackend() = default;
    // The setting that points the system at the app's local port.
    virtual ProxySettings appSettings(int port, const std::vector<std::string> &bypassDomain) const = 0;
    virtual QCoro::Task<std::optional<ProxySettings>> read() = 0;
    virtual QCoro::Task<bool> write(ProxySettings settings) = 0;
};

// A system setting held in memory, with every write recorded: the Linux default where no
// desktop offers a proxy setting, and a stand-in for tests.
class RecordingProxyBackend : public SystemProxyBackend {
public:
    explicit RecordingProxyBackend(ProxySettings initial = {}) : settings_(std::move(initial)) {}
    ProxySettings appSettings(int port, const std::vector<std::string> &bypassDomain) const override;
    QCoro::Task<std::optional<ProxySettings>> read() override;
    QCoro::Task<bool> write(ProxySettings settings) override;

    const ProxySettings &settings() const { return settings_; }
    void setSettings(ProxySettings settings) { settings_ = std::move(settings); }
    const std::vector<ProxySettings> &writes() const { return writes_; }

private:
    ProxySettings settings_;
    std::vector<ProxySettings> writes_;
};

class SystemProxyHost {
public:
    // Serves the channel "proxy" from now on, until destroyed.
    explicit SystemProxyHost(std::unique_ptr<SystemProxyBackend> backend);
    ~SystemProxyHost();

    SystemProxyHost(const SystemProxyHost &) = delete;
    SystemProxyHost &operator=(const SystemProxyHost &) = delete;

    // Each call runs after the previous one has finished, in the order they came.
    QCoro::Task<bool> startProxy(int port, std::vector<std::string> bypassDomain);
    QCoro::Task<bool> stopProxy();

    SystemProxyBackend &backend() { return *backend_; }

private:
    QCoro::Task<bool> doStart(int port, std::vector<std::string> bypassDomain);
    QCoro::Task<bool> doStop();
    QCoro::Task<bool> inTurn(std::function<QCoro::Task<bool>()> step);

    std::unique_ptr<SystemProxyBackend> backend_;
    SystemProxyOwner owner_;
    Completer<std::monostate> tail_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace novarel
