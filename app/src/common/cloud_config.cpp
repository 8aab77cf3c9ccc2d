/*
 * Races the mirrors for one document and returns the first body that was also stored. fetchFastest
 * starts one runMirror coroutine per distinct URL; each goes down through fetchMirrorWithRetry,
 * fetchCiphertext and fetchOnce to a MirrorDownload, whose signal handlers settle a Completer. The
 * outcome comes back up to handleSuccess or handleFailure, which share one Race and settle its
 * pending result, the one fetchFastest waits on. Race and the download state carry no lock, so
 * these coroutines and handlers have to run on one event loop thread; the default store moves its
 * file write to a worker.
 */
#include "common/cloud_config.h"

#include "common/common_print.h"
#include "common/completer.h"
#include "common/replace_file.h"
#include "common/worker.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSaveFile>
#include <QSslConfiguration>
#include <QTimer>
#include <QUrl>
#include <QCoroTimer>

#include <deque>

namespace novarel {

const char *const cloudConfigNetworkIssueText =
    "Unable to load the required cloud configuration due to a network issue. Please reopen the app or switch to "
    "another network and try again.";

QString cloudConfigErrorTypeText(CloudConfigErrorType type) {
    switch (type) {
    case CloudConfigErrorType::dnsLookupFailed: return QStringLiteral("DNS lookup failed");
    case CloudConfigErrorType::networkConnectFailed: return QStringLiteral("Connection failed");
    case CloudConfigErrorType::tlsHandshakeFailed: return QStringLiteral("TLS handshake failed");
    case CloudConfigErrorType::httpNon200: return QStringLiteral("HTTP non-200");
    case CloudConfigErrorType::connectTimeout: return QStringLiteral("Connection timeout");
    case CloudConfigErrorType::readTimeout: return QStringLiteral("Read timeout");
    case CloudConfigErrorType::unknown: return QStringLiteral("Unknown error");
    }
    // Reached just for a value outside the enumerators. With no default case above, the compiler
    // can warn when a new type has no text.
    return QStringLiteral("Unknown error");
}

namespace {

// Shared by the exception and by fetchFastest, so lastError has the same shape for both, for
// example "Error type: HTTP non-200; Reason: HTTP 404".
QString fetchErrorText(CloudConfigErrorType type, const QString &reason) {
    return QStringLiteral("Error type: ") + cloudConfigErrorTypeText(type) + QStringLiteral("; Reason: ") + reason;
}

} // namespace

// The base class is initialised first, so the text is built from reason before reason is moved
// into the member.
CloudConfigFetchError::CloudConfigFetchError(CloudConfigErrorType type, QString reason)
    : std::runtime_error(fetchErrorText(type, reason).toStdString()), type_(type), reason_(std::move(reason)) {}

QString CloudConfigFetchError::text() const { return fetchErrorText(type_, reason_); }

namespace {

using Options = std::shared_ptr<const CloudConfigOptions>;
using Type = CloudConfigErrorType;

// The race failed as a whole; what() is the text for lastError.
class RaceFailed : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// options->log needs no check for an empty function: the CloudConfig constructor puts the app's
// logger there when none was given.
void log(const Options &options, LogLevel level, const QString &message) { options->log(level, message); }

CloudConfigFetchError replyError(QNetworkReply::NetworkError code, const QString &message) {
    switch (code) {
    case QNetworkReply::HostNotFoundError:
        return {Type::dnsLookupFailed, message};
    case QNetworkReply::SslHandshakeFailedError:
        return {Type::tlsHandshakeFailed, message};
    // Socket errors.
    case QNetworkReply::ConnectionRefusedError:
    case QNetworkReply::RemoteHostClosedError:
    // A time-out reported by Qt's socket counts as a failed connection; connectTimeout and
    // readTimeout are set by the phase timer of MirrorDownload, and connectTimeout also by the
    // overall limit in fetchFastest.
    case QNetworkReply::TimeoutError:
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError:
    case QNetworkReply::UnknownNetworkError:
    case QNetworkReply::ProxyConnectionRefusedError:
    case QNetworkReply::ProxyConnectionClosedError:
    case QNetworkReply::ProxyNotFoundError:
    case QNetworkReply::ProxyTimeoutError:
    // HTTP protocol errors.
    case QNetworkReply::ProtocolUnknownError:
    case QNetworkReply::ProtocolInvalidOperationError:
    case QNetworkReply::ProtocolFailure:
    case QNetworkReply::TooManyRedirectsError:
    case QNetworkReply::InsecureRedirectError:
        return {Type::networkConnectFailed, message};
    default:
        return {Type::unknown, message};
    }
}

// 65536 bytes: once that much waits unread, Qt stops reading from the connection until take()
// drains it.
constexpr qint64 readAhead = 64 * 1024;

// Tells a response that Qt will follow from a final one. A 302 with a Location header is skipped
// and the next response is awaited; a 304 without one is final and fails as "HTTP 304".
bool isFollowedRedirect(int status, QNetworkReply *reply) {
    return status >= 300 && status < 400 && reply->hasRawHeader("Location");
}

// One GET with phase limits of our own: opening (name lookup, connection, TLS handshake)
// until the request is sent, then the response headers, then the whole body. Qt's transfer
// time-out only measures inactivity, so a mirror that trickles bytes would never hit it.
// Plain code, not a coroutine: the coroutine below only awaits `done`.
class MirrorDownload {
public:
    // Starts the request at once and wires the handlers. They capture the shared state and plain
    // values, not this object.
    MirrorDownload(const Options &options, const QString &url) : manager_(new QNetworkAccessManager) {
        const auto timings = options->timings;
        const qint64 limit = options->bodyLimit;
        // The mirrors are always reached directly, whether the proxy runs or not.
        manager_->setProxy(QNetworkProxy(QNetworkProxy::NoProxy));
        QNetworkRequest request{QUrl(url)};
        QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
        if (!options->extraCaCertificates.isEmpty()) ssl.addCaCertificates(options->extraCaCertificates);
        request.setSslConfiguration(ssl);
        // This policy refuses a redirect from https to http; Qt then reports
        // InsecureRedirectError, which replyError turns into networkConnectFailed.
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
        request.setTransferTimeout(0);
        // One GET: HTTP/1.1 is enough, and its request-sent step is well defined.
        request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);

