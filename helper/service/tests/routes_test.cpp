#include "fakes.h"
#include "routes.h"
#include "token.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace novarel::hub {
namespace {

using test::FakeLauncher;

// 49 + 1 + 38 = 88 bytes with a line feed inside, so the token has to be escaped in JSON and
// encoded in a header.
const std::string theToken = std::string(49, 'k') + "\n" + std::string(38, 'q');

std::string jsonEscaped(const std::string &s) {
    std::string out;
    for (char c : s) {
        if (c == '\n') out += "\\n";
        else if (c == '\r') out += "\\r";
        else if (c == '"' || c == '\\') out += std::string("\\") + c;
        else if (static_cast<unsigned char>(c) < 0x20) {
            out += "\\u00";
            out += c < 0x10 ? '0' : '1';
            out += "0123456789abcdef"[c & 15];
        }
        else out += c;
    }
    return out;
}

class RoutesTest : public ::testing::Test {
protected:
    // The fixture's members are already built at this point, so the routes get the engine path
    // before the file exists; the file must be there by the first start request.
    void SetUp() override {
        std::filesystem::create_directories(dir_);
        std::ofstream(engine_) << "engine";
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    // Escapes all three values, so backslashes, quotes and NUL in a test path arrive at the
    // decoder as the same bytes.
    std::string startBody(const std::string &path, const std::string &arg, const std::string &token) const {
        return R"({"path":")" + jsonEscaped(path) + R"(","arg":")" + jsonEscaped(arg) + R"(","token":")" +
               jsonEscaped(token) + "\"}";
    }
    std::string goodStart() const { return startBody(engine_.string(), "41234", theToken); }

    // Calls the handler directly and returns its reply. No Host header is added, so the tests that
    // give none also show that a request without one is served.
    Response send(const std::string &method, const std::string &target, const std::string &body = {},
                  std::vector<std::pair<std::string, std::string>> headers = {}) {
        // As the app sends them: with the token, unless a test gives its own.
        const bool own = std::any_of(headers.begin(), headers.end(), [](const auto &h) {
            return h.first == "Authorization" || h.first == "authorization";
        });
        if (!own) headers.emplace_back("Authorization", tokenAuthorization(theToken));
        // The last field is the body read error; it stays empty here, and a test that needs one
        // builds its Request by hand.
        Request request{method, target, std::move(headers), body, std::nullopt};
        return routes_.handle(request);
    }

    // The process id keeps test processes running side by side out of each other's folder, which
    // TearDown deletes whole.
    std::filesystem::path dir_ =
        std::filesystem::temp_directory_path() / ("novarel-routes-" + std::to_string(::getpid()));
    std::filesystem::path engine_ = dir_ / "NovarelCore.exe";
    // Declaration order matters from here: the slot is built from the launcher and the logs, and
    // the routes from the slot, so each must come after what it uses and is destroyed before it.
    FakeLauncher launcher_;
    LogStore logs_;
    EngineSlot slot_{launcher_, logs_, test::runInline};
    Routes routes_{theToken, engine_, slot_, logs_};
};

// The path's first segment must match exactly, case included; later segments, a query and the
// scheme and host of an absolute target do not affect the match. An unknown path gets the same 405
// as a wrong method, and HEAD is not taken as GET. Stopping with no engine running still succeeds
// with an empty body.
TEST_F(RoutesTest, MatchesMethodAndFirstSegmentOnly) {
    struct Case {
        const char *method;
        const char *target;
        unsigned status;
        const char *body;
    };
    const Case cases[] = {
        {"GET", "/ping", 200, "ok"},
        {"GET", "/ping/further/segments", 200, "ok"},
        {"GET", "/ping?x=1", 200, "ok"},
        {"GET", "http://127.0.0.1:52369/ping", 200, "ok"},
        {"POST", "/ping", 405, "HTTP method not allowed"},
        {"HEAD", "/ping", 405, "HTTP method not allowed"},
        {"GET", "/PING", 405, "HTTP method not allowed"},
        {"GET", "/", 405, "HTTP method not allowed"},
        {"GET", "/pingx", 405, "HTTP method not allowed"},
        {"GET", "/other", 405, "HTTP method not allowed"},
        {"GET", "/start", 405, "HTTP method not allowed"},
        {"GET", "/stop", 405, "HTTP method not allowed"},
        {"POST", "/logs", 405, "HTTP method not allowed"},
        {"DELETE", "/start", 405, "HTTP method not allowed"},
        {"POST", "/stop", 200, ""},
        {"POST", "/stop/x?y", 200, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.method) + " " + c.target);
        const Response r = send(c.method, c.target, "ignored body");
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.body, c.body);
        EXPECT_EQ(r.contentType, "text/plain; charset=utf-8");
    }
}

