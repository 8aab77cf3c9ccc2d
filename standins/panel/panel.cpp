/*
 * Runs an HTTP server on loopback that plays a subscription panel for a client: accounts, plans,
 * orders, coupons, invites, tickets and a proxy profile, held in memory in one State. A call
 * registered through the api helper passes applyFault, has its parameters parsed and its session
 * looked up, runs its handler under mutex_, and has the Reply brought into its outward form by
 * shape. start opens three bare listeners before the HTTP port, and profileText writes their ports
 * into the profile. seed rebuilds the state, and the /_test routes let another process steer the
 * server.
 */
#include "panel.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <random>
#include <sstream>
#include <stdexcept>

namespace novarel::panel {

using json = nlohmann::ordered_json;

namespace {

// The @PORTn@ marks are filled in by profileText with the ports that start opened, n being the
// index of the listener. Only 0, 1 and 2 exist, so a mark with a higher number would stay in the
// text as it is.
const char *builtinProfile = R"(mixed-port: 7890
mode: rule
log-level: info
proxies:
  - {name: "Tokyo 01", type: http, server: 127.0.0.1, port: @PORT0@}
  - {name: "Singapore 01", type: http, server: 127.0.0.1, port: @PORT1@}
  - {name: "Frankfurt 01", type: socks5, server: 127.0.0.1, port: @PORT2@}
proxy-groups:
  - {name: "Corvale", type: select, proxies: ["Auto", "Tokyo 01", "Singapore 01", "Frankfurt 01"]}
  - {name: "Auto", type: url-test, proxies: ["Tokyo 01", "Singapore 01", "Frankfurt 01"], url: "http://127.0.0.1:@PORT0@/", interval: 300}
rules:
  - 'IP-CIDR,127.0.0.0/8,DIRECT'
  - 'MATCH,Corvale'
)";

// Plans give transfer_enable in units of this size while accounts hold bytes: 100 on a plan
// becomes 107374182400 on an account.
constexpr std::int64_t gib = 1024LL * 1024 * 1024;

std::int64_t now() { return static_cast<std::int64_t>(std::time(nullptr)); }

std::string hex(const unsigned char *bytes, std::size_t n) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (std::size_t i = 0; i < n; ++i) {
        out += digits[bytes[i] >> 4];
        out += digits[bytes[i] & 15];
    }
    return out;
}

// Each byte gives two characters, so randomHex(16) is 32 characters long. Passwords' salts,
// session values and tokens come from here, hence OpenSSL's generator and an error when it fails.
std::string randomHex(std::size_t bytes) {
    std::vector<unsigned char> buffer(bytes);
    if (RAND_bytes(buffer.data(), static_cast<int>(bytes)) != 1) throw std::runtime_error("no randomness");
    return hex(buffer.data(), bytes);
}

std::string randomDigits(int n) {
    std::string out;
    for (int i = 0; i < n; ++i) {
        unsigned char b = 0;
        // Bytes from 250 up are drawn again. The values 0 to 249 hold each last digit 25 times,
        // whereas with all 256 the digits 0 to 5 would turn up 26 times and be slightly more
        // likely.
        do {
            if (RAND_bytes(&b, 1) != 1) throw std::runtime_error("no randomness");
        } while (b >= 250);
        out += static_cast<char>('0' + b % 10);
    }
    return out;
}

// The salt goes in as the text it is stored as, not as decoded bytes. hashPassword and
// checkPassword both go through here, so they agree on that and on the 10000 rounds. The 32-byte
// result is 64 hex characters.
std::string pbkdf2(const std::string &password, const std::string &salt) {
    unsigned char out[32];
    if (PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()),
                          reinterpret_cast<const unsigned char *>(salt.data()), static_cast<int>(salt.size()), 10000,
                          EVP_sha256(), sizeof out, out) != 1)
        throw std::runtime_error("pbkdf2 failed");
    return hex(out, sizeof out);
}

// An empty refusal marks the reply as a success for shape. Handlers that need more than "data",
// such as a total, add it to the body afterwards.
Reply ok(json data) { return {200, json{{"data", std::move(data)}}, std::nullopt}; }
// The message doubles as the key into chineseMessages, and the status is only what the handler
// proposes: shape may replace both before the reply goes out.
Reply fail(int status, const std::string &message) { return {status, json::object(), message}; }

// What the panel says in its default language for each refusal the stand-in gives.
const std::map<std::string, std::string> &chineseMessages() {
    // The keys must match the texts given to fail letter by letter. A message without an entry is
    // sent as it stands, so a new refusal needs a line here to appear in Chinese.
    static const std::map<std::string, std::string> table = {
        {"An invite code is required", "必须使用邀请码才可以注册"},
        {"Current product is sold out", "当前商品已售罄"},
        {"Email already exists", "邮箱已在系统中存在"},
        {"Email suffix is not allowed", "邮箱后缀不处于白名单中"},
        {"Incorrect email or password", "邮箱或密码错误"},
        {"Incorrect email verification code", "邮箱验证码有误"},
        {"Insufficient commission balance", "推广佣金余额不足"},
        {"Invalid coupon", "优惠券无效"},
        {"Invalid invite code", "邀请码无效"},
        {"Order does not exist or has been paid", "订单不存在或已支付"},
        {"Order does not exist", "订单不存在"},
        {"Payment method is not available", "支付方式不可用"},
        {"Plan not found", "订阅计划不存在"},
        {"Subscription plan does not exist", "该订阅不存在"},
        {"The amount is below the minimum", "提现金额低于最低提现金额"},
        {"The coupon cannot be used for this plan", "该订阅无法使用此优惠码"},
        {"The maximum number of creations has been reached", "已达到创建数量上限"},
        {"The old password is wrong", "旧密码有误"},
        {"The ticket is closed and cannot be replied to", "工单已关闭，无法回复"},
        {"There are too many open tickets", "存在未关闭的工单"},
        {"This email is not registered", "该邮箱不存在系统中"},
        {"This payment cycle cannot be purchased, please choose another cycle", "该订阅周期无法进行购买，请选择其他周期"},
        {"Ticket does not exist", "工单不存在"},
        {"Unsupported withdrawal method", "不支持的提现方式"},
        {"Withdrawals are closed", "不支持提现"},
        {"You can only cancel pending orders", "只可以取消待支付订单"},
        {"You have an unpaid or pending order, please try again later or cancel it", "您有未付款或开通中的订单，请稍后再试或将其取消"},
        {"Invalid email address", "邮箱格式不正确"},
        {"Invalid transfer amount", "划转金额无效"},
        {"Message cannot be empty", "消息不能为空"},
        {"Password must be at least 8 characters", "密码必须大于8个字符"},
        {"Subject and message cannot be empty", "工单主题和消息不能为空"},
        {"The request body must be a JSON object", "请求体必须是 JSON 对象"},
        {"Withdrawal account cannot be empty", "提现账号不能为空"},
        {"Please wait before requesting another code", "验证码已发送，请过一会再请求"},
    };
    return table;
}

// Every member of the reply's data made the wrong JSON type (one level deep).
json wrongTyped(const json &value) {
    // The number 1500 becomes the string "1500", the string "Basic" becomes 1, null becomes an
    // empty array, and a nested object or array becomes "x".
    auto flip = [](const json &v) -> json {
        if (v.is_number()) return v.dump();
        if (v.is_string()) return 1;
        if (v.is_boolean()) return v ? "true" : "false";
        if (v.is_null()) return json::array();
        return "x";
    };
    if (value.is_object()) {
        json out = json::object();
        for (auto it = value.begin(); it != value.end(); ++it) out[it.key()] = flip(it.value());
        return out;
    }
    if (value.is_array()) {
        json out = json::array();
        // Objects in a list are changed member by member, so [{"id": 1}] turns into [{"id": "1"}]:
        // the list itself keeps its type and a client gets as far as reading the items.
        for (const auto &v : value) out.push_back(v.is_object() ? wrongTyped(v) : flip(v));
        return out;
    }
    return flip(value);
}

// Missing and null both read as an empty string, so handlers test for one case only. Values of
// another type come back as their JSON text, the number 5 as "5".
std::string text(const json &params, const char *key) {
    auto it = params.find(key);
    if (it == params.end() || it->is_null()) return {};
    if (it->is_string()) return it->get<std::string>();
    return it->dump();
}

// Query parameters arrive as strings and JSON bodies may hold numbers, so both are read. "12"
// gives 12; a missing value, a fraction such as 1.5, a string without leading digits or one too
// large for 64 bits gives the fallback.
std::int64_t integer(const json &params, const char *key, std::int64_t fallback = 0) {
    auto it = params.find(key);
    if (it == params.end() || it->is_null()) return fallback;
    if (it->is_number_integer()) return it->get<std::int64_t>();
    if (it->is_string()) {
        try {
            return std::stoll(it->get<std::string>());
        } catch (...) {
            return fallback;
        }
    }
    return fallback;
}

// order/save accepts a period only from this list. Looking it up in the plan alone would not do,
// since names such as "id" or "sort" are plan members too.
const std::vector<std::string> periods = {"month_price",    "quarter_price",   "half_year_price", "year_price",
                                          "two_year_price", "three_year_price", "onetime_price",  "reset_price"};

} // namespace

// The stored form is the salt, a "$" and the hash, so checkPassword finds the salt again. Two
// accounts with the same password get different strings.
std::string hashPassword(const std::string &password) {
    auto salt = randomHex(16);
    return salt + "$" + pbkdf2(password, salt);
}

