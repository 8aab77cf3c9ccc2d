#pragma once
// The platform's connectivity changes: each change delivers the kinds of connection in use.
#include <QObject>
#include <QStringList>

#include <memory>

namespace novarel {

class ConnectivitySource : public QObject {
    Q_OBJECT
signals:
    void changed(const QStringList &kinds);
};

// The system's network information; a source that never reports when none is available.
std::unique_ptr<ConnectivitySource> makeConnectivitySource();

} // namespace novarel
