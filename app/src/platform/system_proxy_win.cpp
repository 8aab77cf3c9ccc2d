/*
 * Connects the proxy host to the WinINet helpers on Windows.
 */
#include "platform/platform_channels.h"

#include "platform/system_proxy_host.h"
#include "platform/win/wininet_proxy.h"

namespace novarel {

namespace {

class WinINetProxyBackend : public SystemProxyBackend {
public:
    ProxySettings appSettings(int port, const std::vector<std::string> &bypassDomain) const override {
        return win::appProxySettings(port, bypassDomain);
    }
    // Neither coroutine here awaits anything, so the system call runs on the calling thread and
    // has ended by the time the task is returned.
    QCoro::Task<std::optional<ProxySettings>> read() override { co_return win::readProxySettings(); }
    QCoro::Task<bool> write(ProxySettings settings) override { co_return win::writeProxySettings(settings); }
};

} // namespace

std::unique_ptr<SystemProxyBackend> makeSystemProxyBackend() { return std::make_unique<WinINetProxyBackend>(); }

} // namespace novarel