TEST_F(RoutesTest, StopAndLogsRefuseCallersWithoutTheToken) {
    // An engine has to be running first, or a refused stop would have nothing to leave alone.
    ASSERT_EQ(send("POST", "/start", goodStart(), {{"Content-Type", "application/json"}}).body, "");
    logs_.append("secret engine output");
    const std::string good = tokenAuthorization(theToken);
    std::string flipped = theToken;
    // Changes one byte and keeps the length, so only a comparison of the content can tell the two
    // tokens apart.
    flipped[10] = flipped[10] == 'a' ? 'b' : 'a';
    // Each row is a near miss. The token's 88 bytes encode to 120 characters ending in two padding
    // signs, so cutting the last character removes padding only, and it is still refused.
    // substr(7) drops "Bearer " and leaves the encoded part, which makes the scheme the sole
    // difference in the Basic row. The last row sends the right value twice: a repeated header is
    // refused even when both copies are good.
    const std::vector<std::vector<std::pair<std::string, std::string>>> refused = {
        {{"Authorization", ""}},
        {{"Authorization", tokenAuthorization(flipped)}},
        {{"Authorization", "Bearer " + theToken}},
        {{"Authorization", good + " "}},
        {{"Authorization", good.substr(0, good.size() - 1)}},
        {{"Authorization", "Basic " + good.substr(7)}},
        {{"Authorization", good}, {"authorization", good}},
    };
    for (const auto &headers : refused) {
        for (const char *route : {"/stop", "/logs"}) {
            SCOPED_TRACE(std::string(route) + " " + (headers.front().second));
            const Response r = send(route == std::string("/stop") ? "POST" : "GET", route, "", headers);
            EXPECT_EQ(r.status, 401u);
            EXPECT_EQ(r.body, "Invalid helper authentication token.");
        }
    }
    ASSERT_TRUE(slot_.engineId().has_value());
    EXPECT_FALSE(launcher_.children.front()->terminated) << "a refused stop left the engine alone";
    // The ping stays open to every local caller.
    EXPECT_EQ(send("GET", "/ping", "", {{"Authorization", "nonsense"}}).body, "ok");
    // The lower-case header name is accepted, so the doubled row above failed for being doubled
    // and not for its spelling.
    EXPECT_NE(send("GET", "/logs", "", {{"authorization", good}}).body.find("secret engine output"), std::string::npos);
    EXPECT_EQ(send("POST", "/stop").body, "");
    EXPECT_TRUE(launcher_.children.front()->terminated);
    EXPECT_FALSE(slot_.engineId().has_value());
}

// Covers each remainder of a length divided by three: one byte left over gives two padding signs,
// two give one, none gives none. In the last case the first three bytes, line feed included,
// become YQpi and the remaining two become Pz4=.
TEST(TokenAuthorization, IsBearerAndStandardBase64OfTheToken) {
    EXPECT_EQ(tokenAuthorization(""), "Bearer ");
    EXPECT_EQ(tokenAuthorization("f"), "Bearer Zg==");
    EXPECT_EQ(tokenAuthorization("fo"), "Bearer Zm8=");
    EXPECT_EQ(tokenAuthorization("foo"), "Bearer Zm9v");
    EXPECT_EQ(tokenAuthorization("a\nb?>"), "Bearer YQpiPz4=");
}

