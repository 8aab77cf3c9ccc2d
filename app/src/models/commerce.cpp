#include "models/commerce.h"

#include "models/panel_reader.h"
#include "models/panel_text.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <limits>

namespace novarel {

namespace {

std::string_view trimmed(std::string_view text) {
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
    while (!text.empty() && blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && blank(text.back())) text.remove_suffix(1);
    return text;
}

// A decimal integer with an optional sign, blanks around it allowed; none otherwise (also
// when it does not fit).
std::optional<std::int64_t> parseDecimalInteger(std::string_view text) {
    text = trimmed(text);
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (text.empty() || text.front() == '+' || text.front() == '-') return std::nullopt;
    std::uint64_t magnitude = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), magnitude);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    constexpr auto max = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    if (negative) {
        if (magnitude > max + 1) return std::nullopt;
        return magnitude == max + 1 ? std::numeric_limits<std::int64_t>::min() : -static_cast<std::int64_t>(magnitude);
    }
    if (magnitude > max) return std::nullopt;
    return static_cast<std::int64_t>(magnitude);
}

// A finite decimal number ("2.5", "-1", "1e3"); none otherwise.
std::optional<double> parseDecimal(std::string_view text) {
    text = trimmed(text);
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty() || text.front() == '+') return std::nullopt;
    double value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(value)) return std::nullopt;
    return value;
}

// A JSON number made whole, cut toward zero; none when it does not fit.
std::optional<std::int64_t> truncated(const Json &number) {
    if (number.is_number_integer()) {
        try {
            return readStrictInteger(number, "value");
        } catch (const JsonReadError &) {
            return std::nullopt;
        }
    }
    double d = std::trunc(number.get<double>());
    if (!std::isfinite(d) || d >= 9223372036854775808.0 || d < -9223372036854775808.0) return std::nullopt;
    return static_cast<std::int64_t>(d);
}

// The fee members: null gives none, a number is taken, a decimal text is parsed (any other
// text fails the read), anything else gives none.
std::optional<double> lenientFee(const PanelReader &reader, const char *key) {
    auto v = reader.member(key);
    if (!v) return std::nullopt;
    if (v->is_number()) return v->get<double>();
    if (v->is_string()) {
        auto parsed = parseDecimal(v->get_ref<const std::string &>());
        if (!parsed) throw JsonReadError(std::string("paymentMethod.") + key + " must be a decimal number");
        return parsed;
    }
    return std::nullopt;
}

template <typename T, typename F> std::vector<T> readList(const Json &value, const char *what, F read) {
    if (!value.is_array()) PanelReader::refuse(what, "an array");
    std::vector<T> list;
    list.reserve(value.size());
    for (const auto &element : value) list.push_back(read(element));
    return list;
}

std::int64_t saturate(long double value) {
    if (std::isnan(value)) return 0;
    if (value >= 9223372036854775807.0L) return std::numeric_limits<std::int64_t>::max();
    if (value <= -9223372036854775808.0L) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(value);
}

} // namespace

// ---- Records ----

PlanFeature PlanFeature::fromJson(const Json &value) {
    PanelReader r(value, "planFeature");
    PlanFeature f;
    f.feature = r.text("feature");
    f.support = r.boolean("support");
    return f;
}

Plan Plan::fromJson(const Json &value) {
    PanelReader r(value, "plan");
    Plan p;
    p.id = r.integer("id");
    p.transferEnable = r.integer("transfer_enable");
    p.name = r.text("name");
    p.content = r.optionalText("content");
    p.monthPrice = r.optionalInteger("month_price");
    p.quarterPrice = r.optionalInteger("quarter_price");
    p.halfYearPrice = r.optionalInteger("half_year_price");
    p.yearPrice = r.optionalInteger("year_price");
    p.twoYearPrice = r.optionalInteger("two_year_price");
    p.threeYearPrice = r.optionalInteger("three_year_price");
    p.onetimePrice = r.optionalInteger("onetime_price");
    p.capacityLimit = r.optionalInteger("capacity_limit");
    r.testIntegers({"group_id", "speed_limit", "show", "sort", "renew", "reset_price", "reset_traffic_method",
                    "created_at", "updated_at"});
    return p;
}

