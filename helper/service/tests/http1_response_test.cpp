// The service's replies on HTTP/1.x are written by hand; byte for byte they must be what
// Beast's own message writer makes of the same reply.
#include "http1_response.h"

#include <boost/beast/http/message.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/http/write.hpp>

#include <gtest/gtest.h>

#include <sstream>

namespace {

namespace http = boost::beast::http;
using novarel::hub::Response;

// Builds the expected bytes. Beast writes fields in the order they were set, so the order of these
// calls fixes Content-Type, Connection, Content-Length.
std::string beastReply(const Response &response, unsigned version, bool keepAlive, bool head) {
    http::response<http::string_body> message;
    message.version(version == 10 ? 10 : 11);
    message.result(response.status);
    message.set(http::field::content_type, response.contentType);
    message.body() = response.body;
    // Needs the version set first: keeping alive adds a Connection field on 1.0 only, closing adds
    // one on 1.1 only.
    message.keep_alive(keepAlive);
    message.prepare_payload();
    // Cleared after prepare_payload, so a HEAD reply still states the length of the body it leaves
    // out, 2 for "ok".
    if (head) message.body().clear();
    std::ostringstream out;
    out << message;
    return out.str();
}

TEST(Http1Response, IsWhatBeastWritesForEveryKindOfReply) {
    // The lengths range from 0 to 5000, and the last body has bytes beyond ASCII, because
    // Content-Length counts bytes and not characters.
    const std::string bodies[] = {"ok", "", "HTTP method not allowed", std::string(5000, 'x'),
                                  "Invalid helper authentication token.", "\xe5\xbc\x95\xe6\x93\x8e\n\n"};
    const unsigned statuses[] = {200, 400, 401, 403, 405, 415, 431};
    const char *types[] = {novarel::hub::textContentType, "text/plain"};
    std::string reused = std::string(9000, '?'); // a longer earlier reply in the same storage
    int cases = 0;
    for (const auto &body : bodies)
        for (unsigned status : statuses)
            for (const char *type : types)
                for (unsigned version : {10u, 11u})
                    for (bool keepAlive : {true, false})
                        for (bool head : {false, true}) {
                            const Response response{status, type, body};
                            novarel::hub::writeHttp1Response(reused, response, version, keepAlive, head);
                            // `reused` carries over from case to case, so bytes left by a longer
                            // reply would show here, as when a 36-byte body follows the 5000-byte
                            // one.
                            ASSERT_EQ(reused, beastReply(response, version, keepAlive, head))
                                << status << " HTTP/" << version << (keepAlive ? " keep-alive" : " close")
                                << (head ? " HEAD" : "") << " body of " << body.size();
                            ++cases;
                        }
    // 672 combinations; a list that lost an entry would fail here instead of passing with less
    // tested.
    EXPECT_EQ(cases, 6 * 7 * 2 * 2 * 2 * 2);
}

TEST(Http1Response, ReadsAsThePingReplyOnTheWire) {
    std::string out;
    novarel::hub::writeHttp1Response(out, Response{200, novarel::hub::textContentType, "ok"}, 11, true, false);
    // Spelled out so that one case does not rest on Beast. Keep-alive is the default on 1.1, hence
    // no Connection field.
    EXPECT_EQ(out, "HTTP/1.1 200 OK\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: 2\r\n\r\nok");
}

} // namespace
