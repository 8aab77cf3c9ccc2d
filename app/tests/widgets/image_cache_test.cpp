// The image cache against a loopback HTTP server: what is refused (schemes, size, non-images,
// errors, a stalled server), the hashed file names, one download per address, cache hits and
// stale entries, the app-wide proxy rule, and the proxies list's group icons over it.
#include "pages/proxies/group_icons.h"
#include "widgets/image/image_cache.h"
#include "widgets/image/image_payload.h"

#include "loop.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkProxyFactory>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <map>
#include <memory>

using namespace novarel;
using namespace std::chrono_literals;

namespace {

QByteArray png(QColor colour, int side = 4, bool noise = false) {
    QImage image(side, side, QImage::Format_ARGB32);
    image.fill(colour);
    if (noise)
        for (int y = 0; y < side; ++y)
            for (int x = 0; x < side; ++x) image.setPixel(x, y, qRgb((x * 37 + y * 11) % 256, (x * y) % 256, (x ^ y) % 256));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

struct Route {
    QByteArray head; // status line and headers, without the blank line; empty: never answer
    QByteArray body;
    bool length = true; // send Content-Length (else the body ends with the connection)
};

// Answers each request by its path from a table and counts the requests per path.
class LoopbackServer : public QObject {
public:
    LoopbackServer() {
        server_.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&server_, &QTcpServer::newConnection, this, [this] {
            while (auto *socket = server_.nextPendingConnection()) {
                auto buffer = std::make_shared<QByteArray>();
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, buffer] {
                    *buffer += socket->readAll();
                    if (!buffer->contains("\r\n\r\n")) return;
                    const QByteArray path = buffer->split(' ').value(1);
                    for (const QByteArray &line : buffer->split('\n'))
                        if (line.toLower().startsWith("host:")) hostOf[path] = line.mid(5).trimmed();
                    buffer->clear();
                    ++hits[path];
                    const Route route = routes.value(path, Route{"HTTP/1.1 404 Not Found", "missing"});
                    if (route.head.isEmpty()) return; // stalls: keeps the connection open, silent
                    QByteArray reply = route.head + "\r\nConnection: close\r\n";
                    if (route.length) reply += "Content-Length: " + QByteArray::number(route.body.size()) + "\r\n";
                    QObject::connect(socket, &QTcpSocket::bytesWritten, socket,
                                     [this, path](qint64 count) { sent[path] += count; });
                    socket->write(reply + "\r\n" + route.body);
                    socket->disconnectFromHost();
                });
            }
        });
    }
    QString url(const char *path) const {
        return QStringLiteral("http://127.0.0.1:%1%2").arg(server_.serverPort()).arg(QLatin1String(path));
    }
    QMap<QByteArray, Route> routes;
    std::map<QByteArray, int> hits;
    // Bytes of each path's answers that reached the connection.
    std::map<QByteArray, qint64> sent;
    // The Host header of each path's last request.
    std::map<QByteArray, QByteArray> hostOf;

private:
    QTcpServer server_;
};

Route ok(QByteArray body, QByteArray extra = {}) {
    return Route{"HTTP/1.1 200 OK" + (extra.isEmpty() ? QByteArray() : "\r\n" + extra), std::move(body)};
}

class ImageCacheTest : public ::testing::Test {
protected:
    // The time bound only ends downloads from a stalled server, so only the tests of a stall
    // shorten it. Every other download ends by its own event, however long the loop was busy
    // meanwhile (a first paint that loads the icon font takes seconds in the sanitizer build,
    // and a short bound then cut a download whose answer was already waiting).
    // The loopback server stands for the deployment's own host, the one host inside this
    // machine that may serve icons; names resolve through the table below, never the network.
    ImageCacheOptions options(std::chrono::milliseconds timeout = 120s) const {
        auto table = names;
        return ImageCacheOptions{.directory = dir.filePath(QStringLiteral("images")),
                                 .maxBytes = 1000,
                                 .timeout = timeout,
                                 .resolve = [table](QString host) -> QCoro::Task<QList<QHostAddress>> {
                                     co_return table->value(host);
                                 },
                                 .trustedHosts = {QStringLiteral("127.0.0.1")}};
    }
    std::shared_ptr<QMap<QString, QList<QHostAddress>>> names = std::make_shared<QMap<QString, QList<QHostAddress>>>();
    std::optional<ImageCacheEntry> download(ImageCache &cache, const QString &url) {
        return test::await(cache.download(url), 10s);
    }
    QTemporaryDir dir;
    LoopbackServer server;
};

