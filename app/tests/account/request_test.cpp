// The panel client against a scripted native library: pairing of replies, time-outs, mode
// learning, headers, the envelope and its strict readers, and the texts users see.
#include "bridge/native_bridge.h"
#include "common/future_ext.h"
#include "l10n/app_localizations.h"
#include "loop.h"
#include "models/api_path.h"
#include "models/panel_account.h"
#include "models/panel_reader.h"
#include "providers/request.h"

#include <gtest/gtest.h>

#include <functional>

namespace novarel {
namespace {

using namespace std::chrono_literals;

// A library that records every HTTP request and answers as the test says.
struct ScriptedLibrary {
    // Static because the bridge takes plain C function pointers, which carry no object. The poster
    // and the port are null and 0 until the bridge calls prepare.
    static inline novarel_hub_post_fn post = nullptr;
    static inline std::int64_t port = 0;
    // Oldest first. The tests read the latest request with back(), and SetUp empties the list so
    // that none is left from the test before.
    static inline std::vector<HttpRequestInput> sent;
    // Replies to post for a request (in order); none: stay silent.
    static inline std::function<std::vector<HttpResponseOutput>(const HttpRequestInput &)> answer;

    // Keeps the way back to the bridge: replies are posted to this port through this function for
    // the rest of the process.
    static void prepare(novarel_hub_post_fn p, std::int64_t receivePort) {
        post = p;
        port = receivePort;
    }
    static void start() {}
    // Runs inside the client's send. The request is recorded before any answer is made, so a test
    // can inspect a request that was left without a reply.
    static void http(const std::uint8_t *m, uintptr_t ml, const std::uint8_t *, uintptr_t) {
        auto request = HttpRequestInput::bincodeDeserialize(std::span<const std::uint8_t>(m, ml));
        sent.push_back(request);
        // No script means silence, which is how a time-out is brought about.
        if (!answer) return;
        for (const auto &reply : answer(request)) send(reply);
    }
    // Posts a reply as the real library would, serialised and under its type name, with no binary
    // part. Tests also call it directly to deliver a reply after its call has ended.
    static void send(const HttpResponseOutput &reply) {
        auto bytes = reply.bincodeSerialize();
        post(port, "HttpResponseOutput", bytes.data(), bytes.size(), nullptr, 0);
    }
    // Takes the signals these tests have no interest in and drops them.
    static void ignore(const std::uint8_t *, uintptr_t, const std::uint8_t *, uintptr_t) {}
    // Gives the bridge a function for any name it asks for, so starting it cannot fail on a
    // missing symbol. Only the two lifecycle functions and the HTTP request do something of their
    // own; the rest share one that ignores its message.
    static void *resolve(const char *name) {
        std::string n = name;
        if (n == NOVAREL_HUB_PREPARE) return reinterpret_cast<void *>(&prepare);
        if (n == NOVAREL_HUB_START) return reinterpret_cast<void *>(&start);
        if (n == "novarel_hub_send_http_request_input") return reinterpret_cast<void *>(&http);
        return reinterpret_cast<void *>(&ignore);
    }
};

// A reply that arrived, whatever its HTTP status: ok is true for a 404 as well. The last argument
// names the way the request went, from which the client learns in automatic mode.
HttpResponseOutput replyWith(const std::string &id, int status, const std::string &body, const std::string &used = "direct") {
    HttpResponseOutput r;
    r.requestId = id;
    r.ok = true;
    r.data = HttpResponseData{static_cast<std::uint16_t>(status), {}, body, used};
    return r;
}

// A request that failed in the library: there is no HTTP status or body, just a code and the way
// that was tried.
HttpResponseOutput failureWith(const std::string &id, const std::string &code, const std::string &used = "direct") {
    HttpResponseOutput r;
    r.requestId = id;
    r.error = NativeHttpError{code, "failed", false, used};
    return r;
}

// Credentials complete enough for the client to send through the built-in proxy.
BuiltinProxyAuthOutput readyAuth() {
    BuiltinProxyAuthOutput a;
    a.ready = true;
    a.username = "u";
    a.password = "p";
    return a;
}

// Accepts whole JSON integers only, so a reply with 5.0 as its data makes the reader fail.
Request::Reader<std::int64_t> intData() {
    return [](const Json &v) { return readStrictInteger(v, "data"); };
}

// Each test gets a client of its own, while the bridge and the scripted library are shared by the
// process.
class RequestTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // The bridge belongs to the process and may be running already when this suite begins, so
        // it is started only if needed. It stays up afterwards.
        if (!nativeBridge().isStarted()) nativeBridge().start(&ScriptedLibrary::resolve);
    }
    void SetUp() override {
        ScriptedLibrary::sent.clear();
        // Drops the last test's script, which may refer to that test's local variables, before a
        // new client can send anything.
        ScriptedLibrary::answer = nullptr;
        client = std::make_unique<Request>();
        client->baseUrl = "https://panel.example/api/v1";
        // Direct mode needs no proxy credentials, so a test that is not about modes can send at
        // once.
        client->updateRuntimeProxyMode(ProxyMode::direct);
    }
    void TearDown() override {
        // Holds after time-outs and failures too: however a call ends, it must stop listening for
        // replies, or listeners would pile up with each call.
        EXPECT_FALSE(signalStream<HttpResponseOutput>().hasListener()) << "a call left its subscription behind";
    }
    std::unique_ptr<Request> client;
};

