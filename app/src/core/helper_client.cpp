#include "core/helper_client.h"

#include "common/app_path.h"
#include "common/completer.h"
#include "core/core_log.h"

#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <QNetworkProxy>
#include <QPointer>
#include <QTcpSocket>
#include <QTimer>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>

namespace novarel {

namespace {

constexpr const char *tokenFileName = "NovarelHelperService.token";
constexpr qint64 tokenFileLimit = 4096;
// The service answers "ok", an empty body or a one-line refusal, which echoes at most a
// field of a request it reads no more than 64 KiB of; its longest reply, "/logs", is 100
// lines of the engine's error output. A reply past this does not come from the service.
constexpr qint64 replyLimit = 1024 * 1024;

// The shared token from the service's token file; none when it cannot be read. Its text
// goes nowhere but into the requests that need it.
std::optional<std::string> readToken(const QString &path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    const QByteArray bytes = file.read(tokenFileLimit);
    if (bytes.isEmpty()) return std::nullopt;
    return bytes.toStdString();
}

} // namespace

HelperClient::HelperClient(QString appDir, quint16 port, std::chrono::milliseconds bound,
                           std::chrono::milliseconds boundOfStart)
    : appDir_(std::move(appDir)), port_(port), bound_(bound), startBound_(boundOfStart) {}

QString HelperClient::tokenFilePath() const { return QDir(appDir_).filePath(QString::fromLatin1(tokenFileName)); }

bool HelperClient::platformServiceEnd(const AcceptingEnd &end) {
    const auto service = platformHelperServiceOwner == HelperServiceOwner::serviceProcess
                             ? runningHelperServiceProcess()
                             : std::nullopt;
    return isHelperServiceEnd(end, platformHelperServiceOwner, service);
}

// One request and its reply on a connection of its own. The request is written only once
// the socket that accepted this very connection is the service's; the reply is read up to
// its announced length (or the connection's end) and never past the limit. Ends itself once
// its outcome is given, or when aborted.
class HelperClient::Exchange : public QObject {
public:
    Exchange(quint16 port, QByteArray request, ServiceEndRule isServiceEnd, QString what, Completer<Reply> done)
        : port_(port), request_(std::move(request)), isServiceEnd_(std::move(isServiceEnd)), what_(std::move(what)),
          done_(std::move(done)) {
        // Requests to 127.0.0.1 never go through a proxy.
        socket_->setProxy(QNetworkProxy::NoProxy);
        // What the socket buffers is drained at once into what is kept, which is bounded.
        socket_->setReadBufferSize(64 * 1024);
        connect(socket_, &QTcpSocket::connected, this, [this] { checkAcceptingEnd(0); });
        connect(socket_, &QTcpSocket::readyRead, this, [this] { take(); });
        connect(socket_, &QTcpSocket::disconnected, this, [this] { end(); });
        connect(socket_, &QTcpSocket::errorOccurred, this, [this] { end(); });
        socket_->connectToHost(QHostAddress(QHostAddress::LocalHost), port_);
    }

    // The caller has given up: the connection goes and nothing more is read.
    void abort() { finish(Reply{}); }
    bool written() const { return writing_; }

private:
    // The kernel lists the accepting socket as the handshake completes, which is as good as
    // always before this side hears of it; a few short waits cover a busy machine.
    static constexpr int acceptingEndLookups = 5;
    static constexpr std::chrono::milliseconds acceptingEndPause{10};

    void checkAcceptingEnd(int attempt) {
        if (finished_) return;
        const AcceptingEnd accepting = acceptingEnd(port_, socket_->localPort());
        if (!accepting.established && attempt + 1 < acceptingEndLookups &&
            socket_->state() == QAbstractSocket::ConnectedState) {
            QTimer::singleShot(acceptingEndPause, this, [this, attempt] { checkAcceptingEnd(attempt + 1); });
            return;
        }
        if (!isServiceEnd_(accepting)) {
            coreLog(CoreLogLevel::warning, "helper service: 127.0.0.1:" + std::to_string(port_) + " is held by " +
                                               describeAcceptingEnd(accepting) +
                                               ", not by the helper service; nothing was sent to it");
            finish(Reply{});
            return;
        }
        writing_ = true;
        socket_->write(request_);
    }

