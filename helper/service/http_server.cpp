#include "http_server.h"

#include "http1_response.h"
#include "hub.h"

#include <boost/asio/bind_executor.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <limits>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#ifdef _WIN32
#include <winsock2.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <sched.h>
#endif

namespace novarel::hub {
namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

namespace {

constexpr std::string_view http2Preface = "PRI * HTTP/2.0\r\n\r\nSM\r\n\r\n";

// No child of the service may inherit one of its sockets (the launcher also hands the
// engine nothing but its standard streams; this keeps every other child honest too).
template <class Socket>
void keepFromChildren(Socket &socket) {
#ifdef _WIN32
    const SOCKET handle = socket.native_handle();
    SetHandleInformation(reinterpret_cast<HANDLE>(handle), HANDLE_FLAG_INHERIT, 0);
#else
    const int fd = socket.native_handle();
    const int flags = ::fcntl(fd, F_GETFD);
    if (flags >= 0) ::fcntl(fd, F_SETFD, flags | FD_CLOEXEC);
#endif
}

// The processors this process may run on, not those of the machine: the workers are sized
// to what can run at once.
unsigned usableProcessors() {
#ifdef _WIN32
    DWORD_PTR process = 0, system = 0;
    if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system) && process != 0) {
        unsigned count = 0;
        for (; process != 0; process &= process - 1) ++count;
        return count;
    }
#else
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0) return static_cast<unsigned>(CPU_COUNT(&set));
#endif
    return std::max(1u, std::thread::hardware_concurrency());
}

// How long a worker keeps looking for its next event after the last one before it sleeps.
// Requests on an open connection come in bursts; a thread that went to sleep between two of
// them paid a wake-up per request (on a virtual machine, the processor's halt and the
// interrupt that ends it), which cost more than the request itself. The worker yields while
// it looks, so another thread of the same processor is never kept waiting by it.
constexpr std::chrono::microseconds lookAgainFor{100};

class Http1Session : public std::enable_shared_from_this<Http1Session> {
public:
    Http1Session(tcp::socket socket, std::string received, HttpServer &server, std::shared_ptr<ConnectionTicket> ticket)
        : stream_(std::move(socket)), server_(server), ticket_(std::move(ticket)) {
        auto space = buffer_.prepare(received.size());
        asio::buffer_copy(space, asio::buffer(received));
        buffer_.commit(received.size());
        // Replies are first tried without waiting (see write); a socket that cannot be set so
        // writes every reply through the loop.
        beast::error_code ec;
        stream_.socket().non_blocking(true, ec);
        nonBlocking_ = !ec;
    }

    void run() {
        ticket_->setCloser([weak = weak_from_this(), executor = stream_.get_executor()] {
            asio::post(executor, [weak] {
                if (auto self = weak.lock()) self->close();
            });
        });
        readHeader();
    }

private:
    // The request is read and parsed here rather than by Beast's composed reads: each of
    // those finished through a posted handler, and every posted handler made the worker's
    // loop poll its descriptors once more, which came to a third of the system calls of a
    // /ping. The parser and its limits are the same.
    void readHeader() {
        parser_.emplace();
        parser_->header_limit(HttpLimits::headerBytes);
        // The limit is applied once the header is in, so that a declared length above it
        // reaches the routes as an unreadable body rather than an unreadable header.
        parser_->body_limit(std::numeric_limits<std::uint64_t>::max());
        // The header alone first, so that its limits are settled before any of the body.
        parser_->eager(false);
        headerSeen_ = false;
        ticket_->setIdle(buffer_.size() == 0);
        ticket_->setDeadline(buffer_.size() > 0 ? HttpLimits::requestTime : HttpLimits::idleTime);
        if (buffer_.size() > 0) return parse();
        readMore();
    }

    void readMore() {
        std::size_t room = 0;
        try {
            room = beast::read_size_or_throw(buffer_, 65536);
        } catch (const std::exception &) {
            return close();
        }
        stream_.async_read_some(buffer_.prepare(room), [self = shared_from_this()](beast::error_code ec, std::size_t n) {
            self->buffer_.commit(n);
            // An end or failure before the request is whole leaves nothing to answer.
            if (ec) return self->close();
            self->parse();
        });
    }