std::vector<PlanFeature> Plan::features() const {
    if (!content || content->empty()) return {};
    try {
        auto decoded = parseJsonBoundedOrDiscarded(*content);
        if (decoded.is_discarded() || !decoded.is_array()) return {};
        std::vector<PlanFeature> list;
        for (const auto &element : decoded) list.push_back(PlanFeature::fromJson(element));
        return list;
    } catch (const std::exception &) {
        return {};
    }
}

std::string Plan::descriptionText() const {
    if (!content || content->empty()) return {};
    // A JSON array is the feature list, read or not; anything else is the panel's own text.
    try {
        auto decoded = parseJsonBoundedOrDiscarded(*content);
        if (!decoded.is_discarded() && decoded.is_array()) return {};
    } catch (const std::exception &) {
        // Nested too deep to be a feature list: the panel's text.
    }
    return panelTextToPlain(*content);
}

std::optional<std::int64_t> Plan::lowestPrice() const {
    std::optional<std::int64_t> lowest;
    for (const auto &price : {monthPrice, quarterPrice, halfYearPrice, yearPrice, twoYearPrice, threeYearPrice, onetimePrice})
        if (price && (!lowest || *price < *lowest)) lowest = price;
    return lowest;
}

std::string Plan::transferEnableFormatted() const {
    if (transferEnable < 1024) return std::to_string(transferEnable) + " GB";
    // Tenths of a TB, halves rounded up as the display has always done.
    std::int64_t tenths = 0;
    std::int64_t scaled = 0;
    if (__builtin_mul_overflow(transferEnable, std::int64_t{10}, &scaled) ||
        __builtin_add_overflow(scaled, std::int64_t{512}, &scaled))
        tenths = saturate(std::floor(static_cast<long double>(transferEnable) * 10.0L / 1024.0L + 0.5L));
    else
        tenths = scaled / 1024;
    std::array<char, 48> text{};
    int n = std::snprintf(text.data(), text.size(), "%lld.%lld TB", static_cast<long long>(tenths / 10),
                          static_cast<long long>(tenths % 10));
    return std::string(text.data(), static_cast<std::size_t>(n));
}

std::optional<std::int64_t> Plan::priceOf(OrderPeriod period) const {
    switch (period) {
    case OrderPeriod::monthPrice: return monthPrice;
    case OrderPeriod::quarterPrice: return quarterPrice;
    case OrderPeriod::halfYearPrice: return halfYearPrice;
    case OrderPeriod::yearPrice: return yearPrice;
    case OrderPeriod::twoYearPrice: return twoYearPrice;
    case OrderPeriod::threeYearPrice: return threeYearPrice;
    case OrderPeriod::onetimePrice: return onetimePrice;
    case OrderPeriod::resetPrice: break;
    }
    return std::nullopt;
}

Order Order::fromJson(const Json &value) {
    PanelReader r(value, "order");
    Order o;
    o.tradeNo = r.text("trade_no");
    o.period = orderPeriodFromString(r.text("period"));
    o.status = orderStatusFromInt(r.integer("status", 0));
    o.paymentId = r.optionalInteger("payment_id");
    o.totalAmount = r.integer("total_amount");
    o.handlingAmount = r.optionalInteger("handling_amount");
    o.discountAmount = r.optionalInteger("discount_amount");
    o.surplusAmount = r.optionalInteger("surplus_amount");
    o.balanceAmount = r.optionalInteger("balance_amount");
    o.paidAt = r.optionalInteger("paid_at");
    o.createdAt = r.integer("created_at");
    if (auto plan = r.member("plan"); plan && plan->is_object()) o.plan = Plan::fromJson(*plan);

    r.testIntegers({"id", "user_id", "plan_id", "invite_user_id", "coupon_id", "refund_amount", "commission_balance",
                    "actual_commission_balance", "updated_at", "try_out_plan_id"});
    r.testTexts({"callback_no"});
    (void)orderTypeFromInt(r.integer("type", 1));
    (void)r.integer("commission_status", 0);
    if (auto ids = r.member("surplus_order_ids"); ids && ids->is_array())
        for (const auto &id : *ids) {
            if (!id.is_number()) throw JsonReadError("order.surplus_order_ids must hold numbers");
        }
    if (auto earlier = r.member("surplus_orders")) {
        if (!earlier->is_array()) throw JsonReadError("order.surplus_orders must be an array");
        for (const auto &element : *earlier) (void)Order::fromJson(element);
    }
    return o;
}

