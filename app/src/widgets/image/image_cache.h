#pragma once
// The disk cache of downloaded images (proxy-group icons). Files live in the app's cache
// folder under the SHA-256 of their address, never under a name taken from the address;
// each holds its valid-until time and the image bytes, and is written to a new file and
// renamed, so a kill mid-write leaves the old entry or none. Downloads go through the app's
// HTTP rule (the application proxy factory), accept http and https only, and end at a size
// and a time bound; only bytes that decode as an image are stored. Every address asked for,
// the first and each redirect's, is resolved and refused when it leads into this machine or
// its network; a direct connection goes to the very address that was checked.
#include "common/completer.h"

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QStringList>
#include <QDateTime>
#include <QImage>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QCoroTask>

#include <chrono>
#include <functional>
#include <map>
#include <optional>

namespace novarel {

struct ImageCacheOptions {
    QString directory;
    qint64 maxBytes = 2 * 1024 * 1024;
    // The whole download, from the request to the last byte.
    std::chrono::milliseconds timeout = std::chrono::seconds(20);
    // How long an entry stays fresh when the server names no max-age.
    std::chrono::seconds defaultMaxAge = std::chrono::hours(24 * 7);
    // The oldest entries go once the folder holds more.
    int maxEntries = 200;
    // The addresses of a host name; empty: the system's resolver.
    std::function<QCoro::Task<QList<QHostAddress>>(QString host)> resolve = {};
    // Hosts that may be inside this machine or its network: the deployment's own panel and
    // mirrors (a local panel stand-in, a mirror on the provider's network).
    QStringList trustedHosts = {};
};

struct ImageCacheEntry {
    QString path;
    QDateTime validUntil;
    bool isFresh(const QDateTime &now) const { return validUntil > now; }
};

class ImageCache {
public:
    explicit ImageCache(ImageCacheOptions options);
    ImageCache(const ImageCache &) = delete;
    ImageCache &operator=(const ImageCache &) = delete;

    // The app's cache: "images" in the platform's cache folder.
    static ImageCache &shared();

    const ImageCacheOptions &options() const { return options_; }
    // Only http and https addresses are loaded.
    static bool acceptsUrl(const QString &url);
    // Where the entry of `url` lives: the folder and the hex SHA-256 of the address.
    QString fileFor(const QString &url) const;

    // The stored entry of `url`; none when there is none or it is unreadable.
    std::optional<ImageCacheEntry> lookup(const QString &url) const;

    // Downloads `url`, checks that it is an image within the bounds and stores it. Callers
    // asking for the same address meanwhile share the one download. None when refused or
    // failed; the stored entry is then left as it was.
    QCoro::Task<std::optional<ImageCacheEntry>> download(QString url);

    // How often a download really went to the network (for tests).
    int downloadsStarted() const { return started_; }

private:
    ImageCacheOptions options_;
    std::map<QString, Completer<std::optional<ImageCacheEntry>>> pending_;
    int started_ = 0;
};

// Whether a host names this machine or an address of a private, link-local or otherwise
// non-public network (literal addresses, "localhost" names and numeric spellings). Downloads
// are not redirected there.
bool isInternalHost(const QString &host);

// The image stored in a cache file, decoded and fitted into `size` pixels square (SVG drawn
// at that size); none when the file is missing, over the cap or no image. Pure: runs on a
// worker.
std::optional<QImage> readCachedImage(const QString &path, bool svg, int size, qint64 maxBytes);

// An image from an address through `cache`, fitted into `pixels` square: the stored entry
// at once, then a download when the entry is missing, stale or cannot be drawn. `deliver`
// gets each picture (the stale one, then the fresh one) while `owner` lives; the owner may
// go at any suspension, the cache must outlive the load. A failed look-up or download
// delivers nothing.
QCoro::Task<void> loadCachedImage(QPointer<QObject> owner, ImageCache *cache, QString url, int pixels,
                                  std::function<void(QImage)> deliver);

} // namespace novarel