QColor centre(const QImage &image) { return QColor(image.pixel(image.width() / 2, image.height() / 2)); }

} // namespace

TEST_F(ImageCacheTest, RefusedDownloadsStoreNothing) {
    server.routes["/large.png"] = ok(png(Qt::red, 64, true)); // a real image over the bound
    ASSERT_GT(png(Qt::red, 64, true).size(), 1000);
    Route streamed = ok(png(Qt::red, 64, true));
    streamed.length = false; // no length announced: the bound applies to what arrives
    server.routes["/streamed.png"] = streamed;
    server.routes["/text.png"] = ok("hello, not an image");
    server.routes["/empty.png"] = ok("");
    server.routes["/gone.png"] = Route{"HTTP/1.1 500 Internal Server Error", png(Qt::red)};
    server.routes["/stall.png"] = Route{};
    ImageCache cache(options(300ms)); // ends the stalled case
    const struct {
        QString url;
        bool reachesServer;
    } cases[] = {
        {server.url("/large.png"), true},
        {server.url("/streamed.png"), true},
        {server.url("/text.png"), true},
        {server.url("/empty.png"), true},
        {server.url("/gone.png"), true},
        {server.url("/missing.png"), true},
        {server.url("/stall.png"), true}, // ends by the time bound
        {QStringLiteral("file:///etc/hostname"), false},
        {QStringLiteral("ftp://127.0.0.1/icon.png"), false},
        {QStringLiteral("data:image/png;base64,") + QString::fromLatin1(png(Qt::red).toBase64()), false},
        {QStringLiteral("http:///icon.png"), false},
        {QString(), false},
    };
    for (const auto &c : cases) {
        const int before = cache.downloadsStarted();
        EXPECT_FALSE(download(cache, c.url).has_value()) << c.url.toStdString();
        EXPECT_FALSE(QFile::exists(cache.fileFor(c.url))) << c.url.toStdString();
        EXPECT_EQ(cache.downloadsStarted() - before, c.reachesServer ? 1 : 0) << c.url.toStdString();
    }
    EXPECT_EQ(server.hits["/stall.png"], 1);
}

TEST_F(ImageCacheTest, StoresUnderHashedNamesAndReadsBack) {
    const char *path = "/a%2F..%2F..%2Fb.png?x=/../../y";
    server.routes[path] = ok(png(Qt::green));
    ImageCache cache(options());
    const QString url = server.url(path);
    const QString file = cache.fileFor(url);
    EXPECT_EQ(QFileInfo(file).absolutePath(), QDir(options().directory).absolutePath());
    EXPECT_EQ(QFileInfo(file).fileName().size(), 64);
    EXPECT_NE(cache.fileFor(url + QStringLiteral("x")), file);

    const auto entry = download(cache, url);
    ASSERT_TRUE(entry.has_value());
    EXPECT_EQ(entry->path, file);
    EXPECT_TRUE(entry->isFresh(QDateTime::currentDateTimeUtc()));
    const auto found = cache.lookup(url);
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->validUntil, entry->validUntil);
    const auto image = readCachedImage(file, false, 16, cache.options().maxBytes);
    ASSERT_TRUE(image.has_value());
    EXPECT_EQ(QColor(image->pixel(0, 0)), QColor(Qt::green));
    // The only file in the folder is the entry: nothing half-written stays behind.
    EXPECT_EQ(QDir(options().directory).entryList(QDir::Files), QStringList{QFileInfo(file).fileName()});

    // A file that is not one of ours is no entry.
    QFile other(cache.fileFor(server.url("/other.png")));
    ASSERT_TRUE(other.open(QIODevice::WriteOnly));
    other.write(png(Qt::red));
    other.close();
    EXPECT_FALSE(cache.lookup(server.url("/other.png")).has_value());
    EXPECT_FALSE(readCachedImage(other.fileName(), false, 16, 1000).has_value());
}