std::string Order::createdAtFormatted() const { return formatPanelTime(createdAt); }

std::optional<std::string> Order::paidAtFormatted() const {
    if (!paidAt) return std::nullopt;
    return formatPanelTime(*paidAt);
}

PaymentMethod PaymentMethod::fromJson(const Json &value) {
    PanelReader r(value, "paymentMethod");
    PaymentMethod m;
    m.id = r.integer("id");
    m.name = r.text("name");
    m.payment = r.text("payment");
    m.handlingFeeFixed = lenientFee(r, "handling_fee_fixed");
    m.handlingFeePercent = lenientFee(r, "handling_fee_percent");
    r.testTexts({"icon"});
    return m;
}

Coupon Coupon::fromJson(const Json &value) {
    PanelReader r(value, "coupon");
    Coupon c;
    c.type = r.integer("type", 1);
    c.value = r.integer("value");
    r.testIntegers({"id", "show", "limit_use", "limit_use_with_user", "started_at", "ended_at", "created_at", "updated_at"});
    r.testTexts({"code", "name"});
    // The limits are the panel's to enforce; they are read only as far as their shape allows
    // and never refuse a coupon.
    if (auto ids = r.member("limit_plan_ids"); ids && ids->is_array())
        for (const auto &id : *ids)
            (void)(id.is_number() ? truncated(id) : parseDecimalInteger(jsonTextForm(id)));
    if (auto periods = r.member("limit_period"); periods && periods->is_array())
        for (const auto &period : *periods)
            (void)jsonTextForm(period);
    return c;
}

std::int64_t Coupon::calcDiscount(std::int64_t amount) const {
    if (amount <= 0) return 0;
    std::int64_t discount = 0;
    if (type == 1) {
        discount = value;
    } else {
        std::int64_t product = 0;
        if (__builtin_mul_overflow(amount, value, &product))
            discount = saturate(std::round(static_cast<long double>(amount) * value / 100.0L));
        else
            discount = divideRoundingHalfAway(product, 100);
    }
    return std::clamp<std::int64_t>(discount, 0, amount);
}

std::string Coupon::describeDiscount(const std::string &currencySign) const {
    std::string text = "-";
    if (type == 1) text += formatMoney(value, currencySign);
    else text.append(std::to_string(value)).append("%");
    return text;
}

// ---- Whole replies ----

std::vector<Plan> readPlanList(const Json &value) { return readList<Plan>(value, "plans", Plan::fromJson); }

std::vector<Order> readOrderList(const Json &value) { return readList<Order>(value, "orders", Order::fromJson); }

std::vector<PaymentMethod> readPaymentMethodList(const Json &value) {
    return readList<PaymentMethod>(value, "paymentMethods", PaymentMethod::fromJson);
}

OrderStatus readOrderStatus(const Json &value) {
    if (value.is_number()) {
        auto code = truncated(value);
        return orderStatusFromInt(code ? *code : 0);
    }
    if (value.is_string()) return orderStatusFromInt(parseDecimalInteger(value.get_ref<const std::string &>()).value_or(0));
    throw JsonReadError("Unexpected order status response: " + value.dump());
}

std::optional<std::string> readCheckoutAddress(const Json &value) {
    if (value.is_string()) return value.get<std::string>();
    if (value.is_object()) {
        auto it = value.find("data");
        if (it != value.end() && !it->is_null()) return jsonTextForm(*it);
    }
    return std::nullopt;
}

std::string readTradeNo(const Json &value) {
    if (!value.is_string()) PanelReader::refuse("tradeNo", "a text");
    return value.get<std::string>();
}

// ---- Display values ----

std::string formatCents(std::int64_t cents) {
    // In unsigned arithmetic so that the lowest value has a magnitude too.
    auto magnitude = cents < 0 ? 0 - static_cast<std::uint64_t>(cents) : static_cast<std::uint64_t>(cents);
    std::array<char, 32> text{};
    int n = std::snprintf(text.data(), text.size(), "%s%llu.%02u", cents < 0 ? "-" : "",
                          static_cast<unsigned long long>(magnitude / 100), static_cast<unsigned>(magnitude % 100));
    return std::string(text.data(), static_cast<std::size_t>(n));
}

