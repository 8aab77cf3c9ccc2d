#pragma once
// A loopback HTTP server that answers like the helper service would (or not at all), and
// a scripted service tool.
#include "core/helper_client.h"
#include "platform/service_tool.h"

#include <QTcpServer>
#include <QTcpSocket>

#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace novarel::test {

// The fake service below runs inside the test, under the test's own account: a client made
// for it takes that account's connections as the service's, whoever runs the tests.
inline HelperClient::ServiceEndRule fakeServiceRule() {
    return [](const AcceptingEnd &end) {
        return end.established && end.account == static_cast<std::uint32_t>(::getuid());
    };
}

inline std::shared_ptr<HelperClient> clientOfFakeService(const QString &appDir, quint16 port,
                                                         std::chrono::milliseconds bound,
                                                         std::chrono::milliseconds boundOfStart) {
    auto client = std::make_shared<HelperClient>(appDir, port, bound, boundOfStart);
    client->setServiceEndRule(fakeServiceRule());
    return client;
}

struct RecordedRequest {
    std::string method;
    std::string path;
    std::map<std::string, std::string> headers; // names in lower case
    std::string body;
};

class FakeHelperServer {
public:
    struct Answer {
        int status = 200;
        std::string body;
        bool silent = false; // never answers
        // After the head, body bytes without end: until the client closes or floodCap is sent.
        bool flood = false;
        std::optional<std::uint64_t> announcedLength = std::nullopt; // Content-Length other than the body's
    };
    static constexpr std::uint64_t floodCap = 256ull << 20;

    FakeHelperServer() {
        server_.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&server_, &QTcpServer::newConnection, &server_, [this] {
            while (auto *socket = server_.nextPendingConnection()) {
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] { onData(socket); });
                QObject::connect(socket, &QTcpSocket::disconnected, socket, [this] { ++closedConnections; });
            }
        });
    }
    quint16 port() const { return server_.serverPort(); }

    std::map<std::string, Answer> answers; // by path
    std::vector<RecordedRequest> requests;
    int closedConnections = 0;  // closed by the client
    std::uint64_t floodSent = 0; // body bytes of flood answers handed to the sockets

private:
    void onData(QTcpSocket *socket) {
        auto &buffer = buffers_[socket];
        buffer += socket->readAll().toStdString();
        const auto end = buffer.find("\r\n\r\n");
        if (end == std::string::npos) return;
        RecordedRequest request;
        std::string head = buffer.substr(0, end);
        size_t lineEnd = head.find("\r\n");
        const std::string first = head.substr(0, lineEnd);
        request.method = first.substr(0, first.find(' '));
        request.path = first.substr(first.find(' ') + 1, first.rfind(' ') - first.find(' ') - 1);
        size_t contentLength = 0;
        while (lineEnd != std::string::npos) {
            const size_t next = head.find("\r\n", lineEnd + 2);
            const std::string line = head.substr(lineEnd + 2, next == std::string::npos ? std::string::npos : next - lineEnd - 2);
            const auto colon = line.find(':');
            if (colon != std::string::npos) {
                std::string name = line.substr(0, colon);
                for (auto &c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
                std::string value = line.substr(colon + 1);
                value.erase(0, value.find_first_not_of(' '));
                if (name == "content-length") contentLength = std::stoul(value);
                request.headers[name] = value;
            }
            lineEnd = next;
        }
        if (buffer.size() < end + 4 + contentLength) return;
        request.body = buffer.substr(end + 4, contentLength);
        buffer.erase(0, end + 4 + contentLength);
        requests.push_back(request);
        const Answer answer = answers.count(request.path) ? answers[request.path] : Answer{405, "HTTP method not allowed"};
        if (answer.silent) return;
        std::string reply = "HTTP/1.1 " + std::to_string(answer.status) + " X\r\nContent-Type: text/plain\r\n";
        if (answer.announcedLength) reply += "Content-Length: " + std::to_string(*answer.announcedLength) + "\r\n";
        else if (!answer.flood) reply += "Content-Length: " + std::to_string(answer.body.size()) + "\r\n";
        reply += "\r\n" + answer.body;
        socket->write(reply.data(), static_cast<qint64>(reply.size()));
        if (answer.flood) {
            // Keeps about a megabyte queued, as fast as the client takes it.
            const auto more = [this, socket] {
                static const QByteArray chunk(256 * 1024, 'x');
                while (socket->state() == QAbstractSocket::ConnectedState && socket->bytesToWrite() < (1 << 20) &&
                       floodSent < floodCap) {
                    socket->write(chunk);
                    floodSent += static_cast<std::uint64_t>(chunk.size());
                }
            };
            QObject::connect(socket, &QTcpSocket::bytesWritten, socket, more);
            more();
        }
    }

    QTcpServer server_;
    std::map<QTcpSocket *, std::string> buffers_;
};

// The service as the tool sees it, and what the elevated chain does to it.
class FakeServiceTool : public ServiceTool {
public:
    struct Shared {
        bool queryRuns = true;
        bool installed = false;
        bool running = false;
        bool accept = true;                      // the user consents
        bool setupPresent = true;                // the setup program lies beside the app
        std::function<void(Shared &)> onElevated; // the chain's effect when accepted
        int queries = 0;
        std::vector<std::pair<std::string, std::string>> elevated;
    };
    explicit FakeServiceTool(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}

    QCoro::Task<ServiceQuery> query(std::string) override {
        auto shared = shared_;
        ++shared->queries;
        ServiceQuery result;
        result.ran = shared->queryRuns;
        result.exitCode = shared->installed ? 0 : 1060;
        if (shared->installed)
            result.output = std::string("SERVICE_NAME: NovarelHelperService\n        STATE              : ") +
                            (shared->running ? "4  RUNNING" : "1  STOPPED") + "\n";
        co_return result;
    }
    QCoro::Task<ElevatedOutcome> runas(std::string program, std::string parameters) override {
        auto shared = shared_;
        shared->elevated.emplace_back(program, parameters);
        if (!shared->accept) co_return ElevatedOutcome{5, false};
        if (shared->onElevated) shared->onElevated(*shared);
        co_return ElevatedOutcome{42, true};
    }
    std::optional<std::string> setupPath() const override {
        if (!shared_->setupPresent) return std::nullopt;
        return "C:\\Program Files\\Novarel\\NovarelHelperSetup.exe";
    }

private:
    std::shared_ptr<Shared> shared_;
};

} // namespace novarel::test