bool checkPassword(const std::string &password, const std::string &stored) {
    auto cut = stored.find('$');
    if (cut == std::string::npos) return false;
    auto expected = stored.substr(cut + 1);
    auto actual = pbkdf2(password, stored.substr(0, cut));
    // The lengths are compared first because CRYPTO_memcmp reads that many bytes from both sides.
    // Its running time does not depend on where the texts differ.
    return actual.size() == expected.size() && CRYPTO_memcmp(actual.data(), expected.data(), actual.size()) == 0;
}

// The e-mail is also the key in State::accounts, and sessions, orders and tickets refer to the
// account by it, so it must not change here alone. Optional members that are unset go out as JSON
// null. subscribeToken opens the profile by itself and outlives the account's sessions.
struct Account {
    int id = 0;
    std::string email;
    std::string passwordHash;
    std::string uuid;
    std::int64_t createdAt = 0;
    std::int64_t balance = 0;
    std::int64_t commissionBalance = 0;
    std::optional<int> planId;
    std::optional<std::int64_t> expiredAt;
    std::int64_t u = 0, d = 0, transferEnable = 0;
    std::string subscribeToken;
    std::vector<json> inviteCodes;
    std::optional<int> invitedBy;
};

// total is in hundredths of the currency unit and has the discount already taken off. The code
// moves status from 0 to 2 or 3 only, and each route that changes it checks for 0 first, so a
// finished or cancelled order stays as it is.
struct Order {
    std::string tradeNo;
    std::string email;
    int planId = 0;
    std::string period;
    int status = 0; // 0 pending, 1 processing, 2 cancelled, 3 completed, 4 discounted
    int type = 1;   // 1 new purchase, 2 renewal, 3 upgrade, 4 traffic reset
    std::int64_t total = 0;
    std::optional<std::int64_t> discount;
    std::optional<int> paymentId;
    std::optional<std::int64_t> handling;
    std::int64_t createdAt = 0;
    std::optional<std::int64_t> paidAt;
};

namespace {

// The code WeChat Pay's native method answers: a phone's WeChat reads it, nothing else opens it.
std::string wechatNativeCode(const std::string &tradeNo) { return "weixin://wxpay/bizpayurl?pr=" + tradeNo; }

// Letters, digits and four signs pass; other bytes become %XX, a space for example %20. The loop
// variable is unsigned so that bytes above 127, as in UTF-8 text, give valid indexes into digits.
std::string formEncoded(const std::string &text) {
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : text) {
        if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += digits[c >> 4];
            out += digits[c & 15];
        }
    }
    return out;
}

// The page an EPay gateway serves the payment on, as the panels' EPay plugin builds it: the
// order's fields sorted by name, signed with MD5 over them and the merchant key, on the
// gateway's plain-http address.
std::string epayGatewayUrl(const Order &o, const std::string &panelOrigin) {
    // Integer arithmetic keeps the amount exact: 1505 is written as "15.05", the two-digit field
    // keeping the zero.
    char money[32];
    std::snprintf(money, sizeof money, "%lld.%02lld", static_cast<long long>(o.total / 100),
                  static_cast<long long>(o.total % 100));
    // Nothing sorts this list later, so a new field has to be put in at its place in the alphabet
    // or the signature comes out over the wrong order.
    const std::vector<std::pair<std::string, std::string>> fields = {
        {"money", money},
        {"name", "Novarel order " + o.tradeNo},
        {"notify_url", panelOrigin + "/api/v1/guest/payment/notify/EPay/3f2a9c"},
        {"out_trade_no", o.tradeNo},
        {"pid", "1001"},
        {"return_url", panelOrigin + "/#/order/" + o.tradeNo},
    };
    std::string signedText, query;
    for (const auto &[name, value] : fields) {
        // The signature is made over the plain values, while the query carries them encoded. A
        // receiver therefore decodes the fields first and then checks the signature.
        signedText += (signedText.empty() ? "" : "&") + name + "=" + value;
        query += name + "=" + formEncoded(value) + "&";
    }
    // The merchant key follows the last value directly, without a "&" or a name. The sign and
    // sign_type fields are added to the address afterwards and are not part of the signed text.
    signedText += "stand-in-merchant-key";
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(signedText.data(), signedText.size(), digest, &length, EVP_md5(), nullptr);
    return "http://epay.gateway.test/submit.php?" + query + "sign=" + hex(digest, length) + "&sign_type=MD5";
}

} // namespace

struct Ticket {
    int id = 0;
    std::string email;
    std::string subject;
    int level = 0;
    int status = 0; // 0 open, 1 closed
    std::int64_t createdAt = 0, updatedAt = 0;
    json messages = json::array();
    // Support answers that show from their time on, so a reloading view sees them arrive.
    std::vector<std::pair<std::chrono::steady_clock::time_point, json>> pendingAnswers;

    // Answers are stored in the order of the replies that caused them, and the loop stops at the
    // first one not yet due. With a delay shortened in between, a later answer therefore waits for
    // the earlier one. Delivery happens only when the ticket's detail is fetched.
    void deliverAnswers() {
        auto now = std::chrono::steady_clock::now();
        while (!pendingAnswers.empty() && pendingAnswers.front().first <= now) {
            messages.push_back(std::move(pendingAnswers.front().second));
            pendingAnswers.erase(pendingAnswers.begin());
        }
    }
};

// forget tells a password-reset code from a registration code, and neither is accepted for the
// other purpose. A sentAt of 0 marks an entry that has just been created and has sent nothing yet.
struct Code {
    std::string code;
    bool forget = false;
    std::int64_t sentAt = 0;
};

// The server's methods and handlers touch this with mutex_ held; the functions inside take no lock
// themselves. Handlers keep pointers into orders, tickets and plans for the length of one call,
// and adding to one of these vectors can make such a pointer invalid.
struct PanelServer::State {
    std::map<std::string, Account> accounts; // by e-mail
    std::map<std::string, std::string> sessions; // authorisation value -> e-mail
    std::map<std::string, Code> codes;
    std::vector<Order> orders;
    std::vector<Ticket> tickets;
    std::vector<json> commissions; // {email, trade_no, order_amount, get_amount, created_at}
    json plans = json::array();
    json paymentMethods = json::array();
    json coupons = json::object();
    json notices = json::array();
    json guestConfig;
    json commConfig;
    // The key is the path without "/api/v1", such as "/user/info", and plain "subscribe" for the
    // profile. hits uses the same keys.
    std::map<std::string, Fault> faults;
    std::map<std::string, int> hits;
    int nextAccountId = 1;
    int nextTicketId = 1;
    int supportAnswerDelayMs = 1500;
    int nextOrder = 1;
    // Status checks after which a checked-out order turns paid; -1: never by itself.
    int paidAfterChecks = -1;
    // An entry exists only once an order has been checked out, which order/check relies on.
    std::map<std::string, int> checksSinceCheckout; // by trade number
    std::map<std::string, json> lastParams;         // by path

    // An account already stored under the e-mail would be overwritten, so register checks for one
    // first. The reference points into a std::map and stays valid when further accounts are added.
    Account &addAccount(const std::string &email, const std::string &password) {
        Account a;
        a.id = nextAccountId++;
        a.email = email;
        a.passwordHash = hashPassword(password);
        auto r = randomHex(16);
        // Of the 32 random hex digits, those at index 12 and 16 are left out and replaced by "4"
        // and "a", the version and variant marks of a random UUID. The groups come to 8, 4, 4, 4
        // and 12 digits.
        a.uuid = r.substr(0, 8) + "-" + r.substr(8, 4) + "-4" + r.substr(13, 3) + "-a" + r.substr(17, 3) + "-" + r.substr(20, 12);
        a.createdAt = now();
        a.subscribeToken = randomHex(16);
        return accounts[email] = a;
    }

    json planJson(const json &plan) const { return plan; }
    // Answers a pointer into plans, or null for an unknown id. It holds until seed replaces the
    // list.
    const json *findPlan(std::int64_t id) const {
        for (const auto &p : plans)
            if (p["id"] == id) return &p;
        return nullptr;
    }

    // Payment gives the account the order's plan and its full allowance, replacing the old
    // allowance instead of adding to it. The new term is 30 days from now, for each period alike.
    void markPaid(Order &o) {
        o.status = 3;
        o.paidAt = now();
        auto &a = accounts[o.email];
        a.planId = o.planId;
        a.expiredAt = now() + 30 * 86400;
        if (auto p = findPlan(o.planId)) a.transferEnable = (*p)["transfer_enable"].get<std::int64_t>() * gib;
    }

    // An order as the detail gives it; a list leaves out "id" and "user_id" as real panels do.
    json orderJson(const Order &o, bool inList = false) const {
        json plan = nullptr;
        if (auto p = findPlan(o.planId)) plan = *p;
        json out = json::object();
        if (!inList) {
            // The id is the order's position in the vector plus one, found by pointer arithmetic.
            // o must therefore be an element of orders itself; a copy would give a meaningless
            // number.
            out["id"] = static_cast<int>(&o - orders.data()) + 1;
            out["user_id"] = accounts.count(o.email) ? accounts.at(o.email).id : 0;
        }
        // The common members are built apart and copied over, so that id and user_id come first
        // when present: ordered_json keeps the order of insertion.
        json rest{{"trade_no", o.tradeNo},
                    {"plan_id", o.planId},
                    {"period", o.period},
                    {"type", o.type},
                    {"status", o.status},
                    {"payment_id", o.paymentId ? json(*o.paymentId) : json(nullptr)},
                    {"total_amount", o.total},
                    {"handling_amount", o.handling ? json(*o.handling) : json(nullptr)},
                    {"discount_amount", o.discount ? json(*o.discount) : json(nullptr)},
                    {"surplus_amount", nullptr},
                    {"balance_amount", nullptr},
                    {"commission_status", 0},
                    {"paid_at", o.paidAt ? json(*o.paidAt) : json(nullptr)},
                    {"created_at", o.createdAt},
                    {"updated_at", o.createdAt},
                    {"plan", plan}};
        for (auto it = rest.begin(); it != rest.end(); ++it) out[it.key()] = it.value();
        return out;
    }