TEST_F(RoutesTest, LogsAreServedAsPlainText) {
    Response r = send("GET", "/logs");
    EXPECT_EQ(r.status, 200u);
    EXPECT_EQ(r.body, "");
    EXPECT_EQ(r.contentType, "text/plain");
    logs_.append("a");
    logs_.append("b");
    // Each entry ends in a line feed and a blank line separates it from the next, so "a" and "b"
    // read as "a\n\nb\n".
    EXPECT_EQ(send("GET", "/logs/x").body, "a\n\nb\n");
}

TEST_F(RoutesTest, StartChecksTheContentType) {
    // Case, outer spaces and well-formed parameters are tolerated. Wildcards, a longer subtype, a
    // parameter without a value and a missing slash are not. An empty header is refused as well,
    // unlike an absent one, which the last check accepts.
    const std::pair<const char *, unsigned> cases[] = {
        {"application/json", 200},
        {"application/json; charset=utf-8", 200},
        {"APPLICATION/JSON", 200},
        {" application/json ;charset=\"utf-8\"", 200},
        {"text/plain", 415},
        {"application/*", 415},
        {"*/*", 415},
        {"application/jsonx", 415},
        {"application/json; charset", 415},
        {"application json", 415},
        {"", 415},
    };
    for (const auto &[type, status] : cases) {
        SCOPED_TRACE(type);
        const Response r = send("POST", "/start", goodStart(), {{"Content-Type", type}});
        EXPECT_EQ(r.status, status);
        EXPECT_EQ(r.body, status == 415 ? "The request's content-type is not supported" : "");
    }
    // No content type at all is accepted too.
    EXPECT_EQ(send("POST", "/start", goodStart()).status, 200u);
}

// The messages are compared whole, position included. Columns count from 1: in the first body the
// second "path" key opens at column 13, in the next the closing brace is the 22nd character, and
// in the array the closing bracket is the 9th.
TEST_F(RoutesTest, StartBodyFaultsAnswer400) {
    EXPECT_EQ(send("POST", "/start", R"({"path":"p","path":"q","arg":"1","token":"t"})").body,
              "Request body deserialize error: duplicate field `path` at line 1 column 13");
    EXPECT_EQ(send("POST", "/start", R"({"path":"p","arg":"1"})").body,
              "Request body deserialize error: missing field `token` at line 1 column 22");
    // An array is measured against the three fields of the struct, so two elements are reported as
    // a wrong length and not as a wrong type.
    EXPECT_EQ(send("POST", "/start", R"(["p","1"])").body,
              "Request body deserialize error: invalid length 2, expected struct StartParams with 3 elements at "
              "line 1 column 9");
    const Response r = send("POST", "/start", "", {{"content-type", "application/json"}});
    EXPECT_EQ(r.status, 400u);
    // rfind with position 0 tests for a prefix; the rest of the message is left open.
    EXPECT_EQ(r.body.rfind("Request body deserialize error: ", 0), 0u);

    // Goes round send to set the read error. It carries no headers, so the 400 also shows that
    // this route does not answer 401 for a missing Authorization header.
    Request unreadable{"POST", "/start", {}, "{\"pa", std::string("body limit exceeded")};
    const Response u = routes_.handle(unreadable);
    EXPECT_EQ(u.status, 400u);
    EXPECT_EQ(u.body, "Request body read error: body limit exceeded");
    // A wrong content type wins over a body fault.
    EXPECT_EQ(send("POST", "/start", "nonsense", {{"Content-Type", "text/plain"}}).status, 415u);
    EXPECT_TRUE(launcher_.calls.empty());
}

