#include "platform/connectivity.h"

#include <QNetworkInformation>
#include <QTimer>

#include <chrono>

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

// Loading the backend (a plugin and its bus connection) is left until the window has had
// time to draw; a change within that first second goes unheard, like one just before the
// app started.
constexpr std::chrono::milliseconds kBackendDelay{1000};

class SystemConnectivity : public ConnectivitySource {
public:
    SystemConnectivity() { QTimer::singleShot(kBackendDelay, this, [this] { follow(); }); }

private:
    void follow() {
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
