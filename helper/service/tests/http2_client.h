#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace novarel::hub::test {

// A minimal HTTP/2 client by prior knowledge: submit requests, then run the connection
// (bounded) until every one has its reply.
class Http2Client {
public:
    struct Reply {
        int status = 0;
        std::string contentType;
        std::string body;
    };

    explicit Http2Client(std::uint16_t port);
    ~Http2Client();
    // `authorization` empty: no Authorization header.
    int submit(const std::string &method, const std::string &path, const std::string &body = {},
               const std::string &contentType = {}, const std::string &authority = "127.0.0.1",
               const std::string &authorization = {});
    std::map<int, Reply> run();

private:
    struct Impl;
    Impl *impl_;
};

} // namespace novarel::hub::test