// send still adds the valid header, so it is the token in the body that gets refused. The refusal
// comes with status 200 and the reason in the body, where stop and logs answer 401; a caller of
// start has to read the body to learn the outcome.
TEST_F(RoutesTest, AWrongTokenChangesNothing) {
    ASSERT_EQ(send("POST", "/start", goodStart()).body, "");
    const std::string crlf = std::string(49, 'k') + "\r\n" + std::string(38, 'q');
    // In turn: the line feed turned into CR LF, the last of 88 bytes missing, nothing at all, one
    // byte too many, and a change of letter case.
    const std::string others[] = {crlf, theToken.substr(0, 87), "", theToken + "x",
                                  std::string(49, 'k') + "\n" + std::string(38, 'Q')};
    for (const auto &token : others) {
        const Response r = send("POST", "/start", startBody(engine_.string(), "41234", token));
        EXPECT_EQ(r.status, 200u);
        EXPECT_EQ(r.body, "Invalid helper authentication token.");
    }
    // The one call is the good start above: the refused ones neither launched anything, nor ended
    // the running engine, nor wrote to the log.
    EXPECT_EQ(launcher_.calls.size(), 1u);
    EXPECT_FALSE(launcher_.children[0]->terminated);
    EXPECT_EQ(logs_.text(), "engine 41234\n");
}

TEST_F(RoutesTest, StartsOnlyTheEngineBesideTheServiceWithAPort) {
    ASSERT_EQ(send("POST", "/start", goodStart()).body, "");
    const auto other = dir_ / "other.exe";
    std::ofstream(other) << "x";
    const std::string programRefusal =
        "Refused: only the engine program NovarelCore.exe beside the helper service can be started";
    const std::string argRefusal = "Refused: the engine argument must be a decimal port number";
    // other.exe exists in the right folder but is not the engine, and the bare file name is
    // refused although it names no other folder. The last three rows have the right program, so
    // they reach the argument check: empty, more than digits, and above 65535.
    const std::pair<std::string, std::string> cases[] = {
        {startBody(other.string(), "1", theToken), programRefusal},
        {startBody("/bin/sh", "1", theToken), programRefusal},
        {startBody("NovarelCore.exe", "1", theToken), programRefusal},
        {startBody((dir_ / "missing" / "NovarelCore.exe").string(), "1", theToken), programRefusal},
        {startBody(engine_.string(), "", theToken), argRefusal},
        {startBody(engine_.string(), "1 --config /etc/x", theToken), argRefusal},
        {startBody(engine_.string(), "70000", theToken), argRefusal},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.first);
        const Response r = send("POST", "/start", c.first);
        EXPECT_EQ(r.status, 200u);
        EXPECT_EQ(r.body, c.second);
    }
    // A path that reaches the same file another way is the engine.
    EXPECT_EQ(send("POST", "/start", startBody((dir_ / "." / "NovarelCore.exe").string(), "2", theToken)).body, "");
    // Two calls for two accepted starts, so none of the refused rows launched. The second accepted
    // start ended the first engine and took its place.
    ASSERT_EQ(launcher_.calls.size(), 2u);
    EXPECT_TRUE(launcher_.children[0]->terminated);
    EXPECT_FALSE(launcher_.children[1]->terminated);
}

