/*
 * Checks the client's side of the helper service's HTTP calls: /ping, /start and /stop. The
 * fixture's tests put canned answers by path into a local fake server, await a client call and
 * then look at its result and at the requests the server recorded. The token lives in a file that
 * does not exist until a test writes it, and without it neither start nor stop sends anything. The
 * last test puts a listener of another account on the port instead, and checks that it receives no
 * bytes.
 */
#include "common/app_path.h"
#include "core/core_log.h"
#include "core/helper_client.h"
#include "helper_fakes.h"
#include "helper_port_squatter.h"

#include "loop.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

using namespace novarel;
using namespace std::chrono_literals;
using test::FakeHelperServer;

namespace {

// The line break in the middle must reach the service unchanged: the JSON body carries it escaped,
// and the stop request carries it inside Base64, because a raw line break would end the header.
const std::string token = std::string(49, 'a') + "\n" + std::string(38, 'b');

struct HelperClientTest : ::testing::Test {
    HelperClientTest() : client(dir.path(), server.port(), 300ms, 600ms) {
        client.setUserAgent([] { return QStringLiteral("Novarel/v1.0.0 Clash Platform/windows"); });
        client.setServiceEndRule(test::fakeServiceRule());
    }
    // Replaces whatever the file held. The QFile closes when this returns, so the text is on disk
    // before the next client call. A failed ASSERT leaves only this helper, not the test that
    // called it.
    void writeToken(const std::string &text) {
        QFile file(client.tokenFilePath());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text.data(), static_cast<qint64>(text.size()));
    }
    // The directory and the server must stay declared before the client: members are initialised
    // in this order, and the client's initialiser uses the path of one and the port of the other.
    QTemporaryDir dir;
    FakeHelperServer server;
    HelperClient client;
};

TEST_F(HelperClientTest, PingIsTrueOnlyForExactlyOkWithStatus200) {
    // Both the status and the whole body count: a trailing space, a line break or capitals make
    // the answer false, and so does a 204, although it is a success status. The silent case ends
    // by the client's 300 ms limit.
    const std::vector<std::pair<FakeHelperServer::Answer, bool>> cases = {
        {{200, "ok"}, true},
        {{200, "ok "}, false},
        {{200, "ok\n"}, false},
        {{200, "OK"}, false},
        {{204, ""}, false},
        {{500, "ok"}, false},
        {{200, "ok", /*silent=*/true}, false},
    };
    for (const auto &[answer, expected] : cases) {
        server.answers["/ping"] = answer;
        EXPECT_EQ(test::await(client.pingHelper()), expected) << answer.status << " '" << answer.body << "'";
    }
    ASSERT_FALSE(server.requests.empty());
    EXPECT_EQ(server.requests.back().method, "GET");
    EXPECT_EQ(server.requests.back().headers["user-agent"], "Novarel/v1.0.0 Clash Platform/windows");
}

TEST_F(HelperClientTest, NobodyListeningIsFalse) {
    // A client of its own aimed at port 1 instead of the fake server's port, so the ping has to
    // fail without any HTTP answer to judge.
    HelperClient nowhere(dir.path(), 1, 300ms, 300ms);
    EXPECT_FALSE(test::await(nowhere.pingHelper()));
    EXPECT_FALSE(test::await(nowhere.stopCoreByHelper()));
}

TEST_F(HelperClientTest, StartSendsPathArgAndTokenInThatOrder) {
    writeToken(token);
    server.answers["/start"] = {200, ""};
    EXPECT_TRUE(test::await(client.startCoreByHelper(QStringLiteral("40123"))));
    ASSERT_EQ(server.requests.size(), 1u);
    const auto &request = server.requests[0];
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.path, "/start");
    EXPECT_EQ(request.headers.at("content-type"), "application/json");
    // An ordered_json keeps members as they were inserted, so comparing the dumped text also
    // checks the order path, arg, token. A plain nlohmann::json would sort them as arg, path,
    // token.
    nlohmann::ordered_json expected;
    expected["path"] = QDir::toNativeSeparators(dir.filePath(QStringLiteral("NovarelCore.exe"))).toStdString();
    // Ties the path spelled out above to the one AppPath gives, so the two cannot drift apart
    // unnoticed.
    EXPECT_EQ(QString::fromStdString(expected["path"].get<std::string>()), AppPath::corePathIn(dir.path()));
    expected["arg"] = "40123";
    expected["token"] = token;
    EXPECT_EQ(request.body, expected.dump());
}

