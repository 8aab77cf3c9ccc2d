#pragma once

#include "routes.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/thread_pool.hpp>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>

namespace novarel::hub {

// Bounds that keep a slow or oversized client from holding the service.
struct HttpLimits {
    static constexpr std::size_t headerBytes = 8 * 1024;
    static constexpr std::size_t bodyBytes = 1024 * 1024;
    static constexpr std::chrono::seconds requestTime{30};
    static constexpr std::chrono::seconds idleTime{60};
};

// The loopback HTTP server: HTTP/1.0 and 1.1 with persistent connections, and cleartext
// HTTP/2 for clients that open with its connection preface.
class HttpServer {
public:
    HttpServer(boost::asio::io_context &runtime, const Routes &routes);

    // Binds 127.0.0.1 (0 picks a free port), starts accepting and returns the bound port.
    // Throws boost::system::system_error when the socket cannot be set up.
    std::uint16_t listen(std::uint16_t port);

    // Handles a request, moving process actions off the connection threads; `done` runs on
    // `executor` with the response, or with no response when the action failed.
    void dispatch(Request request, boost::asio::any_io_executor executor,
                  std::function<void(std::optional<Response>)> done);

    boost::asio::io_context &runtime() { return runtime_; }

private:
    void accept();

    boost::asio::io_context &runtime_;
    const Routes &routes_;
    boost::asio::ip::tcp::acceptor acceptor_;
    // Starts and stops may wait seconds on a process; they run here, one at a time,
    // so the connection threads always stay free for /ping and /logs.
    boost::asio::thread_pool actions_{1};
};

// Serves one accepted connection that has already delivered `received` (HTTP/1.x).
void serveHttp1(boost::asio::ip::tcp::socket socket, std::string received, HttpServer &server);
#ifdef NOVAREL_HELPER_HTTP2
// Serves one connection whose first bytes `received` start with the HTTP/2 preface.
void serveHttp2(boost::asio::ip::tcp::socket socket, std::string received, HttpServer &server);
#endif

} // namespace novarel::hub
