#pragma once
// The connectivity layer of the root view: hands each change of the connection kinds to its
// callback for as long as it exists.
#include "platform/connectivity.h"

#include <QPointer>
#include <QWidget>

#include <functional>

namespace novarel {

class ConnectivityManager : public QWidget {
    Q_OBJECT
public:
    ConnectivityManager(QWidget *child, ConnectivitySource *source, std::function<void(const QStringList &)> onChanged,
                        QWidget *parent = nullptr);

private:
    QMetaObject::Connection subscription_;
};

// The root view's callback: logs "connectivityChanged [kinds]" (console and in-app list)
// and refreshes the local IP address without waiting.
std::function<void(const QStringList &)> connectivityLogger(std::function<void(const QString &)> log,
                                                            std::function<void()> updateLocalIp);

} // namespace novarel