        reply_ = manager_->get(request);
        // Qt reads no further ahead than this, so the limit below holds for what is held.
        reply_->setReadBufferSize(readAhead);
        context_ = std::make_unique<QObject>(); // every connection below ends with it
        auto *timer = new QTimer(context_.get());
        timer->setSingleShot(true);
        // The handlers hold the raw reply pointer, which stays valid for them because the
        // destructor ends context_, and with it their connections, before it lets the reply go.
        auto state = state_;
        QNetworkReply *reply = reply_;
        // A failure cuts the connection at once: nothing more is read, whatever the peer sends.
        auto fail = [state, reply](CloudConfigFetchError error) {
            // The result is settled before abort() because abort() emits finished at once, and
            // that handler must find done completed. A second failure gets false here and changes
            // nothing, so the first error is the one reported.
            if (!state->done.completeError(std::make_exception_ptr(std::move(error)))) return;
            if (!reply->isFinished()) reply->abort();
        };
        const auto tooLarge = [limit] {
            return CloudConfigFetchError(Type::unknown, QStringLiteral("Response body larger than %1 bytes").arg(limit));
        };
        // One timer serves the three phases: start() replaces the running limit, and the phase at
        // expiry picks the error. With the default timings, a peer that accepts the request after
        // 1 s and then stays silent fails at 13 s as a read time-out.
        QObject::connect(timer, &QTimer::timeout, context_.get(), [state, fail] {
            switch (state->phase) {
            case Phase::opening: fail({Type::connectTimeout, QStringLiteral("Connection timed out")}); break;
            case Phase::headers: fail({Type::readTimeout, QStringLiteral("Response headers timed out")}); break;
            case Phase::body: fail({Type::readTimeout, QStringLiteral("Response body timed out")}); break;
            }
        });
        // Opening ends with the TLS handshake, or with the request sent, whichever is seen first.
        auto opened = [state, timer, timings] {
            // An https request gives both signals, and a redirect may give them again. Just the
            // first one starts the header limit, so redirect hops share one allowance instead of
            // renewing it.
            if (state->phase != Phase::opening) return;
            state->phase = Phase::headers;
            timer->start(timings.headers);
        };
        // A plain http request has no TLS handshake and never emits encrypted, so requestSent has
        // to end the opening phase there.
        QObject::connect(reply, &QNetworkReply::encrypted, context_.get(), opened);
        QObject::connect(reply, &QNetworkReply::requestSent, context_.get(), opened);
        // Takes what has arrived, never more than the limit allows.
        auto take = [state, reply, limit, fail, tooLarge] {
            // False tells the finished handler not to complete with a partial body.
            if (state->done.isCompleted()) return false;
            // Checked before reading, so data never grows past the limit. With the default of
            // 8388608 bytes, 8388000 held and 1000 waiting make 8389000, and the attempt fails
            // with those 1000 unread.
            if (state->data.size() + reply->bytesAvailable() > limit) {
                fail(tooLarge());
                return false;
            }
            state->data += reply->read(reply->bytesAvailable());
            return true;
        };
        QObject::connect(reply, &QNetworkReply::metaDataChanged, context_.get(), [state, timer, timings, reply, limit, fail, take, tooLarge] {
            const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
            // The signal can come before a status is known and again after the body began; without
            // the phase test a repeat would restart the body limit.
            if (status.isNull() || state->phase == Phase::body) return;
            const int code = status.toInt();
            if (isFollowedRedirect(code, reply)) return;
            // Decided on the headers alone, so an error page is not downloaded. Other 2xx codes,
            // such as 204 or 206, fail too.
            if (code != 200) return fail({Type::httpNon200, QStringLiteral("HTTP ") + QString::number(code)});
            // A response without a Content-Length passes here and is held to the limit by take()
            // as its bytes arrive.
            const QVariant announced = reply->header(QNetworkRequest::ContentLengthHeader);
            if (announced.isValid() && announced.toLongLong() > limit) return fail(tooLarge());
            state->phase = Phase::body;
            // Started once for the whole body; arriving bytes do not renew it, so a slow trickle
            // still ends.
            timer->start(timings.body);
            // Bytes that came with the headers may have had their readyRead ignored while the
            // phase was still headers, so they are taken now.
            if (reply->bytesAvailable() > 0) take();
        });
        QObject::connect(reply, &QNetworkReply::readyRead, context_.get(), [state, take] {
            if (state->phase == Phase::body) take();
        });
        QObject::connect(reply, &QNetworkReply::finished, context_.get(), [state, reply, fail, take] {
            // finished also follows the abort() in fail, when the error is already recorded.
            if (state->done.isCompleted()) return;
            if (reply->error() != QNetworkReply::NoError) return fail(replyError(reply->error(), reply->errorString()));
            const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
            // A missing status converts to 0, so a reply that ends without one fails as "HTTP 0".
            if (status.toInt() != 200) return fail({Type::httpNon200, QStringLiteral("HTTP ") + QString::number(status.toInt())});
            // Drains what is still in Qt's buffer before handing over the data; an empty body with
            // status 200 completes as an empty array.
            if (take()) state->done.complete(state->data);
        });
        timer->start(timings.connect);
    }

