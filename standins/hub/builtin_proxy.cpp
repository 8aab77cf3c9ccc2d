/*
 * Runs an HTTP forward proxy on the loopback address that asks for Basic credentials. start()
 * binds the listener and launches acceptLoop(), which gives an accepted client its own thread
 * running serve(). That reads one request head, checks the credentials, connects to the target,
 * and then leaves the byte copying to relay(), either as a CONNECT tunnel or after rewriting a
 * plain HTTP request. The threads share stopping_, which their wait loops check between short
 * polls; stop() sets it and joins the acceptor before the connections.
 */
#include "builtin_proxy.h"

#include "novarel/cipher.h"
#include "novarel/sockets.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <vector>

namespace novarel::hub {
namespace {

constexpr std::size_t maxHeadSize = 64 * 1024;
constexpr int ioTimeoutMs = 15000;
constexpr int idleTimeoutMs = 60000;
constexpr int stopCheckMs = 100;

using net::Socket;

// A send may take only part of the data, so the view shrinks by what was taken until nothing is
// left. Empty data succeeds without a send.
bool sendAll(Socket fd, std::string_view data) {
    while (!data.empty()) {
        auto n = net::send(fd, data.data(), data.size());
        if (n <= 0) return false;
        data.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

// Waits for input in steps so that stop() is noticed; false on time-out or stop.
bool waitReadable(Socket fd, int timeoutMs, const std::atomic<bool> &stopping) {
    // With 15000 ms and steps of 100 ms this makes at most 150 polls. An interrupted poll counts
    // as a full step, so the wait can end somewhat early.
    for (int waited = 0; waited < timeoutMs && !stopping; waited += stopCheckMs) {
        net::PollEntry p{fd, POLLIN, 0};
        int r = net::poll(&p, 1, stopCheckMs);
        if (r > 0) return true;
        if (r < 0 && !net::interrupted()) return false;
    }
    return false;
}

std::string lower(std::string_view s) {
    std::string out(s);
    // The parameter is unsigned char because tolower is undefined for negative values other than
    // EOF, which a plain char above 127 can become.
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
    return s;
}

// Takes as long for every text of one length, so timing tells nothing of the password.
bool constantTimeEquals(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    // Differing bits are gathered with OR, so a bit once set stays set. volatile obliges the
    // compiler to perform each access, which keeps it from leaving the loop at the first
    // difference.
    volatile unsigned char difference = 0;
    for (std::size_t i = 0; i < a.size(); ++i)
        difference = static_cast<unsigned char>(difference | (static_cast<unsigned char>(a[i]) ^ static_cast<unsigned char>(b[i])));
    return difference == 0;
}

// Tries the resolved addresses in order and returns the first socket that connects; the caller
// must close it. Gives invalidSocket when the name does not resolve or no address answers.
Socket connectTo(const std::string &host, const std::string &port) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo *found = nullptr;
    if (::getaddrinfo(host.c_str(), port.c_str(), &hints, &found) != 0) return net::invalidSocket;
    Socket fd = net::invalidSocket;
    for (auto *a = found; a; a = a->ai_next) {
        fd = net::open(a->ai_family, a->ai_socktype, a->ai_protocol);
        if (fd == net::invalidSocket) continue;
        net::setSendTimeout(fd, ioTimeoutMs);
        if (::connect(fd, a->ai_addr, static_cast<socklen_t>(a->ai_addrlen)) == 0) break;
        net::close(fd);
        // Without this reset, a failure on the last address would return a handle that is already
        // closed.
        fd = net::invalidSocket;
    }
    ::freeaddrinfo(found);
    return fd;
}

// host[:port] (with [v6] brackets) into host and port.
std::pair<std::string, std::string> splitHostPort(std::string_view authority, std::string_view defaultPort) {
    // "[::1]:8080" gives "::1" and "8080"; the brackets keep the address's own colons apart from
    // the port's. A missing "]" gives two empty texts, which serve() answers with 502.
    if (!authority.empty() && authority.front() == '[') {
        auto close = authority.find(']');
        if (close == std::string_view::npos) return {};
        std::string host(authority.substr(1, close - 1));
        auto rest = authority.substr(close + 1);
        return {host, rest.starts_with(":") ? std::string(rest.substr(1)) : std::string(defaultPort)};
    }
    auto colon = authority.rfind(':');
    if (colon == std::string_view::npos) return {std::string(authority), std::string(defaultPort)};
    return {std::string(authority.substr(0, colon)), std::string(authority.substr(colon + 1))};
}

// Copies both ways until both sides are done, an error, the idle bound or stop.
void relay(Socket a, Socket b, const std::atomic<bool> &stopping) {
    bool aOpen = true;
    bool bOpen = true;
    char buffer[16384];
    int idle = 0;
    while ((aOpen || bOpen) && !stopping && idle < idleTimeoutMs) {
        net::PollEntry fds[2] = {{a, static_cast<short>(aOpen ? POLLIN : 0), 0},
                                 {b, static_cast<short>(bOpen ? POLLIN : 0), 0}};
        int r = net::poll(fds, 2, stopCheckMs);
        if (r < 0 && !net::interrupted()) return;
        // Only silence counts towards the bound: 600 quiet polls of 100 ms in a row reach 60 s,
        // and traffic in either direction starts the count again.
        if (r <= 0) {
            idle += stopCheckMs;
            continue;
        }
        idle = 0;
        for (int i = 0; i < 2; ++i) {
            // Hang-up and error are read as well, so that receive reports the end or the failure.
            if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            Socket from = i == 0 ? a : b;
            Socket to = i == 0 ? b : a;
            auto n = net::receive(from, buffer, sizeof buffer);
            if (n < 0) return;
            if (n == 0) {
                (i == 0 ? aOpen : bOpen) = false;
                // End of input on one side is passed on as a half-close, while the opposite
                // direction keeps flowing. A client that has finished sending can thus still get
                // its answer.
                net::shutdownSend(to);
                continue;
            }
            if (!sendAll(to, std::string_view(buffer, static_cast<std::size_t>(n)))) return;
        }
    }
}

const char *badGateway = "HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
const char *badRequest = "HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";

} // namespace

// Ends a previous run first, so it can be called again to change port or credentials. Port 0 lets
// the system choose; getsockname then supplies the real number, which is returned. On failure it
// throws and the proxy is left stopped.
std::uint16_t BuiltinProxy::start(std::uint16_t preferredPort, std::string username, std::string password) {
    stop();
    Socket fd = net::open(AF_INET, SOCK_STREAM);
    if (fd == net::invalidSocket) throw std::runtime_error("socket: " + net::lastErrorText());
    net::allowAddressReuse(fd);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(preferredPort);
    if (::bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0 || ::listen(fd, 64) != 0) {
        // The error text is taken before the close, which could overwrite the last error.
        std::string error = net::lastErrorText();
        net::close(fd);
        throw std::runtime_error("cannot listen on 127.0.0.1:" + std::to_string(preferredPort) + ": " + error);
    }
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr *>(&addr), &len);
    listener_ = fd;
    port_ = ntohs(addr.sin_port);
    expectedAuth_ = username + ":" + password;
    // An earlier stop() leaves this true, and acceptLoop() would then end at once. It and the
    // fields above must be set before the thread starts, as the threads read them without a lock.
    stopping_ = false;
    running_ = true;
    acceptor_ = std::thread([this] { acceptLoop(); });
    return port_;
}

void BuiltinProxy::stop() {
    if (!running_) return;
    stopping_ = true;
    // The acceptor goes first: once it has ended, no connection can be added after the swap below,
    // and the listener it polls can be closed.
    if (acceptor_.joinable()) acceptor_.join();
    std::list<Connection> connections;
    {
        std::lock_guard lock(connectionsMutex_);
        connections.swap(connections_);
    }
    // Joined outside the lock, on the swapped-out list. A thread inside a name lookup, connect or
    // send does not look at stopping_, so the join lasts until that call returns.
    for (auto &c : connections) c.thread.join();
    net::close(listener_);
    listener_ = net::invalidSocket;
    running_ = false;
}

void BuiltinProxy::acceptLoop() {
    while (!stopping_) {
        net::PollEntry p{listener_, POLLIN, 0};
        if (net::poll(&p, 1, stopCheckMs) <= 0) continue;
        Socket client = net::accept(listener_);
        if (client == net::invalidSocket) continue;
        std::lock_guard lock(connectionsMutex_);
        // Join the connections that have ended, so handles do not pile up.
        for (auto it = connections_.begin(); it != connections_.end();) {
            // The flag is set as the thread's last step, so this join hardly waits and new clients
            // are not held up.
            if (*it->done) {
                it->thread.join();
                it = connections_.erase(it);
            } else {
                ++it;
            }
        }
        // Counted after the ended connections are removed; a client over the limit is closed
        // without a reply.
        if (connections_.size() >= maxConnections) {
            net::close(client);
            continue;
        }
        auto done = std::make_shared<std::atomic<bool>>(false);
        // The socket is closed here, so serve() can return from any point without closing it. The
        // flag is shared by the thread and the list entry.
        connections_.push_back({std::thread([this, client, done] {
                                    serve(client);
                                    net::close(client);
                                    *done = true;
                                }),
                                done});
    }
}

void BuiltinProxy::serve(Socket client) {
    std::string head;
    char buffer[4096];
    std::size_t headEnd;
    while ((headEnd = head.find("\r\n\r\n")) == std::string::npos) {
        // The size is checked before reading, so head can grow past the limit by up to one buffer:
        // 65536 + 4096 bytes.
        if (head.size() > maxHeadSize || !waitReadable(client, ioTimeoutMs, stopping_)) return;
        auto n = net::receive(client, buffer, sizeof buffer);
        if (n <= 0) return;
        head.append(buffer, static_cast<std::size_t>(n));
    }
    // Bytes after the blank line are the start of a body or of tunnelled data. They must be saved
    // before head is cut and are sent upstream ahead of the relay.
    std::string rest = head.substr(headEnd + 4);
    head.resize(headEnd);

    auto lineEnd = head.find("\r\n");
    std::string_view requestLine = std::string_view(head).substr(0, lineEnd);
    auto sp1 = requestLine.find(' ');
    auto sp2 = requestLine.rfind(' ');
    // The first and last spaces enclose the target. No space, or just one (sp1 equals sp2), means
    // a part is missing.
    if (sp1 == std::string_view::npos || sp2 == sp1) {
        sendAll(client, badRequest);
        return;
    }
    std::string method(requestLine.substr(0, sp1));
    std::string target(requestLine.substr(sp1 + 1, sp2 - sp1 - 1));
    std::string version(requestLine.substr(sp2 + 1));

    std::vector<std::pair<std::string, std::string>> headers;
    std::optional<std::string> authorization;
    std::optional<std::string> hostHeader;
    std::size_t at = lineEnd == std::string::npos ? head.size() : lineEnd + 2;
    while (at < head.size()) {
        auto end = head.find("\r\n", at);
        // The cut above removed the final line break, so the last header ends with the text
        // itself.
        if (end == std::string::npos) end = head.size();
        std::string_view line = std::string_view(head).substr(at, end - at);
        at = end + 2;
        auto colon = line.find(':');
        if (colon == std::string_view::npos) continue;
        std::string name(trim(line.substr(0, colon)));
        std::string value(trim(line.substr(colon + 1)));
        // A repeated header overwrites the earlier value. Both copies are made before name and
        // value are moved into the list.
        if (lower(name) == "proxy-authorization") authorization = value;
        if (lower(name) == "host" && !value.empty()) hostHeader = value;
        headers.emplace_back(std::move(name), std::move(value));
    }

    // Decided before the target is looked at, so a refused request causes no outgoing connection.
    // Invalid Base64 leaves this false and gets the same 407 as a wrong password.
    bool authorized = false;
    if (authorization && lower(authorization->substr(0, 6)) == "basic ") {
        try {
            auto decoded = cipher::fromBase64(trim(std::string_view(*authorization).substr(6)));
            authorized = constantTimeEquals(std::string(decoded.begin(), decoded.end()), expectedAuth_);
        } catch (const cipher::CipherError &) {
        }
    }
    if (!authorized) {
        sendAll(client, "HTTP/1.1 407 Proxy Authentication Required\r\nProxy-Authenticate: Basic realm=\"hub\"\r\n"
                        "Content-Length: 0\r\nConnection: close\r\n\r\n");
        return;
    }

    if (method == "CONNECT") {
        auto [host, port] = splitHostPort(target, "443");
        Socket upstream = host.empty() ? net::invalidSocket : connectTo(host, port);
        if (upstream == net::invalidSocket) {
            sendAll(client, badGateway);
            return;
        }
        if (sendAll(client, "HTTP/1.1 200 Connection Established\r\n\r\n") && (rest.empty() || sendAll(upstream, rest)))
            relay(client, upstream, stopping_);
        net::close(upstream);
        return;
    }

    std::string_view authority;
    std::string path;
    if (target.starts_with("http://")) {
        std::string_view afterScheme = std::string_view(target).substr(7);
        auto slash = afterScheme.find('/');
        authority = afterScheme.substr(0, slash);
        path = slash == std::string_view::npos ? "/" : std::string(afterScheme.substr(slash));
    } else if (target.starts_with("/") && hostHeader) {
        // Wine's WinHTTP names the server in the Host header alone (a path, not a URL) when the
        // server's host name is the proxy's own, as a panel on loopback is.
        authority = *hostHeader;
        path = target;
    } else {
        sendAll(client, badRequest);
        return;
    }
    auto [host, port] = splitHostPort(authority, "80");
    Socket upstream = host.empty() ? net::invalidSocket : connectTo(host, port);
    if (upstream == net::invalidSocket) {
        sendAll(client, badGateway);
        return;
    }
    std::string forward = method + " " + path + " " + version + "\r\n";
    for (const auto &[name, value] : headers) {
        auto key = lower(name);
        // These headers concern the client's link to this proxy, and the credentials are meant for
        // it alone. The others, such as Content-Length, pass unchanged because the body is copied
        // as it comes.
        if (key == "proxy-authorization" || key == "proxy-connection" || key == "connection" || key == "keep-alive")
            continue;
        forward += name + ": " + value + "\r\n";
    }
    // relay() does not parse what it copies, so just one request head is rewritten per connection.
    // Asking the upstream to close after its answer also lets the relay see the end.
    forward += "Connection: close\r\n\r\n";
    if (sendAll(upstream, forward) && (rest.empty() || sendAll(upstream, rest))) relay(client, upstream, stopping_);
    net::close(upstream);
}

} // namespace novarel::hub