    // Assigning a fresh State also drops sessions, codes, faults, hit counts, the answer delay and
    // the paid-after-checks setting. Whatever a test sets up has to be set after the reset, not
    // before.
    void seed(bool legacy) {
        *this = State();
        guestConfig = {{"tos_url", nullptr},
                       {"is_email_verify", 1},
                       {"is_invite_force", 0},
                       {"email_whitelist_suffix", json::array({"novarel.test", "example.org"})},
                       {"is_recaptcha", 0},
                       {"recaptcha_site_key", nullptr},
                       {"app_description", "Novarel stand-in panel"},
                       {"app_url", "https://panel.novarel.test"},
                       {"logo", nullptr}};
        commConfig = {{"is_telegram", 0},
                      {"telegram_discuss_link", nullptr},
                      {"stripe_pk", nullptr},
                      {"withdraw_methods", json::array({"Alipay", "USDT"})},
                      {"withdraw_close", 0},
                      {"currency", "CNY"},
                      {"currency_symbol", "¥"},
                      {"commission_distribution_enable", 0}};
        if (legacy) {
            // The old shapes: the currency in the public configuration, the minimum in cents.
            guestConfig["currency"] = "CNY";
            guestConfig["currency_symbol"] = "¥";
            // Both shapes stand for the same limit: 10000 here equals the 100 of the other branch
            // times 100, which is how ticket/withdraw reads it.
            commConfig["min_withdraw_amount"] = 10000;
        } else {
            // Real panels name the minimum in currency units, in this one key.
            commConfig["commission_withdraw_limit"] = 100;
        }
        // The feature lists are dumped to text, so "content" is a string that holds JSON. Together
        // with the HTML and the plain text with a line break, the plans give a client several
        // kinds of content to tell apart.
        auto feature = [](const char *f, bool s) { return json{{"feature", f}, {"support", s}}; };
        // Prices are in hundredths, so 1500 is 15.00. A null price means the period is not sold
        // and order/save refuses it, whereas 0 is a real price and leads to a free order. A
        // capacity_limit of null sets no limit; only 0 counts as sold out.
        plans = json::array(
            {json{{"id", 1},
                  {"group_id", 1},
                  {"transfer_enable", 100},
                  {"name", "Basic"},
                  {"show", 1},
                  {"sort", 1},
                  {"renew", 1},
                  {"content", legacy ? json(json::array({feature("100 GB a month", true), feature("Streaming", false)}).dump())
                                     : json("<p>100 GB a month &ndash; streaming not included.</p>"
                                            "<p>Nodes restart at 03:30.<br>Please reconnect afterwards &amp; enjoy.</p>")},
                  {"month_price", 1500},
                  {"quarter_price", 4000},
                  {"half_year_price", nullptr},
                  {"year_price", 15000},
                  {"two_year_price", nullptr},
                  {"three_year_price", nullptr},
                  {"onetime_price", nullptr},
                  {"reset_price", 500},
                  {"capacity_limit", nullptr},
                  {"created_at", now()},
                  {"updated_at", now()}},
             json{{"id", 2},
                  {"group_id", 1},
                  {"transfer_enable", 1536},
                  {"name", "Pro"},
                  {"show", 1},
                  {"sort", 2},
                  {"renew", 1},
                  {"content", json::array({feature("1.5 TB a month", true), feature("Streaming", true)}).dump()},
                  {"month_price", 3000},
                  {"quarter_price", 8500},
                  {"half_year_price", 16000},
                  {"year_price", 30000},
                  {"two_year_price", nullptr},
                  {"three_year_price", nullptr},
                  {"onetime_price", nullptr},
                  {"reset_price", nullptr},
                  {"capacity_limit", 8},
                  {"created_at", now()},
                  {"updated_at", now()}},
             json{{"id", 3},
                  {"group_id", 1},
                  {"transfer_enable", 50},
                  {"name", "Trial"},
                  {"show", 1},
                  {"sort", 3},
                  {"renew", 0},
                  {"content", legacy ? json(nullptr) : json("A week to try every node.\nNo card needed.")},
                  {"month_price", nullptr},
                  {"quarter_price", nullptr},
                  {"half_year_price", nullptr},
                  {"year_price", nullptr},
                  {"two_year_price", nullptr},
                  {"three_year_price", nullptr},
                  {"onetime_price", 0},
                  {"reset_price", nullptr},
                  {"capacity_limit", nullptr},
                  {"created_at", now()},
                  {"updated_at", now()}}});
        // The fees come as numbers, as strings and as null on purpose, so a client must cope with
        // each form; checkout reads them through one helper. "payment" decides which kind of
        // address checkout answers.
        paymentMethods = json::array({json{{"id", 1},
                                           {"name", "Alipay"},
                                           {"payment", "AlipayF2F"},
                                           {"icon", nullptr},
                                           {"handling_fee_fixed", nullptr},
                                           {"handling_fee_percent", nullptr}},
                                      json{{"id", 2},
                                           {"name", "USDT"},
                                           {"payment", "CoinPayments"},
                                           {"icon", nullptr},
                                           {"handling_fee_fixed", 100},
                                           {"handling_fee_percent", legacy ? json(1.5) : json("1.50")}},
                                      json{{"id", 3},
                                           {"name", "Card"},
                                           {"payment", "Stripe"},
                                           {"icon", nullptr},
                                           {"handling_fee_fixed", "150.5"},
                                           {"handling_fee_percent", nullptr}},
                                      json{{"id", 4},
                                           {"name", "WeChat Pay"},
                                           {"payment", "WechatPay"},
                                           {"icon", nullptr},
                                           {"handling_fee_fixed", nullptr},
                                           {"handling_fee_percent", legacy ? json("3") : json("3.00")}},
                                      // The two answers real payment plugins give that are no https
                                      // page: WeChat Pay's native code and an EPay gateway on plain http.
                                      json{{"id", 5},
                                           {"name", "WeChat QR"},
                                           {"payment", "WechatPayNative"},
                                           {"icon", nullptr},
                                           {"handling_fee_fixed", nullptr},
                                           {"handling_fee_percent", nullptr}},
                                      json{{"id", 6},
                                           {"name", "EPay"},
                                           {"payment", "EPay"},
                                           {"icon", nullptr},
                                           {"handling_fee_fixed", nullptr},
                                           {"handling_fee_percent", nullptr}}});
        // Type 2 is a percentage and type 1 a fixed amount in hundredths: on a price of 1500,
        // SAVE10 takes off 150 and MINUS5 takes off 500. A null "plans" puts no limit on the plan,
        // while a list names the accepted ids.
        coupons = {{"SAVE10", {{"type", 2}, {"value", 10}, {"plans", nullptr}}},
                   {"MINUS5", {{"type", 1}, {"value", 500}, {"plans", json::array({1, 2})}}}};
        notices = json::array({json{{"id", 1},
                                    {"title", "Welcome to Novarel"},
                                    {"content", "<p>Thanks for trying the stand-in panel.</p>"},
                                    {"tags", json::array({"news"})},
                                    {"img_url", nullptr},
                                    {"show", 1},
                                    {"created_at", now() - 3600},
                                    {"updated_at", now() - 3600}},
                               json{{"id", 2},
                                    {"title", "Maintenance window"},
                                    {"content", "<p>Nodes restart on Sunday at 03:30.</p><p>Please reconnect afterwards &ndash; thanks.</p>"},
                                    {"tags", json::array({"maintenance"})},
                                    {"img_url", nullptr},
                                    {"show", 1},
                                    {"created_at", now() - 60},
                                    {"updated_at", now() - 60}}});
        // The demo account has used 15.5 of its 100 GiB and holds 25000 in commission, above the
        // withdrawal minimum of 10000, so a withdrawal can succeed straight after a reset.
        auto &demo = addAccount(demoEmail, demoPassword);
        demo.planId = 1;
        demo.expiredAt = now() + 30 * 86400;
        demo.transferEnable = 100 * gib;
        demo.u = 3 * gib;
        demo.d = 12 * gib + 512 * 1024 * 1024;
        demo.balance = 1234;
        demo.commissionBalance = 25000;
        demo.inviteCodes.push_back(
            json{{"id", 1}, {"code", "NOVADEMO"}, {"status", 0}, {"pv", 3}, {"created_at", now() - 86400}});
        // This order is already completed, so it shows in the history without blocking a new
        // purchase; order/save refuses only while an order with status 0 exists.
        Order paid;
        paid.tradeNo = demoPaidTradeNo;
        paid.email = demoEmail;
        paid.planId = 1;
        paid.period = "month_price";
        paid.status = 3;
        paid.total = 1500;
        paid.paymentId = 1;
        paid.createdAt = now() - 5 * 86400;
        paid.paidAt = paid.createdAt + 60;
        orders.push_back(paid);
        // Commission rows stand on their own: this trade number belongs to no order in the list,
        // as it would for a purchase made by somebody else.
        commissions.push_back(json{{"email", demoEmail},
                                   {"trade_no", "2026010100000077"},
                                   {"order_amount", 3000},
                                   {"get_amount", 300},
                                   {"created_at", now() - 2 * 86400}});
        // One message from each side, an hour apart, gives the detail view both directions to
        // show. The times are relative to now, so the ticket looks recent in each run.
        Ticket t;
        t.id = nextTicketId++;
        t.email = demoEmail;
        t.subject = "Cannot reach Tokyo 01";
        t.level = 1;
        t.createdAt = now() - 7200;
        t.updatedAt = now() - 3600;
        t.messages.push_back(json{{"message", "Tokyo 01 times out since this morning."}, {"is_me", true}, {"created_at", t.createdAt}});
        t.messages.push_back(json{{"message", "We are looking into it."}, {"is_me", false}, {"created_at", t.updatedAt}});
        tickets.push_back(t);
    }
};

