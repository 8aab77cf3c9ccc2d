// The commerce records' strict readers, their derived values and the money and fee rules.
#include "models/commerce.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

namespace novarel {
namespace {

Json parse(const char *text) { return Json::parse(text); }

// ---- Readers: what each member accepts ----

struct ReadCase {
    // Becomes the end of the test's name, so it must be unique in the list and hold just letters,
    // digits or underscores, as GoogleTest requires.
    const char *name;
    const char *json;
    bool reads;
};

class PlanReaderTest : public ::testing::TestWithParam<ReadCase> {};

// There is no partly read plan: one member of the wrong type throws JsonReadError for the whole
// object.
TEST_P(PlanReaderTest, AcceptsOrRefusesTheWholePlan) {
    const auto &c = GetParam();
    if (c.reads) EXPECT_NO_THROW(Plan::fromJson(parse(c.json))) << c.json;
    else EXPECT_THROW(Plan::fromJson(parse(c.json)), JsonReadError) << c.json;
}

// Prices must be written as integers: 12.0 and 1e3 are refused although their values are whole.
// Null counts as absent, and a member the reader does not know is ignored whatever it holds.
INSTANTIATE_TEST_SUITE_P(
    Members, PlanReaderTest,
    ::testing::Values(ReadCase{"empty", "{}", true}, ReadCase{"integerPrice", R"({"month_price": 12})", true},
                      ReadCase{"fractionPrice", R"({"month_price": 12.0})", false},
                      ReadCase{"exponentPrice", R"({"month_price": 1e3})", false},
                      ReadCase{"textPrice", R"({"month_price": "12"})", false},
                      ReadCase{"nullPrice", R"({"month_price": null})", true},
                      ReadCase{"numberName", R"({"name": 5})", false},
                      ReadCase{"objectContent", R"({"content": {}})", false},
                      // Members only tested, not kept, refuse the same way.
                      ReadCase{"droppedSortText", R"({"sort": "1"})", false},
                      ReadCase{"droppedResetFraction", R"({"reset_price": 1.5})", false},
                      ReadCase{"droppedNull", R"({"group_id": null, "created_at": null})", true},
                      ReadCase{"unknownMember", R"({"whatever": [1, {"x": true}]})", true},
                      ReadCase{"notAnObject", "[]", false}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(PlanReader, ReadsEveryMemberAndDefaultsMissingOnes) {
    // A null price and a missing one both read as none, while 0 is kept as a real price or limit.
    // The content stays plain text at this stage; features() is what parses it.
    auto p = Plan::fromJson(parse(R"({"id": 7, "transfer_enable": 1536, "name": "Pro", "content": "[]",
        "month_price": 3000, "quarter_price": null, "onetime_price": 0, "capacity_limit": 0})"));
    EXPECT_EQ(p.id, 7);
    EXPECT_EQ(p.transferEnable, 1536);
    EXPECT_EQ(p.name, "Pro");
    EXPECT_EQ(p.content, "[]");
    EXPECT_EQ(p.monthPrice, 3000);
    EXPECT_EQ(p.quarterPrice, std::nullopt);
    EXPECT_EQ(p.onetimePrice, 0);
    EXPECT_EQ(p.capacityLimit, 0);
    EXPECT_EQ(p.yearPrice, std::nullopt);

    auto empty = Plan::fromJson(parse("{}"));
    EXPECT_EQ(empty, Plan{});
    EXPECT_EQ(empty.content, std::nullopt);
}

// The content is free text from outside the record's own checks, so features() answers anything it
// cannot use with an empty list instead of throwing as the readers do.
TEST(PlanDerived, FeaturesNeverFail) {
    struct Case {
        std::optional<std::string> content;
        std::vector<PlanFeature> expected;
    };
    // Absent members and wrong ones are treated differently: an entry without "support" reads as
    // false and one without "feature" as an empty name, but a "support" of "yes" discards even the
    // good entry before it. The last case nests arrays 200 deep and must also come back empty.
    const Case cases[] = {
        {std::nullopt, {}},
        {"", {}},
        {"not json", {}},
        {R"({"feature": "x"})", {}},
        {R"([1])", {}},
        // One member of the wrong type empties the whole list.
        {R"([{"feature": "a", "support": true}, {"feature": "b", "support": "yes"}])", {}},
        {R"([{"feature": "a", "support": true}, {"feature": "b"}, {}])",
         {{"a", true}, {"b", false}, {"", false}}},
        {std::string(200, '[') + std::string(200, ']'), {}},
    };
    for (const auto &c : cases) {
        Plan p;
        p.content = c.content;
        EXPECT_EQ(p.features(), c.expected) << c.content.value_or("(none)");
    }
}

TEST(PlanDerived, LowestPriceIsTheSmallestSalePrice) {
    Plan none;
    none.twoYearPrice = std::nullopt;
    EXPECT_EQ(none.lowestPrice(), std::nullopt);

    // The reset price of 100 is lower but does not count as a sale price, so the result is 9900.
    auto onlyOnetime = Plan::fromJson(parse(R"({"onetime_price": 9900, "reset_price": 100})"));
    EXPECT_EQ(onlyOnetime.lowestPrice(), 9900);
    EXPECT_EQ(formatCents(*onlyOnetime.lowestPrice()), "99.00") << "as the shop card shows it";

    // Prices are compared as they stand, not per month: 2500 for a year wins over 3000 for a month
    // because the number is smaller.
    auto mixed = Plan::fromJson(parse(R"({"month_price": 3000, "three_year_price": 29900, "year_price": 2500})"));
    EXPECT_EQ(mixed.lowestPrice(), 2500);
    // Zero is a price and wins; only absent prices are passed over.
    auto free = Plan::fromJson(parse(R"({"month_price": 3000, "onetime_price": 0})"));
    EXPECT_EQ(free.lowestPrice(), 0);
}

TEST(PlanDerived, QuotaShowsGigabytesThenTerabytesWithOneDecimal) {
    // From 1024 on the quota is divided by 1024 and rounded to one decimal: 1075 gives 1.0498 and
    // shows 1.0, 1126 gives 1.0996 and shows 1.1. 1280 is exactly 1.25 and must round up to 1.3,
    // where printf-style formatting usually rounds such a tie to the even digit, 1.2. Negative
    // quotas stay in GB.
    const std::pair<std::int64_t, const char *> cases[] = {
        {0, "0 GB"},       {500, "500 GB"},    {1023, "1023 GB"},  {1024, "1.0 TB"},
        {1536, "1.5 TB"},  {1280, "1.3 TB"},   {1075, "1.0 TB"},   {10240, "10.0 TB"},
        {1126, "1.1 TB"},  {-5, "-5 GB"},
    };
    for (auto [quota, text] : cases) {
        Plan p;
        p.transferEnable = quota;
        EXPECT_EQ(p.transferEnableFormatted(), text) << quota;
    }
    // The largest quota checks just that the terabyte branch copes with it, without fixing the
    // digits.
    Plan huge;
    huge.transferEnable = std::numeric_limits<std::int64_t>::max();
    EXPECT_NE(huge.transferEnableFormatted().find(" TB"), std::string::npos);
}

// ---- Orders ----

TEST(OrderReader, ReadsTheOrderWithItsPlan) {
    // The 2.9 among the surplus ids is deliberate: an id there has to be a number but not a whole
    // one, unlike the amounts. The nested surplus order and the plan are read by the same rules as
    // records of their own.
    auto o = Order::fromJson(parse(R"({"id": 1, "trade_no": "T1", "period": "year_price", "status": 3,
        "payment_id": 2, "total_amount": 1250, "handling_amount": 10, "discount_amount": 5, "surplus_amount": null,
        "balance_amount": 0, "paid_at": 1700000060, "created_at": 1700000000, "type": 2, "commission_status": 1,
        "callback_no": null, "surplus_order_ids": [1, 2.9], "surplus_orders": [{"trade_no": "T0"}],
        "plan": {"id": 4, "name": "Basic", "transfer_enable": 100}})"));
    EXPECT_EQ(o.tradeNo, "T1");
    EXPECT_EQ(o.period, OrderPeriod::yearPrice);
    EXPECT_EQ(o.status, OrderStatus::completed);
    EXPECT_EQ(o.paymentId, 2);
    EXPECT_EQ(o.totalAmount, 1250);
    EXPECT_EQ(o.handlingAmount, 10);
    EXPECT_EQ(o.discountAmount, 5);
    EXPECT_EQ(o.surplusAmount, std::nullopt);
    EXPECT_EQ(o.balanceAmount, 0);
    EXPECT_EQ(o.paidAt, 1700000060);
    EXPECT_EQ(o.createdAt, 1700000000);
    ASSERT_TRUE(o.plan);
    EXPECT_EQ(o.plan->name, "Basic");
}

TEST(OrderReader, DefaultsAndFallbacks) {
    struct Case {
        const char *json;
        OrderPeriod period;
        OrderStatus status;
        bool hasPlan;
    };
    // Unknown values fall back where wrong types would throw. Period names are case-sensitive, so
    // "Year_Price" becomes monthPrice, and status 9 becomes pending. A plan that is text or an
    // array is dropped, whereas an empty object still makes a plan with default members.
    const Case cases[] = {
        {"{}", OrderPeriod::monthPrice, OrderStatus::pending, false},
        {R"({"period": ""})", OrderPeriod::monthPrice, OrderStatus::pending, false},
        {R"({"period": "Year_Price"})", OrderPeriod::monthPrice, OrderStatus::pending, false},
        {R"({"period": "reset_price", "status": 9})", OrderPeriod::resetPrice, OrderStatus::pending, false},
        {R"({"status": 4, "plan": "gone"})", OrderPeriod::monthPrice, OrderStatus::discounted, false},
        {R"({"status": 2, "plan": []})", OrderPeriod::monthPrice, OrderStatus::cancelled, false},
        {R"({"status": 1, "plan": {}})", OrderPeriod::monthPrice, OrderStatus::processing, true},
    };
    for (const auto &c : cases) {
        auto o = Order::fromJson(parse(c.json));
        EXPECT_EQ(o.period, c.period) << c.json;
        EXPECT_EQ(o.status, c.status) << c.json;
        EXPECT_EQ(o.plan.has_value(), c.hasPlan) << c.json;
    }
}

TEST(OrderReader, WrongTypesRefuseTheWholeOrder) {
    // Members that are checked and then not kept, such as user_id, refuse just as the others do.
    // Nested records pass their failure up: a bad amount inside a surplus order, or a fractional
    // price inside the plan, refuses the outer order.
    const char *refused[] = {
        R"({"total_amount": 12.0})",
        R"({"status": "3"})",
        R"({"period": 1})",
        R"({"trade_no": 42})",
        R"({"user_id": "1"})",
        R"({"callback_no": 5})",
        R"({"type": 1.5})",
        R"({"commission_status": true})",
        R"({"surplus_order_ids": [1, "2"]})",
        R"({"surplus_orders": "none"})",
        R"({"surplus_orders": [1]})",
        R"({"surplus_orders": [{"total_amount": "1"}]})",
        R"({"plan": {"month_price": 1.5}})",
    };
    for (auto json : refused) EXPECT_THROW(Order::fromJson(parse(json)), JsonReadError) << json;
    // A list with one bad order refuses the list.
    EXPECT_THROW(readOrderList(parse(R"([{"trade_no": "a"}, {"total_amount": 12.0}])")), JsonReadError);
    EXPECT_EQ(readOrderList(parse(R"([{"trade_no": "a"}, {"trade_no": "b"}])")).size(), 2u);
    // A single order in place of a list is refused, not wrapped into a list of one.
    EXPECT_THROW(readOrderList(parse(R"({"trade_no": "a"})")), JsonReadError);
    // Surplus ids that are not an array are not looked at.
    EXPECT_NO_THROW(Order::fromJson(parse(R"({"surplus_order_ids": "1,2", "surplus_orders": null})")));
}

// The formatter uses the process's time zone, so the test sets TZ and calls tzset() to make it
// take effect. Both are process-wide, which is why the variable is removed again at the end.
TEST(OrderDerived, TimesAreLocalMinutes) {
    ::setenv("TZ", "UTC", 1);
    ::tzset();
    Order o;
    o.createdAt = 1700000000; // 2023-11-14 22:13:20 UTC
    EXPECT_EQ(o.createdAtFormatted(), "2023-11-14 22:13");
    EXPECT_EQ(o.paidAtFormatted(), std::nullopt);
    // 946684800 is midnight UTC on 1 January 2000. Five minutes and seven seconds later shows as
    // 00:05, with the seconds cut off.
    o.paidAt = 946684800 + 5 * 60 + 7;
    EXPECT_EQ(o.paidAtFormatted(), "2000-01-01 00:05");
    ::setenv("TZ", "Asia/Shanghai", 1);
    ::tzset();
    // The same stored second eight hours east: 22:13 becomes 06:13 on the next day, so the date
    // has to move too.
    EXPECT_EQ(o.createdAtFormatted(), "2023-11-15 06:13");
    ::unsetenv("TZ");
    ::tzset();
}

TEST(OrderStatusReader, CodesNumbersAndTexts) {
    struct Case {
        const char *json;
        OrderStatus status;
    };
    // Fractions are cut toward zero, so 3.7 reads as 3 and -0.5 as 0. Text is trimmed and read as
    // a number. Values too large for an integer must be caught before conversion, since converting
    // an out-of-range double is undefined in C++; they end as pending, like unknown codes and
    // unreadable text.
    const Case cases[] = {{"3", OrderStatus::completed},    {"3.7", OrderStatus::completed},
                          {R"("3")", OrderStatus::completed}, {R"("abc")", OrderStatus::pending},
                          {R"(" 1 ")", OrderStatus::processing}, {"-0.5", OrderStatus::pending},
                          {"2", OrderStatus::cancelled},    {"99", OrderStatus::pending},
                          {"1e300", OrderStatus::pending},  {R"("99999999999999999999")", OrderStatus::pending}};
    for (const auto &c : cases) EXPECT_EQ(readOrderStatus(parse(c.json)), c.status) << c.json;
    // Types other than number and text throw. An object is not unwrapped here, even when it has a
    // "status" member.
    for (auto json : {"true", "[3]", R"({"status": 3})"}) {
        try {
            readOrderStatus(parse(json));
            ADD_FAILURE() << json << " was accepted";
        } catch (const JsonReadError &e) {
            // The message ends with the compact JSON that was received, so the text comes from
            // dump() and not from the input string.
            EXPECT_EQ(std::string(e.what()), std::string("Unexpected order status response: ") + parse(json).dump());
        }
    }
}

TEST(CheckoutReader, AddressOrNone) {
    // The address may come bare or under "data", where a number is turned into text. An empty
    // string stays an empty address, distinct from none, which is the answer for null, a missing
    // "data" and the other types tried here.
    EXPECT_EQ(readCheckoutAddress(parse(R"("https://pay.test/a")")), "https://pay.test/a");
    EXPECT_EQ(readCheckoutAddress(parse(R"("")")), "");
    EXPECT_EQ(readCheckoutAddress(parse(R"({"data": "https://pay.test/b"})")), "https://pay.test/b");
    EXPECT_EQ(readCheckoutAddress(parse(R"({"data": 12})")), "12");
    EXPECT_EQ(readCheckoutAddress(parse(R"({"data": null})")), std::nullopt);
    EXPECT_EQ(readCheckoutAddress(parse(R"({})")), std::nullopt);
    EXPECT_EQ(readCheckoutAddress(parse("true")), std::nullopt);
    EXPECT_EQ(readCheckoutAddress(parse("[\"x\"]")), std::nullopt);
    EXPECT_EQ(readTradeNo(parse(R"("2026001")")), "2026001");
    // A trade number must be text. The same digits as a JSON number are refused, matching how the
    // order reader treats trade_no.
    EXPECT_THROW(readTradeNo(parse("2026001")), JsonReadError);
}

TEST(OrderEnums, CodesAndTexts) {
    EXPECT_EQ(orderStatusFromInt(0), OrderStatus::pending);
    EXPECT_EQ(orderStatusFromInt(4), OrderStatus::discounted);
    // Codes outside the known range fall back instead of failing: -1 gives pending, and 0 gives
    // newPurchase among the order types.
    EXPECT_EQ(orderStatusFromInt(-1), OrderStatus::pending);
    EXPECT_EQ(orderTypeFromInt(3), OrderType::upgrade);
    EXPECT_EQ(orderTypeFromInt(0), OrderType::newPurchase);
    EXPECT_EQ(orderTypeCode(OrderType::renewal), 2);
    // An enum has two texts: enumText() puts the type's name in front, while wireText() gives the
    // snake_case form that orderPeriodFromString() reads back.
    EXPECT_EQ(enumText(OrderStatus::discounted), "OrderStatus.discounted");
    EXPECT_EQ(wireText(OrderPeriod::halfYearPrice), "half_year_price");
    EXPECT_EQ(orderPeriodFromString("two_year_price"), OrderPeriod::twoYearPrice);
    // Walks the enum itself, so a status added later must count as unpaid or be named in this
    // list.
    for (auto s : enumValues<OrderStatus>())
        EXPECT_EQ(orderStatusIsPaid(s), s == OrderStatus::processing || s == OrderStatus::completed ||
                                             s == OrderStatus::discounted);
}

// ---- Payment methods ----

TEST(PaymentMethodReader, FeesAreReadLeniently) {
    struct Case {
        const char *json;
        std::optional<double> fixed;
        std::optional<double> percent;
    };
    // A fee may be a number or text holding one, with spaces around it allowed. Booleans, arrays,
    // objects and null read as no fee.
    const Case cases[] = {
        {R"({})", std::nullopt, std::nullopt},
        {R"({"handling_fee_fixed": 100, "handling_fee_percent": 2.5})", 100.0, 2.5},
        {R"({"handling_fee_fixed": "150.5", "handling_fee_percent": "2.5"})", 150.5, 2.5},
        {R"({"handling_fee_fixed": true, "handling_fee_percent": [1]})", std::nullopt, std::nullopt},
        {R"({"handling_fee_fixed": {"v": 1}, "handling_fee_percent": null})", std::nullopt, std::nullopt},
        {R"({"handling_fee_percent": " 3 "})", std::nullopt, 3.0},
        // A DECIMAL column as real panels send it.
        {R"({"handling_fee_fixed": 100, "handling_fee_percent": "1.50"})", 100.0, 1.5},
    };
    for (const auto &c : cases) {
        auto m = PaymentMethod::fromJson(parse(c.json));
        EXPECT_EQ(m.handlingFeeFixed, c.fixed) << c.json;
        EXPECT_EQ(m.handlingFeePercent, c.percent) << c.json;
    }
    // The leniency ends at text that is not a finite number: "two", "1.5x", "nan" and even an
    // empty string throw. The remaining members keep the strict rules; in the last case the null
    // payment passes and the numeric name is what refuses.
    for (auto json : {R"({"handling_fee_percent": "two"})", R"({"handling_fee_fixed": "1.5x"})",
                      R"({"handling_fee_fixed": "nan"})", R"({"handling_fee_fixed": ""})", R"({"id": 1.0})",
                      R"({"icon": 3})", R"({"payment": null, "name": 1})"})
        EXPECT_THROW(PaymentMethod::fromJson(parse(json)), JsonReadError) << json;
    EXPECT_THROW(readPaymentMethodList(parse(R"([{"id": 1}, {"handling_fee_percent": "two"}])")), JsonReadError);
}

TEST(PaymentFigures, HandlingFeeRoundsEachPartHalfAwayFromZero) {
    Order order;
    order.totalAmount = 10000;
    auto method = [](std::optional<double> fixed, std::optional<double> percent) {
        PaymentMethod m;
        m.handlingFeeFixed = fixed;
        m.handlingFeePercent = percent;
        return m;
    };
    struct Case {
        std::int64_t total;
        PaymentMethod m;
        std::int64_t fee;
    };
    // The fixed part is in cents and the percentage applies to the order's total; each is rounded
    // before they are added. For 10000 cents, 150.5 becomes 151 and 2.5% is 250, so the fee is
    // 401.
    const Case cases[] = {
        {10000, method(150.5, 2.5), 151 + 250},
        {10000, method(150.4, 2.5), 150 + 250},
        {10000, method(std::nullopt, std::nullopt), 0},
        {10, method(std::nullopt, 15.0), 2},   // 1.5 -> 2
        {-10, method(std::nullopt, 15.0), -2}, // -1.5 -> -2
        {10, method(-0.5, std::nullopt), -1},
        {10, method(0.49, 5.0), 1},            // 0 + 0.5 -> 1
    };
    for (const auto &c : cases) {
        order.totalAmount = c.total;
        EXPECT_EQ(estimatedHandlingCents(order, &c.m), c.fee) << c.total;
    }
    // With no method to estimate from, the fee already recorded on the order is used, or 0 when
    // there is none.
    order.handlingAmount = std::nullopt;
    EXPECT_EQ(estimatedHandlingCents(order, nullptr), 0);
    order.handlingAmount = 42;
    EXPECT_EQ(estimatedHandlingCents(order, nullptr), 42);
    // A hostile fee saturates instead of wrapping.
    order.totalAmount = std::numeric_limits<std::int64_t>::max();
    // Each part is already beyond 64 bits by itself, so the limit has to hold for the two
    // roundings and again for their sum.
    auto huge = method(1e30, 1e30);
    EXPECT_EQ(estimatedHandlingCents(order, &huge), std::numeric_limits<std::int64_t>::max());
}

// The figures shown before paying add up: the subtotal less each deduction plus the fee is
// the total; the same total is what the order says once the panel has recorded its fee.
TEST(PaymentFigures, TheSummaryAddsUp) {
    // 100 cents plus 1.5%: on 3000 that is 100 + 45 = 145, and on 2700 the 40.5 rounds to 41,
    // giving 141.
    PaymentMethod usdt;
    usdt.handlingFeeFixed = 100;
    usdt.handlingFeePercent = 1.5;
    struct Case {
        const char *what;
        std::int64_t total;
        std::optional<std::int64_t> discount, surplus, balance, handling;
        const PaymentMethod *method;
        // In order: subtotal, discount, surplus, balance, handling, total. An order's total_amount
        // already has its deductions taken off, so the subtotal adds them back: 1000 + 100 + 200 +
        // 300 = 1600. A total of 0 drops the fee altogether, including a method's fixed part.
        PaymentFigures expected;
    } cases[] = {
        {"plain, no method", 3000, {}, {}, {}, {}, nullptr, {3000, 0, 0, 0, 0, 3000}},
        {"a method's fee", 3000, {}, {}, {}, {}, &usdt, {3000, 0, 0, 0, 145, 3145}},
        {"a coupon: the price before it", 2700, 300, {}, {}, {}, &usdt, {3000, 300, 0, 0, 141, 2841}},
        {"every deduction", 1000, 100, 200, 300, {}, nullptr, {1600, 100, 200, 300, 0, 1000}},
        {"the fee the panel recorded", 3000, {}, {}, {}, 145, nullptr, {3000, 0, 0, 0, 145, 3145}},
        {"zero deductions are none", 500, 0, 0, 0, {}, nullptr, {500, 0, 0, 0, 0, 500}},
        {"a free order has no fee", 0, 1500, {}, {}, {}, &usdt, {1500, 1500, 0, 0, 0, 0}},
        {"a free order ignores a recorded fee", 0, {}, {}, {}, 99, nullptr, {0, 0, 0, 0, 0, 0}},
    };
    for (const auto &c : cases) {
        Order o;
        o.totalAmount = c.total;
        o.discountAmount = c.discount;
        o.surplusAmount = c.surplus;
        o.balanceAmount = c.balance;
        o.handlingAmount = c.handling;
        const auto f = paymentFigures(o, c.method);
        EXPECT_EQ(f, c.expected) << c.what;
        EXPECT_EQ(f.subtotal - f.discount - f.surplus - f.balance + f.handling, f.total) << c.what;
        // amountDue() sees the order but not a chosen method, so the two can be compared only when
        // no estimated fee is involved.
        if (!c.method) {
            EXPECT_EQ(amountDue(o), f.total) << c.what;
        }
    }
}

TEST(PaymentFigures, MethodFeeText) {
    auto text = [](std::optional<double> fixed, std::optional<double> percent, std::string_view sign = "¥") {
        PaymentMethod m;
        m.handlingFeeFixed = fixed;
        m.handlingFeePercent = percent;
        return formatMethodFee(m, sign);
    };
    EXPECT_EQ(text(100, 2.5), "¥1.00 + 2.50%");
    EXPECT_EQ(text(std::nullopt, 3), "3%");
    EXPECT_EQ(text(250, std::nullopt), "¥2.50");
    // A part that is zero or negative is left out, and when neither remains the text is empty.
    EXPECT_EQ(text(0, 0), "");
    EXPECT_EQ(text(-5, -1), "");
    // 0.125 is exact in binary, so this is a true tie: half away from zero gives 0.13, where
    // rounding to even would give 0.12.
    EXPECT_EQ(text(std::nullopt, 0.125), "0.13%");
    // Cents are rounded before formatting, so 150.5 is shown as 151 cents, the amount the fee
    // estimate uses for it.
    EXPECT_EQ(text(150.5, std::nullopt), "¥1.51");
    // The panel's sign, as the price details beside it show.
    EXPECT_EQ(text(100, 1.5, "$"), "$1.00 + 1.50%");
    // The percentage is held in hundredths and saturates at the largest 64-bit integer, whose last
    // two digits, 07, become the decimals.
    EXPECT_EQ(text(150.4, 1e300), "¥1.50 + " + std::to_string(std::numeric_limits<std::int64_t>::max() / 100) + ".07%");
}

TEST(PaymentFigures, CheckoutMethod) {
    std::vector<PaymentMethod> methods(2);
    methods[0].id = 7;
    methods[1].id = 8;
    Order priced;
    priced.totalAmount = 100;
    priced.paymentId = 8;
    // An order with something to pay needs an explicit choice: neither the recorded method 8 nor
    // the first in the list is taken for it.
    EXPECT_EQ(resolveCheckoutMethodId(priced, std::nullopt, methods), std::nullopt);
    EXPECT_EQ(resolveCheckoutMethodId(priced, 7, methods), 7);
    Order free;
    // A default order totals 0, so no choice is needed and the first method, 7, stands in. With an
    // empty list the method recorded on the order is used if it has one.
    EXPECT_EQ(resolveCheckoutMethodId(free, std::nullopt, methods), 7);
    EXPECT_EQ(resolveCheckoutMethodId(free, std::nullopt, {}), std::nullopt);
    free.paymentId = 8;
    EXPECT_EQ(resolveCheckoutMethodId(free, std::nullopt, {}), 8);
    // An explicit choice wins over the recorded method 8.
    EXPECT_EQ(resolveCheckoutMethodId(free, 7, methods), 7);
}

// ---- Coupons ----

TEST(CouponReader, LimitsNeverRefuseButMembersDo) {
    // The limit lists may hold entries of any type without refusing the coupon, and below they
    // need not even be arrays. Strictness applies to the plain members such as code, limit_use and
    // ended_at.
    auto c = Coupon::fromJson(parse(R"({"type": 2, "value": 20, "code": "X", "limit_plan_ids": [1, "2", 3.5, true, null],
        "limit_period": ["month_price", 1], "started_at": 1})"));
    EXPECT_EQ(c.type, 2);
    EXPECT_EQ(c.value, 20);
    // An empty object reads as type 1 with value 0, a coupon that takes nothing off.
    EXPECT_EQ(Coupon::fromJson(parse("{}")), (Coupon{1, 0}));
    for (auto json : {R"({"type": "1"})", R"({"value": 1.5})", R"({"code": 1})", R"({"limit_use": "3"})",
                      R"({"ended_at": 1.0})"})
        EXPECT_THROW(Coupon::fromJson(parse(json)), JsonReadError) << json;
    EXPECT_NO_THROW(Coupon::fromJson(parse(R"({"limit_plan_ids": "1,2", "limit_period": {}})")));
}

TEST(CouponRules, DiscountAndDescription) {
    struct Case {
        Coupon coupon;
        std::int64_t amount;
        std::int64_t discount;
    };
    // Type 1 takes its value off in cents; other types take it as a percentage. The result is kept
    // between 0 and the amount. In the last case percentage times amount does not fit in 64 bits,
    // so the calculation must not wrap before the cap brings it down to 1000.
    const Case cases[] = {
        {{2, 15}, 10, 2},        // 1.5 rounds away from zero
        {{2, 25}, 10, 3},        // 2.5
        {{2, 24}, 10, 2},        // 2.4
        {{2, 20}, 1500, 300},
        {{2, 150}, 1500, 1500},  // never above the amount
        {{2, -15}, 10, 0},       // never below 0
        {{1, 2000}, 1500, 1500},
        {{1, 500}, 1500, 500},
        {{1, -500}, 1500, 0},
        {{1, 500}, 0, 0},
        {{2, 20}, 0, 0},
        {{3, 50}, 3, 2},         // any other type is a percentage
        {{2, std::numeric_limits<std::int64_t>::max()}, 1000, 1000},
    };
    for (const auto &c : cases)
        EXPECT_EQ(c.coupon.calcDiscount(c.amount), c.discount) << c.coupon.type << "/" << c.coupon.value << " on " << c.amount;

    // The minus stands before the currency sign here, unlike in formatMoney(), which puts it after
    // the sign.
    EXPECT_EQ((Coupon{1, 500}).describeDiscount("¥"), "-¥5.00");
    EXPECT_EQ((Coupon{1, 3000}).describeDiscount("$"), "-$30.00");
    EXPECT_EQ((Coupon{2, 20}).describeDiscount("¥"), "-20%");
}

// ---- Money ----

TEST(Money, CentsWithTwoDecimals) {
    // -5 cents shows why the minus needs care: -5 / 100 is 0 in integer division, which would lose
    // it. The smallest 64-bit value has no positive counterpart, so simply negating it would
    // overflow.
    const std::pair<std::int64_t, const char *> cases[] = {
        {1250, "¥12.50"}, {0, "¥0.00"},  {5, "¥0.05"},  {-5, "¥-0.05"}, {-150, "¥-1.50"},
        {100, "¥1.00"},   {29900, "¥299.00"},
        {std::numeric_limits<std::int64_t>::min(), "¥-92233720368547758.08"},
    };
    for (auto [cents, text] : cases) EXPECT_EQ(formatMoney(cents, "¥"), text) << cents;
    EXPECT_EQ(formatCents(29900), "299.00");
}

TEST(Money, RoundingHalfAwayFromZero) {
    // Values too large for 64 bits saturate and NaN becomes 0, so a bad number never reaches an
    // integer conversion that is undefined for it.
    const std::pair<double, std::int64_t> values[] = {{0.5, 1}, {-0.5, -1}, {1.5, 2}, {-1.5, -2}, {2.4999, 2},
                                                      {-2.5, -3}, {0.0, 0}, {1e300, std::numeric_limits<std::int64_t>::max()},
                                                      {std::nan(""), 0}};
    for (auto [v, r] : values) EXPECT_EQ(roundHalfAwayFromZero(v), r) << v;
    // Numerator, divisor, expected result. Integer division cuts toward zero, so the half added
    // beforehand must follow the sign: (-150 - 50) / 100 is -2, while adding 50 would give -1.
    const std::tuple<std::int64_t, std::int64_t, std::int64_t> divisions[] = {
        {150, 100, 2}, {-150, 100, -2}, {149, 100, 1}, {-149, 100, -1}, {50, 100, 1}, {-50, 100, -1}, {0, 100, 0}};
    for (auto [n, d, r] : divisions) EXPECT_EQ(divideRoundingHalfAway(n, d), r) << n << "/" << d;
}

} // namespace
} // namespace novarel
