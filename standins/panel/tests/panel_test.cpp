// The stand-in panel over real HTTP: the calls the app makes, the rules it enforces, its
// faults and the profile it serves.
#include "panel.h"

#include <gtest/gtest.h>
#include <httplib.h>
#include <nlohmann/json.hpp>
#include <yaml-cpp/yaml.h>

#include <chrono>

namespace novarel::panel {
namespace {

using json = nlohmann::json;

// Holds one server for the whole suite and resets it before each test, so tests share the port but
// not their changes. The helpers open a new client per call and prefix /api/v1, so paths in the
// tests start after it; the /_test controls lie outside that prefix and need a client of their
// own.
class PanelTest : public ::testing::Test {
protected:
    // Filled before the first test of the suite and emptied after the last, so the helpers may use
    // it without a null check.
    static inline std::unique_ptr<PanelServer> server;
    static void SetUpTestSuite() {
        server = std::make_unique<PanelServer>();
        server->start();
    }
    static void TearDownTestSuite() { server.reset(); }
    // The literal counts and amounts in the tests (two tickets, a balance of 2234) hold only from
    // the reset state, so without this their result would depend on the order they run in.
    void SetUp() override { server->reset(); }

    httplib::Client client() {
        httplib::Client c("127.0.0.1", server->port());
        // Bounds the wait for a reply to five seconds, so a server that stays silent fails the
        // test instead of hanging it.
        c.set_read_timeout(5, 0);
        return c;
    }
    // Answers the status and the parsed body. Without a reply the status is 0, which matches no
    // expected status, so a lost connection fails the comparison. A body that is not JSON does not
    // throw but comes back as a discarded value.
    std::pair<int, json> get(const std::string &path, const std::string &auth = {}) {
        auto c = client();
        httplib::Headers h;
        // An empty value leaves the header out altogether, so the default argument makes a
        // signed-out call and not one with a blank header.
        if (!auth.empty()) h.emplace("Authorization", auth);
        auto r = c.Get("/api/v1" + path, h);
        if (!r) return {0, nullptr};
        return {r->status, json::parse(r->body, nullptr, false)};
    }
    // Works like get, with the same 0 for a missing reply, and sends the body as JSON text.
    std::pair<int, json> post(const std::string &path, const json &body, const std::string &auth = {}) {
        auto c = client();
        httplib::Headers h;
        if (!auth.empty()) h.emplace("Authorization", auth);
        auto r = c.Post("/api/v1" + path, h, body.dump(), "application/json");
        if (!r) return {0, nullptr};
        return {r->status, json::parse(r->body, nullptr, false)};
    }
    // Answers the value that later calls send unchanged as their Authorization header. EXPECT_EQ
    // lets the function go on after a refusal; the missing auth_data is then null and reading it
    // as a string throws, which is what the EXPECT_NO_THROW checks around this call catch.
    std::string login(const std::string &email = demoEmail, const std::string &password = demoPassword) {
        auto [status, body] = post("/passport/auth/login", {{"email", email}, {"password", password}});
        EXPECT_EQ(status, 200) << body.dump();
        return body["data"]["auth_data"].get<std::string>();
    }
};

TEST_F(PanelTest, SignInAndTheUserCallsNeedTheAuthorisationValue) {
    auto [bad, refused] = post("/passport/auth/login", {{"email", demoEmail}, {"password", "wrong-password"}});
    EXPECT_EQ(bad, 500);
    // Compares the whole body, so an extra member such as status or data would fail too. The outer
    // parentheses keep the macro from splitting its arguments at the comma inside the braces.
    EXPECT_EQ(refused, (json{{"message", "邮箱或密码错误"}})) << "the message alone";

    EXPECT_EQ(get("/user/info").first, 403);
    EXPECT_EQ(get("/user/info", "Bearer forged").first, 403);
    auto auth = login();
    auto [status, info] = get("/user/info", auth);
    ASSERT_EQ(status, 200);
    EXPECT_EQ(info["data"]["email"], demoEmail);
    EXPECT_TRUE(info["data"]["balance"].is_number_integer());

    // The session check replies with a flag where other user calls refuse: after the expiry the
    // same value gives is_login false here but a 403 from /user/info.
    EXPECT_EQ(get("/user/checkLogin", auth).second["data"]["is_login"], true);
    server->expireSessions(demoEmail);
    EXPECT_EQ(get("/user/checkLogin", auth).second["data"]["is_login"], false);
    EXPECT_EQ(get("/user/info", auth).first, 403);
}

// Refusals come in the language the request names, Chinese when it names none (or Chinese);
// a language without texts of its own gets the English ones.
TEST_F(PanelTest, RefusalsSpeakTheRequestedLanguage) {
    struct Case {
        const char *language; // nullptr: no header
        const char *wrongPassword;
        const char *notJson;
    } cases[] = {
        {nullptr, "邮箱或密码错误", "请求体必须是 JSON 对象"},
        {"zh-CN", "邮箱或密码错误", "请求体必须是 JSON 对象"},
        {"ZH-cn", "邮箱或密码错误", "请求体必须是 JSON 对象"},
        {"", "邮箱或密码错误", "请求体必须是 JSON 对象"},
        {"en-US", "Incorrect email or password", "The request body must be a JSON object"},
        {"en", "Incorrect email or password", "The request body must be a JSON object"},
        {"fr-FR", "Incorrect email or password", "The request body must be a JSON object"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.language ? c.language : "(none)");
        httplib::Headers h;
        // The test is on the pointer, so only the null entry sends no header.
        if (c.language) h.emplace("Content-Language", c.language);
        auto cl = client();
        auto bad = cl.Post("/api/v1/passport/auth/login", h,
                           json{{"email", demoEmail}, {"password", "wrong-password"}}.dump(), "application/json");
        // The reply must exist before it is dereferenced below, so this is an assertion that ends
        // the test and not a mere expectation.
        ASSERT_TRUE(bad);
        EXPECT_EQ(bad->status, 500);
        EXPECT_EQ(json::parse(bad->body), (json{{"message", c.wrongPassword}}));
        // Valid JSON but an array, so it reaches the check for an object and not just a parse
        // failure.
        auto notJson = cl.Post("/api/v1/passport/auth/login", h, "[1]", "application/json");
        ASSERT_TRUE(notJson);
        EXPECT_EQ(json::parse(notJson->body)["message"], c.notJson);
        // The session check speaks Chinese whatever is asked, as real panels' does.
        auto signedOut = cl.Get("/api/v1/user/info", h);
        ASSERT_TRUE(signedOut);
        EXPECT_EQ(signedOut->status, 403);
        EXPECT_EQ(json::parse(signedOut->body)["message"], "未登录或登陆已过期");
    }
}

TEST_F(PanelTest, RegistrationNeedsTheMailedCodeAndStoresOnlyAHash) {
    const std::string email = "new@novarel.test";
    // No code has been mailed to this address yet, so whatever is sent here must be refused.
    auto [noCode, r1] = post("/passport/auth/register", {{"email", email}, {"password", "12345678"}, {"email_code", "000000"}});
    EXPECT_EQ(noCode, 500);
    ASSERT_EQ(post("/passport/comm/sendEmailVerify", {{"email", email}, {"isForgetPassword", false}}).first, 200);
    // The code is read from the server directly, in place of the mail the user would open.
    auto code = server->lastCode(email);
    ASSERT_TRUE(code);
    EXPECT_EQ(code->size(), 6u);
    auto [ok, reg] = post("/passport/auth/register", {{"email", email}, {"password", "12345678"}, {"email_code", *code}});
    ASSERT_EQ(ok, 200) << reg.dump();
    EXPECT_TRUE(reg["data"]["token"].is_string());
    // Repeats the accepted registration unchanged. The test pins the refusal, not whether the
    // taken address or the used code causes it.
    EXPECT_EQ(post("/passport/auth/register", {{"email", email}, {"password", "12345678"}, {"email_code", *code}}).first, 500);
    EXPECT_NO_THROW(login(email, "12345678"));

    // The stored form is salted: two hashes of one password differ, and both check.
    auto a = hashPassword("12345678"), b = hashPassword("12345678");
    EXPECT_NE(a, b);
    // The plain password must not appear anywhere in the stored form.
    EXPECT_EQ(a.find("12345678"), std::string::npos);
    EXPECT_TRUE(checkPassword("12345678", a));
    EXPECT_FALSE(checkPassword("12345679", a));
    // A stored value that is not in the hashed form must give false and not throw.
    EXPECT_FALSE(checkPassword("12345678", "no-separator"));
}

TEST_F(PanelTest, ResetAndChangeOfThePassword) {
    ASSERT_EQ(post("/passport/comm/sendEmailVerify", {{"email", demoEmail}, {"isForgetPassword", true}, {"isforget", 1}}).first, 200);
    // Dereferenced at once, which relies on the assertion above that the code was sent.
    auto code = *server->lastCode(demoEmail);
    // Besides being refused, the wrong code must not use up the right one, which the next call
    // still needs.
    EXPECT_EQ(post("/passport/auth/forget", {{"email", demoEmail}, {"password", "reset-pass-1"}, {"email_code", "x"}}).first, 500);
    ASSERT_EQ(post("/passport/auth/forget", {{"email", demoEmail}, {"password", "reset-pass-1"}, {"email_code", code}}).first, 200);
    // Signing in with the new password proves the reset took effect and gives the value the calls
    // below need.
    auto auth = login(demoEmail, "reset-pass-1");
    // A valid session is not enough to change the password; the old one must match as well.
    auto [wrongOld, m] = post("/user/changePassword", {{"old_password", "nope"}, {"new_password", "another-1"}}, auth);
    EXPECT_EQ(wrongOld, 500);
    EXPECT_EQ(m["message"], "旧密码有误");
    auto [changed, c] = post("/user/changePassword", {{"old_password", "reset-pass-1"}, {"new_password", "another-1"}}, auth);
    EXPECT_EQ(changed, 200);
    EXPECT_EQ(c["data"], true);
    EXPECT_NO_THROW(login(demoEmail, "another-1"));
}

TEST_F(PanelTest, OrdersMoveFromPendingToPaidOrCancelled) {
    auto auth = login();
    auto [saved, s] = post("/user/order/save", {{"plan_id", 2}, {"period", "month_price"}, {"coupon_code", "SAVE10"}}, auth);
    ASSERT_EQ(saved, 200) << s.dump();
    auto tradeNo = s["data"].get<std::string>();
    auto detail = get("/user/order/detail?trade_no=" + tradeNo, auth).second["data"];
    // 2700 and the discount of 300 add up to 3000, the price before the coupon, so SAVE10 takes
    // off a tenth and total_amount is what remains to pay.
    EXPECT_EQ(detail["total_amount"], 2700);
    EXPECT_EQ(detail["discount_amount"], 300);
    EXPECT_EQ(detail["status"], 0);
    // One pending order at a time.
    EXPECT_EQ(post("/user/order/save", {{"plan_id", 1}, {"period", "month_price"}}, auth).first, 500);
    auto [co, checkout] = post("/user/order/checkout", {{"trade_no", tradeNo}, {"method", 1}}, auth);
    ASSERT_EQ(co, 200);
    // An order with something to pay answers with a string; the free order further down answers
    // true.
    EXPECT_TRUE(checkout["data"].is_string());
    // The post helper would put /api/v1 before the path, so the test control is called through a
    // plain client.
    httplib::Client c("127.0.0.1", server->port());
    c.Post("/_test/order/paid", json{{"trade_no", tradeNo}}.dump(), "application/json");
    // The order stood at 0 when saved and reads 3 once the control has marked it as paid.
    EXPECT_EQ(get("/user/order/check?trade_no=" + tradeNo, auth).second["data"], 3);
    // A paid order can no longer be cancelled.
    EXPECT_EQ(post("/user/order/cancel", {{"trade_no", tradeNo}}, auth).first, 500);

    // This save also shows that the paid order no longer counts as pending, or it would be refused
    // like the second save above.
    auto [free, f] = post("/user/order/save", {{"plan_id", 3}, {"period", "onetime_price"}}, auth);
    ASSERT_EQ(free, 200);
    auto freeNo = f["data"].get<std::string>();
    EXPECT_EQ(post("/user/order/checkout", {{"trade_no", freeNo}, {"method", 1}}, auth).second["data"], true);
    EXPECT_EQ(post("/user/order/save", {{"plan_id", 1}, {"period", "half_year_price"}}, auth).first, 500);
}

TEST_F(PanelTest, TicketsInvitationsAndNotices) {
    auto auth = login();
    // Must come before the ticket is opened, so that a support answer is due at once and not after
    // a wait.
    server->setSupportAnswerDelay(0);
    ASSERT_EQ(post("/user/ticket/save", {{"subject", "Help"}, {"message", "Slow"}, {"level", 1}}, auth).second["data"], true);
    auto list = get("/user/ticket/fetch", auth).second["data"];
    // The test opened one ticket, so the other belongs to the reset state.
    ASSERT_EQ(list.size(), 2u);
    auto id = list[0]["id"].get<int>();
    EXPECT_EQ(post("/user/ticket/reply", {{"id", id}, {"message", "Still slow"}}, auth).second["data"], true);
    auto detail = get("/user/ticket/fetch?id=" + std::to_string(id), auth).second["data"];
    // The test has sent at most two messages to this ticket, so at least one of the three was
    // written by the server.
    EXPECT_EQ(detail["message"].size(), 3u);
    EXPECT_EQ(post("/user/ticket/close", {{"id", id}}, auth).second["data"], true);
    // A closed ticket takes no more replies.
    EXPECT_EQ(post("/user/ticket/reply", {{"id", id}, {"message", "x"}}, auth).first, 500);

    // A GET that changes state: it creates a code, so of the two codes fetched below one was there
    // before.
    EXPECT_EQ(get("/user/invite/save", auth).second["data"], true);
    auto invite = get("/user/invite/fetch", auth).second["data"];
    EXPECT_EQ(invite["codes"].size(), 2u);
    EXPECT_EQ(invite["stat"].size(), 5u);
    EXPECT_EQ(post("/user/transfer", {{"transfer_amount", 1000}}, auth).second["data"], true);
    // With the 1000 just transferred, 2234 means that the account started at 1234.
    EXPECT_EQ(get("/user/info", auth).second["data"]["balance"], 2234);
    EXPECT_EQ(post("/user/ticket/withdraw", {{"withdraw_amount", 1}, {"withdraw_account", "a"}, {"withdraw_method", "USDT"}}, auth).first, 500);
    // The total stands beside data in the reply, not inside it.
    EXPECT_EQ(get("/user/notice/fetch", auth).second["total"], 2);
    EXPECT_EQ(get("/user/invite/details?current=1&page_size=20", auth).second["data"].size(), 1u);
}

// The replies as real panels shape them by default, and the old shapes behind the switch.
TEST_F(PanelTest, RepliesTakeTheRealPanelsShapesUnlessSwitched) {
    // Runs the same calls in both modes, the real shapes first. Most checks compare with the flag
    // itself, so they assert that something is there in one mode and absent in the other.
    for (bool legacy : {false, true}) {
        server->setLegacyShapes(legacy);
        SCOPED_TRACE(legacy ? "old shapes" : "real shapes");
        auto [loginStatus, signedIn] = post("/passport/auth/login", {{"email", demoEmail}, {"password", demoPassword}});
        ASSERT_EQ(loginStatus, 200);
        // Signed in anew in each round, because the form of the value differs between the modes.
        const auto auth = signedIn["data"]["auth_data"].get<std::string>();
        // Searching backwards from position 0 can only match at the start, so this tests for the
        // prefix: present in the old shape, absent in the real one.
        EXPECT_EQ(auth.rfind("Bearer ", 0) == 0, legacy) << auth;
        EXPECT_EQ(signedIn.contains("status"), legacy);
        EXPECT_EQ(signedIn.contains("message"), legacy);

        struct Refusal {
            int status;
            std::string path;
            json body;
            std::string auth;
            int realStatus, oldStatus;
            const char *realMessage;
        } refusals[] = {
            {0, "/passport/auth/login", {{"email", demoEmail}, {"password", "x"}}, "", 500, 400, "邮箱或密码错误"},
            {0, "/user/info", nullptr, "", 403, 403, "未登录或登陆已过期"},
            {0, "/user/ticket/save", {{"subject", ""}, {"message", ""}}, auth, 422, 422, "工单主题和消息不能为空"},
        };
        for (auto &r : refusals) {
            // A null body selects GET, as for /user/info; the other entries are posted.
            auto [status, body] = r.body.is_null() ? get(r.path, r.auth) : post(r.path, r.body, r.auth);
            // Of the three refusals only the wrong password differs in status: 500 in the real
            // shape, 400 in the old one.
            EXPECT_EQ(status, legacy ? r.oldStatus : r.realStatus) << r.path;
            if (legacy) {
                EXPECT_EQ(body["status"], "fail") << r.path;
                // The checks below describe the real shape only: no status or data member, and
                // errors only with a 422.
                continue;
            }
            EXPECT_EQ(body["message"], r.realMessage) << r.path;
            EXPECT_FALSE(body.contains("status") || body.contains("data")) << body.dump();
            EXPECT_EQ(body.contains("errors"), status == 422) << body.dump();
        }

        auto guest = get("/guest/comm/config").second["data"];
        // Signed-out callers see the currency symbol in the old shape only, while the signed-in
        // config below has it in both.
        EXPECT_EQ(guest.contains("currency_symbol"), legacy);
        auto comm = get("/user/comm/config", auth).second["data"];
        EXPECT_EQ(comm["currency_symbol"], "¥");
        // The withdrawal limit goes by a different key in each mode, and the other mode's key must
        // be missing.
        EXPECT_EQ(comm.contains("commission_withdraw_limit"), !legacy);
        EXPECT_EQ(comm.contains("min_withdraw_amount"), legacy);
        auto methods = get("/user/order/getPaymentMethod", auth).second["data"];
        // The fee is a number in the old shape and a string with two decimals in the real one, so
        // a reader of this field has to accept both types.
        EXPECT_EQ(methods[1]["handling_fee_percent"], legacy ? json(1.5) : json("1.50"));
        auto plans = get("/user/plan/fetch", auth).second["data"];
        EXPECT_EQ(plans[0]["content"].get<std::string>().rfind("<p>", 0) == 0, !legacy);
        auto orders = get("/user/order/fetch", auth).second["data"];
        // Must hold before orders[0] is read.
        ASSERT_FALSE(orders.empty());
        EXPECT_FALSE(orders[0].contains("id") || orders[0].contains("user_id")) << "a list leaves them out";
        EXPECT_EQ(orders[0]["trade_no"], demoPaidTradeNo);
        // The detail of the same order does carry id and user_id, the two members the list leaves
        // out.
        auto detail = get(std::string("/user/order/detail?trade_no=") + demoPaidTradeNo, auth).second["data"];
        EXPECT_TRUE(detail["id"].is_number_integer() && detail["user_id"].is_number_integer());
        auto notices = get("/user/notice/fetch", auth).second["data"];
        for (const auto &n : notices) EXPECT_TRUE(n.contains("img_url") && n["tags"].is_array()) << n.dump();

        auto c = client();
        auto subscribe = get("/user/getSubscribe", auth).second["data"]["subscribe_url"].get<std::string>();
        // The client already knows the host, so only the part from /api/v1 on is requested.
        auto served = c.Get(subscribe.substr(subscribe.find("/api/v1")));
        ASSERT_TRUE(served);
        // Compares the beginning only, so a charset after the media type does not matter.
        EXPECT_EQ(served->get_header_value("Content-Type").rfind(legacy ? "text/yaml" : "text/html", 0), 0u);
        EXPECT_TRUE(served->has_header("subscription-userinfo"));
    }
    // The loop ends with the old shapes on, so the switch is put back for whatever runs next.
    server->setLegacyShapes(false);
}

TEST_F(PanelTest, NewOrdersAreNumberedAndTypedAsRealPanelsDo) {
    auto auth = login();
    auto [saved, s] = post("/user/order/save", {{"plan_id", 2}, {"period", "month_price"}}, auth);
    ASSERT_EQ(saved, 200);
    auto tradeNo = s["data"].get<std::string>();
    // The number is kept as text: 25 digits do not fit a 64-bit integer.
    EXPECT_EQ(tradeNo.size(), 25u);
    // Finding no character outside the digits means that the number is made of digits alone.
    EXPECT_EQ(tradeNo.find_first_not_of("0123456789"), std::string::npos);
    // The demo account holds plan 1: another plan is an upgrade.
    EXPECT_EQ(get("/user/order/detail?trade_no=" + tradeNo, auth).second["data"]["type"], 3);
    // The checkout records the method's fee on the order: 1.50 % of 3000 plus 100.
    ASSERT_EQ(post("/user/order/checkout", {{"trade_no", tradeNo}, {"method", 2}}, auth).first, 200);
    EXPECT_EQ(get("/user/order/detail?trade_no=" + tradeNo, auth).second["data"]["handling_amount"], 145);
}

TEST_F(PanelTest, FaultsPerEndpoint) {
    auto auth = login();
    // Faults are keyed by the path without /api/v1, and setting another for the same path takes
    // the place of the one before, which is how this test moves from kind to kind.
    server->setFault("/user/info", Fault{FaultKind::invalidJson});
    auto c = client();
    auto r = c.Get("/api/v1/user/info", httplib::Headers{{"Authorization", auth}});
    ASSERT_TRUE(r);
    // Parsing with exceptions off marks invalid text as discarded, so the check needs no try
    // block.
    EXPECT_TRUE(json::parse(r->body, nullptr, false).is_discarded());

    server->setFault("/user/info", Fault{FaultKind::wrongTypes});
    // The reply is still valid JSON with the same members, but text and number have changed
    // places: balance is a string and email a number.
    auto wrong = get("/user/info", auth).second["data"];
    EXPECT_TRUE(wrong["balance"].is_string());
    EXPECT_TRUE(wrong["email"].is_number());

    // The values after the kind are the delay in milliseconds, the status and the number of calls,
    // so a status fault passes 0 for the delay to reach its own field.
    server->setFault("/user/info", Fault{FaultKind::status, 0, 503});
    EXPECT_EQ(get("/user/info", auth).first, 503);

    server->setFault("/user/info", Fault{FaultKind::drop});
    auto dropped = client().Get("/api/v1/user/info", httplib::Headers{{"Authorization", auth}});
    // Either outcome counts as dropped: no reply at all, or one whose body was cut short and does
    // not parse.
    EXPECT_FALSE(dropped && !json::parse(dropped->body, nullptr, false).is_discarded());

    server->setFault("/user/info", Fault{FaultKind::delay, 400});
    auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(get("/user/info", auth).first, 200);
    // The fault waits 400 ms; the bound is 10 ms lower to allow for timer rounding.
    EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(390));

