/*
 * Wraps the child in a margin-free layout and passes the source's signal straight to the callback
 * it was given; a separate factory builds such a callback, which writes one log line and then
 * starts the address refresh.
 */
#include "manager/connectivity_manager.h"

#include <QVBoxLayout>

namespace novarel {

ConnectivityManager::ConnectivityManager(QWidget *child, ConnectivitySource *source,
                                         std::function<void(const QStringList &)> onChanged, QWidget *parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("ConnectivityManager"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    if (child) layout->addWidget(child);
    // Tied to this layer: the subscription ends with it.
    if (source) subscription_ = connect(source, &ConnectivitySource::changed, this, std::move(onChanged));
}

std::function<void(const QStringList &)> connectivityLogger(std::function<void(const QString &)> log,
                                                            std::function<void()> updateLocalIp) {
    // Kinds keep the order received: wifi and vpn give "connectivityChanged [wifi, vpn]", and an
    // empty list gives "connectivityChanged []".
    return [log = std::move(log), updateLocalIp = std::move(updateLocalIp)](const QStringList &kinds) {
        if (log) log(QStringLiteral("connectivityChanged [") + kinds.join(QStringLiteral(", ")) + QLatin1Char(']'));
        if (updateLocalIp) updateLocalIp();
    };
}

} // namespace novarel
