/*
 * Checks how invite and commission data are read from a panel's JSON, and how money, withdrawal
 * amounts and local dates are turned into text or back. The readers fill a struct or throw
 * JsonReadError, and tables of accepted and refused documents mark the border between the two.
 * Amounts are held as whole cents: amountTextToCents reads what the user typed, and checkWithdraw
 * compares such an amount with the funds and the minimum. The tests share no state.
 */
#include "models/panel_invite.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

namespace novarel {
namespace {

// The position in the array decides what a number means. A null or missing position counts as 0,
// and items after the fifth are ignored whatever their type, so "six" and {} do no harm there.
TEST(InviteReader, StatisticsByPosition) {
    struct Case {
        const char *stat;
        InviteStat expected;
    } cases[] = {
        {"[1,2,3,4,5]", {1, 2, 3, 4, 5}},
        {"[1,2,3]", {1, 2, 3, 0, 0}},
        {"[null,2,null,4]", {0, 2, 0, 4, 0}},
        {"[1,2,3,4,5,\"six\",{}]", {1, 2, 3, 4, 5}},
        {"[]", {}},
        {"null", {}},
    };
    for (const auto &c : cases) {
        // The row's text becomes the value of "stat", so the row "null" tests a null member, not a
        // missing one.
        auto text = std::string(R"({"stat":)") + c.stat + "}";
        EXPECT_EQ(InviteData::fromJson(Json::parse(text.c_str())).stat, c.expected) << c.stat;
    }
    // Within the first five positions a wrong type is refused, be it a fraction, a text or a
    // boolean. For pv even 1.0 fails, because the number has to be written as an integer.
    for (const char *bad : {R"({"stat":{"a":1}})", R"({"stat":[1,12.5]})", R"({"stat":"1,2"})", R"({"stat":[1,"2"]})",
                            R"({"stat":[true]})", R"({"codes":[1]})", R"({"codes":[{"code":5}]})",
                            R"({"codes":[{"pv":1.0}]})", "[]"})
        EXPECT_THROW(InviteData::fromJson(Json::parse(bad)), JsonReadError) << bad;
}

// A "codes" member of another shape counts as no codes, but a wrong item inside a real array is
// refused, as the previous test shows. The second entry shows that a code needs no other member.
TEST(InviteReader, CodesOnlyFromAnArray) {
    auto d = InviteData::fromJson(Json::parse(
        R"({"codes":[{"id":1,"code":"AB","status":0,"pv":3,"created_at":1,"updated_at":2,"user_id":9},
                                                {"code":"CD"}]})"));
    ASSERT_EQ(d.codes.size(), 2u);
    EXPECT_EQ(d.codes[0].code, "AB");
    EXPECT_EQ(d.codes[1].code, "CD");
    for (const char *other : {R"({"codes":{"code":"x"}})", R"({"codes":"x"})", R"({"codes":null})", "{}"})
        EXPECT_TRUE(InviteData::fromJson(Json::parse(other)).codes.empty()) << other;
}

TEST(CommissionRecordReader, WholeNumbersOnly) {
    auto r = CommissionRecord::fromJson(Json::parse(
        R"({"id":1,"trade_no":"T1","order_amount":3000,"get_amount":300,"created_at":1700000000})"));
    EXPECT_EQ(r.tradeNo, "T1");
    EXPECT_EQ(r.orderAmount, 3000);
    EXPECT_EQ(r.getAmount, 300);
    // 1.0 and 1e3 are whole in value, but JSON parsing makes them floating-point numbers, and
    // these are refused.
    for (const char *bad : {R"({"order_amount":30.5})", R"({"get_amount":"3"})", R"({"id":1.0})", R"({"trade_no":5})",
                            R"({"created_at":1e3})"})
        EXPECT_THROW(CommissionRecord::fromJson(Json::parse(bad)), JsonReadError) << bad;
    // A record list must be an array; an object is an error here and not an empty list.
    EXPECT_THROW(commissionRecordsFromJson(Json::parse("{}")), JsonReadError);
}

TEST(CommissionConfigReader, Table) {
    struct Case {
        const char *json;
        // Withdrawals count as closed unless the panel sends a plain zero, so a missing or null
        // flag means closed and 0.0 means open.
        bool closed;
        // Empty names are dropped and a number becomes text, but a name of one blank is kept. A
        // value that is no array gives no methods.
        std::vector<std::string> methods;
        // An empty symbol is treated as absent, so nullopt is the one form of "no symbol" to
        // handle.
        std::optional<std::string> symbol;
        // In cents. A commission_withdraw_limit is multiplied by 100, so "50.5" gives 5050 and 0.5
        // gives 50, while null and negative limits give 0.
        std::int64_t minimum;
    } cases[] = {
        {"{}", true, {}, std::nullopt, 0},
        {R"({"withdraw_close":null})", true, {}, std::nullopt, 0},
        {R"({"withdraw_close":0})", false, {}, std::nullopt, 0},
        {R"({"withdraw_close":0.0})", false, {}, std::nullopt, 0},
        {R"({"withdraw_close":2})", true, {}, std::nullopt, 0},
        {R"({"withdraw_methods":["", "Alipay", 3, " "]})", true, {"Alipay", "3", " "}, std::nullopt, 0},
        {R"({"withdraw_methods":"Alipay"})", true, {}, std::nullopt, 0},
        {R"({"currency_symbol":""})", true, {}, std::nullopt, 0},
        // The older shape: the minimum in cents.
        {R"({"currency_symbol":"$","min_withdraw_amount":1000,"currency":"USD"})", true, {}, "$", 1000},
        // Real panels: the minimum in currency units, as a number or a text.
        {R"({"currency_symbol":"¥","commission_withdraw_limit":100})", true, {}, "¥", 10000},
        {R"({"commission_withdraw_limit":"50.5"})", true, {}, std::nullopt, 5050},
        {R"({"commission_withdraw_limit":0.5})", true, {}, std::nullopt, 50},
        {R"({"commission_withdraw_limit":null})", true, {}, std::nullopt, 0},
        {R"({"commission_withdraw_limit":-3})", true, {}, std::nullopt, 0},
        // Where both come, the panel's own cents win.
        {R"({"min_withdraw_amount":700,"commission_withdraw_limit":100})", true, {}, std::nullopt, 700},
    };
    for (const auto &c : cases) {
        auto config = CommissionConfig::fromJson(Json::parse(c.json));
        EXPECT_EQ(config.withdrawClosed, c.closed) << c.json;
        EXPECT_EQ(config.withdrawMethods, c.methods) << c.json;
        EXPECT_EQ(config.currencySymbol, c.symbol) << c.json;
        EXPECT_EQ(config.minWithdrawAmount, c.minimum) << c.json;
    }
    // A false or "0" flag is refused rather than read as open. The minimum in cents must be
    // written as an integer, so 10.0 fails, though a limit in currency units may have a fraction.
    // 1e300 is a number, but its cents fit no 64-bit integer.
    for (const char *bad : {R"({"withdraw_close":false})", R"({"withdraw_close":"0"})", R"({"currency":1})",
                            R"({"min_withdraw_amount":10.0})", R"({"currency_symbol":[]})",
                            R"({"commission_withdraw_limit":"ten"})", R"({"commission_withdraw_limit":[100]})",
                            R"({"commission_withdraw_limit":1e300})"})
        EXPECT_THROW(CommissionConfig::fromJson(Json::parse(bad)), JsonReadError) << bad;
}

TEST(Money, CentsWithTwoDecimals) {
    // For -5 the whole part is 0 and carries no sign, so the minus has to be written separately.
    // INT64_MIN has no positive counterpart in 64 bits, so its sign cannot be removed by plain
    // negation.
    struct Case {
        std::int64_t cents;
        const char *text;
    } cases[] = {{0, "¥0.00"}, {5, "¥0.05"}, {1250, "¥12.50"}, {-5, "¥-0.05"}, {100, "¥1.00"},
                 {INT64_MIN, "¥-92233720368547758.08"}};
    for (const auto &c : cases) EXPECT_EQ(moneyText("¥", c.cents), c.text) << c.cents;
    // Thousands are not grouped.
    EXPECT_EQ(moneyText("$", 123456), "$1234.56");
}

TEST(WithdrawAmount, TextToCents) {
    using R = WithdrawRefusal;
    // At most two digits may follow the point, and even zeros count: "10.000" is refused. Either
    // side of the point may be empty, but not both. The largest accepted amount has more digits
    // than a double holds, so it must be read digit by digit or in integers.
    struct Case {
        const char *text;
        std::variant<WithdrawRefusal, std::int64_t> read;
    } cases[] = {
        // The amount sent is the amount typed: a third decimal is refused, never rounded.
        {"1.005", R::tooManyDecimals},
        {"0.014", R::tooManyDecimals},
        {"0.015", R::tooManyDecimals},
        {"10.000", R::tooManyDecimals},
        {"0.004", R::tooManyDecimals},
        {"10", std::int64_t{1000}},
        {"10.", std::int64_t{1000}},
        {".5", std::int64_t{50}},
        {"0.01", std::int64_t{1}},
        {" 9.99 ", std::int64_t{999}},
        {"+2", std::int64_t{200}},
        {"1.1", std::int64_t{110}},
        {"92233720368547758.07", std::int64_t{9223372036854775807}},
        {"92233720368547758.08", R::invalidAmount}, // its cents do not fit
        {"-0", R::invalidAmount},
        {"-1", R::invalidAmount},
        {"1e2", R::invalidAmount},
        {"nan", R::invalidAmount},
        {"inf", R::invalidAmount},
        {"abc", R::invalidAmount},
        {"", R::invalidAmount},
        {".", R::invalidAmount},
        {"1,5", R::invalidAmount},
        {"0x10", R::invalidAmount},
        {"1.2.3", R::invalidAmount},
        {"١٢", R::invalidAmount}, // digits of other scripts are not ours to read
    };
    // Comparing variants also compares which alternative they hold, so a refusal cannot pass for
    // an amount.
    for (const auto &c : cases) EXPECT_EQ(amountTextToCents(c.text), c.read) << c.text;
}

TEST(WithdrawChecks, FirstFailureWinsInOrder) {
    using R = WithdrawRefusal;
    // In cents: 250.00 available and a minimum of 10.00.
    const std::int64_t available = 25000, minimum = 1000;
    struct Case {
        // The members are the account, the method and the typed amount. A blank account and a
        // missing method give the same refusal, and the "abc" beside them shows that both are
        // checked before the amount.
        WithdrawInput form;
        // Both limits are inclusive: 250 and 10 pass, while 250.01 and 9.99 fail. Zero is refused
        // as an invalid amount, not as one below the minimum.
        std::variant<WithdrawRefusal, std::int64_t> outcome;
    } cases[] = {
        {{"  ", "Alipay", "abc"}, R::accountRequired},
        {{"acct", "", "abc"}, R::accountRequired},
        {{"", "Alipay", "10"}, R::accountRequired},
        {{"acct", "Alipay", "abc"}, R::invalidAmount},
        {{"acct", "Alipay", "0"}, R::invalidAmount},
        {{"acct", "Alipay", "0.00"}, R::invalidAmount},
        {{"acct", "Alipay", "-0"}, R::invalidAmount},
        {{"acct", "Alipay", "0.004"}, R::tooManyDecimals},
        {{"acct", "Alipay", "300.001"}, R::tooManyDecimals}, // the decimals are checked before the funds
        {{"acct", "Alipay", "nan"}, R::invalidAmount},
        {{"acct", "Alipay", "1e400"}, R::invalidAmount},
        {{"acct", "Alipay", "-5"}, R::invalidAmount},
        {{"acct", "Alipay", "250.01"}, R::insufficientFunds},
        {{"acct", "Alipay", "250"}, std::int64_t{25000}},
        {{"acct", "Alipay", "9.99"}, R::belowMinimum},
        {{"acct", "Alipay", "10"}, std::int64_t{1000}},
        {{"acct", "Alipay", "10.00"}, std::int64_t{1000}},
        {{"acct", "Alipay", "10.004"}, R::tooManyDecimals},
    };
    for (const auto &c : cases)
        EXPECT_EQ(checkWithdraw(c.form, available, minimum), c.outcome) << c.form.amountText << " / " << c.form.account;
    // No minimum: a single cent passes.
    EXPECT_EQ(checkWithdraw({"a", "m", "0.01"}, available, 0), (std::variant<WithdrawRefusal, std::int64_t>(std::int64_t{1})));
}

TEST(LocalDates, PaddedMonthDayAndTime) {
    // Built from a local wall-clock time, so the test holds in any zone.
    std::tm tm{};
    // std::tm counts years from 1900 and months from 0, so the month 2 set below is March.
    tm.tm_year = 2024 - 1900;
    tm.tm_mon = 2;
    tm.tm_mday = 5;
    tm.tm_hour = 7;
    tm.tm_min = 4;
    // A negative value lets mktime work out whether summer time applies. A fixed 0 would shift the
    // hour in zones where it does on this date.
    tm.tm_isdst = -1;
    auto seconds = static_cast<std::int64_t>(std::mktime(&tm));
    // Month and day have one digit here, so missing zeros would show.
    EXPECT_EQ(localDateText(seconds), "2024-03-05");
    EXPECT_EQ(localDateTimeText(seconds), "2024-03-05 07:04");
    CommissionRecord r;
    r.createdAt = seconds;
    EXPECT_EQ(r.createdAtFormatted(), "2024-03-05");
    // Absurd panel times still give a text.
    EXPECT_FALSE(localDateText(INT64_MAX).empty());
    // The year of such a time does not fit the int in std::tm, so the conversion can fail. What
    // the text says is left open.
    EXPECT_FALSE(localDateText(INT64_MIN).empty());
}

} // namespace
} // namespace novarel