    void take() {
        if (finished_) return;
        // Nothing is expected before the request: whatever comes first is not the service's.
        if (!writing_) {
            socket_->readAll();
            return;
        }
        while (!finished_ && socket_->bytesAvailable() > 0) {
            const qint64 room = headEnd_ ? bodyRoom() : headLimit - static_cast<qint64>(received_.size());
            received_.append(socket_->read(std::max<qint64>(room, 1)));
            if (!headEnd_ && !readHead()) return;
            if (headEnd_ && bodyComplete()) return;
        }
    }

    qint64 bodyRoom() const {
        const qint64 body = static_cast<qint64>(received_.size()) - headEnd_;
        return replyLimit + 1 - body;
    }

    // False when the exchange ended here.
    bool readHead() {
        const auto at = received_.indexOf("\r\n\r\n");
        if (at < 0) {
            if (received_.size() >= headLimit) refuse("its head is longer than " + std::to_string(headLimit) + " bytes");
            return !finished_;
        }
        headEnd_ = at + 4;
        const QByteArray head = received_.left(at);
        const auto lines = head.split('\n');
        // "HTTP/1.1 200 OK": the version, the three-digit status, then a reason or nothing.
        const QByteArray statusLine = lines.front().endsWith('\r') ? lines.front().chopped(1) : lines.front();
        const bool versionKnown = statusLine.startsWith("HTTP/1.1 ") || statusLine.startsWith("HTTP/1.0 ");
        const QByteArray code = statusLine.mid(9, 3);
        const bool number = code.size() == 3 && std::all_of(code.begin(), code.end(), [](char c) { return c >= '0' && c <= '9'; });
        if (!versionKnown || !number || (statusLine.size() > 12 && statusLine.at(12) != ' ')) {
            refuse("its status line is not understood");
            return false;
        }
        status_ = code.toInt();
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const QByteArray line = lines[i].trimmed();
            const auto colon = line.indexOf(':');
            if (colon <= 0) continue;
            const QByteArray name = line.left(colon).trimmed().toLower();
            const QByteArray value = line.mid(colon + 1).trimmed();
            if (name == "transfer-encoding") {
                refuse("it is sent in a transfer coding");
                return false;
            }
            if (name != "content-length") continue;
            const bool digits = !value.isEmpty() && value.size() <= 18 &&
                                std::all_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; });
            const qint64 length = digits ? value.toLongLong() : -1;
            if (length < 0 || (contentLength_ && *contentLength_ != length)) {
                refuse("its length is not understood");
                return false;
            }
            contentLength_ = length;
        }
        if (contentLength_ && *contentLength_ > replyLimit) {
            dropOversized();
            return false;
        }
        return true;
    }

    // True when the exchange ended here.
    bool bodyComplete() {
        const qint64 body = static_cast<qint64>(received_.size()) - headEnd_;
        if (body > replyLimit) {
            dropOversized();
            return true;
        }
        if (!contentLength_ || body < *contentLength_) return false;
        Reply reply;
        reply.answered = true;
        reply.status = status_;
        reply.body = received_.mid(headEnd_, *contentLength_);
        finish(std::move(reply));
        return true;
    }

    // The connection ended: a reply without an announced length ends with it.
    void end() {
        if (finished_) return;
        take();
        if (finished_) return;
        if (headEnd_ && !contentLength_) {
            Reply reply;
            reply.answered = true;
            reply.status = status_;
            reply.body = received_.mid(headEnd_);
            finish(std::move(reply));
            return;
        }
        finish(Reply{});
    }

    // Whatever holds the port and answers more than the service ever does is not the
    // service: the reply is dropped at once rather than read on.
    void dropOversized() {
        coreLog(CoreLogLevel::warning, "helper service: the reply to " + what_.toStdString() + " is larger than " +
                                           std::to_string(replyLimit) + " bytes and was dropped");
        finish(Reply{});
    }

    void refuse(const std::string &why) {
        coreLog(CoreLogLevel::warning, "helper service: the reply to " + what_.toStdString() + " was dropped: " + why);
        finish(Reply{});
    }

    void finish(Reply reply) {
        if (finished_) return;
        finished_ = true;
        reply.sent = writing_;
        const bool answered = reply.answered;
        done_.complete(std::move(reply));
        // A reply read whole ends the connection in order; anything else cuts it off.
        if (answered) socket_->close();
        else socket_->abort();
        deleteLater();
    }

    static constexpr qint64 headLimit = 16 * 1024;

    QTcpSocket *socket_ = new QTcpSocket(this);
    quint16 port_;
    QByteArray request_;
    ServiceEndRule isServiceEnd_;
    QString what_;
    Completer<Reply> done_;
    bool writing_ = false;
    bool finished_ = false;
    QByteArray received_;
    qsizetype headEnd_ = 0;
    int status_ = 0;
    std::optional<qint64> contentLength_;
};

