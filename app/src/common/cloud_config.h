#pragma once
// The provider's enciphered cloud configuration, raced from the storage mirrors.
//
// Mirror 1 starts at once, the others together a short while later; each mirror gets two
// attempts. The first body that is stored as "cloud_config.json" wins. The app never reads
// the document: it hands it to the native library (controller/init_cloud_config.h).
#include "enum/enums.h"

#include <QByteArray>
#include <QList>
#include <QSslCertificate>
#include <QString>
#include <QStringList>
#include <QCoroTask>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>

namespace novarel {

enum class CloudConfigErrorType {
    dnsLookupFailed,
    networkConnectFailed,
    tlsHandshakeFailed,
    httpNon200,
    connectTimeout,
    readTimeout,
    unknown,
};

QString cloudConfigErrorTypeText(CloudConfigErrorType type);

// One mirror's failure: "Error type: <type text>; Reason: <reason>".
class CloudConfigFetchError : public std::runtime_error {
public:
    CloudConfigFetchError(CloudConfigErrorType type, QString reason);
    CloudConfigErrorType type() const { return type_; }
    const QString &reason() const { return reason_; }
    QString text() const;

private:
    CloudConfigErrorType type_;
    QString reason_;
};

// The sentence shown when no mirror delivered.
extern const char *const cloudConfigNetworkIssueText;

struct CloudConfigTimings {
    std::chrono::milliseconds laterMirrorsDelay{450};
    std::chrono::milliseconds retryPause{350};
    int attempts = 2;
    std::chrono::milliseconds connect{8000};
    std::chrono::milliseconds headers{12000};
    std::chrono::milliseconds body{12000};
    std::chrono::milliseconds overall{24000};
};

struct CloudConfigOptions {
    QStringList mirrorUrls;
    // Trusted besides the system's CA certificates (the deployment's extra CA).
    QList<QSslCertificate> extraCaCertificates;
    // Where the winning body is stored ("cloud_config.json" in the home directory).
    QString storedCopyPath;
    CloudConfigTimings timings;
    // A body larger than this fails its attempt: a mirror cannot make us hold without end.
    // It holds while reading: an announced length above it is refused at once.
    qint64 bodyLimit = 8 * 1024 * 1024;
    // Checks a body inside its own attempt (throws with the reason when it is unusable), so
    // a bad body is that mirror's failure, the race goes on and it is never stored. Empty:
    // every body passes.
    std::function<void(const QByteArray &)> check;
    // Stores the body; throws with the reason when it cannot. Empty: a crash-safe write of
    // storedCopyPath in a background worker.
    std::function<QCoro::Task<void>(QByteArray)> store;
    // Every log line of the race. Empty: the app's logger.
    std::function<void(LogLevel, const QString &)> log;
};

// Reads the deployment's extra CA file: every PEM certificate in it. Throws
// std::runtime_error with a clear text when the file cannot be read or holds none.
QList<QSslCertificate> readExtraCaCertificates(const QString &path);

class CloudConfig {
public:
    explicit CloudConfig(CloudConfigOptions options);

    // The body of the first mirror that delivered and whose copy was stored; none when no
    // mirror did, and then lastError says why.
    QCoro::Task<std::optional<QByteArray>> fetchFastest();

    const std::optional<QString> &lastError() const { return *lastError_; }

    // The mirror list with later repeats of a URL removed.
    static QStringList distinctMirrors(const QStringList &urls);
    // The URL's host; the URL itself when it has none.
    static QString shortenUrl(const QString &url);

private:
    std::shared_ptr<const CloudConfigOptions> options_;
    // Shared with a running fetch, so the object may go while a fetch still runs.
    std::shared_ptr<std::optional<QString>> lastError_ = std::make_shared<std::optional<QString>>();
};

} // namespace novarel
