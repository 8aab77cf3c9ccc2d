#pragma once

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <sys/types.h>

namespace novarel::hub::test {

// The test build of the service, run as a child on a free loopback port.
class ServiceProcess {
public:
    // Starts the service with "--test-port <port>" (0: any free port) and, for port 0,
    // waits (bounded) until it announces where it listens.
    explicit ServiceProcess(std::uint16_t port = 0);
    ~ServiceProcess();
    ServiceProcess(const ServiceProcess &) = delete;
    ServiceProcess &operator=(const ServiceProcess &) = delete;

    std::uint16_t port() const { return port_; }
    pid_t pid() const { return pid_; }
    // Waits (bounded) for the process to end; its exit status, or -1 when it did not end.
    int waitForExit(std::chrono::milliseconds bound);
    std::string errorOutput();

    static std::string testbin();
    static std::string token();
    static std::string enginePath();

private:
    pid_t pid_ = -1;
    int stderrFd_ = -1;
    std::uint16_t port_ = 0;
    bool exited_ = false;
};

using Response = boost::beast::http::response<boost::beast::http::string_body>;

// A plain client connection with a bounded wait on every read.
class Client {
public:
    explicit Client(std::uint16_t port);
    // Sends raw bytes and reads one response.
    Response exchange(const std::string &raw);
    void send(const std::string &raw);
    Response read();
    // Reads a response to HEAD, which has a length but no body.
    Response readHead();
    // Whether the server has closed the connection (bounded wait).
    bool closedByPeer();

private:
    boost::asio::io_context io_;
    boost::asio::ip::tcp::socket socket_;
    boost::beast::flat_buffer buffer_;
};

// A raw HTTP/1.1 request carrying the service's token as the app sends it, unless
// `extraHeaders` holds an Authorization header of its own.
std::string request(const std::string &method, const std::string &target, const std::string &body = {},
                    const std::string &extraHeaders = {});
std::string startBody(const std::string &path, const std::string &arg, const std::string &token);

bool processAlive(long pid);
// Polls `condition` every 10 ms until it holds or `bound` passes.
bool waitUntil(const std::function<bool()> &condition, std::chrono::milliseconds bound = std::chrono::seconds(10));

} // namespace novarel::hub::test
