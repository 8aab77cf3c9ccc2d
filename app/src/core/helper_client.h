#pragma once
// The app's calls to the helper service on the loopback address: is it there, start the
// engine, stop the engine. Each call is one plain HTTP request on a connection of its own,
// always direct, written only once the socket that accepted that connection is known to be
// the helper service's: whatever else holds the port gets no request at all.
#include "common/deployment.h"
#include "platform/helper_service_end.h"

#include <QString>
#include <QCoroTask>

#include <chrono>
#include <functional>
#include <memory>

namespace novarel {

class HelperClient {
public:
    static constexpr quint16 defaultPort = shippedHelperPort;
    static constexpr std::chrono::milliseconds requestBound{2000};
    // A start replaces a running engine and creates a process on the service's side, which
    // can take longer than a ping; giving up on it early while it still goes ahead would
    // leave the service's engine running beside the app's own child.
    static constexpr std::chrono::milliseconds startBound{10000};

    // appDir: the folder of the running executable, where the engine program and the
    // service's token file lie.
    explicit HelperClient(QString appDir, quint16 port = defaultPort,
                          std::chrono::milliseconds bound = requestBound,
                          std::chrono::milliseconds boundOfStart = startBound);

    // The "User-Agent" of every request (the app's user agent, asked anew each time).
    void setUserAgent(std::function<QString()> userAgent) { userAgent_ = std::move(userAgent); }

    // Whether the accepting end of a connection is the helper service's. By default the
    // platform's rule: root's socket on Linux, the running service's process on Windows.
    using ServiceEndRule = std::function<bool(const AcceptingEnd &)>;
    void setServiceEndRule(ServiceEndRule rule) { isServiceEnd_ = std::move(rule); }
    static bool platformServiceEnd(const AcceptingEnd &end);

    // GET /ping: true for status 200 with the body "ok" exactly.
    QCoro::Task<bool> pingHelper();
    // POST /start with {"path", "arg", "token"}: true for status 200 with an empty body.
    // When the service does not answer in time, a stop is posted before this gives false,
    // so the caller can fall back to its own engine without a second one running.
    QCoro::Task<bool> startCoreByHelper(QString arg);
    // POST /stop: true for status 200 with an empty body.
    QCoro::Task<bool> stopCoreByHelper();

    QString tokenFilePath() const;

private:
    struct Reply {
        bool sent = false; // the request went out (and may take effect, answered or not)
        bool answered = false;
        int status = 0;
        QByteArray body;
    };
    class Exchange;
    // `authorization`: the Authorization header's value, when the route needs the token.
    QCoro::Task<Reply> send(QByteArray verb, QString path, QByteArray body, std::chrono::milliseconds bound,
                            QByteArray authorization = {});

    QString appDir_;
    quint16 port_;
    std::chrono::milliseconds bound_;
    std::chrono::milliseconds startBound_;
    std::function<QString()> userAgent_;
    ServiceEndRule isServiceEnd_ = platformServiceEnd;
};

} // namespace novarel