    // The client is closed with its connection cut, whatever happened. The reply and the
    // manager go on the loop's next pass, never inside one of their own signals.
    ~MirrorDownload() {
        // The context goes first: it takes the timer and the connections with it, so the finished
        // signal from abort() below reaches no handler.
        context_.reset();
        if (reply_->isRunning()) reply_->abort();
        reply_->deleteLater();
        // release() keeps the unique_ptr from deleting the manager right here; the reply was
        // posted for deletion before it and so goes first.
        manager_.release()->deleteLater();
    }
    MirrorDownload(const MirrorDownload &) = delete;
    MirrorDownload &operator=(const MirrorDownload &) = delete;

    Completer<QByteArray> done() const { return state_->done; }

private:
    // The phase moves forward and never back; response headers can take it from opening straight
    // to body.
    enum class Phase { opening, headers, body };
    struct State {
        Phase phase = Phase::opening;
        QByteArray data;
        Completer<QByteArray> done;
    };

    std::shared_ptr<State> state_ = std::make_shared<State>();
    std::unique_ptr<QNetworkAccessManager> manager_;
    QNetworkReply *reply_ = nullptr;
    std::unique_ptr<QObject> context_;
};

// One attempt, with the result or error passed on after the connection is gone. The parameters are
// taken by value, as in the coroutines below, because the frame must own them across each
// co_await. With the default timings the wait allows 8 + 12 + 12 + 5 = 37 s.
QCoro::Task<QByteArray> fetchOnce(Options options, QString url) {
    const auto &timings = options->timings;
    auto download = std::make_unique<MirrorDownload>(options, url);
    Completer<QByteArray> done = download->done();
    // The phase timers end every attempt; this bound is only a backstop.
    auto waiting = done.wait(timings.connect + timings.headers + timings.body + std::chrono::seconds(5));
    std::exception_ptr error;
    std::optional<QByteArray> body;
    try {
        body = co_await waiting;
    } catch (...) {
        error = std::current_exception();
    }
    // The connection is cut before the result or the error travels on, so a retry does not run
    // beside the old transfer.
    download.reset();
    if (error) std::rethrow_exception(error);
    if (!body) throw CloudConfigFetchError(Type::unknown, QStringLiteral("The download did not end"));
    co_return *body;
}

// Adds the check of the body and turns other standard exceptions into CloudConfigFetchError. That
// type matters: fetchMirrorWithRetry retries on it alone, so an error of another type would skip
// the second attempt.
QCoro::Task<QByteArray> fetchCiphertext(Options options, QString url) {
    QByteArray body;
    try {
        auto download = fetchOnce(options, url);
        body = co_await download;
        if (options->check) options->check(body);
    } catch (const CloudConfigFetchError &) {
        // Passed on as it is; the handler below would flatten its type to unknown.
        throw;
    } catch (const std::exception &e) {
        throw CloudConfigFetchError(Type::unknown, QString::fromUtf8(e.what()));
    }
    log(options, LogLevel::info, QStringLiteral("Cloud config fetched from: ") + CloudConfig::shortenUrl(url));
    co_return body;
}

// Runs the attempts of one mirror. With the default timings, a later mirror that fails instantly
// tries at 450 ms and again at about 800 ms, after the 350 ms pause.
QCoro::Task<QByteArray> fetchMirrorWithRetry(Options options, QString url, std::chrono::milliseconds startDelay) {
    const QString name = CloudConfig::shortenUrl(url);
    if (startDelay.count() > 0) {
        auto sleeping = QCoro::sleepFor(startDelay);
        co_await sleeping;
    }
    const int attempts = options->timings.attempts;
    std::optional<CloudConfigFetchError> last;
    for (int attempt = 1; attempt <= attempts; ++attempt) {
        // Made anew for each attempt, so the logged time leaves out the start delay and the
        // pauses.
        QElapsedTimer clock;
        clock.start();
        try {
            auto download = fetchCiphertext(options, url);
            QByteArray body = co_await download;
            log(options, LogLevel::info,
                QStringLiteral("Cloud config mirror %1 succeeded on attempt %2 in %3ms").arg(name).arg(attempt).arg(clock.elapsed()));
            co_return body;
        } catch (const CloudConfigFetchError &e) {
            // Each attempt overwrites the error: the race hears about the last one, and earlier
            // ones remain in the log.
            last = e;
        }
        log(options, LogLevel::warning,
            QStringLiteral("Cloud config mirror %1 failed on attempt %2/%3 in %4ms: %5")
                .arg(name)
                .arg(attempt)
                .arg(attempts)
                .arg(clock.elapsed())
                .arg(last->text()));
        // No pause after the last attempt, so the race learns of the failure without delay.
        if (attempt < attempts) {
            auto pausing = QCoro::sleepFor(options->timings.retryPause);
            co_await pausing;
        }
    }
    if (last) throw *last;
    // Reached when attempts is zero or negative and the loop never ran.
    throw std::runtime_error("Unknown cloud config failure from " + name.toStdString());
}

// What the mirror coroutines share. Each mirror ends as one failure or one body, and a body whose
// write fails becomes that mirror's failure, so failures equals mirrors exactly when no candidate
// is left. A body waiting in kept is counted as neither until its turn.
struct Race {
    Completer<QByteArray> pending;
    int mirrors = 0;
    int failures = 0;
    QStringList errors;
    bool writing = false;
    // Bodies that arrived while another was being written: tried in turn when that write
    // fails, so a failed write never throws away a good body.
    std::deque<std::pair<QString, QByteArray>> kept;
};

void handleFailure(const Options &options, const std::shared_ptr<Race> &race, const QString &name,
                   const QString &errorText) {
    // Once the race is settled, by a winner or by the overall limit, late failures are neither
    // counted nor logged here.
    if (race->pending.isCompleted()) return;
    ++race->failures;
    race->errors << name + QStringLiteral(": ") + errorText;
    log(options, LogLevel::warning, QStringLiteral("Error on processing cloud config: ") + name + QStringLiteral(", error: ") + errorText);
    // The last failure ends the race at once instead of leaving fetchFastest to wait for its
    // limit. errors then holds one entry per mirror, joined as "first: ... | second: ...".
    if (race->failures == race->mirrors) {
        const QString text = QString::fromUtf8(cloudConfigNetworkIssueText) + QStringLiteral(" (") +
                             race->errors.join(QStringLiteral(" | ")) + QStringLiteral(")");
        race->pending.completeError(std::make_exception_ptr(RaceFailed(text.toStdString())));
    }
}

// Stores one body at a time. If A is being written while B and C arrive, both are kept; when A's
// write fails, that is failure 1 of 3, and this same call goes on with B.
QCoro::Task<void> handleSuccess(Options options, std::shared_ptr<Race> race, QString name, QByteArray body) {
    if (race->pending.isCompleted()) co_return;
    if (race->writing) {
        race->kept.emplace_back(name, body);
        co_return;
    }
    for (;;) {
        race->writing = true;
        std::optional<QString> writeError;
        try {
            auto storing = options->store(body);
            co_await storing;
        } catch (const std::exception &e) {
            writeError = QString::fromUtf8(e.what());
        }
        // Cleared on failure too, so a body that arrives after this call has ended starts its own
        // write. Nothing awaits between here and the next round, so no other mirror's body cuts
        // in.
        race->writing = false;
        if (!writeError) {
            race->kept.clear();
            race->pending.complete(body);
            co_return;
        }
        handleFailure(options, race, name,
                      CloudConfigFetchError(Type::unknown, QStringLiteral("Cannot store the cloud config: ") + *writeError).text());
        // With nothing kept but mirrors still running, the race stays open for them.
        if (race->pending.isCompleted() || race->kept.empty()) co_return;
        std::tie(name, body) = std::move(race->kept.front());
        race->kept.pop_front();
    }
}

// Nobody awaits this task, so a failed fetch has to end here as a counted failure; an exception
// let out would leave the race waiting for the overall limit.
QCoro::Task<void> runMirror(Options options, std::shared_ptr<Race> race, QString url, std::chrono::milliseconds delay) {
    const QString name = CloudConfig::shortenUrl(url);
    std::optional<QByteArray> body;
    QString errorText;
    try {
        auto fetching = fetchMirrorWithRetry(options, url, delay);
        body = co_await fetching;
    } catch (const CloudConfigFetchError &e) {
        errorText = e.text();
    } catch (const std::exception &e) {
        errorText = QString::fromUtf8(e.what());
    }
    if (!body) {
        handleFailure(options, race, name, errorText);
        co_return;
    }
    auto handling = handleSuccess(options, race, name, *body);
    co_await handling;
}

void writeStoredCopy(QString path, QByteArray body) {
    // A new file in the same folder, flushed and renamed over the old one: a crash leaves
    // the old copy or the new one, never a torn file.
    replaceFileContent(path, body);
}

// The division by 1000.0 keeps fractions: 24000 ms gives "24" and 1500 ms gives "1.5".
QString secondsText(std::chrono::milliseconds duration) { return QString::number(duration.count() / 1000.0); }

} // namespace