TEST_F(HelperClientTest, StartFailsOnARefusalAndWithoutATokenFile) {
    server.answers["/start"] = {200, ""};
    EXPECT_FALSE(test::await(client.startCoreByHelper(QStringLiteral("1"))));
    EXPECT_TRUE(server.requests.empty()) << "no request without a token";

    writeToken(token);
    // A start succeeds only with status 200 and an empty body. The first refusal has the right
    // status but a text, the second an empty body but the wrong status.
    const std::vector<FakeHelperServer::Answer> refusals = {
        {200, "Invalid helper authentication token."}, {415, ""}, {400, "Request body deserialize error: x"}};
    for (const auto &answer : refusals) {
        server.answers["/start"] = answer;
        EXPECT_FALSE(test::await(client.startCoreByHelper(QStringLiteral("1")))) << answer.body;
    }
}

TEST_F(HelperClientTest, AStartThatDoesNotAnswerInTimeIsFollowedByAStop) {
    writeToken(token);
    server.answers["/start"] = {200, "", /*silent=*/true};
    server.answers["/stop"] = {200, ""};
    EXPECT_FALSE(test::await(client.startCoreByHelper(QStringLiteral("1"))));
    // The missing reply does not tell whether the start took effect, so a stop goes out after it.
    // The call still returns false, and the server has seen exactly /start and then /stop.
    ASSERT_EQ(server.requests.size(), 2u);
    EXPECT_EQ(server.requests[1].path, "/stop");
    EXPECT_EQ(server.requests[1].method, "POST");
}

TEST_F(HelperClientTest, StopIsTrueForAnEmptyAnswer) {
    writeToken(token);
    const std::vector<std::pair<FakeHelperServer::Answer, bool>> cases = {
        {{200, ""}, true}, {{200, "x"}, false}, {{405, ""}, false}, {{401, "Invalid helper authentication token."}, false},
        {{200, "", true}, false}};
    for (const auto &[answer, expected] : cases) {
        server.answers["/stop"] = answer;
        EXPECT_EQ(test::await(client.stopCoreByHelper()), expected) << answer.status;
    }
    // The stop request has no body; its token travels in the authorization header.
    EXPECT_TRUE(server.requests.back().body.empty());
}

TEST_F(HelperClientTest, StopCarriesTheTokenAndIsNotSentWithoutIt) {
    server.answers["/stop"] = {200, ""};
    // The same client fails here and succeeds once the file is written, so a missing token is not
    // remembered from one call to the next.
    EXPECT_FALSE(test::await(client.stopCoreByHelper()));
    EXPECT_TRUE(server.requests.empty()) << "no token file: nothing to send";

    writeToken(token);
    EXPECT_TRUE(test::await(client.stopCoreByHelper()));
    ASSERT_EQ(server.requests.size(), 1u);
    EXPECT_EQ(server.requests[0].headers["authorization"],
              "Bearer " + QByteArray::fromStdString(token).toBase64().toStdString());
}