// An empty fixture selects the built-in profile. The routes are registered once and read state_
// when a call comes in, so a later reset does not have to register them again.
PanelServer::PanelServer(std::string profileFixture)
    : fixture_(profileFixture.empty() ? builtinProfile : std::move(profileFixture)), state_(std::make_unique<State>()) {
    state_->seed(legacyShapes_);
    routes();
}

// Destroying a std::thread that is still joinable ends the program, so the server is stopped here;
// after an earlier stop the call finds nothing left to do.
PanelServer::~PanelServer() { stop(); }

std::string PanelServer::origin() const { return "http://127.0.0.1:" + std::to_string(port_); }

// Opens the proxy listeners, then binds the HTTP port, and only then starts the threads. The ports
// are thus known when this returns, and a port that cannot be had is reported to the caller as an
// exception instead of getting lost in a thread.
void PanelServer::start(int port) {
    for (int i = 0; i < 3; ++i) {
        int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0 || ::listen(fd, 64) != 0)
            throw std::runtime_error("panel: cannot open a proxy listener");
        // The listener was bound to port 0, so only getsockname can tell which port the system
        // gave it.
        socklen_t len = sizeof addr;
        ::getsockname(fd, reinterpret_cast<sockaddr *>(&addr), &len);
        listeners_.push_back(fd);
        // The order matters: the port stored at index i replaces the mark @PORTi@ in the profile.
        listenerPorts_.push_back(ntohs(addr.sin_port));
    }
    if (port == 0) port_ = server_.bind_to_any_port("127.0.0.1");
    else if (server_.bind_to_port("127.0.0.1", port)) port_ = port;
    if (port_ <= 0) throw std::runtime_error("panel: cannot listen on 127.0.0.1:" + std::to_string(port));
    // The threads work on their own copy of the descriptors, because stop clears listeners_.
    auto fds = listeners_;
    listenersRunning_ = true;
    thread_ = std::thread([this, fds] {
        std::thread accepter([this, fds] {
            // Accepts and closes: the proxies of the profile only need a TCP handshake.
            std::vector<pollfd> polls;
            for (int fd : fds) polls.push_back({fd, POLLIN, 0});
            while (listenersRunning_) {
                // The wait of 100 ms bounds how long the loop takes to notice that
                // listenersRunning_ was cleared. Time-outs and errors both lead back to that
                // check.
                if (::poll(polls.data(), polls.size(), 100) <= 0) continue;
                for (auto &p : polls)
                    if (p.revents & POLLIN) {
                        int c = ::accept4(p.fd, nullptr, nullptr, SOCK_CLOEXEC);
                        if (c >= 0) ::close(c);
                    }
            }
        });
        // This call blocks until server_.stop(). The accepter is joined after it, so thread_ ends
        // only when both loops have ended.
        server_.listen_after_bind();
        accepter.join();
    });
    // Waits up to about a second, 500 times 2 ms, for the server to come up, so that a request or
    // a stop right after start meets a running server.
    for (int i = 0; i < 500 && !server_.is_running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(2));
}

// Both loops are told to end before the join, since thread_ waits for the two of them. The
// listeners are closed only afterwards; closing them earlier would let the accepter poll
// descriptor numbers that may already belong to something else.
void PanelServer::stop() {
    if (thread_.joinable()) {
        server_.stop();
        listenersRunning_ = false;
        thread_.join();
    }
    for (int fd : listeners_) ::close(fd);
    listeners_.clear();
}

// Brings back the seeded data but leaves the ports, the threads, the profile and the chosen reply
// shape as they are.
void PanelServer::reset() {
    std::lock_guard lock(mutex_);
    state_->seed(legacyShapes_);
}

// Affects replies sent from now on; an answer already waiting keeps the time it was given.
// Negative values count as 0, so the answer is due at the next fetch.
void PanelServer::setSupportAnswerDelay(int milliseconds) {
    std::lock_guard lock(mutex_);
    state_->supportAnswerDelayMs = std::max(0, milliseconds);
}

// Answers nothing when no code was sent, and again once a code has been used, because register and
// forget erase it.
std::optional<std::string> PanelServer::lastCode(const std::string &email) const {
    std::lock_guard lock(mutex_);
    auto it = state_->codes.find(email);
    if (it == state_->codes.end()) return std::nullopt;
    return it->second.code;
}

// A path holds one fault at a time: a new one replaces the old together with its remaining count,
// and FaultKind::none removes it.
void PanelServer::setFault(const std::string &path, Fault fault) {
    std::lock_guard lock(mutex_);
    if (fault.kind == FaultKind::none) state_->faults.erase(path);
    else state_->faults[path] = fault;
}

// The account and its subscription token stay. The next call that requires a login gets a 403, as
// after a real expiry.
void PanelServer::expireSessions(const std::string &email) {
    std::lock_guard lock(mutex_);
    std::erase_if(state_->sessions, [&](const auto &s) { return s.second == email; });
}

void PanelServer::mergeGuestConfig(const nlohmann::json &members) {
    std::lock_guard lock(mutex_);
    // The parameter and the stored configuration are different JSON types, sorted and
    // insertion-ordered, so each value is carried over as text. Members not named keep their
    // value.
    for (auto it = members.begin(); it != members.end(); ++it) state_->guestConfig[it.key()] = json::parse(it.value().dump());
}

// Calls are counted on entry to applyFault, so those answered or dropped by a fault are included.
int PanelServer::hits(const std::string &path) const {
    std::lock_guard lock(mutex_);
    auto it = state_->hits.find(path);
    return it == state_->hits.end() ? 0 : it->second;
}

// Strings come back without quotes and other values as JSON text; an unknown path or key gives an
// empty string. Parameters are recorded before the session check, so a call refused with 403 shows
// up here, but one that a fault answered does not.
std::string PanelServer::lastParam(const std::string &path, const std::string &key) const {
    std::lock_guard lock(mutex_);
    auto it = state_->lastParams.find(path);
    if (it == state_->lastParams.end() || !it->second.contains(key)) return {};
    const auto &v = it->second[key];
    return v.is_string() ? v.get<std::string>() : v.dump();
}

void PanelServer::setPaidAfterChecks(int checks) {
    std::lock_guard lock(mutex_);
    state_->paidAfterChecks = checks;
}

// Each search starts again from the beginning and still ends, because the digits put in cannot
// form a new mark. A fixture without marks comes back unchanged.
std::string PanelServer::profileText() const {
    auto text = fixture_;
    for (std::size_t i = 0; i < listenerPorts_.size(); ++i) {
        auto mark = "@PORT" + std::to_string(i) + "@";
        for (auto at = text.find(mark); at != std::string::npos; at = text.find(mark))
            text.replace(at, mark.size(), std::to_string(listenerPorts_[i]));
    }
    return text;
}

// Records the hit and applies a fault set for the path. True when the fault has answered
// (or dropped) the call; a delay waits and lets the call go on.
bool PanelServer::applyFault(const std::string &path, httplib::Response &res) {
    // The fault is copied and the lock released before anything sleeps or sends, so a delayed path
    // does not hold up calls to the others.
    Fault fault;
    {
        std::lock_guard lock(mutex_);
        ++state_->hits[path];
        auto it = state_->faults.find(path);
        if (it == state_->faults.end()) return false;
        fault = it->second;
        // A count of 2 hits two calls and is then removed by the second. Zero and negative counts
        // are not counted down and last until the fault is replaced, removed or reset.
        if (it->second.times > 0 && --it->second.times == 0) state_->faults.erase(it);
    }
    switch (fault.kind) {
    case FaultKind::delay:
        std::this_thread::sleep_for(std::chrono::milliseconds(std::clamp(fault.delayMs, 0, 30000)));
        return false;
    case FaultKind::invalidJson:
        res.status = 200;
        // The text breaks off inside the data object, so the status and content type look right
        // and only the JSON parser notices.
        res.set_content("{\"status\": \"success\", \"data\": {", "application/json");
        return true;
    case FaultKind::status:
        res.status = fault.status;
        res.set_content((legacyShapes_ ? json{{"status", "fail"}, {"message", "Internal Server Error"}}
                                       : json{{"message", "Internal Server Error"}})
                            .dump(),
                        "application/json");
        return true;
    case FaultKind::drop:
        // Announces 1024 bytes and then fails before giving the first one, which makes the server
        // close the connection. The client sees a body that ends too early, not an error status.
        res.set_content_provider(
            1024, "application/json", [](std::size_t, std::size_t, httplib::DataSink &) { return false; });
        return true;
    case FaultKind::body:
        std::this_thread::sleep_for(std::chrono::milliseconds(std::clamp(fault.delayMs, 0, 30000)));
        res.status = fault.status;
        res.set_content(fault.body, "application/json");
        return true;
    case FaultKind::endless: {
        // Made as it is sent, so the panel holds one chunk whatever the size: a notice whose
        // content fills `bytes`, or (without) a JSON text that never closes, sent until the
        // client hangs up (or 1 GiB has gone).
        res.status = 200;
        const std::size_t total = fault.bytes ? fault.bytes : static_cast<std::size_t>(gib);
        res.set_chunked_content_provider("application/json", [total, closes = fault.bytes != 0](
                                                                  std::size_t offset, httplib::DataSink &sink) {
            static const std::string head = R"({"data": [{"id": 1, "title": "t", "created_at": 1, "content": ")";
            static const std::string tail = R"("}]})";
            static const std::string chunk(64 * 1024, 'x');
            if (offset >= total) {
                sink.done();
                return true;
            }
            if (offset == 0) return sink.write(head.data(), head.size());
            // With bytes = 100000, the head takes 63 and one chunk 65536, which leaves 34401. That
            // fits the last step: 34397 letters and the 4 bytes of the tail, 100000 in total.
            // Without a size the tail is left out and the text stays open.
            const std::size_t fill = total - offset;
            if (closes && fill <= chunk.size()) {
                if (!sink.write(chunk.data(), fill > tail.size() ? fill - tail.size() : 0)) return false;
                return sink.write(tail.data(), tail.size());
            }
            return sink.write(chunk.data(), std::min(chunk.size(), fill));
        });
        return true;
    }
    case FaultKind::wrongTypes:
        // The header is a note to the caller, which goes on with the real handler and then changes
        // the types in its reply. It also reaches the client, as nothing takes it off again.
        res.set_header("X-Panel-Fault", "wrongTypes");
        return false;
    case FaultKind::none:
        break;
    }
    return false;
}

