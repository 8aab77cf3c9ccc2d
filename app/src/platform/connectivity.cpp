#include "platform/connectivity.h"

#include "common/common_print.h"

namespace novarel {

ConnectivityListener::ConnectivityListener(std::unique_ptr<ConnectivityBackend> backend,
                                           std::chrono::milliseconds startDelay, std::chrono::milliseconds settle)
    : backend_(std::move(backend)) {
    settle_.setSingleShot(true);
    settle_.setInterval(settle);
    connect(&settle_, &QTimer::timeout, this, &ConnectivityListener::report);
    // Starting the backend (a plugin and its bus connection on Linux) is left until the window
    // has had time to draw; a change before then goes unheard, like one before the app started.
    QTimer::singleShot(startDelay, this, [this] { start(); });
}

ConnectivityListener::~ConnectivityListener() {
    // After this no system thread calls in; a wake-up already posted goes with the object.
    if (listening_) backend_->stop();
}

void ConnectivityListener::start() {
    if (!backend_ || listening_) return;
    listening_ = backend_->start([this] { noticed(); });
    if (!listening_)
        commonPrint().log(QStringLiteral("network changes are not reported on this system"),
                          LogOptions{.logLevel = LogLevel::warning, .writeToAppLog = false});
}

void ConnectivityListener::noticed() {
    // Any thread: only the flag and a queued call, which runs on the loop or not at all.
    if (wakeQueued_.exchange(true)) return;
    QMetaObject::invokeMethod(
        this,
        [this] {
            wakeQueued_.store(false);
            settle_.start();
        },
        Qt::QueuedConnection);
}

void ConnectivityListener::report() {
    QStringList kinds = backend_->kinds();
    if (kinds.isEmpty()) kinds = QStringList{QStringLiteral("none")};
    emit changed(kinds);
}

std::unique_ptr<ConnectivitySource> makeConnectivitySource() {
    return std::make_unique<ConnectivityListener>(makeSystemConnectivityBackend());
}

} // namespace novarel