QCoro::Task<HelperClient::Reply> HelperClient::send(QByteArray verb, QString path, QByteArray body,
                                                    std::chrono::milliseconds bound, QByteArray authorization) {
    // Header values never carry a line break, whatever the user agent says.
    const auto headerValue = [](QByteArray value) {
        value.replace('\r', ' ').replace('\n', ' ');
        return value;
    };
    QByteArray request = verb + ' ' + path.toUtf8() + " HTTP/1.1\r\n";
    request += "Host: 127.0.0.1:" + QByteArray::number(port_) + "\r\n";
    if (userAgent_) request += "User-Agent: " + headerValue(userAgent_().toUtf8()) + "\r\n";
    if (!body.isEmpty()) request += "Content-Type: application/json\r\n";
    if (verb != "GET") request += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
    if (!authorization.isEmpty()) request += "Authorization: " + headerValue(authorization) + "\r\n";
    request += "Connection: close\r\n\r\n" + body;

    const QString what = QString::fromLatin1(verb) + QLatin1Char(' ') + path;
    Completer<Reply> done;
    const QPointer<Exchange> exchange(new Exchange(port_, std::move(request), isServiceEnd_, what, done));
    auto waiting = done.wait(bound);
    auto outcome = co_await std::move(waiting);
    if (outcome) co_return *outcome;
    // At the bound the connection is closed, so that nothing keeps reading for a caller that
    // has gone. A request already sent may still take effect, as the service sees it.
    coreLog(CoreLogLevel::warning, "helper service: no reply to " + what.toStdString() + " within " +
                                       std::to_string(bound.count()) + " ms");
    Reply late;
    // One that ended just as the bound passed may have gone out.
    late.sent = !exchange || exchange->written();
    if (exchange) exchange->abort();
    co_return late;
}

QCoro::Task<bool> HelperClient::pingHelper() {
    auto sending = send("GET", QStringLiteral("/ping"), {}, bound_);
    const auto reply = co_await std::move(sending);
    co_return reply.answered && reply.status == 200 && reply.body == "ok";
}

QCoro::Task<bool> HelperClient::startCoreByHelper(QString arg) {
    const auto token = readToken(tokenFilePath());
    if (!token) {
        coreLog(CoreLogLevel::warning, "helper service: the token file cannot be read");
        co_return false;
    }
    nlohmann::ordered_json params;
    // Built like AppPath::corePath (appDir_ is the executable's folder in the app): native
    // separators throughout, never "\" and "/" mixed.
    params["path"] = AppPath::corePathIn(appDir_).toStdString();
    params["arg"] = arg.toStdString();
    params["token"] = *token;
    const QByteArray body = QByteArray::fromStdString(params.dump());
    auto sending = send("POST", QStringLiteral("/start"), body, startBound_);
    const auto reply = co_await std::move(sending);
    // A start that went out unanswered may still run the engine; one that never went out
    // (nobody listening, or not the service) started nothing.
    if (!reply.answered) {
        if (reply.sent) {
            auto stopping = stopCoreByHelper();
            co_await std::move(stopping);
        }
        co_return false;
    }
    co_return reply.status == 200 && reply.body.isEmpty();
}

QCoro::Task<bool> HelperClient::stopCoreByHelper() {
    // The service stops its engine only for a caller that can read the token file.
    const auto token = readToken(tokenFilePath());
    if (!token) {
        coreLog(CoreLogLevel::warning, "helper service: the token file cannot be read");
        co_return false;
    }
    const QByteArray authorization = "Bearer " + QByteArray::fromStdString(*token).toBase64();
    auto sending = send("POST", QStringLiteral("/stop"), {}, bound_, authorization);
    const auto reply = co_await std::move(sending);
    co_return reply.answered && reply.status == 200 && reply.body.isEmpty();
}

} // namespace novarel