TEST_F(ImageCacheTest, OneDownloadForCallersOfTheSameAddress) {
    server.routes["/icon.png"] = ok(png(Qt::blue));
    ImageCache cache(options());
    const QString url = server.url("/icon.png");
    auto both = [](ImageCache *c, QString u) -> QCoro::Task<int> {
        auto first = c->download(u);
        auto second = c->download(u);
        const auto a = co_await first;
        const auto b = co_await second;
        co_return (a ? 1 : 0) + (b ? 1 : 0);
    };
    EXPECT_EQ(test::await(both(&cache, url), 10s), 2);
    EXPECT_EQ(server.hits["/icon.png"], 1);
    EXPECT_EQ(cache.downloadsStarted(), 1);
}

TEST_F(ImageCacheTest, GroupIconsUseAFreshEntryWithoutASecondRequest) {
    server.routes["/icon.png"] = ok(png(Qt::red), "Cache-Control: public, max-age=3600");
    ImageCache cache(options());
    const QString url = server.url("/icon.png");
    for (int round = 0; round < 2; ++round) {
        GroupIconImages icons(&cache);
        int changes = 0;
        QObject::connect(&icons, &GroupIconImages::changed, [&] { ++changes; });
        EXPECT_EQ(icons.image(url, 24), nullptr) << "the default glyph until the picture is read";
        ASSERT_TRUE(test::waitUntil([&] { return icons.image(url, 24) != nullptr; }, 10s)) << round;
        EXPECT_EQ(changes, 1);
        EXPECT_EQ(centre(*icons.image(url, 24)), QColor(Qt::red));
    }
    EXPECT_EQ(server.hits["/icon.png"], 1);
    EXPECT_EQ(cache.downloadsStarted(), 1);
}

TEST_F(ImageCacheTest, StaleGroupIconShownThenReplacedOrKept) {
    server.routes["/icon.png"] = ok(png(Qt::red), "Cache-Control: max-age=0");
    ImageCache cache(options(300ms)); // ends the stalled download
    const QString url = server.url("/icon.png");
    ASSERT_TRUE(download(cache, url).has_value());
    ASSERT_FALSE(cache.lookup(url)->isFresh(QDateTime::currentDateTimeUtc()));

    // The server stalls: the stale picture stays once the download has ended.
    server.routes["/icon.png"] = Route{};
    {
        GroupIconImages icons(&cache);
        EXPECT_EQ(icons.image(url, 24), nullptr);
        ASSERT_TRUE(test::waitUntil([&] { return server.hits["/icon.png"] == 2; }, 10s));
        ASSERT_TRUE(test::waitUntil([&] { return cache.downloadsStarted() == 2 && icons.image(url, 24); }, 10s));
        // Joins the stalled download, or makes a new one that stalls as well.
        EXPECT_FALSE(download(cache, url).has_value());
        ASSERT_NE(icons.image(url, 24), nullptr);
        EXPECT_EQ(centre(*icons.image(url, 24)), QColor(Qt::red));
    }

    // The server answers: the downloaded picture replaces the stale one.
    server.routes["/icon.png"] = ok(png(Qt::blue));
    GroupIconImages icons(&cache);
    icons.image(url, 24);
    ASSERT_TRUE(test::waitUntil(
        [&] { return icons.image(url, 24) && centre(*icons.image(url, 24)) == QColor(Qt::blue); }, 10s));
    EXPECT_TRUE(cache.lookup(url)->isFresh(QDateTime::currentDateTimeUtc()));
}