    // Feeds what has arrived to the parser; reads more when the request is not yet whole.
    void parse() {
        for (;;) {
            beast::error_code ec;
            const std::size_t used = buffer_.size() > 0 ? parser_->put(buffer_.data(), ec) : 0;
            if (buffer_.size() == 0) ec = http::error::need_more;
            buffer_.consume(used);
            if (ec == http::error::need_more) return readMore();
            if (ec) {
                if (!headerSeen_) {
                    ticket_->setIdle(false);
                    return refuseUnreadable(ec);
                }
                return onBody(ec);
            }
            if (!headerSeen_ && parser_->is_header_done()) {
                headerSeen_ = true;
                if (!onHeader()) return;
                // The body, as far as it has come, in one step.
                parser_->eager(true);
            }
            if (parser_->is_done()) return onBody({});
        }
    }

    // False when the header alone decided what happens next.
    bool onHeader() {
        ticket_->setIdle(false);
        ticket_->setDeadline(HttpLimits::requestTime);
        const auto declared = parser_->content_length();
        if (declared && *declared > HttpLimits::bodyBytes) {
            onBody(http::error::body_limit);
            return false;
        }
        parser_->body_limit(HttpLimits::bodyBytes);
        const auto &header = parser_->get();
        const bool expectsContinue = beast::iequals(header[http::field::expect], "100-continue");
        if (expectsContinue && header.version() >= 11 && !parser_->is_done()) {
            continue_ = std::make_shared<std::string>("HTTP/1.1 100 Continue\r\n\r\n");
            asio::async_write(stream_, asio::buffer(*continue_),
                              [self = shared_from_this()](beast::error_code wec, std::size_t) {
                                  if (wec) return self->close();
                                  self->parse();
                              });
            return false;
        }
        return true;
    }

    static bool isBodyFault(const beast::error_code &ec) {
        return ec == http::error::body_limit || ec == http::error::bad_chunk ||
               ec == http::error::bad_chunk_extension || ec == http::error::buffer_overflow;
    }

    void onBody(beast::error_code ec) {
        if (ec && !isBodyFault(ec)) return close();
        auto &message = parser_->get();
        Request request;
        request.method = std::string(message.method_string());
        request.target = std::string(message.target());
        for (const auto &field : message) {
            request.headers.emplace_back(std::string(field.name_string()), std::string(field.value()));
        }
        request.body = std::move(message.body());
        keepAlive_ = message.keep_alive();
        version_ = message.version();
        head_ = message.method() == http::verb::head;
        if (ec) {
            // The rest of the body is still on the wire: answer, then end the connection.
            request.bodyError = ec.message();
            keepAlive_ = false;
        }
        ticket_->clearDeadline();
        server_.dispatch(std::move(request), stream_.get_executor(),
                         [self = shared_from_this()](std::optional<Response> response) {
                             if (!response) return self->close();
                             self->write(std::move(*response));
                         });
    }

    void refuseUnreadable(const beast::error_code &ec) {
        if (ec == http::error::header_limit) return writeFinal(431, "Request header fields too large");
        if (ec.category() == make_error_code(http::error::bad_method).category() && ec != http::error::end_of_stream &&
            ec != http::error::partial_message) {
            return writeFinal(400, "Bad request");
        }
        close();
    }

    void writeFinal(unsigned status, std::string body) {
        keepAlive_ = false;
        head_ = false;
        version_ = 11;
        write(Response{status, textContentType, std::move(body)});
    }

    void write(Response response) {
        // The reply is written as one buffer the connection keeps: a message and its
        // serializer per reply cost more than the rest of a /ping together.
        writeHttp1Response(out_, response, version_, keepAlive_, head_);
        ticket_->setDeadline(HttpLimits::requestTime);
        // A reply this small nearly always fits the socket's send buffer: written right
        // here, the next request is read without a posted completion in between. Whatever
        // does not fit goes out as before.
        beast::error_code ec;
        std::size_t sent = 0;
        if (nonBlocking_) sent = stream_.socket().write_some(asio::buffer(out_), ec);
        if (nonBlocking_ && !ec && sent == out_.size()) return written({});
        if (ec && ec != asio::error::would_block && ec != asio::error::try_again) return close();
        asio::async_write(stream_, asio::buffer(out_) + sent,
                          [self = shared_from_this()](beast::error_code wec, std::size_t) { self->written(wec); });
    }

    void written(const beast::error_code &ec) {
        if (ec || !keepAlive_) return close();
        // A request already here behind this one (pipelined) is taken from the loop, so that
        // a long run of them never nests answer within answer on the stack.
        if (buffer_.size() > 0) {
            asio::post(stream_.get_executor(), [self = shared_from_this()] { self->readHeader(); });
            return;
        }
        readHeader();
    }