    // A fault for a number of calls ends by itself; other endpoints never see it.
    server->setFault("/user/info", Fault{FaultKind::status, 0, 500, 1});
    // Called between setting the fault and meeting it, to show that another endpoint neither gets
    // the fault nor uses up its single call.
    EXPECT_EQ(get("/user/getSubscribe", auth).first, 200);
    EXPECT_EQ(get("/user/info", auth).first, 500);
    EXPECT_EQ(get("/user/info", auth).first, 200);
}

TEST_F(PanelTest, TheSubscriptionUrlServesTheProfileWithLiveLoopbackProxies) {
    auto auth = login();
    auto url = get("/user/getSubscribe", auth).second["data"]["subscribe_url"].get<std::string>();
    // Removes scheme, host and port, which the client supplies itself.
    auto path = url.substr(server->origin().size());
    // No Authorization header is sent: this address is meant to work by the token in its query,
    // and an unknown token gets the 403 checked at the end.
    auto r = client().Get(path);
    ASSERT_TRUE(r);
    ASSERT_EQ(r->status, 200);
    auto profile = YAML::Load(r->body);
    ASSERT_TRUE(profile["proxies"].IsSequence());
    // No port placeholder may be left in the profile; the ports must be the real ones probed
    // below.
    EXPECT_EQ(r->body.find("@PORT"), std::string::npos);
    for (const auto &proxy : profile["proxies"]) {
        httplib::Client probe("127.0.0.1", proxy["port"].as<int>());
        probe.set_connection_timeout(2, 0);
        // The listener accepts and closes: the connect succeeds, no HTTP reply follows.
        auto res = probe.Get("/");
        EXPECT_FALSE(res);
        // A port nobody listens on would give the Connection error, so any other error shows that
        // the connect itself went through.
        EXPECT_NE(res.error(), httplib::Error::Connection) << proxy["name"].as<std::string>();
    }
    EXPECT_EQ(client().Get("/api/v1/client/subscribe?token=nope")->status, 403);
}

TEST_F(PanelTest, TestControlsOverHttp) {
    auto c = client();
    c.Post("/_test/fault", R"({"path": "/guest/comm/config", "kind": "status", "status": 502})", "application/json");
    EXPECT_EQ(get("/guest/comm/config").first, 502);
    // Has to end the 502 fault, because the config reads below expect a normal reply.
    c.Post("/_test/fault", R"({"path": "/guest/comm/config", "kind": ""})", "application/json");
    c.Post("/_test/config", R"({"is_email_verify": 0})", "application/json");
    EXPECT_EQ(get("/guest/comm/config").second["data"]["is_email_verify"], 0);
    ASSERT_EQ(post("/passport/comm/sendEmailVerify", {{"email", "x@novarel.test"}}).first, 200);
    // The @ of the address is written as %40 in the query; the server must decode it to find the
    // code.
    auto code = c.Get("/_test/code?email=x%40novarel.test");
    EXPECT_EQ(json::parse(code->body)["code"], *server->lastCode("x@novarel.test"));
    // One reset must undo both changes made here: the config value returns to 1 and the mailed
    // code is forgotten.
    c.Post("/_test/reset", "", "application/json");
    EXPECT_EQ(get("/guest/comm/config").second["data"]["is_email_verify"], 1);
    EXPECT_FALSE(server->lastCode("x@novarel.test"));
}

} // namespace
} // namespace novarel::panel