// The one loader behind the group icons: a stale entry goes out at once,
// then the fresh download; an owner that goes while the download runs is handed nothing.
TEST_F(ImageCacheTest, SharedLoaderDeliversStaleThenFreshAndNothingToAGoneOwner) {
    server.routes["/icon.png"] = ok(png(Qt::red), "Cache-Control: max-age=0");
    ImageCache cache(options());
    const QString url = server.url("/icon.png");
    ASSERT_TRUE(download(cache, url).has_value());
    server.routes["/icon.png"] = ok(png(Qt::blue));
    QObject owner;
    std::vector<QColor> delivered;
    auto loading = loadCachedImage(&owner, &cache, url, 16, [&](QImage image) { delivered.emplace_back(image.pixel(0, 0)); });
    ASSERT_TRUE(test::waitUntil([&] { return delivered.size() == 2; }, 10s));
    EXPECT_EQ(delivered, (std::vector<QColor>{QColor(Qt::red), QColor(Qt::blue)}));

    server.routes["/late.png"] = ok(png(Qt::green));
    const QString late = server.url("/late.png");
    delivered.clear();
    auto *going = new QObject;
    auto orphaned = loadCachedImage(going, &cache, late, 16, [&](QImage image) { delivered.emplace_back(image.pixel(0, 0)); });
    delete going;
    ASSERT_TRUE(test::waitUntil([&] { return cache.lookup(late).has_value(); }, 10s)) << "the download still completes";
    test::spin(100ms);
    EXPECT_TRUE(delivered.empty());
}

namespace {

// Sends every connection through an HTTP proxy on the given port and keeps every address it
// was asked about. (Qt itself never asks about loopback addresses, so the images live on a
// named host that only the proxy knows.)
class RecordingProxyFactory : public QNetworkProxyFactory {
public:
    RecordingProxyFactory(quint16 port, std::shared_ptr<QStringList> asked) : port_(port), asked_(std::move(asked)) {}
    QList<QNetworkProxy> queryProxy(const QNetworkProxyQuery &query) override {
        asked_->append(query.url().toString());
        return {QNetworkProxy(QNetworkProxy::HttpProxy, QStringLiteral("127.0.0.1"), port_)};
    }

private:
    quint16 port_;
    std::shared_ptr<QStringList> asked_;
};

} // namespace

TEST_F(ImageCacheTest, DownloadsGoThroughTheAppWideRule) {
    const QString url = QStringLiteral("http://icons.example/group.png");
    server.routes[url.toLatin1()] = ok(png(Qt::red)); // a proxy sees the whole address
    auto asked = std::make_shared<QStringList>();
    QNetworkProxyFactory::setApplicationProxyFactory(
        new RecordingProxyFactory(static_cast<quint16>(QUrl(server.url("/")).port()), asked));
    ImageCache cache(options());
    const bool stored = download(cache, url).has_value();
    QNetworkProxyFactory::setApplicationProxyFactory(nullptr);
    EXPECT_TRUE(stored);
    EXPECT_EQ(server.hits[url.toLatin1()], 1);
    EXPECT_TRUE(asked->contains(url)) << asked->join(QLatin1Char(' ')).toStdString();
}

TEST_F(ImageCacheTest, GroupIconsDownloadAnAddressAndKeepTheGlyphOnFailure) {
    server.routes["/group.png"] = ok(png(Qt::magenta));
    server.routes["/broken.png"] = ok("not an image");
    ImageCache cache(options());
    GroupIconImages icons(&cache);
    const QString good = server.url("/group.png");
    icons.image(good, 24);
    ASSERT_TRUE(test::waitUntil([&] { return icons.image(good, 24) != nullptr; }, 10s));
    EXPECT_EQ(centre(*icons.image(good, 24)), QColor(Qt::magenta));

    const QString broken = server.url("/broken.png");
    EXPECT_EQ(icons.image(broken, 24), nullptr);
    ASSERT_TRUE(test::waitUntil([&] { return server.hits["/broken.png"] == 1 && cache.downloadsStarted() == 2; }, 10s));
    EXPECT_FALSE(download(cache, broken).has_value());
    EXPECT_EQ(icons.image(broken, 24), nullptr) << "the default glyph stays";
}

