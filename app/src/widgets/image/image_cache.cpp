#include "widgets/image/image_cache.h"

#include "common/deployment.h"
#include "common/formatting.h"
#include "common/replace_file.h"
#include "common/worker.h"
#include "widgets/image/image_payload.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QHostInfo>
#include <QNetworkProxy>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QSaveFile>
#include <QStandardPaths>
#include <QTimer>
#include <QUrl>
#include <QtEndian>

#include <algorithm>
#include <memory>

namespace novarel {

namespace {

// A cache file: the magic, the valid-until time (milliseconds since the epoch, big-endian),
// then the image bytes as served.
constexpr char kMagic[] = {'N', 'V', 'I', 'C', '1'};
constexpr qint64 kHeaderSize = sizeof(kMagic) + 8;

QNetworkAccessManager &client() {
    // No proxy of its own: every connection asks the app-wide rule.
    static auto *manager = new QNetworkAccessManager();
    return *manager;
}

struct Fetched {
    QByteArray body;
    std::optional<qint64> maxAgeSeconds;
    // Set when the answer was a redirect: where it points, as the server wrote it.
    std::optional<QUrl> redirect;
};

// "max-age=N" of a Cache-Control header; "no-cache"/"no-store" count as 0.
std::optional<qint64> maxAgeOf(const QByteArray &cacheControl) {
    static const QRegularExpression maxAge(QStringLiteral("(?:^|[,\\s])max-age\\s*=\\s*\"?(\\d{1,12})"),
                                           QRegularExpression::CaseInsensitiveOption);
    const QString text = QString::fromLatin1(cacheControl);
    if (const auto m = maxAge.match(text); m.hasMatch()) return m.captured(1).toLongLong();
    if (text.contains(QStringLiteral("no-cache"), Qt::CaseInsensitive) ||
        text.contains(QStringLiteral("no-store"), Qt::CaseInsensitive))
        return 0;
    return std::nullopt;
}

// One GET, ended by the first of: the whole body, a redirect (handed back, not followed),
// an error, a body over `maxBytes` (as announced or as received), or the time bound. Every
// other ending cuts the connection at once. Not a coroutine: the caller awaits `done`.
class ImageDownload {
public:
    ImageDownload(QNetworkRequest request, qint64 maxBytes, std::chrono::milliseconds timeout) {
        // A redirect comes back to the caller, which checks where it leads before it asks again.
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
        request.setTransferTimeout(0); // the bound below covers the whole transfer
        reply_ = client().get(request);
        // Qt reads no further ahead than this, so the bound holds for what is held.
        reply_->setReadBufferSize(16 * 1024);
        context_ = std::make_unique<QObject>();
        auto state = state_;
        QNetworkReply *reply = reply_;
        const auto refuse = [state, reply] {
            if (!state->done.safeComplete()) return;
            if (!reply->isFinished()) reply->abort();
        };
        auto *timer = new QTimer(context_.get());
        timer->setSingleShot(true);
        QObject::connect(timer, &QTimer::timeout, context_.get(), refuse);
        QObject::connect(reply, &QNetworkReply::metaDataChanged, context_.get(), [reply, maxBytes, refuse] {
            const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
            if (length.isValid() && length.toLongLong() > maxBytes) refuse();
        });
        QObject::connect(reply, &QNetworkReply::readyRead, context_.get(), [state, reply, maxBytes, refuse] {
            if (state->done.isCompleted()) return;
            state->body += reply->read(maxBytes + 1 - state->body.size());
            if (state->body.size() > maxBytes) refuse();
        });
        QObject::connect(reply, &QNetworkReply::finished, context_.get(), [state, reply, maxBytes, refuse] {
            if (state->done.isCompleted()) return;
            const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
            const QByteArray location = reply->rawHeader("Location");
            if (status >= 300 && status < 400 && !location.isEmpty()) {
                state->done.complete(Fetched{{}, std::nullopt, QUrl::fromEncoded(location)});
                return;
            }
            if (reply->error() != QNetworkReply::NoError) return refuse();
            if (status != 200) return refuse();
            state->body += reply->read(maxBytes + 1 - state->body.size());
            if (state->body.size() > maxBytes) return refuse();
            state->done.complete(Fetched{state->body, maxAgeOf(reply->rawHeader("Cache-Control")), std::nullopt});
        });
        timer->start(timeout);
    }

    // The connection is cut whatever happened; the reply goes on the loop's next pass, never
    // inside one of its own signals.
    ~ImageDownload() {
        context_.reset();
        if (reply_->isRunning()) reply_->abort();
        reply_->deleteLater();
    }
    ImageDownload(const ImageDownload &) = delete;
    ImageDownload &operator=(const ImageDownload &) = delete;

