#pragma once
// The platform's connectivity changes: each change delivers the kinds of connection in use.
#include <QObject>
#include <QStringList>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>

namespace novarel {

class ConnectivitySource : public QObject {
    Q_OBJECT
signals:
    void changed(const QStringList &kinds);
};

// What tells of the system's network changes: Qt's network information on Linux, the IP
// helper's notifications on Windows.
class ConnectivityBackend {
public:
    virtual ~ConnectivityBackend() = default;
    // Starts calling `changed` for every change, from whatever thread the system uses, maybe
    // several at once and many in a burst. False when the system offers no notifications.
    virtual bool start(std::function<void()> changed) = 0;
    // Once it returns, `changed` is not running and is never called again.
    virtual void stop() = 0;
    // The kinds of connection that are up now ("ethernet", "wifi", "mobile", "bluetooth",
    // "other"); empty when there is none. Asked on the loop.
    virtual QStringList kinds() = 0;
};

// The backend of this platform.
std::unique_ptr<ConnectivityBackend> makeSystemConnectivityBackend();

// Brings a backend's changes to the loop: a burst of them (an interface and each of its
// addresses) is one change, reported once the burst has been quiet for `settle`, with the
// kinds then up ("none" when nothing is). The backend starts after `startDelay`, and is
// stopped before this object goes, so no change reaches a destroyed object.
class ConnectivityListener final : public ConnectivitySource {
public:
    explicit ConnectivityListener(std::unique_ptr<ConnectivityBackend> backend,
                                  std::chrono::milliseconds startDelay = std::chrono::seconds(1),
                                  std::chrono::milliseconds settle = std::chrono::milliseconds(250));
    ~ConnectivityListener() override;

    // Whether the backend is listening (false before its start and when it could not).
    bool listening() const { return listening_; }

private:
    void start();
    void noticed();
    void report();

    std::unique_ptr<ConnectivityBackend> backend_;
    QTimer settle_;
    // Set while a wake-up is on its way to the loop: a flood of changes posts one at a time.
    std::atomic<bool> wakeQueued_{false};
    bool listening_ = false;
};

// The system's network information; a source that never reports when none is available.
std::unique_ptr<ConnectivitySource> makeConnectivitySource();

} // namespace novarel