// What a group's icon text names: nothing, an embedded Base64 image, or an address; a payload
// that does not decode to an image counts as none, so the text is taken as an address (and
// only http and https addresses are fetched).
TEST_F(ImageCacheTest, GroupIconSourceTable) {
    const QString embedded = QStringLiteral("data:image/png;base64,") + QString::fromLatin1(png(Qt::red).toBase64());
    const QString notAnImage = QStringLiteral("data:text/plain;base64,") + QString::fromLatin1(QByteArray("hello").toBase64());
    server.routes["/icon.png"] = ok(png(Qt::green));
    struct Case {
        QString src;
        bool pictureAtOnce;
        bool fetched;
    };
    const Case cases[] = {
        {QString(), false, false},
        {embedded, true, false},
        {QStringLiteral("data:image/png;base64,"), false, false},     // empty payload
        {QStringLiteral("data:image/png;base64,!!!*"), false, false}, // no Base64
        {notAnImage, false, false},                                   // decodes, but no image
        {server.url("/icon.png"), false, true},
    };
    ImageCache cache(options());
    for (const auto &c : cases) {
        GroupIconImages icons(&cache);
        const int before = cache.downloadsStarted();
        const QImage *image = icons.image(c.src, 24);
        EXPECT_EQ(image != nullptr, c.pictureAtOnce) << c.src.left(40).toStdString();
        if (image) {
            EXPECT_EQ(centre(*image), QColor(Qt::red));
        }
        if (c.fetched) {
            EXPECT_TRUE(test::waitUntil([&] { return icons.image(c.src, 24) != nullptr; }, 10s));
        } else {
            test::spin(50ms);
            EXPECT_EQ(icons.image(c.src, 24) != nullptr, c.pictureAtOnce) << c.src.left(40).toStdString();
        }
        EXPECT_EQ(cache.downloadsStarted() - before, c.fetched ? 1 : 0) << c.src.left(40).toStdString();
    }
}

TEST(ImageCacheHosts, InternalAddressesAndNames) {
    const char *internal[] = {"127.0.0.1", "127.8.9.10", "localhost", "LOCALHOST.", "admin.localhost", "0.0.0.0",
                              "10.1.2.3", "172.16.0.1", "172.31.255.255", "192.168.1.1", "169.254.169.254",
                              "100.64.0.1", "224.0.0.1", "255.255.255.255", "::1", "[::1]", "::", "fe80::1",
                              "fc00::1", "fd12:3456::1", "::ffff:127.0.0.1", "::ffff:10.0.0.1", "2130706433",
                              "0x7f000001", "0x7f.1", "127.1", "ff02::1", ""};
    const char *external[] = {"icons.example", "8.8.8.8", "172.32.0.1", "192.169.0.1", "100.128.0.1", "2001:db8::1",
                              "[2606:4700::1111]", "cafe.be", "1.example", "x.com"};
    for (const char *host : internal) EXPECT_TRUE(isInternalHost(QString::fromLatin1(host))) << host;
    for (const char *host : external) EXPECT_FALSE(isInternalHost(QString::fromLatin1(host))) << host;
}