    Completer<Fetched> done() const { return state_->done; }

private:
    struct State {
        QByteArray body;
        Completer<Fetched> done;
    };
    std::shared_ptr<State> state_ = std::make_shared<State>();
    QNetworkReply *reply_ = nullptr;
    std::unique_ptr<QObject> context_;
};

bool isInternalIpv4(quint32 a) {
    const auto in = [a](quint32 network, int bits) { return (a >> (32 - bits)) == (network >> (32 - bits)); };
    return in(0x00000000, 8)      // "this network"
           || in(0x0A000000, 8)   // private
           || in(0x64400000, 10)  // shared address space
           || in(0x7F000000, 8)   // loopback
           || in(0xA9FE0000, 16)  // link-local
           || in(0xAC100000, 12)  // private
           || in(0xC0A80000, 16)  // private
           || a >= 0xE0000000;    // multicast, reserved, broadcast
}

} // namespace

bool isInternalHost(const QString &hostText) {
    QString host = hostText.toLower();
    if (host.startsWith(QLatin1Char('[')) && host.endsWith(QLatin1Char(']'))) host = host.mid(1, host.size() - 2);
    while (host.endsWith(QLatin1Char('.'))) host.chop(1);
    if (host.isEmpty() || host == QLatin1String("localhost") || host.endsWith(QLatin1String(".localhost"))) return true;
    QHostAddress address;
    if (address.setAddress(host)) {
        if (address.protocol() == QAbstractSocket::IPv4Protocol) return isInternalIpv4(address.toIPv4Address());
        bool mapped = false;
        const quint32 v4 = address.toIPv4Address(&mapped);
        if (mapped) return isInternalIpv4(v4);
        const Q_IPV6ADDR v6 = address.toIPv6Address();
        const bool unspecified = std::all_of(std::begin(v6.c), std::end(v6.c), [](quint8 b) { return b == 0; });
        return unspecified || address.isLoopback() || address.isLinkLocal() || address.isSiteLocal() ||
               address.isUniqueLocalUnicast() || address.isMulticast();
    }
    // Other numeric spellings ("2130706433", "0x7f.1", "127.1") resolve to an address too;
    // no real name ends in a numeric label.
    const QString last = host.section(QLatin1Char('.'), -1);
    static const QRegularExpression numeric(QStringLiteral("^(0x[0-9a-f]*|[0-9]+)$"));
    return numeric.match(last).hasMatch();
}

namespace {

constexpr int kMaxRedirects = 5;

QCoro::Task<QList<QHostAddress>> systemLookUp(QString host, std::chrono::milliseconds bound) {
    Completer<QList<QHostAddress>> found;
    QHostInfo::lookupHost(host, QCoreApplication::instance(), [found](const QHostInfo &info) mutable { found.complete(info.addresses()); });
    auto waiting = found.wait(bound);
    const std::optional<QList<QHostAddress>> addresses = co_await waiting;
    co_return addresses.value_or(QList<QHostAddress>{});
}

bool isInternalAddress(const QHostAddress &address) { return isInternalHost(address.toString()); }

// Whether the app-wide rule sends a request for `url` through a proxy, which then resolves
// the name and connects itself.
bool goesThroughProxy(const QUrl &url) {
    const QList<QNetworkProxy> proxies = QNetworkProxyFactory::proxyForQuery(QNetworkProxyQuery(url));
    if (proxies.isEmpty()) return false;
    QNetworkProxy first = proxies.first();
    if (first.type() == QNetworkProxy::DefaultProxy) first = QNetworkProxy::applicationProxy();
    return first.type() != QNetworkProxy::NoProxy && first.type() != QNetworkProxy::DefaultProxy;
}

// The request for one address after the checks of its host: none when the host is, or
// resolves to, an address inside this machine or its network and is not trusted (one of the
// deployment's own hosts, when `mayTrust`), or when a direct connection has no address to go
// to. A direct request names the checked address
// itself (the host stays in the Host header and the certificate check), so a second answer
// of the resolver cannot move the connection elsewhere.
QCoro::Task<std::optional<QNetworkRequest>> checkedRequest(QUrl url, ImageCacheOptions options,
                                                           std::chrono::milliseconds bound, bool mayTrust) {
    const QString host = url.host().toLower();
    const bool trusted = mayTrust && options.trustedHosts.contains(host, Qt::CaseInsensitive);
    QHostAddress literal;
    if (literal.setAddress(host)) {
        if (isInternalHost(host) && !trusted) co_return std::nullopt;
        co_return QNetworkRequest(url);
    }
    if (isInternalHost(host) && !trusted) co_return std::nullopt;
    QList<QHostAddress> addresses;
    if (options.resolve) {
        auto resolving = options.resolve(host);
        addresses = co_await resolving;
    } else {
        auto resolving = systemLookUp(host, bound);
        addresses = co_await resolving;
    }
    if (!trusted && std::any_of(addresses.begin(), addresses.end(), isInternalAddress)) co_return std::nullopt;
    // Through a proxy the name goes on as it is: the proxy resolves it, and the user's rules
    // may route by name. This machine may not resolve it at all then.
    if (goesThroughProxy(url)) co_return QNetworkRequest(url);
    if (addresses.isEmpty()) co_return std::nullopt;
    QUrl pinned = url;
    pinned.setHost(addresses.first().toString());
    QNetworkRequest request(pinned);
    request.setRawHeader("Host", url.authority(QUrl::FullyEncoded).section(QLatin1Char('@'), -1).toUtf8());
    request.setPeerVerifyName(url.host());
    // HTTP/2 would name the address, not the host, as the request's authority.
    request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    co_return request;
}

// Keeps the newest `maxEntries` files of the folder.
void evictOldest(const QString &directory, int maxEntries) {
    QDir dir(directory);
    const QFileInfoList files = dir.entryInfoList(QDir::Files | QDir::NoDotAndDotDot, QDir::Time);
    for (qsizetype i = maxEntries; i < files.size(); ++i) QFile::remove(files[i].absoluteFilePath());
}

// Checks that the bytes are an image and stores them; runs on a worker.
std::optional<ImageCacheEntry> store(QString path, QByteArray body, bool svg, QDateTime validUntil, int maxEntries) {
    if (!decodeImagePayload(body, svg, 16)) return std::nullopt;
    const QString directory = QFileInfo(path).absolutePath();
    if (!QDir().mkpath(directory)) return std::nullopt;
    QByteArray content(kMagic, sizeof(kMagic));
    char time[8];
    qToBigEndian<qint64>(validUntil.toMSecsSinceEpoch(), time);
    content.append(time, sizeof(time));
    content.append(body);
    try {
        replaceFileContent(path, content);
    } catch (const std::exception &) {
        return std::nullopt;
    }
    evictOldest(directory, maxEntries);
    return ImageCacheEntry{path, validUntil};
}

} // namespace

ImageCache::ImageCache(ImageCacheOptions options) : options_(std::move(options)) {}

ImageCache &ImageCache::shared() {
    static auto *cache = [] {
        QStringList trusted;
        const Deployment &where = deployment();
        const auto addHost = [&trusted](const std::string &address) {
            const QString host = QUrl(QString::fromStdString(address)).host().toLower();
            if (!host.isEmpty() && !trusted.contains(host)) trusted.push_back(host);
        };
        addHost(where.panelBaseUrl);
        for (const auto &mirror : where.mirrorUrls) addHost(mirror);
        return new ImageCache(ImageCacheOptions{
            .directory = QDir(QStandardPaths::writableLocation(QStandardPaths::CacheLocation)).filePath(QStringLiteral("images")),
            .trustedHosts = trusted});
    }();
    return *cache;
}

bool ImageCache::acceptsUrl(const QString &url) {
    const QUrl parsed(url, QUrl::StrictMode);
    const QString scheme = parsed.scheme().toLower();
    return parsed.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https")) &&
           !parsed.host().isEmpty();
}

QString ImageCache::fileFor(const QString &url) const {
    const QByteArray hash = QCryptographicHash::hash(url.toUtf8(), QCryptographicHash::Sha256).toHex();
    return QDir(options_.directory).filePath(QString::fromLatin1(hash));
}

std::optional<ImageCacheEntry> ImageCache::lookup(const QString &url) const {
    const QString path = fileFor(url);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    const QByteArray header = file.read(kHeaderSize);
    if (header.size() != kHeaderSize || !header.startsWith(QByteArray(kMagic, sizeof(kMagic)))) return std::nullopt;
    const qint64 ms = qFromBigEndian<qint64>(header.constData() + sizeof(kMagic));
    return ImageCacheEntry{path, QDateTime::fromMSecsSinceEpoch(ms)};
}

QCoro::Task<std::optional<ImageCacheEntry>> ImageCache::download(QString url) {
    if (!acceptsUrl(url)) co_return std::nullopt;
    if (auto it = pending_.find(url); it != pending_.end()) {
        Completer<std::optional<ImageCacheEntry>> shared = it->second;
        auto joined = shared.wait();
        const auto outcome = co_await joined;
        co_return outcome ? *outcome : std::nullopt;
    }
    // The cache must outlive its downloads; the app's lives as long as the process.
    Completer<std::optional<ImageCacheEntry>> completion;
    pending_.emplace(url, completion);
    ++started_;
    const ImageCacheOptions options = options_;
    const QString path = fileFor(url);
    std::optional<ImageCacheEntry> entry;
    // Whatever happens below, the entry leaves the map and the callers who joined are answered.
    try {
        // One bound for the whole download, redirects and look-ups included.
        const auto deadline = std::chrono::steady_clock::now() + options.timeout;
        const auto left = [deadline] {
            return std::max(std::chrono::milliseconds(1), std::chrono::duration_cast<std::chrono::milliseconds>(
                                                              deadline - std::chrono::steady_clock::now()));
        };
        QUrl current(url);
        QString previousHost;
        std::optional<Fetched> fetched;
        for (int hop = 0; hop <= kMaxRedirects; ++hop) {
            // The deployment's own host may be inside the network as the icon's address, and
            // so may a redirect that stays on it; a redirect from elsewhere into it may not.
            const bool mayTrust = hop == 0 || current.host().compare(previousHost, Qt::CaseInsensitive) == 0;
            auto checking = checkedRequest(current, options, left(), mayTrust);
            const std::optional<QNetworkRequest> request = co_await checking;
            if (!request || std::chrono::steady_clock::now() >= deadline) break;
            auto download = std::make_unique<ImageDownload>(*request, options.maxBytes, left());
            Completer<Fetched> done = download->done();
            auto fetching = done.wait();
            fetched = co_await fetching;
            download.reset();
            if (!fetched || !fetched->redirect) break;
            // Resolved against the address as named, not the pinned one.
            const QUrl target = current.resolved(*fetched->redirect);
            const bool downgrade = current.scheme() == QLatin1String("https") && target.scheme() != QLatin1String("https");
            fetched.reset();
            if (downgrade || !acceptsUrl(target.toString())) break;
            previousHost = current.host();
            current = target;
        }
        if (fetched && fetched->redirect) fetched.reset();
        if (fetched) {
            const qint64 maxAge = fetched->maxAgeSeconds.value_or(options.defaultMaxAge.count());
            const QDateTime validUntil = QDateTime::currentDateTimeUtc().addSecs(maxAge);
            auto storing = runInWorker(store, path, fetched->body, isSvg(url.toStdString()), validUntil, options.maxEntries);
            entry = co_await storing;
        }
    } catch (...) {
        entry.reset();
    }
    pending_.erase(url);
    completion.complete(entry);
    co_return entry;
}

std::optional<QImage> readCachedImage(const QString &path, bool svg, int size, qint64 maxBytes) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    const QByteArray all = file.read(kHeaderSize + maxBytes + 1);
    if (all.size() <= kHeaderSize || all.size() > kHeaderSize + maxBytes) return std::nullopt;
    if (!all.startsWith(QByteArray(kMagic, sizeof(kMagic)))) return std::nullopt;
    auto image = decodeImagePayload(all.mid(kHeaderSize), svg, size);
    // Held no larger than it is drawn: a small file may still declare many pixels.
    if (image && (image->width() > size || image->height() > size))
        image = image->scaled(size, size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    return image;
}

QCoro::Task<void> loadCachedImage(QPointer<QObject> owner, ImageCache *cache, QString url, int pixels,
                                  std::function<void(QImage)> deliver) {
    const bool svg = isSvg(url.toStdString());
    const qint64 maxBytes = cache->options().maxBytes;
    if (const auto entry = cache->lookup(url)) {
        auto reading = runInWorker(readCachedImage, entry->path, svg, pixels, maxBytes);
        const std::optional<QImage> image = co_await reading;
        if (!owner) co_return;
        if (image) deliver(*image);
        if (image && entry->isFresh(QDateTime::currentDateTimeUtc())) co_return;
    }
    auto downloading = cache->download(url);
    const std::optional<ImageCacheEntry> fetched = co_await downloading;
    if (!owner || !fetched) co_return;
    auto reading = runInWorker(readCachedImage, fetched->path, svg, pixels, maxBytes);
    const std::optional<QImage> image = co_await reading;
    if (!owner || !image) co_return;
    deliver(*image);
}

} // namespace novarel