std::string formatMoney(std::int64_t cents, const std::string &currencySign) { return currencySign + formatCents(cents); }

std::string formatPanelTime(std::int64_t unixSeconds) {
    std::time_t t = static_cast<std::time_t>(unixSeconds);
    std::tm local{};
#ifdef _WIN32
    if (localtime_s(&local, &t) != 0) return {};
#else
    if (!localtime_r(&t, &local)) return {};
#endif
    std::array<char, 64> text{};
    auto n = std::strftime(text.data(), text.size(), "%Y-%m-%d %H:%M", &local);
    return std::string(text.data(), n);
}

std::int64_t roundHalfAwayFromZero(double value) {
    if (!std::isfinite(value)) return std::isnan(value) ? 0 : saturate(value);
    return saturate(std::round(static_cast<long double>(value)));
}

std::int64_t divideRoundingHalfAway(std::int64_t n, std::int64_t d) {
    std::int64_t q = n / d;
    std::int64_t r = n % d;
    // |r| * 2 >= d, without overflowing for large remainders.
    auto magnitude = r < 0 ? 0 - static_cast<std::uint64_t>(r) : static_cast<std::uint64_t>(r);
    if (magnitude >= static_cast<std::uint64_t>(d) - magnitude) q += n < 0 ? -1 : 1;
    return q;
}

// ---- Payment figures ----

std::int64_t estimatedHandlingCents(const Order &order, const PaymentMethod *method) {
    if (!method) return order.handlingAmount.value_or(0);
    auto fixed = roundHalfAwayFromZero(method->handlingFeeFixed.value_or(0.0));
    auto percent = roundHalfAwayFromZero(static_cast<double>(order.totalAmount) * method->handlingFeePercent.value_or(0.0) / 100.0);
    std::int64_t sum = 0;
    if (__builtin_add_overflow(fixed, percent, &sum))
        return fixed > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
    return sum;
}

PaymentFigures paymentFigures(const Order &order, const PaymentMethod *method) {
    PaymentFigures f;
    auto positive = [](const std::optional<std::int64_t> &v) { return v && *v > 0 ? *v : std::int64_t{0}; };
    f.discount = positive(order.discountAmount);
    f.surplus = positive(order.surplusAmount);
    f.balance = positive(order.balanceAmount);
    f.handling = order.totalAmount == 0 ? 0 : estimatedHandlingCents(order, method);
    auto add = [](std::int64_t a, std::int64_t b) {
        std::int64_t sum = 0;
        return __builtin_add_overflow(a, b, &sum) ? (b > 0 ? std::numeric_limits<std::int64_t>::max()
                                                           : std::numeric_limits<std::int64_t>::min())
                                                  : sum;
    };
    f.subtotal = add(add(add(order.totalAmount, f.discount), f.surplus), f.balance);
    f.total = add(order.totalAmount, f.handling);
    return f;
}

std::int64_t amountDue(const Order &order) { return paymentFigures(order, nullptr).total; }

std::string formatMethodFee(const PaymentMethod &method, std::string_view sign) {
    std::string text;
    double fixed = method.handlingFeeFixed.value_or(0.0);
    double percent = method.handlingFeePercent.value_or(0.0);
    // Two decimals by the same rounding as the estimate, so a fee of 150.5 cents reads
    // 1.51 beside an estimate of 151 cents; in the sign the rest of the app shows.
    if (fixed > 0 && std::isfinite(fixed)) text = std::string(sign) + formatCents(roundHalfAwayFromZero(fixed));
    if (percent > 0 && std::isfinite(percent)) {
        if (!text.empty()) text += " + ";
        if (percent == std::floor(percent) && percent < 1e15) text += std::to_string(static_cast<std::int64_t>(percent));
        else text += formatCents(roundHalfAwayFromZero(percent * 100.0));
        text += "%";
    }
    return text;
}

std::optional<std::int64_t> resolveCheckoutMethodId(const Order &order, std::optional<std::int64_t> selected,
                                                    const std::vector<PaymentMethod> &methods) {
    if (selected) return selected;
    if (order.totalAmount != 0) return std::nullopt;
    if (order.paymentId) return order.paymentId;
    if (!methods.empty()) return methods.front().id;
    return std::nullopt;
}

} // namespace novarel