TEST_F(ImageCacheTest, RedirectsIntoThisMachineOrItsNetworkAreRefused) {
    // The images live on named hosts that only the proxy knows, as in a real network.
    const QString start = QStringLiteral("http://icons.example/");
    const QString admin = server.url("/admin");
    server.routes["/admin"] = ok(png(Qt::red));
    server.routes["http://cdn.example/ok.png"] = ok(png(Qt::green));
    const struct {
        const char *name;
        QString location;
        bool followed;
    } cases[] = {
        {"public.png", QStringLiteral("http://cdn.example/ok.png"), true},
        {"loopback.png", admin, false},
        {"localhost.png", QStringLiteral("http://localhost:%1/admin").arg(QUrl(admin).port()), false},
        {"v6.png", QStringLiteral("http://[::1]:%1/admin").arg(QUrl(admin).port()), false},
        {"numeric.png", QStringLiteral("http://2130706433:%1/admin").arg(QUrl(admin).port()), false},
        {"private.png", QStringLiteral("http://192.168.1.1/admin"), false},
        {"metadata.png", QStringLiteral("http://169.254.169.254/latest/meta-data"), false},
        {"file.png", QStringLiteral("file:///etc/passwd"), false},
    };
    for (const auto &c : cases)
        server.routes[(start + QLatin1String(c.name)).toLatin1()] =
            Route{"HTTP/1.1 302 Found\r\nLocation: " + c.location.toLatin1(), {}};
    auto asked = std::make_shared<QStringList>();
    QNetworkProxyFactory::setApplicationProxyFactory(
        new RecordingProxyFactory(static_cast<quint16>(QUrl(server.url("/")).port()), asked));
    ImageCache cache(options());
    for (const auto &c : cases) {
        const auto entry = download(cache, start + QLatin1String(c.name));
        EXPECT_EQ(entry.has_value(), c.followed) << c.name;
    }
    QNetworkProxyFactory::setApplicationProxyFactory(nullptr);
    EXPECT_EQ(server.hits["http://cdn.example/ok.png"], 1);
    EXPECT_EQ(server.hits["/admin"], 0);
    EXPECT_EQ(server.hits[admin.toLatin1()], 0);
    for (const auto &line : *asked) EXPECT_FALSE(line.contains(QLatin1String("/admin"))) << line.toStdString();
}

// Names are judged by the addresses they resolve to (a stand-in resolver answers): a name of
// this machine or its network is refused as an icon address unless it is one of the
// deployment's own hosts, and as a redirect's target unless the redirect stays on that host;
// a direct download goes to the very address that was checked, with the name in its Host
// header.
TEST_F(ImageCacheTest, NamesAreJudgedByTheAddressesTheyResolveTo) {
    const int port = QUrl(server.url("/")).port();
    const auto at = [port](const char *host, const char *path) {
        return QStringLiteral("http://%1:%2%3").arg(QLatin1String(host)).arg(port).arg(QLatin1String(path));
    };
    const QHostAddress loopback(QStringLiteral("127.0.0.1"));
    (*names)[QStringLiteral("loopback.example")] = {loopback};
    (*names)[QStringLiteral("mixed.example")] = {QHostAddress(QStringLiteral("93.184.216.34")), QHostAddress(QStringLiteral("10.0.0.5"))};
    (*names)[QStringLiteral("v6.example")] = {QHostAddress(QStringLiteral("::1"))};
    (*names)[QStringLiteral("mapped.example")] = {QHostAddress(QStringLiteral("::ffff:127.0.0.1"))};
    (*names)[QStringLiteral("panel.example")] = {loopback};
    server.routes["/admin"] = ok(png(Qt::red));
    server.routes["/icon.png"] = ok(png(Qt::green));
    const auto redirect = [](const QString &location) { return Route{"HTTP/1.1 302 Found\r\nLocation: " + location.toLatin1(), {}}; };
    server.routes["/to-loopback-name"] = redirect(at("loopback.example", "/admin"));
    server.routes["/to-mixed-name"] = redirect(at("mixed.example", "/admin"));
    server.routes["/to-mapped-name"] = redirect(at("mapped.example", "/admin"));
    server.routes["/to-panel"] = redirect(at("panel.example", "/icon.png"));
    server.routes["/relative"] = redirect(QStringLiteral("/icon.png"));
    auto opts = options();
    opts.trustedHosts.push_back(QStringLiteral("panel.example"));
    ImageCache cache(opts);
    const struct {
        QString url;
        bool stored;
    } cases[] = {
        {at("loopback.example", "/admin"), false},
        {at("mixed.example", "/admin"), false},
        {at("v6.example", "/admin"), false},
        {at("mapped.example", "/admin"), false},
        {at("unknown.example", "/admin"), false}, // no address to connect to
        {at("127.0.0.2", "/admin"), false},       // a literal inside this machine, not the trusted one
        {server.url("/to-loopback-name"), false},
        {server.url("/to-mixed-name"), false},
        {server.url("/to-mapped-name"), false},
        {at("panel.example", "/icon.png"), true}, // trusted: reached at its checked address
        {server.url("/to-panel"), false},         // trusted as an address, not as a redirect's target
        {at("panel.example", "/relative"), true}, // stays on the trusted host, as named
    };
    for (const auto &c : cases) EXPECT_EQ(download(cache, c.url).has_value(), c.stored) << c.url.toStdString();
    EXPECT_EQ(server.hits["/admin"], 0);
    EXPECT_EQ(server.hits["/icon.png"], 2);
    EXPECT_EQ(server.hostOf["/icon.png"], QStringLiteral("panel.example:%1").arg(port).toLatin1());
    EXPECT_EQ(server.hostOf["/relative"], QStringLiteral("panel.example:%1").arg(port).toLatin1());
}

