#pragma once
// Latency by a real TCP connect.
#include <chrono>
#include <string>

namespace novarel::engine {

// Milliseconds (at least 1) until a TCP connection to host:port was established, or -1
// when the name does not resolve, the connect fails or the time-out passes first.
int measureConnect(const std::string &host, int port, std::chrono::milliseconds timeout);

struct UrlTarget {
    std::string host;
    int port = 0;
};

// Host and port of an http or https URL (port 80 or 443 when not given); none when the
// text is not such a URL.
bool parseUrlTarget(const std::string &url, UrlTarget &target);

} // namespace novarel::engine