// ---- the reader helper ----

TEST(PanelReaderTest, StrictMembersAsATable) {
    struct Case {
        const char *json;
        const char *reading; // "int", "optInt", "trunc", "text", "bool"
        std::optional<std::string> expected; // none: the read fails
    };
    // A number written with a point or an exponent is a floating value in JSON, so 12.0 and 1e3
    // fail as integers though they are whole. 18446744073709551615 is 2^64 - 1, above the signed
    // 64-bit maximum of 9223372036854775807. Truncation drops the fraction toward zero, so -12.9
    // gives -12, and refuses 1e300, which no 64-bit integer can hold.
    const Case cases[] = {
        {R"({"v": 12})", "int", "12"},
        {R"({"v": 12.0})", "int", std::nullopt},
        {R"({"v": 1e3})", "int", std::nullopt},
        {R"({"v": "12"})", "int", std::nullopt},
        {R"({"v": true})", "int", std::nullopt},
        {R"({"v": null})", "int", "7"}, // the default
        {R"({})", "int", "7"},
        {R"({"v": 18446744073709551615})", "int", std::nullopt},
        {R"({"v": null})", "optInt", "none"},
        {R"({})", "optInt", "none"},
        {R"({"v": -3})", "optInt", "-3"},
        {R"({"v": 12.9})", "trunc", "12"},
        {R"({"v": -12.9})", "trunc", "-12"},
        {R"({"v": 1e3})", "trunc", "1000"},
        {R"({"v": 1e300})", "trunc", std::nullopt},
        {R"({"v": "1"})", "trunc", std::nullopt},
        {R"({"v": "a"})", "text", "a"},
        {R"({"v": 1})", "text", std::nullopt},
        {R"({"v": null})", "text", "dflt"},
        {R"({"v": false})", "bool", "false"},
        {R"({"v": 0})", "bool", std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.json) + " " + c.reading);
        // Turns each kind of reading into text so that one table can hold them all. Parsing and
        // reading both happen inside the call, so a refusal comes out as an exception where the
        // check expects it.
        auto read = [&]() -> std::string {
            auto value = Json::parse(c.json);
            PanelReader r(value);
            std::string how = c.reading;
            // The default of 7 appears in no row's JSON, so a result of "7" shows that the default
            // was used.
            if (how == "int") return std::to_string(r.integer("v", 7));
            if (how == "optInt") {
                auto v = r.optionalInteger("v");
                return v ? std::to_string(*v) : "none";
            }
            if (how == "trunc") return std::to_string(r.truncatedInteger("v"));
            if (how == "text") return r.text("v", "dflt");
            return r.boolean("v") ? "true" : "false";
        };
        if (c.expected) {
            EXPECT_EQ(read(), *c.expected);
        }
        else {
            EXPECT_THROW(read(), JsonReadError);
        }
    }
    auto array = Json::array();
    // A panel record must be an object; anything else is refused on construction. The braces
    // matter: with parentheses the statement would declare a new variable called array instead of
    // passing this one.
    EXPECT_THROW(PanelReader{array}, JsonReadError);
}