TEST_F(ImageCacheTest, AnAnnouncedLengthOverTheBoundIsRefusedBeforeItsBody) {
    // Announces far more than the bound and would send it all.
    const QByteArray body = png(Qt::red) + QByteArray(64 * 1024 * 1024, '\0');
    server.routes["/huge.png"] = Route{"HTTP/1.1 200 OK\r\nContent-Length: 67108864", body, false};
    Route streamed = ok(body);
    streamed.length = false;
    server.routes["/streamed-huge.png"] = streamed;
    ImageCache cache(options());
    for (const char *path : {"/huge.png", "/streamed-huge.png"}) {
        EXPECT_FALSE(download(cache, server.url(path)).has_value()) << path;
        EXPECT_EQ(server.hits[path], 1);
        EXPECT_FALSE(QFile::exists(cache.fileFor(server.url(path))));
        // What the connection took before it was cut: socket buffers, not the body.
        test::spin(std::chrono::milliseconds(200));
        EXPECT_LT(server.sent[path], 16 * 1024 * 1024) << path;
    }
}

TEST(ImageDecoding, PicturesDecodeNoLargerThanTheyAreDrawn) {
    const auto encoded = [](int width, int height, const char *format) {
        QImage image(width, height, QImage::Format_RGB32);
        image.fill(Qt::blue);
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, format);
        return bytes;
    };
    // Small files that declare many pixels are refused before they are decoded.
    EXPECT_FALSE(decodeImagePayload(encoded(4096, 4096, "PNG"), false, 24).has_value());
    EXPECT_FALSE(decodeImagePayload(encoded(1025, 1024, "PNG"), false, 24).has_value());
    struct Case {
        int width, height;
        const char *format;
        QSize expected;
    };
    const Case cases[] = {
        {1024, 1024, "PNG", {24, 24}}, {800, 200, "PNG", {24, 6}}, {600, 300, "JPG", {24, 12}},
        {16, 16, "PNG", {16, 16}},     {1000, 1, "PNG", {24, 1}},
    };
    for (const auto &c : cases) {
        const auto image = decodeImagePayload(encoded(c.width, c.height, c.format), false, 24);
        ASSERT_TRUE(image.has_value()) << c.width << "x" << c.height;
        EXPECT_EQ(image->size(), c.expected) << c.width << "x" << c.height << " " << c.format;
    }
}