    void close() {
        beast::error_code ignored;
        stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
        stream_.close();
    }

    beast::tcp_stream stream_;
    HttpServer &server_;
    std::shared_ptr<ConnectionTicket> ticket_;
    beast::flat_buffer buffer_;
    std::optional<http::request_parser<http::string_body>> parser_;
    std::string out_;
    std::shared_ptr<std::string> continue_;
    bool keepAlive_ = false;
    bool head_ = false;
    unsigned version_ = 11;
    bool headerSeen_ = false;
    bool nonBlocking_ = false;
};

// Reads the first bytes of a connection until they show whether it speaks HTTP/2.
class ProtocolSniffer : public std::enable_shared_from_this<ProtocolSniffer> {
public:
    ProtocolSniffer(tcp::socket socket, HttpServer &server, std::shared_ptr<ConnectionTicket> ticket)
        : stream_(std::move(socket)), server_(server), ticket_(std::move(ticket)) {}

    void run() {
        ticket_->setCloser([weak = weak_from_this(), executor = stream_.get_executor()] {
            asio::post(executor, [weak] {
                if (auto self = weak.lock()) self->stream_.close();
            });
        });
        ticket_->setDeadline(HttpLimits::requestTime);
        read();
    }

private:
    void read() {
        const std::size_t before = received_.size();
        received_.resize(before + 1024);
        stream_.async_read_some(asio::buffer(received_.data() + before, 1024),
                                [self = shared_from_this(), before](beast::error_code ec, std::size_t n) {
                                    self->received_.resize(before + n);
                                    if (ec) {
                                        beast::error_code ignored;
                                        self->stream_.socket().close(ignored);
                                        return;
                                    }
                                    self->decide();
                                });
    }

    void decide() {
        const std::size_t common = std::min(received_.size(), http2Preface.size());
        const bool matches = std::string_view(received_).substr(0, common) == http2Preface.substr(0, common);
        if (matches && received_.size() < http2Preface.size()) return read();
        ticket_->clearDeadline();
        tcp::socket socket = stream_.release_socket();
#ifdef NOVAREL_HELPER_HTTP2
        if (matches) return serveHttp2(std::move(socket), std::move(received_), server_, std::move(ticket_));
#endif
        serveHttp1(std::move(socket), std::move(received_), server_, std::move(ticket_));
    }

    beast::tcp_stream stream_;
    HttpServer &server_;
    std::shared_ptr<ConnectionTicket> ticket_;
    std::string received_;
};

} // namespace

void serveHttp1(tcp::socket socket, std::string received, HttpServer &server, std::shared_ptr<ConnectionTicket> ticket) {
    std::make_shared<Http1Session>(std::move(socket), std::move(received), server, std::move(ticket))->run();
}

ConnectionTicket::~ConnectionTicket() { server_.release(id_); }

void ConnectionTicket::setCloser(std::function<void()> closer) {
    std::lock_guard lock(mutex_);
    closer_ = std::move(closer);
}

void ConnectionTicket::close() {
    closing_ = true;
    std::function<void()> closer;
    {
        std::lock_guard lock(mutex_);
        closer = closer_;
    }
    if (closer) closer();
}

std::shared_ptr<ConnectionTicket> HttpServer::admit() {
    // Tickets looked at are kept here until the lock is gone: the last holder of a ticket
    // releases it, which takes the lock.
    std::vector<std::shared_ptr<ConnectionTicket>> seen;
    ConnectionTicket *victim = nullptr;
    std::shared_ptr<ConnectionTicket> ticket;
    {
        std::lock_guard lock(connectionsMutex_);
        if (connections_.size() >= HttpLimits::connections) {
            ConnectionTicket *oldest = nullptr;
            for (auto it = connections_.begin(); it != connections_.end() && !victim; ++it) {
                auto held = it->second.lock();
                if (!held) continue;
                seen.push_back(std::move(held));
                ConnectionTicket *candidate = seen.back().get();
                if (candidate->closing()) continue;
                if (!oldest) oldest = candidate;
                if (candidate->idle()) victim = candidate;
            }
            if (!victim) victim = oldest;
        }
        ticket = std::make_shared<ConnectionTicket>(*this, nextConnection_);
        connections_.emplace(nextConnection_++, ticket);
    }
    if (victim) victim->close();
    return ticket;
}

void HttpServer::release(std::uint64_t id) {
    std::lock_guard lock(connectionsMutex_);
    connections_.erase(id);
}

std::size_t HttpServer::openConnections() const {
    std::lock_guard lock(connectionsMutex_);
    return connections_.size();
}

