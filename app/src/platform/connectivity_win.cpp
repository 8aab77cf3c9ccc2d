#include "platform/connectivity.h"

#include "platform/win/network_changes.h"

namespace novarel {

namespace {

// Qt's network information has no backend in our Windows build: the IP helper's own
// notifications tell of the changes instead.
class IpHelperBackend final : public ConnectivityBackend {
public:
    bool start(std::function<void()> changed) override { return listener_.start(std::move(changed)); }
    void stop() override { listener_.stop(); }
    QStringList kinds() override {
        QStringList kinds;
        for (const std::string &kind : win::connectedKinds()) kinds << QString::fromStdString(kind);
        return kinds;
    }

private:
    win::NetworkChangeListener listener_;
};

} // namespace

std::unique_ptr<ConnectivityBackend> makeSystemConnectivityBackend() { return std::make_unique<IpHelperBackend>(); }

} // namespace novarel