// Whatever squats on the helper's port gets a bounded hearing: a reply past the service's
// largest is dropped as it arrives, and a reply that does not come in time is cut off.
TEST_F(HelperClientTest, ASquatterThatFloodsOrStallsIsCutOffAndLogged) {
    std::vector<std::string> warnings;
    setCoreLogSink([&warnings](CoreLogLevel level, const std::string &text) {
        if (level == CoreLogLevel::warning) warnings.push_back(text);
    });
    // 2^30 is 1,073,741,824 bytes, far past the 1,048,576 that the client accepts, so the
    // announced length alone is enough to refuse the reply.
    const std::uint64_t gibibyte = 1ull << 30;
    // The end rule belongs to each client, so this one needs the fake rule set as well.
    HelperClient patient(dir.path(), server.port(), 30s, 30s);
    patient.setServiceEndRule(test::fakeServiceRule());
    const struct {
        const char *name;
        FakeHelperServer::Answer answer;
        const char *logged;
    } cases[] = {
        {"announces a gibibyte", {200, "ok", false, false, gibibyte}, "larger than 1048576 bytes"},
        {"announces a gibibyte and sends it", {200, "ok", false, true, gibibyte}, "larger than 1048576 bytes"},
        {"sends without end", {200, "ok", false, true}, "larger than 1048576 bytes"},
        {"never answers", {200, "ok", /*silent=*/true}, "no reply to GET /ping within 300 ms"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        server.answers["/ping"] = c.answer;
        server.floodSent = 0;
        warnings.clear();
        // Taken before the ping, because the connection may already be closed by the time the call
        // returns.
        const int closedBefore = server.closedConnections;
        // Floods get a bound long enough that only their size can end them.
        HelperClient &pinging = c.answer.silent ? client : patient;
        EXPECT_FALSE(test::await(pinging.pingHelper()));
        // The client ends the connection; a reply left reading would keep it open. (How much
        // Qt's own thread discards before the end reaches it depends on the load, so the bytes
        // sent are not counted: the log says which limit ended the reply.)
        EXPECT_TRUE(test::waitUntil([&] { return server.closedConnections > closedBefore; }, std::chrono::seconds(60)));
        ASSERT_EQ(warnings.size(), 1u);
        EXPECT_NE(warnings[0].find(c.logged), std::string::npos) << warnings[0];
    }
    // The service's own reply still gets through afterwards.
    server.answers["/ping"] = {200, "ok"};
    EXPECT_TRUE(test::await(client.pingHelper()));
    setCoreLogSink({});
}

// Another account's program on the helper's port, answering as the service would, gets no
// request at all: not the ping, not the start with the token, not the stop. Each refusal is
// one log line that names the owner and nothing of the token, and a start that never went
// out is not followed by a stop.
TEST(HelperClientOwner, AnotherAccountOnTheHelperPortGetsNoRequest) {
    if (const auto why = test::HelperPortSquatter::cannotRun(); !why.isEmpty()) GTEST_SKIP() << why.toStdString();
    test::HelperPortSquatter squatter;
    ASSERT_NE(squatter.port(), 0);
    QTemporaryDir dir;
    // Unlike the fixture, this test sets no end rule, so the client judges the port's owner by its
    // default.
    HelperClient client(dir.path(), squatter.port(), 2s, 2s);
    {
        QFile file(client.tokenFilePath());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(token.data(), static_cast<qint64>(token.size()));
    }
    std::vector<std::string> lines;
    setCoreLogSink([&lines](CoreLogLevel, const std::string &text) { lines.push_back(text); });

    EXPECT_FALSE(test::await(client.pingHelper()));
    EXPECT_FALSE(test::await(client.startCoreByHelper(QStringLiteral("40123"))));
    EXPECT_FALSE(test::await(client.stopCoreByHelper()));
    setCoreLogSink({});

    // The three calls make three connections, which open and end without carrying data. The extra
    // spin leaves time for a fourth, such as a stop sent after the refused start, and the exact
    // comparison would then fail.
    ASSERT_TRUE(test::waitUntil([&] { return squatter.connections().size() >= 3; }, 20s))
        << squatter.connections().size() << " connections ended";
    test::spin(200ms);
    EXPECT_EQ(squatter.connections(), std::vector<long long>(3, 0)) << "bytes each connection carried";
    ASSERT_EQ(lines.size(), 3u) << ::testing::PrintToString(lines);
    const std::string owner = "of account " + std::to_string(test::HelperPortSquatter::account) +
                              ", not by the helper service; nothing was sent to it";
    for (const auto &line : lines) {
        // Searching backwards from position 0 can match only at the very start, so this is a
        // prefix test.
        EXPECT_EQ(line.rfind("helper service: 127.0.0.1:" + std::to_string(squatter.port()) + " is held by ", 0), 0u)
            << line;
        EXPECT_NE(line.find(owner), std::string::npos) << line;
        // Looks for the part of the token before its line break, so a leak is found even if the
        // log escaped the break or cut the text there.
        EXPECT_EQ(line.find(token.substr(0, 49)), std::string::npos) << line;
    }
}

} // namespace
