#include "core/helper_client.h"

#include "common/app_path.h"
#include "common/completer.h"
#include "core/core_log.h"

#include <QDir>
#include <QFile>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QUrl>

#include <nlohmann/json.hpp>

#include <memory>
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

// The one plain HTTP client of the process, alive to its end, so a reply that outlives
// its caller's wait still has its manager.
QNetworkAccessManager &plainClient() {
    static auto *manager = [] {
        auto *created = new QNetworkAccessManager();
        // Requests to 127.0.0.1 never go through a proxy.
        created->setProxy(QNetworkProxy(QNetworkProxy::NoProxy));
        return created;
    }();
    return *manager;
}

} // namespace

HelperClient::HelperClient(QString appDir, quint16 port, std::chrono::milliseconds bound,
                           std::chrono::milliseconds boundOfStart)
    : appDir_(std::move(appDir)), port_(port), bound_(bound), startBound_(boundOfStart) {}

QString HelperClient::tokenFilePath() const { return QDir(appDir_).filePath(QString::fromLatin1(tokenFileName)); }

QCoro::Task<HelperClient::Reply> HelperClient::send(QByteArray verb, QString path, QByteArray body,
                                                    std::chrono::milliseconds bound, QByteArray authorization) {
    QUrl url;
    url.setScheme(QStringLiteral("http"));
    url.setHost(QStringLiteral("127.0.0.1"));
    url.setPort(port_);
    url.setPath(path);
    QNetworkRequest request(url);
    if (userAgent_) request.setHeader(QNetworkRequest::UserAgentHeader, userAgent_());
    if (!body.isEmpty()) request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    if (!authorization.isEmpty()) request.setRawHeader("Authorization", authorization);
    QNetworkReply *reply = plainClient().sendCustomRequest(request, verb, body);
    // The reply holds at most this much for us to read, so a flood never grows this process
    // through the reply. Qt's network thread may still read and drop what the peer sends
    // until the abort below reaches it; the bound is on what is kept, not on what is read.
    reply->setReadBufferSize(replyLimit + 1);
    const QPointer<QNetworkReply> alive(reply);
    const QString what = QString::fromLatin1(verb) + QLatin1Char(' ') + path;
    auto received = std::make_shared<QByteArray>();
    auto oversized = std::make_shared<bool>(false);
    // Whatever holds the port and answers more than the service ever does is not the
    // service: the reply is dropped at once rather than read on.
    const auto refuseOversized = [reply, oversized] {
        *oversized = true;
        reply->abort();
    };
    QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [reply, refuseOversized] {
        const QVariant announced = reply->header(QNetworkRequest::ContentLengthHeader);
        if (announced.isValid() && announced.toLongLong() > replyLimit) refuseOversized();
    });
    // Reads what arrived, never more than one byte past the limit; true once past it.
    const auto drain = [reply, received] {
        received->append(reply->read(replyLimit + 1 - received->size()));
        return received->size() > replyLimit;
    };
    QObject::connect(reply, &QNetworkReply::readyRead, reply, [drain, oversized, refuseOversized] {
        if (!*oversized && drain()) refuseOversized();
    });
    // The outcome is taken when the reply finishes.
    Completer<Reply> done;
    QObject::connect(reply, &QNetworkReply::finished, reply, [reply, done, drain, received, oversized, what]() mutable {
        Reply result;
        if (!*oversized && reply->isOpen() && drain()) *oversized = true;
        const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        if (*oversized) {
            coreLog(CoreLogLevel::warning, "helper service: the reply to " + what.toStdString() + " is larger than " +
                                               std::to_string(replyLimit) + " bytes and was dropped");
        } else if (!status.isNull()) {
            result.answered = true;
            result.status = status.toInt();
            result.body = *received;
        }
        done.complete(result);
        reply->deleteLater();
    });
    auto waiting = done.wait(bound);
    auto outcome = co_await std::move(waiting);
    if (outcome) co_return *outcome;
    // At the bound the connection is closed, so that nothing keeps reading for a caller that
    // has gone. A request already sent may still take effect, as the service sees it.
    coreLog(CoreLogLevel::warning, "helper service: no reply to " + what.toStdString() + " within " +
                                       std::to_string(bound.count()) + " ms");
    if (alive) alive->abort();
    co_return Reply{};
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
    if (!reply.answered) {
        auto stopping = stopCoreByHelper();
        co_await std::move(stopping);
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
