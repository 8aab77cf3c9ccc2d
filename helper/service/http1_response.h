#pragma once
// The bytes of one HTTP/1.x reply of the service: status line, Content-Type, the connection's
// persistence where the version needs it said, Content-Length, then the body (none for HEAD).
#include "routes.h"

#include <string>

namespace novarel::hub {

// Replaces `out` with the reply (its storage is kept, so a connection reuses it).
void writeHttp1Response(std::string &out, const Response &response, unsigned version, bool keepAlive, bool head);

} // namespace novarel::hub