QList<QSslCertificate> readExtraCaCertificates(const QString &path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error("The mirror CA file " + path.toStdString() + " cannot be read: " +
                                 file.errorString().toStdString());
    // Takes in at most 1 MiB; certificates beyond that are not seen. An empty file leads to the
    // empty list tested below.
    const QByteArray pem = file.read(1024 * 1024);
    const QList<QSslCertificate> certificates = QSslCertificate::fromData(pem, QSsl::Pem);
    if (certificates.isEmpty())
        throw std::runtime_error("The mirror CA file " + path.toStdString() + " holds no PEM certificate");
    return certificates;
}

// Fills in the defaults before the options become const and shared, so the code above can call
// store and log without testing them.
CloudConfig::CloudConfig(CloudConfigOptions options) {
    if (!options.store) {
        // The coroutine reads path from the lambda object, not from its own frame. That object
        // lives in the shared options, which handleSuccess holds while it awaits the write.
        options.store = [path = options.storedCopyPath](QByteArray body) -> QCoro::Task<void> {
            auto writing = runInWorker(writeStoredCopy, path, std::move(body));
            co_await writing;
        };
    }
    if (!options.log) {
        options.log = [](LogLevel level, const QString &message) { commonPrint().log(message, LogOptions{level}); };
    }
    options_ = std::make_shared<const CloudConfigOptions>(std::move(options));
}

