// Request handling from raw bytes: the HTTP/1 parser, the routes and the start-body reader,
// with a process launcher that never starts anything.
#include "fakes.h"
#include "routes.h"
#include "start_params.h"

#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>

#include <cstddef>
#include <cstdint>
#include <filesystem>

using namespace novarel::hub;
namespace http = boost::beast::http;

// Parse errors and refusals are ordinary results here; a crash, an uncaught exception or the trap
// at the end makes an input fail.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    // Built once, in order of need, and kept for later inputs, so engine state and log text can
    // carry over from one input to the next.
    static test::FakeLauncher launcher;
    static LogStore logs;
    static EngineSlot slot(launcher, logs, test::runInline);
    static const std::string token = std::string(49, 'k') + "\n" + std::string(38, 'q');
    static Routes routes(token, std::filesystem::temp_directory_path() / "NovarelCore.exe", slot, logs);

    const std::string_view input(reinterpret_cast<const char *>(data), size);
    decodeStartParams(input);

    http::request_parser<http::string_body> parser;
    parser.header_limit(8 * 1024);
    parser.body_limit(64 * 1024);
    // Eager parsing lets the single put go on from the headers into the body.
    parser.eager(true);
    boost::system::error_code ec;
    parser.put(boost::asio::buffer(input.data(), input.size()), ec);
    if (!parser.is_header_done()) return 0;
    const auto &message = parser.get();
    Request request;
    request.method = std::string(message.method_string());
    request.target = std::string(message.target());
    for (const auto &field : message) {
        request.headers.emplace_back(std::string(field.name_string()), std::string(field.value()));
    }
    request.body = message.body();
    // Input that merely ends early keeps its partial body and sets no error, so a cut-off body
    // still reaches the routes; other parse errors are handed on as a failed body read.
    if (ec && ec != http::error::need_more) request.bodyError = ec.message();
    const Response response = routes.handle(request);
    if (response.status < 200 || response.status > 599) __builtin_trap();
    return 0;
}
