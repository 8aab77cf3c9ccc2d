#include "http1_response.h"

#include <boost/beast/http/status.hpp>

namespace novarel::hub {

void writeHttp1Response(std::string &out, const Response &response, unsigned version, bool keepAlive, bool head) {
    namespace http = boost::beast::http;
    const bool http10 = version == 10;
    out.clear();
    out += http10 ? "HTTP/1.0 " : "HTTP/1.1 ";
    out += std::to_string(response.status);
    out += ' ';
    const auto reason = http::obsolete_reason(static_cast<http::status>(response.status));
    out.append(reason.data(), reason.size());
    out += "\r\nContent-Type: ";
    out += response.contentType;
    // HTTP/1.1 persists unless told otherwise, HTTP/1.0 only when told.
    if (http10 && keepAlive) out += "\r\nConnection: keep-alive";
    if (!http10 && !keepAlive) out += "\r\nConnection: close";
    out += "\r\nContent-Length: ";
    out += std::to_string(response.body.size());
    out += "\r\n\r\n";
    // A reply to HEAD announces its length but carries no body.
    if (!head) out += response.body;
}

} // namespace novarel::hub
