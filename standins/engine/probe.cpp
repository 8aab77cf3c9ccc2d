/*
 * Measures how long a TCP connection takes to establish and extracts the host and port to connect
 * to from a URL. The measurement resolves the name, then tries its addresses in turn against one
 * shared deadline until one accepts. The connection is closed at once and no data is sent.
 */
#include "probe.h"

#include "novarel/sockets.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <memory>

namespace novarel::engine {

namespace {

int connectOne(const addrinfo *address, std::chrono::steady_clock::time_point deadline) {
    net::Socket fd = net::open(address->ai_family, address->ai_socktype, address->ai_protocol);
    if (fd == net::invalidSocket) return -1;
    // A blocking connect could not be cut off at the deadline, so the socket waits in poll()
    // instead.
    if (!net::setNonBlocking(fd)) {
        net::close(fd);
        return -1;
    }
    int result = ::connect(fd, address->ai_addr, static_cast<socklen_t>(address->ai_addrlen));
    if (result != 0 && net::connectPending()) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        net::PollEntry p{fd, POLLOUT, 0};
        result = -1;
        if (left.count() > 0 && net::poll(&p, 1, static_cast<int>(left.count())) == 1) {
            int error = 0;
            socklen_t length = sizeof error;
            // Writable only means that the attempt has ended; a refused connection can show up the
            // same way, so the socket's error tells success from failure.
            if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, reinterpret_cast<char *>(&error), &length) == 0 && error == 0)
                result = 0;
        }
    }
    net::close(fd);
    return result;
}

} // namespace

int measureConnect(const std::string &host, int port, std::chrono::milliseconds timeout) {
    if (host.empty() || port < 1 || port > 65535) return -1;
    // The clock starts before the name lookup, so the result includes the lookup and any addresses
    // that failed first.
    auto started = std::chrono::steady_clock::now();
    auto deadline = started + timeout;
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    net::startup();
    addrinfo *found = nullptr;
    auto service = std::to_string(port);
    if (::getaddrinfo(host.c_str(), service.c_str(), &hints, &found) != 0 || !found) return -1;
    // Frees the whole address list on every return below.
    std::unique_ptr<addrinfo, decltype(&::freeaddrinfo)> addresses(found, &::freeaddrinfo);
    for (auto *address = found; address; address = address->ai_next) {
        if (std::chrono::steady_clock::now() >= deadline) break;
        if (connectOne(address, deadline) == 0) {
            auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
            // A connect within the first millisecond would round down to 0, so it is reported as
            // 1.
            return std::max<int>(1, static_cast<int>(elapsed.count()));
        }
    }
    return -1;
}

bool parseUrlTarget(const std::string &url, UrlTarget &target) {
    std::string rest;
    int defaultPort = 0;
    if (url.rfind("http://", 0) == 0) {
        rest = url.substr(7);
        defaultPort = 80;
    } else if (url.rfind("https://", 0) == 0) {
        rest = url.substr(8);
        defaultPort = 443;
    } else {
        return false;
    }
    auto authority = rest.substr(0, rest.find_first_of("/?#"));
    if (auto at = authority.rfind('@'); at != std::string::npos) authority = authority.substr(at + 1);
    std::string host = authority;
    int port = defaultPort;
    // An IPv6 address contains colons itself, so its brackets have to be handled before a colon
    // can mark the port: "[::1]:8080" gives "::1" and 8080.
    if (!authority.empty() && authority[0] == '[') {
        auto close = authority.find(']');
        if (close == std::string::npos) return false;
        host = authority.substr(1, close - 1);
        if (close + 1 < authority.size() && authority[close + 1] == ':') {
            auto text = authority.substr(close + 2);
            auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), port);
            if (ec != std::errc() || end != text.data() + text.size()) return false;
        }
    } else if (auto colon = authority.rfind(':'); colon != std::string::npos) {
        host = authority.substr(0, colon);
        auto text = authority.substr(colon + 1);
        auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), port);
        // The whole text must be a number, so "host:" and "host:80a" are both refused.
        if (ec != std::errc() || end != text.data() + text.size()) return false;
    }
    if (host.empty() || port < 1 || port > 65535) return false;
    target = {host, port};
    return true;
}

} // namespace novarel::engine