void PanelServer::setLegacyShapes(bool on) {
    // The flag has to be set before the reset, because seed builds the configuration, plans and
    // fees according to it. Accounts and orders made so far are lost with the switch.
    legacyShapes_ = on;
    reset();
}

// Real panels set their locale from the request's Content-Language and answer in their
// default, Chinese, without one; a language they have no texts for gets the English texts the
// messages are keyed by.
namespace {
// "en-US" and "fr" give true, "zh-CN" and " ZH" false. A missing or blank header also gives false
// and so selects Chinese.
bool asksForEnglish(const httplib::Request &req) {
    std::string language = req.get_header_value("Content-Language");
    std::transform(language.begin(), language.end(), language.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    const auto start = language.find_first_not_of(" \t");
    if (start == std::string::npos) return false;
    return language.compare(start, 2, "zh") != 0;
}
} // namespace

// Works on the reply in place, after the handler has run and the lock is released. In the current
// shape a success already has its final form and passes through unchanged.
void PanelServer::shape(Reply &reply, bool english) const {
    const bool legacy = legacyShapes_;
    if (reply.refusal) {
        const auto &message = *reply.refusal;
        // The old shape keeps the status the handler chose and the English text, whatever language
        // was asked for.
        if (legacy) {
            reply.body = json{{"status", "fail"}, {"message", message}, {"data", nullptr}, {"error", nullptr}};
            return;
        }
        // Real panels refuse with 500 and the message alone; 403 for a missing or expired
        // session; 422 with the fields' errors for invalid input. They speak Chinese unless
        // asked for another language.
        const auto &table = chineseMessages();
        // The end iterator stands for both "English wanted" and "no translation", so the next line
        // has one test to make. The 403 text is written in Chinese and is no key, so it goes out
        // alike in both languages.
        const auto it = english ? table.end() : table.find(message);
        const auto text = it == table.end() ? message : it->second;
        reply.body = json{{"message", text}};
        // A refusal of 400 or 429 leaves as 500; 422 and 403 keep their status. A client can
        // therefore tell most refusals apart by their text only.
        if (reply.status == 422) reply.body["errors"] = json{{"request", json::array({text})}};
        else if (reply.status != 403) reply.status = 500;
        return;
    }
    if (legacy) {
        json body{{"status", "success"}, {"message", "操作成功"}};
        // The reply's own members are copied after the two fixed ones, so extras such as "type" or
        // "total" are kept and would win over a fixed member of the same name.
        for (auto it = reply.body.begin(); it != reply.body.end(); ++it) body[it.key()] = it.value();
        reply.body = std::move(body);
    }
}

void PanelServer::routes() {
    using Handler = std::function<Reply(State &, Account *, const json &)>;
    enum class Auth { none, required };

    // Registers a handler under "/api/v1" plus path; the bare path is the key for faults, hits and
    // recorded parameters. The handler gets a null account when nobody is logged in, which can
    // happen only with Auth::none.
    auto api = [this](const char *method, const std::string &path, Auth auth, Handler handler) {
        auto run = [this, path, auth, handler](const httplib::Request &req, httplib::Response &res) {
            if (applyFault(path, res)) return;
            bool wrong = res.has_header("X-Panel-Fault");
            json params = json::object();
            if (req.method == "GET") {
                // Query values stay strings, which is why handlers read them through text and
                // integer. Of a repeated parameter the last one counts.
                for (const auto &[k, v] : req.params) params[k] = v;
            } else {
                try {
                    // An empty body counts as an empty object, so calls without parameters need
                    // not send "{}". Broken JSON is turned into null and shares the refusal for
                    // arrays and plain values below.
                    params = req.body.empty() ? json::object() : json::parse(req.body);
                } catch (const std::exception &) {
                    params = nullptr;
                }
                if (!params.is_object()) {
                    auto r = fail(422, "The request body must be a JSON object");
                    shape(r, asksForEnglish(req));
                    res.status = r.status;
                    res.set_content(r.body.dump(), "application/json");
                    return;
                }
            }
            Reply reply;
            {
                // The lock is held while the handler runs, so calls change the state one after
                // another. A handler must not use methods that take mutex_ themselves, such as
                // reset or lastCode.
                std::lock_guard lock(mutex_);
                state_->lastParams[path] = params;
                Account *account = nullptr;
                // The whole header value is the key, so in the old shape the "Bearer " prefix is
                // part of it. A value that was never handed out finds no session.
                auto sessionIt = state_->sessions.find(req.get_header_value("Authorization"));
                if (sessionIt != state_->sessions.end()) {
                    auto a = state_->accounts.find(sessionIt->second);
                    if (a != state_->accounts.end()) account = &a->second;
                }
                if (auth == Auth::required && !account) reply = fail(403, "未登录或登陆已过期");
                else reply = handler(*state_, account, params);
            }
            // This comes before shape, so only the data is spoiled while the envelope around it
            // keeps its types. Refusals carry no "data" at this point and are left alone.
            if (wrong && reply.body.contains("data")) reply.body["data"] = wrongTyped(reply.body["data"]);
            shape(reply, asksForEnglish(req));
            res.status = reply.status;
            res.set_content(reply.body.dump(), "application/json");
        };
        auto full = "/api/v1" + path;
        if (std::string(method) == "GET") server_.Get(full, run);
        else server_.Post(full, run);
    };

    // auth_data is what the client has to send back as Authorization. The token beside it is not
    // stored and opens nothing. Each login adds a session, so several can be open for one account.
    auto sessionFor = [this](State &s, const Account &a) {
        auto token = randomHex(16);
        // Real panels hand out the token alone; the old shape carried a "Bearer " prefix.
        auto authData = (legacyShapes_ ? std::string("Bearer ") : std::string()) + randomHex(24);
        s.sessions[authData] = a.email;
        return json{{"token", token}, {"is_admin", 0}, {"auth_data", authData}};
    };
    // Asks for exactly one "@" with something on both sides: "a@b" passes, "@b", "a@" and "a@b@c"
    // do not.
    auto validEmail = [](const std::string &e) {
        auto at = e.find('@');
        return at != std::string::npos && at > 0 && at + 1 < e.size() && e.find('@', at + 1) == std::string::npos;
    };

    // ---- guest and passport ----
    api("GET", "/guest/comm/config", Auth::none, [](State &s, Account *, const json &) { return ok(s.guestConfig); });

    api("POST", "/passport/auth/login", Auth::none, [sessionFor](State &s, Account *, const json &p) {
        // An unknown e-mail and a wrong password get the same refusal, so the reply does not tell
        // which accounts exist.
        auto it = s.accounts.find(text(p, "email"));
        if (it == s.accounts.end() || !checkPassword(text(p, "password"), it->second.passwordHash))
            return fail(400, "Incorrect email or password");
        return ok(sessionFor(s, it->second));
    });

    api("POST", "/passport/comm/sendEmailVerify", Auth::none, [validEmail](State &s, Account *, const json &p) {
        auto email = text(p, "email");
        if (!validEmail(email)) return fail(422, "Invalid email address");
        // The request may mark a password reset under either of two names, a boolean or the number
        // 1. The two kinds exclude each other: a reset needs an existing account and a
        // registration needs a free address.
        bool forget = p.value("isForgetPassword", false) == true || integer(p, "isforget") == 1;
        if (forget && !s.accounts.contains(email)) return fail(400, "This email is not registered");
        if (!forget && s.accounts.contains(email)) return fail(400, "Email already exists");
        // Looking up a new address creates an empty entry, whose sentAt of 0 lets the first
        // request through. Later ones must be three seconds apart, and each replaces the code
        // before it, so only the newest works.
        auto &code = s.codes[email];
        if (code.sentAt && now() - code.sentAt < 3) return fail(429, "Please wait before requesting another code");
        code = Code{randomDigits(6), forget, now()};
        return ok(true);
    });

    api("POST", "/passport/auth/register", Auth::none, [sessionFor, validEmail](State &s, Account *, const json &p) {
        auto email = text(p, "email");
        auto password = text(p, "password");
        if (!validEmail(email)) return fail(422, "Invalid email address");
        auto domain = email.substr(email.find('@') + 1);
        // The part after "@" must equal an entry exactly, case included. A list that is null or
        // empty lets each domain in.
        const auto &whitelist = s.guestConfig["email_whitelist_suffix"];
        if (whitelist.is_array() && !whitelist.empty() &&
            std::find(whitelist.begin(), whitelist.end(), json(domain)) == whitelist.end())
            return fail(400, "Email suffix is not allowed");
        if (password.size() < 8) return fail(422, "Password must be at least 8 characters");
        if (s.accounts.contains(email)) return fail(400, "Email already exists");
        if (s.guestConfig.value("is_email_verify", 0) == 1) {
            // A code sent for a password reset does not open an account, even with the right
            // digits. Switching is_email_verify off through the configuration skips this step.
            auto c = s.codes.find(email);
            if (c == s.codes.end() || c->second.forget || c->second.code != text(p, "email_code"))
                return fail(400, "Incorrect email verification code");
            // Erasing the code makes it good for one registration only.
            s.codes.erase(c);
        }
        std::optional<int> inviter;
        auto invite = text(p, "invite_code");
        if (!invite.empty()) {
            // The code may belong to any account, so they are all searched. The counter "pv" goes
            // up with each use, and the inviter's id is what invite/fetch later counts by.
            for (auto &[mail, acct] : s.accounts)
                for (auto &c : acct.inviteCodes)
                    if (c["code"] == invite) {
                        inviter = acct.id;
                        c["pv"] = c["pv"].get<int>() + 1;
                    }
            if (!inviter) return fail(400, "Invalid invite code");
        } else if (s.guestConfig.value("is_invite_force", 0) == 1) {
            return fail(400, "An invite code is required");
        }
        auto &account = s.addAccount(email, password);
        account.invitedBy = inviter;
        return ok(sessionFor(s, account));
    });

    api("POST", "/passport/auth/forget", Auth::none, [](State &s, Account *, const json &p) {
        auto email = text(p, "email");
        auto it = s.accounts.find(email);
        auto c = s.codes.find(email);
        // One refusal covers an unknown account, a missing code, a code sent for registration and
        // wrong digits. The check on the right only runs once the iterators before it are known to
        // be valid.
        if (it == s.accounts.end() || c == s.codes.end() || !c->second.forget || c->second.code != text(p, "email_code"))
            return fail(400, "Incorrect email verification code");
        auto password = text(p, "password");
        if (password.size() < 8) return fail(422, "Password must be at least 8 characters");
        it->second.passwordHash = hashPassword(password);
        // The code is used up only after the new password is accepted, so a password that was too
        // short can be corrected with the same code.
        s.codes.erase(c);
        // Sessions opened with the old password end here, and the client has to log in again.
        std::erase_if(s.sessions, [&](const auto &e) { return e.second == email; });
        return ok(true);
    });

    // ---- user ----
    api("GET", "/user/checkLogin", Auth::none, [](State &, Account *a, const json &) {
        // This route needs no session, so it can answer false where the others would refuse with
        // 403.
        return ok(json{{"is_login", a != nullptr}});
    });

    api("GET", "/user/info", Auth::required, [](State &, Account *a, const json &) {
        return ok(json{{"email", a->email},
                       {"transfer_enable", a->transferEnable},
                       {"last_login_at", now()},
                       {"created_at", a->createdAt},
                       {"banned", 0},
                       {"remind_expire", 1},
                       {"remind_traffic", 1},
                       {"expired_at", a->expiredAt ? json(*a->expiredAt) : json(nullptr)},
                       {"balance", a->balance},
                       {"commission_balance", a->commissionBalance},
                       {"plan_id", a->planId ? json(*a->planId) : json(nullptr)},
                       {"discount", nullptr},
                       {"commission_rate", nullptr},
                       {"telegram_id", nullptr},
                       {"uuid", a->uuid},
                       {"avatar_url", "https://cdn.novarel.test/avatar.png"}});
    });

    api("GET", "/user/getSubscribe", Auth::required, [this](State &s, Account *a, const json &) {
        // The plan is sent whole beside its id. An account without a plan, or with an id that
        // matches none, gets null here.
        json plan = nullptr;
        if (a->planId)
            if (auto p = s.findPlan(*a->planId)) plan = *p;
        // The subscription address is put together for each call, because the port is known only
        // after start.
        return ok(json{{"plan_id", a->planId ? json(*a->planId) : json(nullptr)},
                       {"token", a->subscribeToken},
                       {"expired_at", a->expiredAt ? json(*a->expiredAt) : json(nullptr)},
                       {"u", a->u},
                       {"d", a->d},
                       {"transfer_enable", a->transferEnable},
                       {"email", a->email},
                       {"uuid", a->uuid},
                       {"plan", plan},
                       {"subscribe_url", baseUrl() + "/client/subscribe?token=" + a->subscribeToken},
                       {"reset_day", nullptr}});
    });

    api("POST", "/user/changePassword", Auth::required, [](State &, Account *a, const json &p) {
        if (!checkPassword(text(p, "old_password"), a->passwordHash)) return fail(400, "The old password is wrong");
        auto password = text(p, "new_password");
        if (password.size() < 8) return fail(422, "Password must be at least 8 characters");
        // Unlike the reset by e-mail code, this leaves the account's sessions open, so the client
        // can go on with the one it has.
        a->passwordHash = hashPassword(password);
        return ok(true);
    });

    api("POST", "/user/transfer", Auth::required, [](State &, Account *a, const json &p) {
        // The fallback of -1 sends a missing or unreadable amount into the same refusal as zero
        // and negative ones.
        auto amount = integer(p, "transfer_amount", -1);
        if (amount <= 0) return fail(422, "Invalid transfer amount");
        if (amount > a->commissionBalance) return fail(400, "Insufficient commission balance");
        // Both sides change under the one lock, so the sum of the two balances stays the same for
        // each reader.
        a->commissionBalance -= amount;
        a->balance += amount;
        return ok(true);
    });

    api("GET", "/user/comm/config", Auth::required, [](State &s, Account *, const json &) { return ok(s.commConfig); });

    api("GET", "/user/plan/fetch", Auth::required, [](State &s, Account *, const json &p) {
        // With an id the data is a single plan object, without one the whole list. An id that
        // cannot be read becomes 0, which no seeded plan has.
        if (p.contains("id")) {
            if (auto plan = s.findPlan(integer(p, "id"))) return ok(*plan);
            return fail(400, "Plan not found");
        }
        return ok(s.plans);
    });

    api("GET", "/user/order/fetch", Auth::required, [](State &s, Account *a, const json &) {
        json out = json::array();
        // New orders are added at the end, so walking backwards lists the newest first.
        for (auto it = s.orders.rbegin(); it != s.orders.rend(); ++it)
            if (it->email == a->email) out.push_back(s.orderJson(*it, true));
        return ok(out);
    });

    api("GET", "/user/order/getPaymentMethod", Auth::required,
        [](State &s, Account *, const json &) { return ok(s.paymentMethods); });

    // The e-mail is compared as well, so another account's order looks as if it did not exist. The
    // pointer leads into orders and is good only until one is added.
    auto findOrder = [](State &s, Account *a, const std::string &tradeNo) -> Order * {
        for (auto &o : s.orders)
            if (o.tradeNo == tradeNo && o.email == a->email) return &o;
        return nullptr;
    };

    api("GET", "/user/order/detail", Auth::required, [findOrder](State &s, Account *a, const json &p) {
        auto o = findOrder(s, a, text(p, "trade_no"));
        if (!o) return fail(400, "Order does not exist");
        return ok(s.orderJson(*o));
    });

    api("GET", "/user/order/check", Auth::required, [findOrder](State &s, Account *a, const json &p) {
        auto o = findOrder(s, a, text(p, "trade_no"));
        if (!o) return fail(400, "Order does not exist");
        // Only an order that was checked out has a counter. With paidAfterChecks at 2, the first
        // check after checkout answers 0 and the second 3; with 0 or 1 the first check already
        // finds it paid.
        if (o->status == 0 && s.paidAfterChecks >= 0) {
            auto seen = s.checksSinceCheckout.find(o->tradeNo);
            if (seen != s.checksSinceCheckout.end() && ++seen->second >= s.paidAfterChecks) s.markPaid(*o);
        }
        return ok(o->status);
    });

    auto discountOf = [](const json &coupon, std::int64_t amount) -> std::int64_t {
        std::int64_t value = coupon["value"].get<std::int64_t>();
        // The percentage is rounded half up by adding 50 before the division: 10% of 1505 gives
        // (15050 + 50) / 100 = 151.
        std::int64_t d = coupon["type"] == 1 ? value : (amount * value + 50) / 100;
        // The clamp keeps the total from going below zero: 500 off a price of 300 takes off 300
        // and leaves a free order.
        return std::clamp<std::int64_t>(d, 0, amount);
    };

    api("POST", "/user/order/save", Auth::required, [discountOf](State &s, Account *a, const json &p) {
        auto plan = s.findPlan(integer(p, "plan_id"));
        if (!plan) return fail(400, "Subscription plan does not exist");
        auto period = text(p, "period");
        if (std::find(periods.begin(), periods.end(), period) == periods.end() || !plan->contains(period) ||
            (*plan)[period].is_null())
            return fail(400, "This payment cycle cannot be purchased, please choose another cycle");
        if ((*plan)["capacity_limit"].is_number() && (*plan)["capacity_limit"] == 0)
            return fail(400, "Current product is sold out");
        // One pending order per account: it has to be paid or cancelled before the next can be
        // placed.
        for (const auto &o : s.orders)
            if (o.email == a->email && o.status == 0)
                return fail(400, "You have an unpaid or pending order, please try again later or cancel it");
        Order o;
        // 25 digits, as real panels number orders.
        auto serial = std::to_string(s.nextOrder++);
        // The first serial, "1", gets 20 zeros in front and the 4 characters of the prefix, 25 in
        // all. The counter only goes up, so numbers do not repeat until a reset.
        o.tradeNo = "2026" + std::string(21 - std::min<std::size_t>(serial.size(), 21), '0') + serial;
        o.email = a->email;
        o.planId = (*plan)["id"];
        o.period = period;
        // Read from left to right, the first match counts: a traffic reset is 4 whatever the plan,
        // then 1 without a plan, 2 for the same plan and 3 for another. The demo account on plan 1
        // gets 3 when ordering plan 2.
        o.type = period == "reset_price" ? 4 : !a->planId ? 1 : *a->planId == o.planId ? 2 : 3;
        o.total = (*plan)[period].get<std::int64_t>();
        auto code = text(p, "coupon_code");
        if (!code.empty()) {
            if (!s.coupons.contains(code)) return fail(400, "Invalid coupon");
            // With SAVE10 on the monthly price of 1500, discount becomes 150 and total 1350. The
            // original price is no longer stored and has to be added up from the two.
            auto d = discountOf(s.coupons[code], o.total);
            o.discount = d;
            o.total -= d;
        }
        o.createdAt = now();
        s.orders.push_back(o);
        return ok(o.tradeNo);
    });

    api("POST", "/user/order/checkout", Auth::required, [this, findOrder](State &s, Account *a, const json &p) {
        auto o = findOrder(s, a, text(p, "trade_no"));
        if (!o) return fail(400, "Order does not exist or has been paid");
        if (o->status != 0) return fail(400, "Order does not exist or has been paid");
        // Reached with a price of 0, as for the Trial plan, or with a coupon that covers the whole
        // price. It comes before the payment method is read, so a free order needs none.
        if (o->total == 0) {
            // A free order is done at once; the reply carries no payment address.
            o->status = 3;
            o->paidAt = now();
            a->planId = o->planId;
            a->expiredAt = now() + 30 * 86400;
            return Reply{200, json{{"type", -1}, {"data", true}}, std::nullopt};
        }
        auto method = integer(p, "method");
        bool known = false;
        for (const auto &m : s.paymentMethods)
            if (m["id"] == method) known = true;
        if (!known) return fail(400, "Payment method is not available");
        o->paymentId = static_cast<int>(method);
        // Creates the counter that order/check looks for. Checking out again, perhaps with another
        // method, starts the count from zero.
        s.checksSinceCheckout[o->tradeNo] = 0;
        // The fee is recorded on the order as the panel computes it: the percentage of the
        // total plus the fixed part, rounded once.
        o->handling.reset();
        for (const auto &m : s.paymentMethods)
            if (m["id"] == method) {
                // Fees may be numbers, strings such as "1.50" or null; null and other types count
                // as no fee.
                auto number = [](const json &v) {
                    if (v.is_number()) return v.get<double>();
                    if (v.is_string()) return std::strtod(v.get<std::string>().c_str(), nullptr);
                    return 0.0;
                };
                // USDT on a total of 1500 gives 22.5 plus 100, that is 122.5, rounded to 123. The
                // fee is kept beside the total, not added to it, and stays unset when both parts
                // are zero.
                const double fixed = number(m["handling_fee_fixed"]), percent = number(m["handling_fee_percent"]);
                if (fixed != 0 || percent != 0)
                    o->handling = static_cast<std::int64_t>(std::llround(static_cast<double>(o->total) * percent / 100.0 + fixed));
            }
        std::string payment;
        for (const auto &m : s.paymentMethods)
            if (m["id"] == method) payment = m["payment"].get<std::string>();
        // The method's "payment" value selects the kind of answer: a code to show as a picture,
        // the gateway page with type 1, or a page on this server.
        if (payment == "WechatPayNative")
            return Reply{200, json{{"type", 0}, {"data", wechatNativeCode(o->tradeNo)}}, std::nullopt};
        if (payment == "EPay") return Reply{200, json{{"type", 1}, {"data", epayGatewayUrl(*o, origin())}}, std::nullopt};
        // The address leads to the /pay/ route below. Opening it does not pay the order; that
        // takes order/check or the test control.
        return Reply{200, json{{"type", 0}, {"data", origin() + "/pay/" + o->tradeNo}}, std::nullopt};
    });

    api("POST", "/user/order/cancel", Auth::required, [findOrder](State &s, Account *a, const json &p) {
        auto o = findOrder(s, a, text(p, "trade_no"));
        if (!o) return fail(400, "Order does not exist");
        // Only a pending order can be cancelled, which also frees the account to place a new one.
        if (o->status != 0) return fail(400, "You can only cancel pending orders");
        o->status = 2;
        return ok(true);
    });

    api("POST", "/user/coupon/check", Auth::required, [](State &s, Account *, const json &p) {
        auto code = text(p, "code");
        if (code.empty() || !s.coupons.contains(code)) return fail(400, "Invalid coupon");
        const auto &c = s.coupons[code];
        auto planId = integer(p, "plan_id");
        // A coupon with a list is refused when plan_id is missing too, since the id then reads as
        // 0 and is not in the list. A null "plans" skips the test.
        if (c["plans"].is_array() && std::find(c["plans"].begin(), c["plans"].end(), json(planId)) == c["plans"].end())
            return fail(400, "The coupon cannot be used for this plan");
        // The validity dates are set around the present time, a day to each side, so a known
        // coupon does not run out.
        return ok(json{{"id", 1},
                       {"code", code},
                       {"name", code},
                       {"type", c["type"]},
                       {"value", c["value"]},
                       {"show", 1},
                       {"limit_use", nullptr},
                       {"limit_use_with_user", nullptr},
                       {"limit_plan_ids", c["plans"]},
                       {"limit_period", nullptr},
                       {"started_at", now() - 86400},
                       {"ended_at", now() + 86400},
                       {"created_at", now() - 86400},
                       {"updated_at", now() - 86400}});
    });

    api("GET", "/user/invite/fetch", Auth::required, [](State &s, Account *a, const json &) {
        std::int64_t registered = 0, effective = 0;
        for (const auto &[mail, acct] : s.accounts)
            if (acct.invitedBy == a->id) ++registered;
        for (const auto &c : s.commissions)
            if (c["email"] == a->email) effective += c["get_amount"].get<std::int64_t>();
        // The client reads "stat" by position, so the order of the five numbers must stay:
        // registrations, commission earned, two fixed values and the commission balance.
        return ok(json{{"codes", a->inviteCodes},
                       {"stat", json::array({registered, effective, 0, 10, a->commissionBalance})}});
    });

    api("GET", "/user/invite/save", Auth::required, [](State &, Account *a, const json &) {
        if (a->inviteCodes.size() >= 5) return fail(400, "The maximum number of creations has been reached");
        // Codes are not removed anywhere, so the size plus one is a new id within the account. The
        // limit above allows five codes, the seeded one included.
        a->inviteCodes.push_back(json{{"id", static_cast<int>(a->inviteCodes.size()) + 1},
                                      {"code", randomHex(4)},
                                      {"status", 0},
                                      {"pv", 0},
                                      {"created_at", now()}});
        return ok(true);
    });

    api("GET", "/user/invite/details", Auth::required, [](State &s, Account *a, const json &p) {
        // Page numbers count from 1 and smaller ones are raised to it. The size is kept between 1
        // and 100, so a request cannot ask for an empty or an unlimited page.
        auto current = std::max<std::int64_t>(1, integer(p, "current", 1));
        auto size = std::clamp<std::int64_t>(integer(p, "page_size", 10), 1, 100);
        json all = json::array();
        for (const auto &c : s.commissions)
            if (c["email"] == a->email) {
                // The e-mail says whose row it is and is meant for the server only, so it is taken
                // out of the copy, not out of the stored row.
                json row = c;
                row.erase("email");
                all.push_back(row);
            }
        json page = json::array();
        // Page 2 with size 10 covers the indexes 10 to 19. A page past the end comes out empty and
        // is not an error.
        for (std::int64_t i = (current - 1) * size; i < static_cast<std::int64_t>(all.size()) && i < current * size; ++i)
            page.push_back(all[static_cast<std::size_t>(i)]);
        auto r = ok(page);
        // The total counts the account's rows on all pages, so a client can work out how many
        // pages there are.
        r.body["total"] = all.size();
        return r;
    });

    // This is the short form used in the list; the detail adds the messages under "message".
    auto ticketJson = [](const Ticket &t) {
        return json{{"id", t.id},       {"level", t.level},          {"reply_status", t.messages.empty() ? 0 : 1},
                    {"status", t.status}, {"subject", t.subject},    {"created_at", t.createdAt},
                    {"updated_at", t.updatedAt}, {"user_id", 1}};
    };
    // A ticket of another account is treated as missing, as findOrder does for orders. The pointer
    // is good until a ticket is added.
    auto findTicket = [](State &s, Account *a, std::int64_t id) -> Ticket * {
        for (auto &t : s.tickets)
            if (t.id == id && t.email == a->email) return &t;
        return nullptr;
    };

    api("GET", "/user/ticket/fetch", Auth::required, [ticketJson, findTicket](State &s, Account *a, const json &p) {
        if (p.contains("id")) {
            auto t = findTicket(s, a, integer(p, "id"));
            if (!t) return fail(400, "Ticket does not exist");
            // Answers that have come due are moved over before the messages are copied, so they
            // appear in this very reply. The list does not do this.
            t->deliverAnswers();
            auto out = ticketJson(*t);
            out["message"] = t->messages;
            return ok(out);
        }
        json out = json::array();
        for (auto it = s.tickets.rbegin(); it != s.tickets.rend(); ++it)
            if (it->email == a->email) out.push_back(ticketJson(*it));
        return ok(out);
    });

    api("POST", "/user/ticket/save", Auth::required, [](State &s, Account *a, const json &p) {
        auto subject = text(p, "subject");
        auto message = text(p, "message");
        if (subject.empty() || message.empty()) return fail(422, "Subject and message cannot be empty");
        for (const auto &t : s.tickets)
            if (t.email == a->email && t.status == 0 && s.tickets.size() > 20)
                return fail(400, "There are too many open tickets");
        Ticket t;
        t.id = s.nextTicketId++;
        t.email = a->email;
        t.subject = subject;
        // Levels outside 0 to 2 are moved to the nearest end, so 7 becomes 2; a missing level is
        // 0.
        t.level = static_cast<int>(std::clamp<std::int64_t>(integer(p, "level"), 0, 2));
        t.createdAt = t.updatedAt = now();
        t.messages.push_back(json{{"message", message}, {"is_me", true}, {"created_at", t.createdAt}});
        s.tickets.push_back(t);
        return ok(true);
    });

    api("POST", "/user/ticket/reply", Auth::required, [findTicket](State &s, Account *a, const json &p) {
        auto t = findTicket(s, a, integer(p, "id"));
        if (!t) return fail(400, "Ticket does not exist");
        // A closed ticket refuses replies before the message is looked at, and nothing in these
        // routes opens it again.
        if (t->status != 0) return fail(400, "The ticket is closed and cannot be replied to");
        auto message = text(p, "message");
        if (message.empty()) return fail(422, "Message cannot be empty");
        t->updatedAt = now();
        t->messages.push_back(json{{"message", message}, {"is_me", true}, {"created_at", t->updatedAt}});
        // The support desk answers a little later, so a reloading detail view sees it arrive.
        t->pendingAnswers.emplace_back(
            std::chrono::steady_clock::now() + std::chrono::milliseconds(s.supportAnswerDelayMs),
            json{{"message", "Thanks, we received your message."}, {"is_me", false}, {"created_at", t->updatedAt}});
        return ok(true);
    });

    api("POST", "/user/ticket/close", Auth::required, [findTicket](State &s, Account *a, const json &p) {
        auto t = findTicket(s, a, integer(p, "id"));
        if (!t) return fail(400, "Ticket does not exist");
        // Closing a ticket a second time succeeds without a change. An answer still waiting is
        // delivered all the same.
        t->status = 1;
        return ok(true);
    });

    api("POST", "/user/ticket/withdraw", Auth::required, [](State &s, Account *a, const json &p) {
        if (integer(s.commConfig, "withdraw_close") == 1) return fail(400, "Withdrawals are closed");
        // A missing or unreadable amount becomes -1, which the test against the minimum refuses.
        auto amount = integer(p, "withdraw_amount", -1);
        auto method = text(p, "withdraw_method");
        const auto &methods = s.commConfig["withdraw_methods"];
        if (std::find(methods.begin(), methods.end(), json(method)) == methods.end())
            return fail(400, "Unsupported withdrawal method");
        if (text(p, "withdraw_account").empty()) return fail(422, "Withdrawal account cannot be empty");
        // The minimum in cents (the old shape) or in currency units (real panels).
        std::int64_t minimum = integer(s.commConfig, "min_withdraw_amount", -1);
        // The -1 read above marks a configuration without the old key. The newer key is in
        // currency units, so 100 becomes 10000 hundredths, the unit of the amount and the balance.
        if (minimum < 0) minimum = integer(s.commConfig, "commission_withdraw_limit") * 100;
        if (amount < minimum) return fail(400, "The amount is below the minimum");
        if (amount > a->commissionBalance) return fail(400, "Insufficient commission balance");
        // The amount leaves the balance at once, and the ticket below is the only record of the
        // request.
        a->commissionBalance -= amount;
        Ticket t;
        t.id = s.nextTicketId++;
        t.email = a->email;
        t.subject = "[Commission withdrawal]";
        t.level = 2;
        t.createdAt = t.updatedAt = now();
        t.messages.push_back(json{{"message", "Withdraw " + std::to_string(amount) + " via " + method + " to " +
                                                  text(p, "withdraw_account")},
                                  {"is_me", true},
                                  {"created_at", t.createdAt}});
        s.tickets.push_back(t);
        return ok(true);
    });

    api("GET", "/user/notice/fetch", Auth::required, [](State &s, Account *, const json &) {
        auto r = ok(s.notices);
        // The total goes next to "data" and equals the length of the list, since notices are not
        // split into pages.
        r.body["total"] = s.notices.size();
        return r;
    });

    // ---- the subscription profile ----
    server_.Get("/api/v1/client/subscribe", [this](const httplib::Request &req, httplib::Response &res) {
        if (applyFault("subscribe", res)) return;
        bool known = false;
        {
            std::lock_guard lock(mutex_);
            // Empty tokens are passed over because a request without the parameter reads as an
            // empty string and would match them.
            for (const auto &[mail, a] : state_->accounts)
                if (!a.subscribeToken.empty() && a.subscribeToken == req.get_param_value("token")) known = true;
        }
        if (!known) {
            res.status = 403;
            res.set_content("token is error", "text/plain");
            return;
        }
        if (legacyShapes_) {
            // The figures are fixed at a total of 100 GiB with nothing used, whatever the account
            // holds, so they can differ from what getSubscribe answers.
            res.set_header("Subscription-Userinfo", "upload=0; download=0; total=107374182400");
            res.set_content(profileText(), "text/yaml; charset=utf-8");
        } else {
            // Real panels serve the profile as a web page would be served.
            res.set_header("subscription-userinfo", "upload=0; download=0; total=107374182400; expire=0");
            res.set_content(profileText(), "text/html; charset=UTF-8");
        }
    });

    // ---- test-only control ----
    auto body = [](const httplib::Request &req) {
        try {
            auto j = json::parse(req.body);
            return j.is_object() ? j : json::object();
        } catch (...) {
            return json::object();
        }
    };
    // The control routes do not pass applyFault, so no fault can keep a test from resetting the
    // server.
    server_.Post("/_test/reset", [this](const httplib::Request &, httplib::Response &res) {
        reset();
        res.set_content("{}", "application/json");
    });
    server_.Get("/_test/code", [this](const httplib::Request &req, httplib::Response &res) {
        auto code = lastCode(req.get_param_value("email"));
        // The body still has a "code" member, set to null, so a caller can read it without looking
        // at the status first.
        if (!code) res.status = 404;
        res.set_content(json{{"code", code ? json(*code) : json(nullptr)}}.dump(), "application/json");
    });
    server_.Post("/_test/fault", [this, body](const httplib::Request &req, httplib::Response &res) {
        auto j = body(req);
        // The empty name stands for no fault, and a request that leaves out "kind" gets it too.
        // Sending only a path therefore removes the fault there.
        static const std::map<std::string, FaultKind> kinds = {{"", FaultKind::none},
                                                               {"delay", FaultKind::delay},
                                                               {"invalidJson", FaultKind::invalidJson},
                                                               {"wrongTypes", FaultKind::wrongTypes},
                                                               {"status", FaultKind::status},
                                                               {"drop", FaultKind::drop},
                                                               {"body", FaultKind::body},
                                                               {"endless", FaultKind::endless}};
        auto kind = kinds.find(j.value("kind", ""));
        if (kind == kinds.end()) {
            res.status = 400;
            return;
        }
        // Unless told otherwise, a fault answers with status 500 and lasts until it is removed, as
        // the -1 is not counted down.
        setFault(j.value("path", ""), Fault{kind->second, j.value("delayMs", 0), j.value("status", 500), j.value("times", -1),
                                            j.value("body", ""), j.value("bytes", std::size_t{0})});
        res.set_content("{}", "application/json");
    });
    server_.Post("/_test/expire", [this, body](const httplib::Request &req, httplib::Response &res) {
        expireSessions(body(req).value("email", ""));
        res.set_content("{}", "application/json");
    });
    server_.Post("/_test/config", [this, body](const httplib::Request &req, httplib::Response &res) {
        mergeGuestConfig(body(req));
        res.set_content("{}", "application/json");
    });
    // Turns a pending order paid without a checkout. An unknown number or an order that is no
    // longer pending changes nothing, and the reply is the same.
    server_.Post("/_test/order/paid", [this, body](const httplib::Request &req, httplib::Response &res) {
        auto tradeNo = body(req).value("trade_no", "");
        std::lock_guard lock(mutex_);
        for (auto &o : state_->orders)
            if (o.tradeNo == tradeNo && o.status == 0) state_->markPaid(o);
        res.set_content("{}", "application/json");
    });
    server_.Post("/_test/order/paidAfterChecks", [this, body](const httplib::Request &req, httplib::Response &res) {
        // Leaving out "checks" gives -1, which stops orders from turning paid by themselves.
        auto checks = body(req).value("checks", -1);
        std::lock_guard lock(mutex_);
        state_->paidAfterChecks = checks;
        res.set_content("{}", "application/json");
    });
    // Changing the shape also reseeds the data, so this call belongs before the other set-up a
    // test does.
    server_.Post("/_test/shapes", [this, body](const httplib::Request &req, httplib::Response &res) {
        setLegacyShapes(body(req).value("legacy", false));
        res.set_content("{}", "application/json");
    });
    server_.Get("/pay/(.*)", [](const httplib::Request &req, httplib::Response &res) {
        res.set_content("Stand-in payment page for order " + req.matches[1].str(), "text/plain");
    });
}

} // namespace novarel::panel