TEST(PanelRecordsTest, ReadersTestTheMembersTheyDoNotKeep) {
    // Starts from a record that loads, then spoils one member at a time, so each failure has a
    // single cause.
    auto info = Json::parse(R"({"email": "a@b.c", "created_at": 5, "balance": 12, "plan_id": null, "uuid": "x"})");
    EXPECT_EQ(UserInfo::fromJson(info).balance, 12);
    // The member is checked for its type although UserInfo does not keep it.
    info["telegram_id"] = "not a number";
    EXPECT_THROW(UserInfo::fromJson(info), JsonReadError);
    // Taken out again, or the next failure could still come from this member and say nothing about
    // the balance.
    info.erase("telegram_id");
    info["balance"] = 12.0;
    EXPECT_THROW(UserInfo::fromJson(info), JsonReadError);

    // A plan sent as a list counts as no plan and the rest of the subscription still loads. This
    // differs from a plan object with a wrong member, which is refused below.
    auto sub = Subscribe::fromJson(Json::parse(R"({"plan": [1, 2], "u": 1, "subscribe_url": "https://s"})"));
    EXPECT_FALSE(sub.plan);
    EXPECT_EQ(sub.subscribeUrl, "https://s");
    EXPECT_THROW(Subscribe::fromJson(Json::parse(R"({"token": 5})")), JsonReadError);
    // The plan is the plan record: read whole, or the subscription does not load.
    auto typed = Subscribe::fromJson(Json::parse(R"({"plan": {"id": 2, "name": "Pro", "transfer_enable": 1536,
        "month_price": 3000, "content": "<p>Fast</p>"}})"));
    ASSERT_TRUE(typed.plan);
    EXPECT_EQ(typed.plan->name, "Pro");
    EXPECT_EQ(typed.plan->monthPrice, 3000);
    for (const char *bad : {R"({"plan": {"name": 5}})", R"({"plan": {"id": "2"}})", R"({"plan": {"month_price": 30.5}})"})
        EXPECT_THROW(Subscribe::fromJson(Json::parse(bad)), JsonReadError) << bad;

    // The panel may send false where a list is meant; it is read as an empty list.
    auto config = CommonConfig::fromJson(Json::parse(R"({"email_whitelist_suffix": false})"));
    EXPECT_TRUE(config.emailWhitelistSuffix.empty());
    EXPECT_FALSE(config.currencySymbol) << "no sign sent: the sign comes from elsewhere";
    EXPECT_THROW(CommonConfig::fromJson(Json::parse(R"({"is_recaptcha": "0"})")), JsonReadError);

    // A missing auth_data is refused just as one of the wrong type is: a login without it does not
    // load.
    EXPECT_THROW(LoginResponse::fromJson(Json::parse(R"({"token": "t"})")), JsonReadError);
    EXPECT_THROW(LoginResponse::fromJson(Json::parse(R"({"token": "t", "auth_data": 1})")), JsonReadError);
    // Left out, the flag means not signed in; sent as the number 1, it is refused rather than
    // taken for true.
    EXPECT_FALSE(CheckLoginResponse::fromJson(Json::parse("{}")).isLogin);
    EXPECT_THROW(CheckLoginResponse::fromJson(Json::parse(R"({"is_login": 1})")), JsonReadError);

    UserInfo u;
    // Without an expiry date an account does not expire.
    EXPECT_FALSE(u.isExpired(100));
    u.expiredAt = 50;
    EXPECT_TRUE(u.isExpired(100));
    // The expiry moment itself still counts as valid: 50 against 50 is not expired, 50 against 100
    // is.
    EXPECT_FALSE(u.isExpired(50));
}

TEST(PanelRecordsTest, BytesAndUsage) {
    // The unit is chosen before rounding: 1048575 is below 1024 * 1024, so it stays in KB, and
    // 1023.999 then prints as 1024.00 KB. TB is the largest unit, so 2^50 bytes read 1024.00 TB.
    // Plain bytes have no decimals.
    const std::pair<std::int64_t, const char *> bytes[] = {
        {0, "0 B"},           {1023, "1023 B"},         {1024, "1.00 KB"},
        {1048575, "1024.00 KB"}, {1048576, "1.00 MB"}, {1LL << 30, "1.00 GB"},
        {1LL << 40, "1.00 TB"}, {1LL << 50, "1024.00 TB"},
    };
    for (const auto &[n, text] : bytes) EXPECT_EQ(Subscribe::_formatBytes(n), text) << n;
    Subscribe s;
    s.u = 10;
    EXPECT_EQ(s.trafficUsageRatio(), 0.0) << "no quota is no usage, not infinity";
    s.transferEnable = 40;
    // Only the upload is set so far: 10 of 40 is 0.25.
    EXPECT_DOUBLE_EQ(s.trafficUsageRatio(), 0.25);
    s.d = 100;
    // Upload and download add up to 110 of 40, or 2.75, which is capped at 1.
    EXPECT_EQ(s.trafficUsageRatio(), 1.0);
}

// The label sent with a request comes from its path; a path without a label of its own gets the
// general "request".
TEST(ApiPathTest, Labels) {
    EXPECT_EQ(ApiPath::label("/passport/auth/login"), "login");
    EXPECT_EQ(ApiPath::label("/user/ticket/withdraw"), "ticketWithdraw");
    EXPECT_EQ(ApiPath::label("/user/unknown"), "request");
}

// ---- pairing ----

TEST_F(RequestTest, TheFirstReplyWithTheCallsIdWins) {
    // Three replies come for one request: a stranger's, the right one and a duplicate. Each
    // carries different data, so the value read tells which one the client took.
    ScriptedLibrary::answer = [](const HttpRequestInput &r) {
        return std::vector{replyWith("other-id", 200, R"({"data": 1})"), replyWith(r.requestId, 200, R"({"data": 2})"),
                           replyWith(r.requestId, 200, R"({"data": 3})")};
    };
    auto call = client->get<std::int64_t>("/user/info", intData());
    auto r = test::await(std::move(call));
    EXPECT_EQ(r.statusCode, 200);
    EXPECT_EQ(r.data, 2);
    ASSERT_EQ(ScriptedLibrary::sent.size(), 1u);
    EXPECT_EQ(ScriptedLibrary::sent[0].url, "https://panel.example/api/v1/user/info");
    EXPECT_EQ(ScriptedLibrary::sent[0].method, "GET");
    // Ordinary panel calls such as this one give the library 5 seconds; the subscription download
    // further down gives it 10.
    EXPECT_EQ(ScriptedLibrary::sent[0].timeoutMs->value(), 5000u);
    EXPECT_EQ(ScriptedLibrary::sent[0].label, "userInfo");
    test::spin(20ms); // the duplicate arrives after the wait and changes nothing
}

TEST_F(RequestTest, NoReplyInTimeIsATimeoutAndALateReplyChangesNothing) {
    // No answer is scripted, so the library stays silent and the client's own time-out has to end
    // the call. The 20 seconds of the wait are only the test's limit and must be longer than that
    // time-out.
    auto call = client->post<bool>("/passport/auth/login", Json{{"email", "a"}}, readConfirmation);
    auto r = test::await(std::move(call), 20s);
    EXPECT_FALSE(r.statusCode);
    EXPECT_EQ(r.error, Json("HTTP_TIMEOUT"));
    EXPECT_EQ(r.message, "Request timed out");
    EXPECT_EQ(r.status, "error");
    // The reply carries the right id but comes after its call has ended. It names the proxy as the
    // way used, and nothing may be learnt from that.
    ScriptedLibrary::send(replyWith(ScriptedLibrary::sent.at(0).requestId, 200, R"({"data": true})", "proxy"));
    test::spin(20ms);
    EXPECT_FALSE(client->resolvedProxyMode());
}

// ---- modes ----

TEST_F(RequestTest, AutomaticModeLearnsTheWayThatWorkedAndForgetsItOnAFailure) {
    // Automatic mode may go through the proxy, so it needs the credentials even before the first
    // request; without them the call ends before anything reaches the library.
    client->updateRuntimeProxyMode(ProxyMode::directThenProxy);
    auto call0 = client->get<std::int64_t>("/user/info", intData());
    auto refused = test::await(std::move(call0));
    EXPECT_EQ(refused.error, Json("HTTP_PROXY_CONFIGURATION_ERROR"));
    EXPECT_EQ(refused.message, "Proxy configuration is unavailable");
    EXPECT_TRUE(ScriptedLibrary::sent.empty()) << "nothing is sent without the proxy's credentials";

    // The credentials are asked for through a function, while the port is a plain value; both must
    // be there for the request to carry a proxy.
    client->builtinProxyAuth = [] { return std::optional(readyAuth()); };
    client->builtinProxyPort = 7777;
    std::string used = "proxy";
    bool fail = false;
    // The script holds fail by reference, so changing it between calls changes the next reply
    // without a new script.
    ScriptedLibrary::answer = [&](const HttpRequestInput &r) {
        if (fail) return std::vector{failureWith(r.requestId, " HTTP_CONNECT_ERROR ", "proxy")};
        return std::vector{replyWith(r.requestId, 200, R"({"data": 1})", used)};
    };
    auto call1 = client->get<std::int64_t>("/user/info", intData());
    test::await(std::move(call1));
    // With nothing learnt yet the library is told to choose. The reply says that the proxy worked,
    // so the call after this one asks for the proxy outright.
    EXPECT_EQ(ScriptedLibrary::sent.back().networkMode.mode, "auto");
    ASSERT_TRUE(ScriptedLibrary::sent.back().networkMode.proxy);
    EXPECT_EQ(ScriptedLibrary::sent.back().networkMode.proxy->port, 7777);
    EXPECT_EQ(client->resolvedProxyMode(), ProxyMode::builtinProxy);

    fail = true;
    auto call2 = client->get<std::int64_t>("/user/info", intData());
    auto failed = test::await(std::move(call2));
    EXPECT_EQ(ScriptedLibrary::sent.back().networkMode.mode, "proxy");
    EXPECT_EQ(failed.error, Json("HTTP_CONNECT_ERROR")) << "the native code is trimmed";
    EXPECT_EQ(failed.message, "Unable to connect to the server");
    // The failure clears what was learnt, so the next call goes out as "auto" again and the direct
    // way gets another chance.
    EXPECT_FALSE(client->resolvedProxyMode());

    // This success teaches the proxy once more, which gives the change of mode below something to
    // forget.
    fail = false;
    auto call3 = client->get<std::int64_t>("/user/info", intData());
    test::await(std::move(call3));
    EXPECT_EQ(ScriptedLibrary::sent.back().networkMode.mode, "auto");

    // A change of the configured mode forgets what was learnt; direct ignores it anyway.
    client->updateRuntimeProxyMode(ProxyMode::direct);
    EXPECT_FALSE(client->resolvedProxyMode());
    auto call4 = client->get<std::int64_t>("/user/info", intData());
    test::await(std::move(call4));
    EXPECT_EQ(ScriptedLibrary::sent.back().networkMode.mode, "direct");
    // A direct request carries no proxy at all, although the client still has the credentials and
    // the port.
    EXPECT_FALSE(ScriptedLibrary::sent.back().networkMode.proxy);
}

TEST_F(RequestTest, HeadersInOrderAndTheSignInWinsOverTheCaller) {
    AppLocalizations::load(Locale::fromTag(QStringLiteral("en")));
    // The second argument marks a panel call, which adds the content type and the language ahead
    // of the caller's headers. While there is no session, the caller's own Authorization is let
    // through.
    EXPECT_EQ(client->buildHeaders({{"X-A", "1"}, {"Authorization", "caller"}}, true),
              (HttpHeaders{{"Content-Type", "application/json"}, {"Content-Language", "en-US"}, {"X-A", "1"},
                           {"Authorization", "caller"}}));
    client->authorization = "Bearer session";
    // Header names are compared without regard to case. The caller's content-type replaces the
    // default and takes its place among the caller's headers, while the caller's authorization
    // gives way to the session's, which comes last.
    EXPECT_EQ(client->buildHeaders({{"authorization", "caller"}, {"content-type", "text/plain"}}, true),
              (HttpHeaders{{"Content-Language", "en-US"}, {"content-type", "text/plain"},
                           {"Authorization", "Bearer session"}}));
    // The subscription download is no panel call: it names no language.
    EXPECT_EQ(client->buildHeaders({}, false), (HttpHeaders{{"Authorization", "Bearer session"}}));
}

// Every panel call names the app's language at the moment it is sent, so the panel answers
// in it; a locale without texts of its own reads English and asks for English.
TEST_F(RequestTest, PanelCallsNameTheAppsLanguage) {
    // The last row goes back to Chinese after two English ones, so a client that kept its first or
    // an earlier language would fail.
    struct Case {
        const char *locale;
        const char *tag;
    } cases[] = {{"zh-CN", "zh-CN"}, {"en", "en-US"}, {"fr-FR", "en-US"}, {"zh-CN", "zh-CN"}};
    ScriptedLibrary::answer = [](const HttpRequestInput &r) { return std::vector{replyWith(r.requestId, 200, R"({"data": 1})")}; };
    for (const auto &c : cases) {
        AppLocalizations::load(Locale::fromTag(QString::fromLatin1(c.locale)));
        auto call = client->get<std::int64_t>("/user/info", intData());
        test::await(std::move(call));
        // Values are appended, not overwritten, so a header sent twice would read "en-USen-US" and
        // fail.
        std::string sent;
        for (const auto &h : ScriptedLibrary::sent.back().headers)
            if (h.name == "Content-Language") sent += h.value;
        EXPECT_EQ(sent, c.tag) << c.locale;
    }
    // The catalogue is shared by the whole process, and the tests that follow compare messages in
    // English.
    AppLocalizations::load(Locale::fromTag(QStringLiteral("en")));
}

// ---- the envelope ----

TEST_F(RequestTest, RepliesBecomeEnvelopes) {
    // One row for each shape of reply. An expected error or message left unset is not compared.
    struct Case {
        const char *name;
        std::optional<HttpResponseOutput> reply; // none: the reply carries a native failure
        int status;
        const char *body;
        std::optional<int> statusCode;
        bool succeeds;
        std::optional<std::string> error;
        std::optional<std::string> message;
    };
    // A call succeeds only with a good status and data that is present: null data under 200 fails,
    // and so does 404 with data, though its message is kept. A body that is no JSON object keeps
    // the HTTP status beside its error. When the data or total has the wrong type, the status is
    // dropped as well. A numeric message is no failure and becomes the text "2".
    const Case cases[] = {
        {"data", std::nullopt, 200, R"({"status": "success", "message": "ok", "data": 5, "total": 9})", 200, true, {}, "ok"},
        {"data null", std::nullopt, 200, R"({"data": null})", 200, false, {}, {}},
        {"404 with data", std::nullopt, 404, R"({"data": 5, "message": "nope"})", 404, false, {}, "nope"},
        {"array body", std::nullopt, 200, R"([1, 2])", 200, false, "HTTP_INVALID_RESPONSE", "Invalid server response"},
        {"not json", std::nullopt, 502, "<html>", 502, false, "HTTP_INVALID_RESPONSE", "Invalid server response"},
        {"total as text", std::nullopt, 200, R"({"data": 5, "total": "9"})", std::nullopt, false, "HTTP_UNKNOWN_ERROR",
         "Unknown network error"},
        {"data of the wrong type", std::nullopt, 200, R"({"data": 5.0})", std::nullopt, false, "HTTP_UNKNOWN_ERROR", {}},
        {"numeric status and message", std::nullopt, 200, R"({"status": 1, "message": 2, "data": 1})", 200, true, {}, "2"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::string body = c.body;
        int status = c.status;
        // The body and status are copied into the script, so it does not depend on this round's
        // variables.
        ScriptedLibrary::answer = [body, status](const HttpRequestInput &r) { return std::vector{replyWith(r.requestId, status, body)}; };
        auto call = client->get<std::int64_t>("/user/info", intData());
        auto r = test::await(std::move(call));
        EXPECT_EQ(r.statusCode, c.statusCode);
        EXPECT_EQ(r.succeeded(), c.succeeds);
        if (c.error) {
            EXPECT_EQ(r.error, Json(*c.error));
        }
        if (c.message) {
            EXPECT_EQ(r.message, *c.message);
        }
    }
    // A reply nested deeper than the limit is refused before any reader sees it.
    std::string deep = std::string(100, '[') + std::string(100, ']');
    ScriptedLibrary::answer = [deep](const HttpRequestInput &r) {
        return std::vector{replyWith(r.requestId, 200, R"({"data": )" + deep + "}")};
    };
    // This reader takes any JSON, so the error must come from the depth check and not from the
    // reader. The data is 100 arrays deep, inside the object of the reply.
    auto call = client->get<Json>("/user/info", [](const Json &v) { return v; });
    auto r = test::await(std::move(call));
    EXPECT_EQ(r.error, Json("HTTP_INVALID_RESPONSE"));

    // A native failure: its code, never logged as a client failure; unknown codes are unknown.
    ScriptedLibrary::answer = [](const HttpRequestInput &r) { return std::vector{failureWith(r.requestId, "SOMETHING")}; };
    auto nat = client->get<std::int64_t>("/user/info", intData());
    auto n = test::await(std::move(nat));
    EXPECT_EQ(n.error, Json("HTTP_UNKNOWN_ERROR"));
    EXPECT_FALSE(n.statusCode);

    // Members that were not set print as null, so a log line has the same fields for each reply.
    BaseResponse<bool> b;
    b.statusCode = 200;
    b.data = true;
    b.message = "m";
    EXPECT_EQ(b.toString(), "BaseResponse(statusCode: 200, status: null, message: m, data: true, error: null, total: null)");
}

TEST_F(RequestTest, QueryAndBody) {
    ScriptedLibrary::answer = [](const HttpRequestInput &r) { return std::vector{replyWith(r.requestId, 200, R"({"data": true})")}; };
    auto g = client->get<bool>("/user/order/detail", readConfirmation, {}, {{"trade_no", "a b&c"}});
    test::await(std::move(g));
    // A space becomes %20 rather than a plus, and & becomes %26, so a value cannot begin a second
    // parameter.
    EXPECT_EQ(ScriptedLibrary::sent.back().url, "https://panel.example/api/v1/user/order/detail?trade_no=a%20b%26c");
    EXPECT_FALSE(ScriptedLibrary::sent.back().body);
    auto p = client->post<bool>("/user/ticket/close", Json{{"id", 3}, {"b", "x"}}, readConfirmation);
    auto r = test::await(std::move(p));
    EXPECT_TRUE(r.succeeded() && *r.data);
    // The members keep the order in which they were written: id stays before b, where sorting
    // would swap them. No spaces are added.
    EXPECT_EQ(ScriptedLibrary::sent.back().body, R"({"id":3,"b":"x"})");
}

// ---- the subscription download ----

TEST_F(RequestTest, TheSessionCredentialGoesOnlyToThePanelsOwnOrigin) {
    client->authorization = "Bearer session";
    ScriptedLibrary::answer = [](const HttpRequestInput &r) { return std::vector{replyWith(r.requestId, 200, "yaml: 1")}; };
    // The flag says whether the session header goes along. Scheme, host and port must all match
    // the panel's: capitals in the host and an explicit :443 under https make no difference, but
    // http or port 8443 is another origin. User names, backslashes, spaces, control characters and
    // letters outside ASCII withhold the header, even where the host could be read as the panel's
    // or, as with a@b\\c, they stand in the query.
    const std::pair<const char *, bool> urls[] = {
        {"https://panel.example/api/v1/client/subscribe?token=t", true},
        {"https://PANEL.example:443/s", true},
        {"http://panel.example/s", false},
        {"https://panel.example:8443/s", false},
        {"https://evil.example/s", false},
        {"https://panel.example.evil.example/s", false},
        {"not a url", false},
        // Texts that parsers read differently: a lenient reader may see the panel where a
        // browser-grade one connects to evil.example.
        {"https://evil.example\\@panel.example/s", false},
        {"https://evil.example\\panel.example/s", false},
        {"https://user@panel.example/s", false},
        {"https://user:pw@panel.example/s", false},
        {"https://evil.example@panel.example/s", false},
        {"https://panel.example\t/s", false},
        {"https://pan\nel.example/s", false},
        {"https://panel.example /s", false},
        {" https://panel.example/s", false},
        {"https://panel.example\x7f/s", false},
        {"https://panel.example/s?next=a@b\\c", false},
        {"https://xn--pnel-loa.example/s", false},
        {"https://p\xc3\xa4nel.example/s", false},
        {"https://panel.example?x=1", true},
        {"https://panel.example#f", true},
    };
    for (const auto &[url, withAuth] : urls) {
        SCOPED_TRACE(url);
        auto call = client->getRaw(url, {{"User-Agent", "Novarel/v1 Clash Platform/windows"}});
        auto r = test::await(std::move(call));
        // The download itself is made for each row, even for a text that is no URL; only the
        // credential is held back.
        EXPECT_EQ(r.body, "yaml: 1");
        EXPECT_EQ(r.statusCode, 200);
        const auto &sent = ScriptedLibrary::sent.back();
        bool hasAuth = std::any_of(sent.headers.begin(), sent.headers.end(), [](const HttpHeader &h) { return h.name == "Authorization"; });
        EXPECT_EQ(hasAuth, withAuth);
        EXPECT_EQ(sent.headers.front().name, "User-Agent") << "no Content-Type on the download";
        EXPECT_EQ(sent.timeoutMs->value(), 10000u);
        EXPECT_EQ(sent.label, "subscribeConfig");
    }
    // A download that failed in the library gives an empty body, the native code as plain text and
    // no status.
    ScriptedLibrary::answer = [](const HttpRequestInput &r) { return std::vector{failureWith(r.requestId, "HTTP_TRANSPORT_ERROR")}; };
    auto call = client->getRaw("https://panel.example/s", {});
    auto r = test::await(std::move(call));
    EXPECT_EQ(r.body, "");
    EXPECT_EQ(r.error, "HTTP_TRANSPORT_ERROR");
    EXPECT_FALSE(r.statusCode);
}

// ---- what users see ----

TEST(UserVisibleErrorTest, SourcesInOrder) {
    // Exceptions of known types have fixed texts of their own, which is why the detail given to
    // ProxyStateError does not reach the user.
    EXPECT_EQ(Request::userVisibleError(TimeoutError()), "Request timed out");
    EXPECT_EQ(Request::userVisibleError(ProxyStateError("Builtin proxy auth is not ready")), "Proxy configuration is unavailable");
    EXPECT_EQ(Request::userVisibleError(HttpCodeError(" HTTP_INVALID_REQUEST ")), "Invalid request");
    // A panel message that is one of the known codes once trimmed is shown as that code's text.
    // Any other is shown in the panel's own words, trimmed, and a blank one falls back to the
    // general text.
    EXPECT_EQ(Request::userVisibleError(PanelFailure(" HTTP_TIMEOUT")), "Request timed out");
    EXPECT_EQ(Request::userVisibleError(PanelFailure("  Incorrect email or password ")), "Incorrect email or password");
    EXPECT_EQ(Request::userVisibleError(PanelFailure("   ")), "Unknown network error");
    // Neither an empty exception pointer nor a thrown value that is no std::exception has a
    // message to read, so both end in the general text.
    EXPECT_EQ(Request::userVisibleError(std::exception_ptr()), "Unknown network error");
    EXPECT_EQ(Request::userVisibleError(std::make_exception_ptr(42)), "Unknown network error");
}

} // namespace
} // namespace novarel