HttpServer::HttpServer(asio::io_context &runtime, const Routes &routes)
    : runtime_(runtime), routes_(routes), acceptor_(runtime) {
    // Two workers a processor: a worker that loses its processor to another program holds
    // up the connections it serves until it gets it back, and with two, that is half as many
    // while the other worker of that processor can take its turn. (With every processor
    // busy, one a processor made the slowest requests half as slow again.)
    const unsigned count = 2 * usableProcessors();
    for (unsigned i = 0; i < count; ++i) {
        workers_.push_back(std::make_unique<asio::io_context>(1));
        keepRunning_.push_back(asio::make_work_guard(*workers_.back()));
    }
    for (auto &worker : workers_) {
        workerThreads_.emplace_back([context = worker.get()] { run_loop(*context, lookAgainFor); });
    }
}

HttpServer::~HttpServer() {
    for (auto &worker : workers_) worker->stop();
    for (auto &thread : workerThreads_) thread.join();
}

std::uint16_t HttpServer::listen(std::uint16_t port) {
    const tcp::endpoint endpoint(asio::ip::make_address_v4("127.0.0.1"), port);
    acceptor_.open(endpoint.protocol());
    keepFromChildren(acceptor_);
#ifdef _WIN32
    // No other program may bind the same address and port beside the service.
    BOOL exclusive = TRUE;
    ::setsockopt(acceptor_.native_handle(), SOL_SOCKET, SO_EXCLUSIVEADDRUSE,
                 reinterpret_cast<const char *>(&exclusive), sizeof exclusive);
#else
    acceptor_.set_option(tcp::acceptor::reuse_address(true));
#endif
    acceptor_.bind(endpoint);
    acceptor_.listen(128);
    accept();
    sweep();
    return acceptor_.local_endpoint().port();
}

void HttpServer::accept() {
    asio::io_context &worker = *workers_[nextWorker_++ % workers_.size()];
    acceptor_.async_accept(worker.get_executor(), [this](beast::error_code ec, tcp::socket socket) {
        if (ec == asio::error::operation_aborted) return;
        if (ec) {
            // Out of descriptors and the like: try again shortly instead of spinning.
            auto timer = std::make_shared<asio::steady_timer>(runtime_, std::chrono::milliseconds(50));
            timer->async_wait([this, timer](beast::error_code) { accept(); });
            return;
        }
        // Accepting goes on whatever becomes of this connection.
        accept();
        keepFromChildren(socket);
        beast::error_code ignored;
        socket.set_option(tcp::no_delay(true), ignored);
        try {
            std::make_shared<ProtocolSniffer>(std::move(socket), *this, admit())->run();
        } catch (const std::exception &) {
            socket.close(ignored);
        }
    });
}

void HttpServer::sweep() {
    // Every ticket looked at is held until the lock is gone: the last holder of a ticket
    // releases it, which takes the lock.
    std::vector<std::shared_ptr<ConnectionTicket>> seen;
    std::vector<ConnectionTicket *> expired;
    {
        std::lock_guard lock(connectionsMutex_);
        seen.reserve(connections_.size());
        const auto now = std::chrono::steady_clock::now();
        for (const auto &[id, weak] : connections_) {
            auto ticket = weak.lock();
            if (!ticket) continue;
            if (!ticket->closing() && ticket->expired(now)) expired.push_back(ticket.get());
            seen.push_back(std::move(ticket));
        }
    }
    for (ConnectionTicket *ticket : expired) ticket->close();
    seen.clear();
    if (!sweeper_) sweeper_ = std::make_unique<asio::steady_timer>(runtime_);
    sweeper_->expires_after(std::chrono::seconds(1));
    sweeper_->async_wait([this](beast::error_code ec) {
        if (!ec) sweep();
    });
}

void HttpServer::dispatch(Request request, asio::any_io_executor executor,
                          std::function<void(std::optional<Response>)> done) {
    const bool processAction = Routes::isProcessAction(request);
    auto run = [this, request = std::move(request)]() -> std::optional<Response> {
        try {
            return routes_.handle(request);
        } catch (const std::exception &) {
            return std::nullopt;
        }
    };
    if (!processAction) {
        done(run());
        return;
    }
    asio::post(actions_, [run = std::move(run), executor, done = std::move(done)]() mutable {
        auto response = run();
        asio::post(executor, [done = std::move(done), response = std::move(response)]() mutable {
            done(std::move(response));
        });
    });
}

} // namespace novarel::hub
