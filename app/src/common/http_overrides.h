#pragma once
// The app-wide rule for the HTTP clients the app itself creates (helper service, images,
// cached files): loopback traffic goes direct; everything else goes through our own engine's
// mixed port while the proxy is started, and direct otherwise. The rule is asked for every
// connection, so a client made while stopped follows a later start. Certificates are checked
// as the platform does; no host is exempt. A client that must always connect directly (the
// cloud-configuration fetch) sets its own proxy, which takes precedence over this factory.
#include <QNetworkProxyFactory>
#include <QString>
#include <QUrl>

#include <functional>

namespace novarel {

class PendrixHttpOverrides : public QNetworkProxyFactory {
public:
    struct Inputs {
        // patchClashConfigProvider's mixedPort.
        std::function<int()> mixedPort;
        // isStartProvider.
        std::function<bool()> isStart;
        // The info line "find <host> proxy:<true|false>"; empty: the app's logger.
        std::function<void(const QString &)> log;
    };

    explicit PendrixHttpOverrides(Inputs inputs);

    // "DIRECT" or "PROXY localhost:<port>".
    QString handleFindProxy(const QUrl &url) const;
    // The rule as Qt's proxy list for one connection.
    QList<QNetworkProxy> queryProxy(const QNetworkProxyQuery &query) override;

    // Installs the factory for every client of the process (Qt owns it from then on).
    static void install(Inputs inputs);

    // The rule text as the proxy Qt connects through.
    static QNetworkProxy proxyForRule(const QString &rule);

private:
    Inputs inputs_;
};

} // namespace novarel
