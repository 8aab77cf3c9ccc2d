#pragma once

#include "routes.h"

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/thread_pool.hpp>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace novarel::hub {

// Bounds that keep a slow or oversized client from holding the service.
struct HttpLimits {
    static constexpr std::size_t headerBytes = 8 * 1024;
    // A start request is three short texts; nothing the service reads comes near this.
    static constexpr std::size_t bodyBytes = 64 * 1024;
    // Request bytes one connection may hold at once, over all its HTTP/2 streams (headers,
    // bodies and requests still being answered).
    static constexpr std::size_t connectionBytes = 128 * 1024;
    static constexpr std::uint32_t http2Streams = 32;
    // Open connections; beyond this the oldest idle one (or, with none idle, the oldest)
    // is closed, so that a flood neither exhausts the descriptors nor keeps /ping out.
    static constexpr std::size_t connections = 256;
    static constexpr std::chrono::seconds requestTime{30};
    static constexpr std::chrono::seconds idleTime{60};
};

class HttpServer;

// One open connection as the server counts it. Whoever serves the connection holds it and
// says how to close the connection; it leaves the count when the last holder lets go.
class ConnectionTicket {
public:
    ConnectionTicket(HttpServer &server, std::uint64_t id) : server_(server), id_(id) {}
    ~ConnectionTicket();
    ConnectionTicket(const ConnectionTicket &) = delete;
    ConnectionTicket &operator=(const ConnectionTicket &) = delete;

    // Waiting for a new request with nothing of one received.
    void setIdle(bool idle) { idle_ = idle; }
    bool idle() const { return idle_; }
    // `closer` must only schedule the close on the connection's own executor.
    void setCloser(std::function<void()> closer);
    void close();
    bool closing() const { return closing_; }
    // The connection is closed once this much time has passed without a new deadline
    // (checked about once a second, so the bound may run over by that much). Setting it
    // costs no timer operation, unlike a timer per connection re-armed for every request.
    void setDeadline(std::chrono::steady_clock::duration fromNow) {
        deadline_ = (std::chrono::steady_clock::now() + fromNow).time_since_epoch().count();
    }
    void clearDeadline() { deadline_ = 0; }
    bool expired(std::chrono::steady_clock::time_point now) const {
        const auto deadline = deadline_.load();
        return deadline != 0 && now.time_since_epoch().count() >= deadline;
    }

private:
    HttpServer &server_;
    std::uint64_t id_;
    std::atomic<bool> idle_{false};
    std::atomic<bool> closing_{false};
    std::atomic<std::chrono::steady_clock::rep> deadline_{0};
    std::mutex mutex_;
    std::function<void()> closer_;
};

// The loopback HTTP server: HTTP/1.0 and 1.1 with persistent connections, and cleartext
// HTTP/2 for clients that open with its connection preface.
class HttpServer {
public:
    // Accepts on `runtime`; connections are served by two workers per usable processor.
    HttpServer(boost::asio::io_context &runtime, const Routes &routes);
    ~HttpServer();
    HttpServer(const HttpServer &) = delete;
    HttpServer &operator=(const HttpServer &) = delete;

    // Binds 127.0.0.1 (0 picks a free port), starts accepting and returns the bound port.
    // Throws boost::system::system_error when the socket cannot be set up.
    std::uint16_t listen(std::uint16_t port);

    // Handles a request, moving process actions off the connection threads; `done` runs on
    // `executor` with the response, or with no response when the action failed.
    void dispatch(Request request, boost::asio::any_io_executor executor,
                  std::function<void(std::optional<Response>)> done);

    boost::asio::io_context &runtime() { return runtime_; }

    // Counts a new connection, closing an older one first when the count is full.
    std::shared_ptr<ConnectionTicket> admit();
    std::size_t openConnections() const;

private:
    friend class ConnectionTicket;
    void release(std::uint64_t id);
    void accept();
    void sweep();

    boost::asio::io_context &runtime_;
    const Routes &routes_;
    boost::asio::ip::tcp::acceptor acceptor_;
    // Each worker runs a loop of its own on one thread, and a connection stays on the worker
    // it was accepted onto: no lock between the threads and no hand-off from one to another
    // in the middle of a request (one shared loop woke a second thread for each step, which
    // made the slowest requests several times slower).
    std::vector<std::unique_ptr<boost::asio::io_context>> workers_;
    std::vector<boost::asio::executor_work_guard<boost::asio::io_context::executor_type>> keepRunning_;
    std::vector<std::thread> workerThreads_;
    std::size_t nextWorker_ = 0;
    std::unique_ptr<boost::asio::steady_timer> sweeper_;
    // Starts and stops may wait seconds on a process; they run here, one at a time,
    // so the connection threads always stay free for /ping and /logs.
    boost::asio::thread_pool actions_{1};

    mutable std::mutex connectionsMutex_;
    std::uint64_t nextConnection_ = 0;
    // Oldest first (ids grow with every accepted connection).
    std::map<std::uint64_t, std::weak_ptr<ConnectionTicket>> connections_;
};

// Serves one accepted connection that has already delivered `received` (HTTP/1.x).
void serveHttp1(boost::asio::ip::tcp::socket socket, std::string received, HttpServer &server,
                std::shared_ptr<ConnectionTicket> ticket);
#ifdef NOVAREL_HELPER_HTTP2
// Serves one connection whose first bytes `received` start with the HTTP/2 preface.
void serveHttp2(boost::asio::ip::tcp::socket socket, std::string received, HttpServer &server,
                std::shared_ptr<ConnectionTicket> ticket);
#endif

} // namespace novarel::hub
