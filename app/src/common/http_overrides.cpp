/*
 * Decides for each connection whether it goes direct or through the local engine. Qt calls
 * queryProxy, which has handleFindProxy turn the URL and the live inputs into a rule text and
 * proxyForRule turn that text into a QNetworkProxy. The two share proxyRulePrefix, so writer and
 * reader of the rule cannot drift apart.
 */
#include "common/http_overrides.h"

#include "common/common_print.h"

#include <QNetworkProxy>

namespace novarel {

namespace {
const QString directRule = QStringLiteral("DIRECT");
const QString proxyRulePrefix = QStringLiteral("PROXY localhost:");
// Compared with the host as written: other spellings of the loopback address go by the rule.
const QString directHost = QStringLiteral("127.0.0.1");
} // namespace

PendrixHttpOverrides::PendrixHttpOverrides(Inputs inputs) : inputs_(std::move(inputs)) {}

QString PendrixHttpOverrides::handleFindProxy(const QUrl &url) const {
    const QString host = url.host();
    // Returns before the inputs are asked and before the log, so such requests leave no "find"
    // line.
    if (host == directHost) return directRule;
    const int port = inputs_.mixedPort ? inputs_.mixedPort() : 0;
    const bool started = inputs_.isStart ? inputs_.isStart() : false;
    const QString line = QStringLiteral("find %1 proxy:%2").arg(host, started ? QStringLiteral("true") : QStringLiteral("false"));
    if (inputs_.log) inputs_.log(line);
    else commonPrint().log(line);
    if (!started) return directRule;
    return proxyRulePrefix + QString::number(port);
}

QNetworkProxy PendrixHttpOverrides::proxyForRule(const QString &rule) {
    if (!rule.startsWith(proxyRulePrefix)) return QNetworkProxy(QNetworkProxy::NoProxy);
    bool ok = false;
    const int port = rule.mid(proxyRulePrefix.size()).toInt(&ok);
    // Port 0, the value when no mixedPort is given, ends here as a direct connection, while "PROXY
    // localhost:8080" yields port 8080. The upper bound keeps the cast to quint16 lossless.
    if (!ok || port <= 0 || port > 65535) return QNetworkProxy(QNetworkProxy::NoProxy);
    return QNetworkProxy(QNetworkProxy::HttpProxy, QStringLiteral("localhost"), static_cast<quint16>(port));
}

QList<QNetworkProxy> PendrixHttpOverrides::queryProxy(const QNetworkProxyQuery &query) {
    return {proxyForRule(handleFindProxy(query.url()))};
}

void PendrixHttpOverrides::install(Inputs inputs) {
    QNetworkProxyFactory::setApplicationProxyFactory(new PendrixHttpOverrides(std::move(inputs)));
}

} // namespace novarel
