/*
 * Tells which kind of network the system uses and calls back when that may have changed. start()
 * loads Qt's backend and ties its signals to a context object, stop() drops that object, and
 * kinds() reads the current state afresh on each call instead of keeping a copy.
 */
#include "platform/connectivity.h"

#include <QNetworkInformation>

namespace novarel {

namespace {

QString kindName(QNetworkInformation::TransportMedium medium) {
    switch (medium) {
    case QNetworkInformation::TransportMedium::Ethernet: return QStringLiteral("ethernet");
    case QNetworkInformation::TransportMedium::Cellular: return QStringLiteral("mobile");
    case QNetworkInformation::TransportMedium::WiFi: return QStringLiteral("wifi");
    case QNetworkInformation::TransportMedium::Bluetooth: return QStringLiteral("bluetooth");
    case QNetworkInformation::TransportMedium::Unknown: break;
    }
    return QStringLiteral("other");
}

// Qt's network information (NetworkManager over the system bus); its signals come on the loop.
class NetworkInformationBackend final : public ConnectivityBackend {
public:
    bool start(std::function<void()> changed) override {
        if (!QNetworkInformation::loadDefaultBackend()) return false;
        QNetworkInformation *info = QNetworkInformation::instance();
        if (!info) return false;
        // A second start replaces the context, which ends the earlier connections, so changes are
        // not reported twice.
        context_ = std::make_unique<QObject>();
        QObject::connect(info, &QNetworkInformation::reachabilityChanged, context_.get(), [changed] { changed(); });
        // Moving from wifi to ethernet can change the medium while reachability stays the same.
        QObject::connect(info, &QNetworkInformation::transportMediumChanged, context_.get(), [changed] { changed(); });
        return true;
    }
    void stop() override { context_.reset(); }
    QStringList kinds() override {
        QNetworkInformation *info = QNetworkInformation::instance();
        // Only a definite Disconnected gives an empty list; unknown reachability still reports a
        // kind, "other" if the medium is unknown as well.
        if (!info || info->reachability() == QNetworkInformation::Reachability::Disconnected) return {};
        return {kindName(info->transportMedium())};
    }

private:
    // Ends the connections when stopped.
    std::unique_ptr<QObject> context_;
};

} // namespace

std::unique_ptr<ConnectivityBackend> makeSystemConnectivityBackend() { return std::make_unique<NetworkInformationBackend>(); }

} // namespace novarel
