#pragma once
// The panel's commerce records: plans with their feature lists, orders, payment methods and
// coupons, each with its strict reader (see PanelReader: a present member of the wrong type
// fails the whole read, members that are only tested included). Money is in integer cents,
// times in Unix seconds, a plan's quota in GB.
#include "enum/commerce_enums.h"
#include "models/json.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace novarel {

struct PlanFeature {
    std::string feature;
    bool support = false;

    bool operator==(const PlanFeature &) const = default;
    static PlanFeature fromJson(const Json &value);
};

struct Plan {
    std::int64_t id = 0;
    std::int64_t transferEnable = 0;
    std::string name;
    std::optional<std::string> content;
    std::optional<std::int64_t> monthPrice;
    std::optional<std::int64_t> quarterPrice;
    std::optional<std::int64_t> halfYearPrice;
    std::optional<std::int64_t> yearPrice;
    std::optional<std::int64_t> twoYearPrice;
    std::optional<std::int64_t> threeYearPrice;
    std::optional<std::int64_t> onetimePrice;
    std::optional<std::int64_t> capacityLimit;

    bool operator==(const Plan &) const = default;
    static Plan fromJson(const Json &value);

    // The feature list held in `content`; empty whenever it cannot be read.
    std::vector<PlanFeature> features() const;
    // The panel's own description when `content` is not a feature list (most panels send
    // HTML or free text), as plain text; empty otherwise.
    std::string descriptionText() const;
    // The smallest of the seven sale prices that are present (the reset price is not one).
    std::optional<std::int64_t> lowestPrice() const;
    // "500 GB" below 1024, else TB with one decimal: "1.5 TB".
    std::string transferEnableFormatted() const;
    // The price of a billing period; none when the plan is not sold for it.
    std::optional<std::int64_t> priceOf(OrderPeriod period) const;
};

struct Order {
    std::string tradeNo;
    OrderPeriod period = OrderPeriod::monthPrice;
    OrderStatus status = OrderStatus::pending;
    std::optional<std::int64_t> paymentId;
    std::int64_t totalAmount = 0;
    std::optional<std::int64_t> handlingAmount;
    std::optional<std::int64_t> discountAmount;
    std::optional<std::int64_t> surplusAmount;
    std::optional<std::int64_t> balanceAmount;
    std::optional<std::int64_t> paidAt;
    std::int64_t createdAt = 0;
    std::optional<Plan> plan;

    bool operator==(const Order &) const = default;
    static Order fromJson(const Json &value);

    std::string createdAtFormatted() const;
    std::optional<std::string> paidAtFormatted() const;
};

struct PaymentMethod {
    std::int64_t id = 0;
    std::string name;
    std::string payment;
    std::optional<double> handlingFeeFixed;
    std::optional<double> handlingFeePercent;

    bool operator==(const PaymentMethod &) const = default;
    static PaymentMethod fromJson(const Json &value);
};

struct Coupon {
    std::int64_t type = 1; // 1: a fixed amount in cents; anything else: a percentage
    std::int64_t value = 0;

    bool operator==(const Coupon &) const = default;
    static Coupon fromJson(const Json &value);

    // The discount on `amount` cents, never below 0 nor above the amount.
    std::int64_t calcDiscount(std::int64_t amount) const;
    // "-¥5.00" for a fixed amount, "-20%" for a percentage.
    std::string describeDiscount(const std::string &currencySign) const;
};

// ---- Readers of whole replies ----

std::vector<Plan> readPlanList(const Json &value);
std::vector<Order> readOrderList(const Json &value);
std::vector<PaymentMethod> readPaymentMethodList(const Json &value);
// The order check's data: a status code as an integer, any number (truncated) or a decimal
// text (0 when it is not one); any other value is refused.
OrderStatus readOrderStatus(const Json &value);
// The checkout's data: a text as it is; an object gives the text form of its member "data";
// anything else none.
std::optional<std::string> readCheckoutAddress(const Json &value);
// The new order's trade number: a text.
std::string readTradeNo(const Json &value);

// ---- Display values ----

// The sign followed by cents / 100 with two decimals: 1250 -> "¥12.50", -5 -> "¥-0.05".
std::string formatMoney(std::int64_t cents, const std::string &currencySign);
// Cents / 100 with two decimals, without a sign: 29900 -> "299.00".
std::string formatCents(std::int64_t cents);
// Unix seconds as local "yyyy-MM-dd HH:mm".
std::string formatPanelTime(std::int64_t unixSeconds);
// Rounds to the nearest whole number, halves away from zero; values beyond the integer range
// saturate and a value that is not a number gives 0.
std::int64_t roundHalfAwayFromZero(double value);
// n / d (d > 0) rounded to the nearest whole number, halves away from zero.
std::int64_t divideRoundingHalfAway(std::int64_t n, std::int64_t d);

// ---- The payment screen's figures ----

// The amounts of an order as they add up: the subtotal is the price before the deductions
// (the panel's total is after them), less each deduction, plus the handling fee, is the
// total to pay.
struct PaymentFigures {
    std::int64_t subtotal = 0;
    std::int64_t discount = 0;
    std::int64_t surplus = 0;
    std::int64_t balance = 0;
    std::int64_t handling = 0;
    std::int64_t total = 0;
    bool operator==(const PaymentFigures &) const = default;
};
// With a method chosen the fee is its estimate; without one, the fee the panel recorded for
// the order. An order that costs nothing carries no fee.
PaymentFigures paymentFigures(const Order &order, const PaymentMethod *method);
// What the order costs to pay as the panel records it: its total plus its handling fee; the
// figure every screen shows as the order's total.
std::int64_t amountDue(const Order &order);

// The fee a method adds to an order: the fixed part and the percentage of the total, each
// rounded on its own. Without a method, the order's own handling amount.
std::int64_t estimatedHandlingCents(const Order &order, const PaymentMethod *method);
// "¥1.00 + 2.50%", "3%", or the empty text for a method without fees.
std::string formatMethodFee(const PaymentMethod &method, std::string_view sign);
// The method the checkout is sent with: the chosen one; for an order that costs nothing,
// failing that, its own last method or the first one offered.
std::optional<std::int64_t> resolveCheckoutMethodId(const Order &order, std::optional<std::int64_t> selected,
                                                    const std::vector<PaymentMethod> &methods);

} // namespace novarel
