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

class SystemConnectivity : public ConnectivitySource {
public:
    SystemConnectivity() {
        if (!QNetworkInformation::loadDefaultBackend()) return;
        QNetworkInformation *info = QNetworkInformation::instance();
        if (!info) return;
        auto report = [this, info] {
            if (info->reachability() == QNetworkInformation::Reachability::Disconnected) emit changed({QStringLiteral("none")});
            else emit changed({kindName(info->transportMedium())});
        };
        connect(info, &QNetworkInformation::reachabilityChanged, this, report);
        connect(info, &QNetworkInformation::transportMediumChanged, this, report);
    }
};

} // namespace

std::unique_ptr<ConnectivitySource> makeConnectivitySource() { return std::make_unique<SystemConnectivity>(); }

} // namespace novarel