TEST_F(RoutesTest, StartsItsOwnEnginePathNeverTheCallersText) {
    // A folder link to the real folder passes the identity check, one to a look-alike does
    // not; either way the launcher is handed the service's own path.
    const auto lookAlike = dir_ / "lookalike";
    // Same file name and same content as the engine, so only the identity of the file sets it
    // apart.
    std::filesystem::create_directories(lookAlike);
    std::ofstream(lookAlike / "NovarelCore.exe") << "engine";
    std::filesystem::create_directory_symlink(dir_, dir_ / "toReal");
    std::filesystem::create_directory_symlink(lookAlike, dir_ / "toLookAlike");
    const std::string refused =
        "Refused: only the engine program NovarelCore.exe beside the helper service can be started";
    const std::string network = "Refused: network, device and NUL-holding paths are not engine programs";
    struct Row {
        std::string path;
        std::string reply;
    };
    // The ".." row tells real lookup from text clean-up: cancelling "toReal/.." as text would give
    // the engine's path, but the system follows the link first and then goes up to the parent of
    // dir_, where the file is missing.
    const Row rows[] = {
        {engine_.string(), ""},
        {(dir_ / "toReal" / "NovarelCore.exe").string(), ""},
        {(dir_ / "toReal" / ".." / "NovarelCore.exe").string(), refused}, // leaves the linked folder upwards
        {(dir_ / "toLookAlike" / "NovarelCore.exe").string(), refused},
        // On Linux "//" + an absolute path is the same file: only the early refusal stops it.
        {std::string("/").append(engine_.string()), network},
        {"\\\\host\\share\\NovarelCore.exe", network},
        {"//host/share/NovarelCore.exe", network},
        {"\\/host/NovarelCore.exe", network},
        {"\\\\?\\C:\\Novarel\\NovarelCore.exe", network},
        {"\\\\.\\pipe\\NovarelCore.exe", network},
        {"\\??\\C:\\Novarel\\NovarelCore.exe", network},
        {engine_.string() + std::string(1, '\0') + "x", network},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.path);
        // Earlier accepted rows leave their calls behind; clearing them makes the counts below
        // apply to this row alone.
        launcher_.calls.clear();
        EXPECT_EQ(send("POST", "/start", startBody(row.path, "41234", theToken)).body, row.reply);
        if (row.reply.empty()) {
            ASSERT_EQ(launcher_.calls.size(), 1u);
            // The fake records program and argument joined by a space, and the program is the
            // service's own spelling even when the request came through the link.
            EXPECT_EQ(launcher_.calls[0], engine_.string() + " 41234");
        } else {
            EXPECT_TRUE(launcher_.calls.empty());
        }
    }
}

TEST(NetworkOrDevicePath, TellsSharesAndDevicesFromLocalPaths) {
    const std::pair<std::string, bool> cases[] = {
        {"C:\\Program Files\\Novarel\\NovarelCore.exe", false},
        {"/opt/novarel/NovarelCore.exe", false},
        {"\\Novarel\\NovarelCore.exe", false}, // rooted on the current drive, still local
        {"relative\\\\NovarelCore.exe", false},
        {"\\\\host\\share", true},
        {"/\\host", true},
        {"\\??\\UNC\\host\\share", true},
        {"/?" "?/x", true},
        {std::string("a\0b", 3), true},
    };
    for (const auto &[path, expected] : cases) EXPECT_EQ(isNetworkOrDevicePath(path), expected) << path;
}

TEST_F(RoutesTest, RefusesForeignHostsAndWebPages) {
    // All of these carry the valid token and are still refused. The host must match as a whole, a
    // colon needs a port after it, and a second Host header spoils a good first one. Any Origin is
    // refused, even the service's own address or "null".
    const std::vector<std::pair<std::string, std::string>> refused[] = {
        {{"Host", "evil.example"}},
        {{"Host", "127.0.0.1.evil.example"}},
        {{"Host", "127.0.0.2:52369"}},
        {{"Host", "127.0.0.1:"}},
        {{"Host", "127.0.0.1"}, {"Host", "evil.example"}},
        {{"Host", "127.0.0.1:52369"}, {"Origin", "http://127.0.0.1:52369"}},
        {{"origin", "null"}},
    };
    for (const auto &headers : refused) {
        SCOPED_TRACE(headers.front().second);
        const Response r = send("GET", "/ping", "", headers);
        EXPECT_EQ(r.status, 403u);
        EXPECT_EQ(r.contentType, "text/plain; charset=utf-8");
        EXPECT_NE(r.body, "ok");
    }
    EXPECT_EQ(send("POST", "/start", goodStart(), {{"Origin", "https://example.com"}}).status, 403u);
    EXPECT_TRUE(launcher_.calls.empty());
    // The host inside an absolute target is checked too, even with no Host header.
    EXPECT_EQ(send("GET", "http://evil.example/ping").status, 403u);
    for (const char *host : {"127.0.0.1", "127.0.0.1:52369", "localhost:52369", "LOCALHOST"}) {
        EXPECT_EQ(send("GET", "/ping", "", {{"Host", host}}).body, "ok") << host;
    }
}

} // namespace
} // namespace novarel::hub