// Keeps the first occurrence and the order, which matters because the first URL is the one that
// starts without delay. URLs are compared as plain text, so two spellings of one address count as
// two mirrors.
QStringList CloudConfig::distinctMirrors(const QStringList &urls) {
    QStringList distinct;
    for (const auto &url : urls)
        if (!distinct.contains(url)) distinct << url;
    return distinct;
}

QString CloudConfig::shortenUrl(const QString &url) {
    // Strict parsing does not repair a malformed URL, which is then returned whole. Two mirrors on
    // one host get the same name in the logs and errors.
    const QUrl parsed(url, QUrl::StrictMode);
    if (!parsed.isValid() || parsed.host().isEmpty()) return url;
    return parsed.host();
}

QCoro::Task<std::optional<QByteArray>> CloudConfig::fetchFastest() {
    // Nothing below touches `this`: the error slot and the options are shared, so this
    // object may go while the fetch runs, and mirrors may outlive the fetch.
    const auto lastError = lastError_;
    // Cleared at the start, so an error from an earlier fetch does not survive a successful one.
    lastError->reset();
    const Options options = options_;
    const QStringList urls = distinctMirrors(options->mirrorUrls);
    if (urls.isEmpty()) {
        log(options, LogLevel::warning, QStringLiteral("No mirror URLs provided"));
        *lastError = fetchErrorText(Type::unknown, QStringLiteral("No mirror URLs provided"));
        co_return std::nullopt;
    }
    auto race = std::make_shared<Race>();
    // Set to the full number before the first mirror starts: a mirror may fail at once, and a
    // count raised one by one would read 1 of 1 and end the race early.
    race->mirrors = static_cast<int>(urls.size());
    for (qsizetype i = 0; i < urls.size(); ++i) {
        log(options, LogLevel::info, QStringLiteral("Fetching cloud config from ") + shortenUrl(urls[i]));
        const auto delay = i == 0 ? std::chrono::milliseconds(0) : options->timings.laterMirrorsDelay;
        runMirror(options, race, urls[i], delay); // runs on by itself; the race collects it
    }

    // The overall limit can expire during a download: one attempt may take 8 + 12 + 12 = 32 s by
    // default, against 24 s here.
    auto waiting = race->pending.wait(options->timings.overall);
    std::optional<QByteArray> body;
    try {
        body = co_await waiting;
    } catch (const std::exception &e) {
        *lastError = QString::fromUtf8(e.what());
        log(options, LogLevel::error, QStringLiteral("Failed to fetch cloud config: ") + **lastError);
        co_return std::nullopt;
    }
    if (!body) {
        race->pending.safeComplete(); // later bodies are neither written nor counted
        const QString seconds = secondsText(options->timings.overall);
        *lastError = fetchErrorText(Type::connectTimeout, QStringLiteral("Cloud config fetch timeout after %1s").arg(seconds));
        log(options, LogLevel::error, QStringLiteral("Cloud config fetch timeout after %1s").arg(seconds));
        co_return std::nullopt;
    }
    co_return body;
}

} // namespace novarel
