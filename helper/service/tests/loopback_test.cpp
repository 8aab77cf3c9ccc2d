// The test build of the service over real loopback, with the test engine beside it.
#include "routes.h"
#include "service_process.h"
#ifdef NOVAREL_HELPER_HTTP2
#include "http2_client.h"
#endif

#include <boost/asio/connect.hpp>
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <memory>
#include <cstdio>
#include <regex>
#include <set>
#include <thread>

namespace novarel::hub::test {
namespace {

namespace http = boost::beast::http;

// Opens a connection of its own for each call, so polling the log does not disturb a connection
// under test.
std::string logs(std::uint16_t port) { return Client(port).exchange(request("GET", "/logs")).body(); }

// Returns the pids in log order, so front() is the oldest engine still in the log and back() the
// newest. The space after the digits is part of the match.
std::vector<long> enginePids(const std::string &text) {
    std::vector<long> pids;
    static const std::regex pidLine(R"(pid (\d+) )");
    for (std::sregex_iterator it(text.begin(), text.end(), pidLine), end; it != end; ++it) {
        pids.push_back(std::stol((*it)[1]));
    }
    return pids;
}

// Returns the reply's body: empty when the engine was started, otherwise the reason for the
// refusal, which is why callers compare it with "". The mode travels as the engine's argument and
// decides what the test engine prints.
std::string startEngine(std::uint16_t port, const std::string &mode) {
    return Client(port)
        .exchange(request("POST", "/start", startBody(ServiceProcess::enginePath(), mode, ServiceProcess::token()),
                          "Content-Type: application/json\r\n"))
        .body();
}

TEST(ServiceLoopbackTest, StopAndLogsNeedTheTokenAsStartDoes) {
    ServiceProcess service;
    ASSERT_EQ(startEngine(service.port(), "1000"), "");
    ASSERT_TRUE(waitUntil([&] { return enginePids(logs(service.port())).size() == 1; }));
    const long pid = enginePids(logs(service.port())).front();
    // Keeps the length and changes just the first character, so a check of the length alone would
    // not refuse it.
    const std::string wrong = tokenAuthorization(std::string(ServiceProcess::token()).replace(0, 1, "#"));
    // Any local process could otherwise stop the engine or read what it printed.
    const std::string refused[] = {
        request("POST", "/stop", "", "Authorization: \r\n"),
        request("POST", "/stop", "", "Authorization: " + wrong + "\r\n"),
        request("POST", "/stop", "", "Authorization: Bearer " + ServiceProcess::token().substr(0, 49) + "\r\n"),
        request("GET", "/logs", "", "Authorization: " + wrong + "\r\n"),
        request("GET", "/logs", "", "X-None: 1\r\nAuthorization: " + tokenAuthorization(ServiceProcess::token()) +
                                        "\r\nAuthorization: " + tokenAuthorization(ServiceProcess::token()) + "\r\n"),
    };
    for (const auto &raw : refused) {
        const auto reply = Client(service.port()).exchange(raw);
        EXPECT_EQ(reply.result_int(), 401u) << raw;
        EXPECT_EQ(reply.body(), "Invalid helper authentication token.") << raw;
    }
    // Checked after all the refusals, since a 401 alone would not show that the stop had no
    // effect.
    EXPECT_TRUE(processAlive(pid)) << "a refused stop left the engine running";
    EXPECT_EQ(Client(service.port()).exchange(request("POST", "/stop")).body(), "");
    EXPECT_TRUE(waitUntil([&] { return !processAlive(pid); }));
}

TEST(ServiceLoopbackTest, ServesEveryRouteOnOneKeptAliveConnection) {
    ServiceProcess service;
    Client client(service.port());
    struct Step {
        std::string raw;
        unsigned status;
        std::string body;
        std::string contentType;
    };
    // The columns in the parse errors count bytes of the body. The first object is 22 bytes long,
    // and the missing field is noticed at its closing brace; in the second, the number 1 is byte
    // 19, where a string was expected.
    const Step steps[] = {
        {request("GET", "/ping"), 200, "ok", "text/plain; charset=utf-8"},
        {request("GET", "/ping/a/b?c"), 200, "ok", "text/plain; charset=utf-8"},
        {request("GET", "/logs"), 200, "", "text/plain"},
        {request("POST", "/stop", "anything"), 200, "", "text/plain; charset=utf-8"},
        {request("HEAD", "/ping"), 405, "", "text/plain; charset=utf-8"},
        {request("GET", "/"), 405, "HTTP method not allowed", "text/plain; charset=utf-8"},
        {request("GET", "/start"), 405, "HTTP method not allowed", "text/plain; charset=utf-8"},
        {request("POST", "/start", "{}", "Content-Type: text/plain\r\n"), 415,
         "The request's content-type is not supported", "text/plain; charset=utf-8"},
        {request("POST", "/start", R"({"path":"p","arg":"1"})"), 400,
         "Request body deserialize error: missing field `token` at line 1 column 22", "text/plain; charset=utf-8"},
        {request("POST", "/start", R"({"path":"p","arg":1,"token":"t"})"), 400,
         "Request body deserialize error: invalid type: integer `1`, expected a string at line 1 column 19",
         "text/plain; charset=utf-8"},
        {request("GET", "/ping", "", "Origin: https://example.com\r\n"), 403, "Requests from web pages are refused",
         "text/plain; charset=utf-8"},
        {"GET /ping HTTP/1.1\r\nHost: attacker.example\r\n\r\n", 403, "Requests must be addressed to 127.0.0.1",
         "text/plain; charset=utf-8"},
        {"POST /start HTTP/1.1\r\nHost: 127.0.0.1\r\nTransfer-Encoding: chunked\r\n\r\n5\r\n[\"a\",\r\n0\r\n\r\n", 400,
         "Request body deserialize error: EOF while parsing a list at line 1 column 6", "text/plain; charset=utf-8"},
    };
    // All steps share one connection, so an error reply that left part of its request unread, or
    // closed the connection, would break the step after it.
    for (const auto &step : steps) {
        SCOPED_TRACE(step.raw);
        client.send(step.raw);
        // A HEAD reply may announce a length with no body behind it; an ordinary read would wait
        // for bytes that never come.
        const bool head = step.raw.rfind("HEAD", 0) == 0;
        const Response r = head ? client.readHead() : client.read();
        EXPECT_EQ(r.result_int(), step.status);
        EXPECT_EQ(r.body(), step.body);
        EXPECT_EQ(r[http::field::content_type], step.contentType);
        EXPECT_TRUE(r.keep_alive());
    }
}

// Requests that arrive many in one piece, or one in many pieces, are each answered once
// and in order on the same connection.
TEST(ServiceLoopbackTest, AnswersRequestsPipelinedOrInPieces) {
    ServiceProcess service;
    Client client(service.port());
    // Far more than one read holds, each answered before the next is taken.
    constexpr int kPipelined = 5000;
    std::string many;
    // Odd requests get 200 and even ones 405, so a lost, doubled or swapped reply breaks the
    // pattern.
    for (int i = 0; i < kPipelined; ++i) many += i % 2 ? request("GET", "/ping") : request("GET", "/");
    // Sends from a second thread because replies must be read meanwhile: with both directions
    // full, the service could not write and so would take no more requests.
    std::thread writer([&client, &many] { client.send(many); });
    int answered = 0;
    for (int i = 0; i < kPipelined; ++i) {
        const Response r = client.read();
        // Stops at the first wrong reply, so `answered` tells how far the order held.
        if (r.result_int() != (i % 2 ? 200u : 405u) || !r.keep_alive()) break;
        ++answered;
    }
    writer.join();
    EXPECT_EQ(answered, kPipelined);

    // A burst that reaches the socket whole before the service reads any of it, many times
    // one read: nothing arrives after it to announce what a full read left behind.
    {
        Client burst(service.port());
        constexpr int kBurst = 400;
        std::string requests;
        for (int i = 0; i < kBurst; ++i)
            requests += request("GET", "/ping");
        burst.send(requests);
        int pings = 0;
        for (int i = 0; i < kBurst; ++i) {
            // A read that throws ends the count, and the test then fails with the number of
            // replies that did arrive.
            try {
                if (burst.read().body() != "ok") break;
            } catch (const std::exception &) {
                break;
            }
            ++pings;
        }
        EXPECT_EQ(pings, kBurst);
    }

    // One request, a byte per write, then one with its body after the header.
    const std::string ping = request("GET", "/ping");
    // Each byte is its own write, so the service may have to resume parsing at any point of the
    // header.
    for (char byte : ping) client.send(std::string(1, byte));
    EXPECT_EQ(client.read().body(), "ok");
    const std::string stop = request("POST", "/stop", "x");
    // The 4 steps past the blank line, so the first piece is the whole header and the second just
    // the body "x".
    const auto split = stop.find("\r\n\r\n") + 4;
    client.send(stop.substr(0, split));
    client.send(stop.substr(split));
    EXPECT_EQ(client.read().result_int(), 200u);

    // A body announced with Expect: 100-continue is asked for, then read and answered.
    const std::string asking = request("POST", "/stop", "x", "Expect: 100-continue\r\n");
    // Holds back the last byte, which is the whole body, until the service has asked for it.
    client.send(asking.substr(0, asking.size() - 1));
    // The interim 100 is a message of its own and has to be read before the final reply, or the
    // two would be confused.
    EXPECT_EQ(client.read().result_int(), 100u);
    client.send("x");
    const Response stopped = client.read();
    EXPECT_EQ(stopped.result_int(), 200u);
    EXPECT_TRUE(stopped.keep_alive());
    // One more ping shows that no byte of the earlier exchange was left over on the connection.
    EXPECT_EQ(client.exchange(ping).body(), "ok");
}

TEST(ServiceLoopbackTest, SpeaksHttp10) {
    ServiceProcess service;
    Client once(service.port());
    // A 1.0 request needs no Host header, and without a Connection field the connection closes
    // after the reply.
    const Response r = once.exchange("GET /ping HTTP/1.0\r\n\r\n");
    EXPECT_EQ(r.version(), 10u);
    EXPECT_EQ(r.body(), "ok");
    EXPECT_TRUE(once.closedByPeer());

    Client kept(service.port());
    // The second round is the real proof: it succeeds only if the connection stayed open after the
    // first.
    for (int i = 0; i < 2; ++i) {
        const Response k = kept.exchange("GET /ping HTTP/1.0\r\nConnection: keep-alive\r\n\r\n");
        EXPECT_EQ(k.body(), "ok");
        EXPECT_TRUE(k.keep_alive());
    }
}

TEST(ServiceLoopbackTest, BoundsHeadersAndBodies) {
    ServiceProcess service;
    Client big(service.port());
    // The padding alone is 16384 bytes, so the header as a whole is larger than 16 KiB.
    const Response r = big.exchange(request("GET", "/ping", "", "X-Pad: " + std::string(16 * 1024, 'a') + "\r\n"));
    EXPECT_EQ(r.result_int(), 431u);
    EXPECT_TRUE(big.closedByPeer());

    Client huge(service.port());
    // The header announces these 2 MiB in full, but the reply is expected without the service
    // having to take them all.
    const std::string body(2 * 1024 * 1024, ' ');
    huge.send("POST /start HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: " + std::to_string(body.size()) +
              "\r\n\r\n");
    boost::system::error_code ignored;
    // The service answers as soon as the limit is passed; the rest may be refused.
    std::thread writer([&huge, &body] {
        // The service may close while the body is still being sent. An exception leaving the
        // thread would end the whole test program, so the failed send is swallowed here.
        try {
            huge.send(body);
        } catch (const std::exception &) {
        }
    });
    const Response h = huge.read();
    writer.join();
    EXPECT_EQ(h.result_int(), 400u);
    // Only the start of the message is fixed; rfind at position 0 tests for a prefix.
    EXPECT_EQ(h.body().rfind("Request body read error: ", 0), 0u) << h.body();
}

TEST(ServiceLoopbackTest, RefusesTheIpv6Loopback) {
    ServiceProcess service;
    boost::asio::io_context io;
    boost::asio::ip::tcp::socket socket(io);
    boost::system::error_code ec;
    socket.connect({boost::asio::ip::make_address_v6("::1"), service.port()}, ec);
    EXPECT_TRUE(ec);
}

TEST(ServiceLoopbackTest, StartsStopsAndLogsTheEngine) {
    ServiceProcess service;
    const std::uint16_t port = service.port();
    ASSERT_EQ(startEngine(port, "1000"), "");
    // The start reply can come before the engine has printed, so its pid line has to be waited
    // for.
    ASSERT_TRUE(waitUntil([&] { return enginePids(logs(port)).size() == 1; })) << logs(port);
    const long first = enginePids(logs(port)).front();
    EXPECT_TRUE(processAlive(first));

    // A wrong token or a foreign program changes nothing.
    const std::string crlfToken = [] {
        std::string t = ServiceProcess::token();
        // Puts a line break in place of the character at index 49, so a token with a line end in
        // it must not pass.
        return t.replace(49, 1, "\r\n");
    }();
    EXPECT_EQ(Client(port).exchange(request("POST", "/start", startBody(ServiceProcess::enginePath(), "1", crlfToken)))
                  .body(),
              "Invalid helper authentication token.");
    EXPECT_EQ(
        Client(port).exchange(request("POST", "/start", startBody("/bin/sleep", "5", ServiceProcess::token()))).body(),
        "Refused: only the engine program NovarelCore.exe beside the helper service can be started");
    EXPECT_TRUE(processAlive(first));

    // The next start ends the first engine; its line stays and the new lines follow, up to 100.
    ASSERT_EQ(startEngine(port, "1150"), "");
    // Checked without waiting: by the time the start is answered, the earlier engine must already
    // be gone.
    EXPECT_FALSE(processAlive(first));
    ASSERT_TRUE(waitUntil([&] { return logs(port).find("line 150\n") != std::string::npos; }));
    std::string expected;
    for (int i = 51; i <= 150; ++i) {
        if (i > 51) expected += "\n";
        expected += "line ";
        expected += std::to_string(i);
        expected += "\n";
    }
    EXPECT_EQ(logs(port), expected);

    EXPECT_EQ(Client(port).exchange(request("POST", "/stop")).body(), "");
    // A second stop finds no engine and still succeeds, so callers may repeat it.
    EXPECT_EQ(Client(port).exchange(request("POST", "/stop")).body(), "");
}

TEST(ServiceLoopbackTest, KeepsOnlyValidLinesOfTheEngine) {
    ServiceProcess service;
    const std::uint16_t port = service.port();
    ASSERT_EQ(startEngine(port, "1200"), "");
    ASSERT_TRUE(waitUntil([&] { return logs(port).find("no-newline-tail") != std::string::npos; }));
    // The engine's invalid parts leave no trace, a single "\r" is kept from the third line, and
    // the tail counts although no line feed ends it.
    EXPECT_EQ(logs(port), "first\n\nsecond\n\nthird\r\n\nno-newline-tail\n");

    ASSERT_EQ(startEngine(port, "1500"), "");
    ASSERT_TRUE(waitUntil([&] { return logs(port).find("end\n") != std::string::npos; }));
    // Searches instead of comparing, as earlier entries stay in the log across starts. The two
    // bytes of the last character are at offsets 8191 and 8192 of their line, on either side of an
    // 8 KiB step.
    EXPECT_NE(logs(port).find(std::string(20000, 'x') + "\n\n" + std::string(8191, 'a') + "\xc3\xa9\n\nend\n"),
              std::string::npos);

    ASSERT_EQ(startEngine(port, "1300"), "");
    ASSERT_TRUE(waitUntil([&] { return logs(port).find(" before\n") != std::string::npos; }));
    // The engine started last logs last, so its pid is at the back.
    const long pid = enginePids(logs(port)).back();
    // The engine goes on writing after its invalid line; none of it is kept, and it runs on.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const std::string text = logs(port);
    // Everything from the first pid line to the end must be this one line, so any later output
    // that was kept would fail the comparison.
    EXPECT_EQ(text.substr(text.find("pid ")), "pid " + std::to_string(pid) + " before\n");
    // The reader giving up on the output must not take the engine down with it.
    EXPECT_TRUE(processAlive(pid));
    EXPECT_EQ(Client(port).exchange(request("POST", "/stop")).body(), "");
    EXPECT_FALSE(processAlive(pid));
}

TEST(ServiceLoopbackTest, AnEngineThatEndedIsStoppedAtOnce) {
    ServiceProcess service;
    const std::uint16_t port = service.port();
    ASSERT_EQ(startEngine(port, "1400"), "");
    ASSERT_TRUE(waitUntil([&] { return logs(port).find(" exiting") != std::string::npos; }));
    // The slot still holds an engine that has already exited; stopping it must give the same empty
    // reply as stopping a live one.
    EXPECT_EQ(Client(port).exchange(request("POST", "/stop")).body(), "");
    EXPECT_EQ(startEngine(port, "1000"), "");
    // Two pids, because the line of the engine that exited stays in the log beside the new one.
    ASSERT_TRUE(waitUntil([&] { return enginePids(logs(port)).size() == 2; }));
}

TEST(ServiceLoopbackTest, ConcurrentStartsAndStopsLeaveNoEngineBehind) {
    ServiceProcess service;
    const std::uint16_t port = service.port();
    std::vector<std::thread> threads;
    std::atomic<int> pings{0};
    for (int t = 0; t < 6; ++t) {
        threads.emplace_back([port, t] {
            for (int i = 0; i < 4; ++i) {
                // Gives every start its own mode: thread 3 in round 2 sends 2032. Starts from
                // different threads replace each other's engines, yet each must report success.
                EXPECT_EQ(startEngine(port, std::to_string(2000 + t * 10 + i)), "");
                // Stops after rounds 1 and 3, so 24 starts compete with 12 stops and each thread
                // finishes with a stop.
                if (i % 2 == 1) Client(port).exchange(request("POST", "/stop"));
            }
        });
    }
    // /ping keeps answering while starts and stops queue up.
    threads.emplace_back([port, &pings] {
        for (int i = 0; i < 20; ++i) {
            if (Client(port).exchange(request("GET", "/ping")).body() == "ok") ++pings;
        }
    });
    for (auto &t : threads) t.join();
    EXPECT_EQ(pings, 20);
    // Sent after all threads have joined, so nothing can replace or stop this engine before the
    // count below.
    ASSERT_EQ(startEngine(port, "3000"), "");
    ASSERT_TRUE(waitUntil([&] { return logs(port).find("port 3000") != std::string::npos; }));
    const std::vector<long> pids = enginePids(logs(port));
    std::size_t running = 0;
    // Looks at every engine that left a pid line, so one that was replaced but not ended would
    // raise the count above 1.
    for (long pid : pids) running += processAlive(pid) ? 1 : 0;
    EXPECT_EQ(running, 1u);
    Client(port).exchange(request("POST", "/stop"));
    // The earlier engines are checked again along with the last, so none may remain after the
    // final stop.
    for (long pid : pids) EXPECT_FALSE(processAlive(pid)) << pid;
}

TEST(ServiceLoopbackTest, StopSignalEndsTheServiceAndLeavesTheEngineRunning) {
    // Declared outside the block, because the pid is needed after the first service object is
    // gone.
    long engine = 0;
    {
        ServiceProcess service;
        ASSERT_EQ(startEngine(service.port(), "1000"), "");
        ASSERT_TRUE(waitUntil([&] { return enginePids(logs(service.port())).size() == 1; }));
        engine = enginePids(logs(service.port())).front();
        ::kill(service.pid(), SIGTERM);
        // An exit code of 0 shows that the signal was handled; a process killed by it would not
        // exit normally.
        EXPECT_EQ(service.waitForExit(std::chrono::seconds(10)), 0);
        EXPECT_TRUE(processAlive(engine));
    }
    // A new service starts with an empty slot: its stop leaves the old engine alone.
    ServiceProcess again;
    EXPECT_EQ(Client(again.port()).exchange(request("POST", "/stop")).body(), "");
    // The engine is no child of the new service, so it has to be ended by the test itself.
    EXPECT_TRUE(processAlive(engine));
    ::kill(static_cast<pid_t>(engine), SIGKILL);
}

// The descriptors of a process that are sockets.
std::vector<std::string> socketsOf(long pid) {
    std::vector<std::string> sockets;
    // On Linux this directory holds one symbolic link per open descriptor, and a socket's link
    // target begins with "socket:".
    const std::filesystem::path fds = "/proc/" + std::to_string(pid) + "/fd";
    std::error_code ec;
    // With an error code the loop simply does not run when the process is gone. An empty result
    // therefore means "no sockets" only for a process known to be alive.
    for (const auto &entry : std::filesystem::directory_iterator(fds, ec)) {
        // A descriptor can close between the listing and this read; its target is then empty and
        // it is skipped.
        std::error_code linkError;
        const std::string target = std::filesystem::read_symlink(entry.path(), linkError).string();
        if (target.rfind("socket:", 0) == 0) sockets.push_back(entry.path().filename().string() + " " + target);
    }
    return sockets;
}

TEST(ServiceLoopbackTest, AnEngineKeepsNoSocketOfTheServiceSoItCanRestartOnItsPort) {
    long engine = 0;
    std::uint16_t port = 0;
    {
        ServiceProcess service;
        port = service.port();
        // Idle client connections are open while the engine starts.
        Client idle1(port), idle2(port);
        ASSERT_EQ(startEngine(port, "1000"), "");
        ASSERT_TRUE(waitUntil([&] { return enginePids(logs(port)).size() == 1; }));
        engine = enginePids(logs(port)).front();
        // A copy of the listening socket in the engine would keep the port taken after the service
        // ends, and a copy of a client's socket would keep that connection open.
        EXPECT_EQ(socketsOf(engine), std::vector<std::string>{});
        ::kill(service.pid(), SIGTERM);
        EXPECT_EQ(service.waitForExit(std::chrono::seconds(10)), 0);
    }
    // Also gives the empty socket list above its meaning, as a dead engine would have shown none
    // either.
    ASSERT_TRUE(processAlive(engine));
    ServiceProcess again(port);
    // Until the new service listens, connecting throws; that counts as "not yet" and is tried
    // again.
    EXPECT_TRUE(waitUntil([&] {
        try {
            return Client(port).exchange(request("GET", "/ping")).body() == "ok";
        } catch (const std::exception &) {
            return false;
        }
    })) << again.errorOutput();
    EXPECT_TRUE(processAlive(engine));
    ::kill(static_cast<pid_t>(engine), SIGKILL);
}

TEST(ServiceLoopbackTest, AFloodOfConnectionsClosesTheOldestAndPingStillAnswers) {
    ServiceProcess service;
    const std::uint16_t port = service.port();
    // A kept-alive connection that finished its request is idle: it goes first.
    Client idle(port);
    // Finishing one exchange is what makes this connection idle and not merely silent.
    ASSERT_EQ(idle.exchange(request("GET", "/ping")).body(), "ok");
    // Then silent connections and ones stalled in the middle of a header, well past the cap.
    std::vector<std::unique_ptr<Client>> flood;
    // Even ones send nothing and odd ones stop inside a header, so neither kind has a complete
    // request.
    for (int i = 0; i < 400; ++i) {
        flood.push_back(std::make_unique<Client>(port));
        if (i % 2 == 1) flood.back()->send("GET /ping HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: ");
    }
    // A new connection has to get in although none of the 400 was closed from this side.
    EXPECT_EQ(Client(port).exchange(request("GET", "/ping")).body(), "ok");
    EXPECT_TRUE(idle.closedByPeer()) << "the idle connection is closed before busy ones";
    EXPECT_TRUE(flood.front()->closedByPeer()) << "then the oldest";
    // The newest connections are still served.
    flood.back()->send("\r\n\r\n");
    // Number 399 is odd, so it stands in the middle of its X-Slow header; the two line ends
    // complete that request.
    EXPECT_EQ(flood.back()->read().body(), "ok");
}

// Reads the peak resident size from the Linux status file. The number follows the six characters
// of "VmHWM:", and stol skips the blanks before it and stops at the unit. Gives -1 if the line is
// not found.
long peakMemoryKb(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
    }
    return -1;
}

TEST(ServiceLoopbackTest, APortInUseEndsTheServiceWithAMessage) {
    ServiceProcess first;
    ServiceProcess second(first.port());
    EXPECT_EQ(second.waitForExit(std::chrono::seconds(10)), 1);
    const std::string message = second.errorOutput();
    // The text after the address comes from the system, so only the part before it is compared.
    EXPECT_EQ(message.rfind("error binding to 127.0.0.1:" + std::to_string(first.port()) + ": ", 0), 0u) << message;
    // The failed second service must not have disturbed the one that holds the port.
    EXPECT_EQ(Client(first.port()).exchange(request("GET", "/ping")).body(), "ok");
}

#ifdef NOVAREL_HELPER_HTTP2
TEST(ServiceLoopbackTest, SpeaksCleartextHttp2ByPriorKnowledge) {
    ServiceProcess service;
    Http2Client client(service.port());
    // Several streams at once on one connection, each answered on its own.
    const int ping = client.submit("GET", "/ping/x");
    // The same authorization value serves both the log and the stop request; the second stop goes
    // without it and has to be refused.
    const std::string authorization = tokenAuthorization(ServiceProcess::token());
    const int logRoute = client.submit("GET", "/logs", "", "", "127.0.0.1", authorization);
    const int wrong = client.submit("HEAD", "/ping");
    const int start = client.submit("POST", "/start", R"(["p","1"])", "application/json");
    const int stop = client.submit("POST", "/stop", "", "", "127.0.0.1", authorization);
    const int unauthorised = client.submit("POST", "/stop");
    const int foreign = client.submit("GET", "/ping", "", "", "attacker.example");
    const auto replies = client.run();
    // Every submitted stream has an entry, answered or not, so the statuses below show which ones
    // were really served.
    ASSERT_EQ(replies.size(), 7u);
    EXPECT_EQ(replies.at(unauthorised).status, 401);
    EXPECT_EQ(replies.at(unauthorised).body, "Invalid helper authentication token.");
    EXPECT_EQ(replies.at(ping).status, 200);
    EXPECT_EQ(replies.at(ping).body, "ok");
    EXPECT_EQ(replies.at(ping).contentType, "text/plain; charset=utf-8");
    EXPECT_EQ(replies.at(logRoute).status, 200);
    EXPECT_EQ(replies.at(logRoute).body, "");
    EXPECT_EQ(replies.at(logRoute).contentType, "text/plain");
    EXPECT_EQ(replies.at(wrong).status, 405);
    // The 405 has a text for other methods, but HEAD must get no body on HTTP/2 either.
    EXPECT_EQ(replies.at(wrong).body, "");
    EXPECT_EQ(replies.at(start).status, 400);
    // The array has two of the three values needed, and its 9 bytes end at the bracket where that
    // is noticed.
    EXPECT_EQ(replies.at(start).body, "Request body deserialize error: invalid length 2, expected struct "
                                      "StartParams with 3 elements at line 1 column 9");
    EXPECT_EQ(replies.at(stop).status, 200);
    EXPECT_EQ(replies.at(stop).body, "");
    EXPECT_EQ(replies.at(foreign).status, 403);

    // A start over HTTP/2 reaches the engine like one over HTTP/1.1.
    Http2Client second(service.port());
    // The empty content type sends no such header, and the start is accepted without one.
    const int started = second.submit(
        "POST", "/start", startBody(ServiceProcess::enginePath(), "1000", ServiceProcess::token()), "");
    EXPECT_EQ(second.run().at(started).body, "");
    EXPECT_TRUE(waitUntil([&] { return enginePids(logs(service.port())).size() == 1; }));
    Client(service.port()).exchange(request("POST", "/stop"));
}

TEST(ServiceLoopbackTest, ManyHttp2StreamsHoldOnlyTheConnectionsBudget) {
    ServiceProcess service;
    // The baseline is taken before any large request, so the later difference is what the streams
    // added.
    const long before = peakMemoryKb(service.pid());
    ASSERT_GT(before, 0);
    // Bodies over the request limit, and bodies under it that together pass the
    // connection's budget: 100 streams of each.
    for (const std::size_t bodySize : {std::size_t(1024 * 1024), std::size_t(60 * 1024)}) {
        SCOPED_TRACE(bodySize);
        Http2Client client(service.port());
        std::vector<int> ids;
        // All 100 are queued before run(), so they are open together and compete for memory, not
        // one after another.
        for (int i = 0; i < 100; ++i) ids.push_back(client.submit("POST", "/start", std::string(bodySize, ' '), ""));
        const auto replies = client.run();
        int answered = 0;
        for (int id : ids) {
            const auto &reply = replies.at(id);
            // Status 0 means that no header came back, so a refused stream is left out of the
            // count.
            if (reply.status == 0) continue; // reset by the service
            ++answered;
            EXPECT_EQ(reply.status, 400);
        }
        // Each 60 KiB body is small enough alone, but 100 of them make 6000 KiB, so only their sum
        // can cause a refusal.
        if (bodySize < 64 * 1024) {
            EXPECT_LT(answered, 100) << "some streams must be refused";
        }
    }
    // The peak never falls, so one check covers both rounds: about 100 MiB of bodies in the first
    // may add less than 24 MiB.
    EXPECT_LT(peakMemoryKb(service.pid()) - before, 24 * 1024) << "kB";
    EXPECT_EQ(Client(service.port()).exchange(request("GET", "/ping")).body(), "ok");
}
#endif

} // namespace
} // namespace novarel::hub::test
