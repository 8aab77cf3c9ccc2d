// The app-wide HTTP rule: the rule text per host and state, its log line, and that Qt's
// clients really follow it per connection (a local server plays the engine's mixed port).
#include "common/http_overrides.h"
#include "loop.h"

#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QTcpServer>
#include <QTcpSocket>

#include <gtest/gtest.h>

using namespace novarel;

namespace {

struct RuleState {
    int port = 7890;
    bool started = false;
    QStringList lines;
};

PendrixHttpOverrides::Inputs inputsFor(std::shared_ptr<RuleState> state) {
    return PendrixHttpOverrides::Inputs{
        .mixedPort = [state] { return state->port; },
        .isStart = [state] { return state->started; },
        .log = [state](const QString &line) { state->lines.push_back(line); },
    };
}

// Accepts connections and keeps the first request line of each; answers 200 "ok".
class RecordingServer : public QObject {
public:
    RecordingServer() {
        server_.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&server_, &QTcpServer::newConnection, this, [this] {
            while (auto *socket = server_.nextPendingConnection()) {
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                    buffer_ += socket->readAll();
                    if (!buffer_.contains("\r\n\r\n")) return;
                    requestLines.push_back(QString::fromLatin1(buffer_.left(buffer_.indexOf("\r\n"))));
                    buffer_.clear();
                    socket->write("HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok");
                    socket->disconnectFromHost();
                });
            }
        });
    }
    int port() const { return server_.serverPort(); }
    QStringList requestLines;

private:
    QTcpServer server_;
    QByteArray buffer_;
};

QByteArray get(QNetworkAccessManager &manager, const QString &url) {
    QNetworkReply *reply = manager.get(QNetworkRequest(QUrl(url)));
    test::waitUntil([reply] { return reply->isFinished(); }, std::chrono::seconds(10));
    const QByteArray body = reply->readAll();
    reply->deleteLater();
    return body;
}

} // namespace

TEST(HttpOverridesTest, RuleTable) {
    struct Case {
        const char *url;
        bool started;
        int port;
        const char *rule;
        bool logged;
    };
    const Case cases[] = {
        {"http://127.0.0.1:52369/ping", false, 7890, "DIRECT", false},
        {"http://127.0.0.1:52369/ping", true, 7890, "DIRECT", false},
        {"https://images.example.com/a.png", true, 7890, "PROXY localhost:7890", true},
        {"https://images.example.com/a.png", false, 7890, "DIRECT", true},
        {"https://images.example.com/a.png", true, 17890, "PROXY localhost:17890", true},
        // Other spellings of the loopback address are not on the list: they follow the rule.
        {"http://localhost:52369/ping", true, 7890, "PROXY localhost:7890", true},
        {"http://127.0.0.2/", true, 7890, "PROXY localhost:7890", true},
    };
    for (const auto &c : cases) {
        auto state = std::make_shared<RuleState>();
        state->started = c.started;
        state->port = c.port;
        PendrixHttpOverrides rule(inputsFor(state));
        EXPECT_EQ(rule.handleFindProxy(QUrl(QString::fromLatin1(c.url))), QString::fromLatin1(c.rule)) << c.url;
        if (c.logged) {
            ASSERT_EQ(state->lines.size(), 1) << c.url;
            EXPECT_EQ(state->lines[0], QStringLiteral("find %1 proxy:%2")
                                            .arg(QUrl(QString::fromLatin1(c.url)).host(),
                                                 c.started ? QStringLiteral("true") : QStringLiteral("false")));
        } else {
            EXPECT_TRUE(state->lines.isEmpty()) << c.url;
        }
    }
}

TEST(HttpOverridesTest, RuleTextBecomesQtProxy) {
    EXPECT_EQ(PendrixHttpOverrides::proxyForRule(QStringLiteral("DIRECT")).type(), QNetworkProxy::NoProxy);
    const QNetworkProxy proxy = PendrixHttpOverrides::proxyForRule(QStringLiteral("PROXY localhost:7890"));
    EXPECT_EQ(proxy.type(), QNetworkProxy::HttpProxy);
    EXPECT_EQ(proxy.hostName(), QStringLiteral("localhost"));
    EXPECT_EQ(proxy.port(), 7890);
    // A port that is not one never becomes a proxy.
    EXPECT_EQ(PendrixHttpOverrides::proxyForRule(QStringLiteral("PROXY localhost:0")).type(), QNetworkProxy::NoProxy);
    EXPECT_EQ(PendrixHttpOverrides::proxyForRule(QStringLiteral("PROXY localhost:99999")).type(), QNetworkProxy::NoProxy);
}

// The rule is asked per connection: one client follows the start and the stop, loopback goes
// direct throughout, and a client with its own direct rule (the cloud configuration's) is
// never sent through the engine.
TEST(HttpOverridesTest, ClientsFollowTheRulePerConnection) {
    RecordingServer engine; // the mixed port
    RecordingServer origin; // a server on a loopback address other than 127.0.0.1
    auto state = std::make_shared<RuleState>();
    state->port = engine.port();
    PendrixHttpOverrides::install(inputsFor(state));

    QNetworkAccessManager client;
    // A name nobody resolves: only the engine's port can answer it.
    const QString remote = QStringLiteral("http://images.example.invalid/image.png");

    state->started = true;
    EXPECT_EQ(get(client, remote), QByteArray("ok"));
    ASSERT_EQ(engine.requestLines.size(), 1);
    EXPECT_TRUE(engine.requestLines[0].startsWith(QStringLiteral("GET http://images.example.invalid/image.png")))
        << engine.requestLines[0].toStdString();

    EXPECT_EQ(get(client, QStringLiteral("http://127.0.0.1:%1/ping").arg(origin.port())), QByteArray("ok"));
    EXPECT_EQ(engine.requestLines.size(), 1);
    ASSERT_EQ(origin.requestLines.size(), 1);
    EXPECT_EQ(origin.requestLines[0], QStringLiteral("GET /ping HTTP/1.1"));

    QNetworkAccessManager mirrors;
    mirrors.setProxy(QNetworkProxy(QNetworkProxy::NoProxy));
    get(mirrors, remote);
    EXPECT_EQ(engine.requestLines.size(), 1);

    state->started = false;
    get(client, remote);
    EXPECT_EQ(engine.requestLines.size(), 1);
    QNetworkProxyFactory::setApplicationProxyFactory(nullptr);
}
