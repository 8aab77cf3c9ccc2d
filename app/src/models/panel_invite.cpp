/*
 * Reads the panel's invitation and commission replies, formats dates and money for display, and
 * checks a withdrawal request. Amounts are handled in whole cents: the configured minimum is
 * converted to cents while reading, and the typed amount is parsed digit by digit without passing
 * through floating point. checkWithdraw is the last step, comparing the parsed amount with the
 * available balance and the minimum, and it returns either the cents or the reason for refusal.
 */
#include "models/panel_invite.h"

#include "models/date_time.h"
#include "models/panel_reader.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>

namespace novarel {

namespace {

std::string trimAscii(std::string_view text) {
    // Space plus the run from tab to carriage return; the test does not depend on the locale.
    auto blank = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
    while (!text.empty() && blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && blank(text.back())) text.remove_suffix(1);
    return std::string(text);
}

// A minimum given in currency units, as a number or a decimal text ("100", "0.5"), in
// cents; none or a value below zero is no minimum. Any other type fails the read.
std::int64_t limitInCents(const PanelReader &reader, const char *key) {
    const auto *v = reader.member(key);
    if (!v) return 0;
    double units = 0;
    if (v->is_number_integer() || v->is_number_unsigned()) {
        std::int64_t cents = 0;
        // Whole units are multiplied as integers, so large values stay exact and an overflow is
        // refused rather than wrapped: 100 gives 10000 cents.
        if (__builtin_mul_overflow(readStrictInteger(*v, key), std::int64_t{100}, &cents))
            throw JsonReadError(std::string("commissionConfig.") + key + " is out of range");
        return std::max<std::int64_t>(cents, 0);
    }
    if (v->is_number()) {
        units = v->get<double>();
    } else if (v->is_string()) {
        const auto text = trimAscii(v->get_ref<const std::string &>());
        // The fixed format takes no exponent, and the end check refuses trailing characters, so
        // "1e3" and "100 USD" both fail.
        auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), units, std::chars_format::fixed);
        if (text.empty() || ec != std::errc() || end != text.data() + text.size())
            throw JsonReadError(std::string("commissionConfig.") + key + " must be a decimal number");
    } else {
        throw JsonReadError(std::string("commissionConfig.") + key + " must be a number");
    }
    // Rounding absorbs binary fractions: 0.29 * 100 comes out just below 29 and would be cut to 28
    // by the cast alone.
    const double cents = std::round(units * 100.0);
    // The bound is 2^63, the first double too large for a 64-bit integer; converting it or
    // anything above would be undefined. The finite check also catches "inf" and "nan", which
    // from_chars accepts.
    if (!std::isfinite(cents) || cents >= 9223372036854775808.0)
        throw JsonReadError(std::string("commissionConfig.") + key + " is out of range");
    return cents > 0 ? static_cast<std::int64_t>(cents) : 0;
}

} // namespace

InviteCode InviteCode::fromJson(const Json &value) {
    PanelReader r(value, "inviteCode");
    InviteCode c;
    c.code = r.text("code");
    r.testIntegers({"id", "user_id", "status", "pv", "created_at", "updated_at"});
    return c;
}

InviteStat InviteStat::fromJson(const Json &value) {
    InviteStat s;
    if (value.is_null()) return s;
    if (!value.is_array()) PanelReader::refuse("invite.stat", "a list");
    // The statistics arrive as a list without names, so the order of this table is the wire order
    // and must not be rearranged.
    std::int64_t *fields[] = {&s.registeredCount, &s.effectiveCommission, &s.pendingCommission, &s.commissionRate,
                              &s.availableCommission};
    // A short list or a null entry leaves the matching fields at their defaults, and entries after
    // the fifth are ignored.
    for (std::size_t i = 0; i < 5 && i < value.size(); ++i) {
        if (value[i].is_null()) continue;
        *fields[i] = readStrictInteger(value[i], "invite.stat");
    }
    return s;
}

InviteData InviteData::fromJson(const Json &value) {
    PanelReader r(value, "invite");
    InviteData d;
    // Codes that are missing or no list leave the vector empty, but one malformed entry fails the
    // whole read.
    if (auto codes = r.member("codes"); codes && codes->is_array()) {
        d.codes.reserve(codes->size());
        for (const auto &entry : *codes) d.codes.push_back(InviteCode::fromJson(entry));
    }
    if (auto stat = r.member("stat")) d.stat = InviteStat::fromJson(*stat);
    return d;
}

CommissionRecord CommissionRecord::fromJson(const Json &value) {
    PanelReader r(value, "commissionRecord");
    CommissionRecord c;
    c.tradeNo = r.text("trade_no");
    c.orderAmount = r.integer("order_amount");
    c.getAmount = r.integer("get_amount");
    c.createdAt = r.integer("created_at");
    r.testIntegers({"id"});
    return c;
}

std::string CommissionRecord::createdAtFormatted() const { return localDateText(createdAt); }

std::vector<CommissionRecord> commissionRecordsFromJson(const Json &value) {
    if (!value.is_array()) PanelReader::refuse("commissionRecords", "a list");
    std::vector<CommissionRecord> out;
    out.reserve(value.size());
    for (const auto &entry : value) out.push_back(CommissionRecord::fromJson(entry));
    return out;
}

CommissionConfig CommissionConfig::fromJson(const Json &value) {
    PanelReader r(value, "commissionConfig");
    CommissionConfig c;
    if (auto sign = r.optionalText("currency_symbol"); sign && !sign->empty()) c.currencySymbol = std::move(*sign);
    if (auto closed = r.optionalNumber("withdraw_close")) c.withdrawClosed = *closed != 0.0;
    if (auto methods = r.member("withdraw_methods"); methods && methods->is_array()) {
        for (const auto &entry : *methods) {
            // Entries need not be texts: a number 5 becomes the method "5". Empty texts are
            // dropped.
            auto text = jsonTextForm(entry);
            if (!text.empty()) c.withdrawMethods.push_back(std::move(text));
        }
    }
    // This member is taken as cents unchanged, while the fallback is in currency units: 10000 here
    // and 100 there both mean a minimum of 10000 cents.
    if (auto minimum = r.optionalInteger("min_withdraw_amount")) c.minWithdrawAmount = *minimum;
    else c.minWithdrawAmount = limitInCents(r, "commission_withdraw_limit");
    r.testTexts({"currency"});
    return c;
}

namespace {

DateTime::Fields localFields(std::int64_t unixSeconds) {
    // Far outside any real panel time the value is clamped rather than refused: a date
    // shown wrong beats a screen that cannot draw.
    constexpr std::int64_t limit = 8'000'000'000'000LL;
    // The limit times 1,000,000 is 8e18, still below the 64-bit maximum of about 9.22e18, so the
    // conversion to microseconds below cannot overflow.
    if (unixSeconds > limit) unixSeconds = limit;
    if (unixSeconds < -limit) unixSeconds = -limit;
    try {
        return DateTime::fromMicrosecondsSinceEpoch(unixSeconds * 1'000'000).toLocal().fields();
    } catch (const DateTimeRangeError &) {
        // When the local conversion leaves the supported range, the fields are taken without the
        // shift to local time.
        return DateTime::fromMicrosecondsSinceEpoch(unixSeconds * 1'000'000, true).fields();
    }
}

} // namespace

std::string localDateText(std::int64_t unixSeconds) {
    auto f = localFields(unixSeconds);
    char buffer[48];
    std::snprintf(buffer, sizeof buffer, "%d-%02d-%02d", f.year, f.month, f.day);
    return buffer;
}

std::string localDateTimeText(std::int64_t unixSeconds) {
    auto f = localFields(unixSeconds);
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%d-%02d-%02d %02d:%02d", f.year, f.month, f.day, f.hour, f.minute);
    return buffer;
}

// The sign stands between symbol and digits: "$" with -1205 gives "$-12.05".
std::string moneyText(std::string_view symbol, std::int64_t cents) {
    // Unsigned, so the most negative amount has a magnitude too.
    bool negative = cents < 0;
    std::uint64_t magnitude = negative ? 0 - static_cast<std::uint64_t>(cents) : static_cast<std::uint64_t>(cents);
    char buffer[48];
    std::snprintf(buffer, sizeof buffer, "%s%llu.%02llu", negative ? "-" : "",
                  static_cast<unsigned long long>(magnitude / 100), static_cast<unsigned long long>(magnitude % 100));
    return std::string(symbol) + buffer;
}

// Builds the cents digit by digit: " +12.5 " is trimmed to "+12.5", loses its plus, gives 12 from
// the whole part, then 125 and 1250 from the two decimal places.
std::variant<WithdrawRefusal, std::int64_t> amountTextToCents(std::string_view typed) {
    // Kept in a named string because the views below point into it.
    const auto trimmed = trimAscii(typed);
    std::string_view text = trimmed;
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    const auto point = text.find('.');
    auto whole = text.substr(0, point);
    auto fraction = point == std::string_view::npos ? std::string_view{} : text.substr(point + 1);
    auto digitsOnly = [](std::string_view part) {
        return std::all_of(part.begin(), part.end(), [](char c) { return c >= '0' && c <= '9'; });
    };
    // One side of the point may be empty, so ".5" is 50 and "5." is 500, but an empty text, "+" or
    // "." alone is refused.
    if (whole.empty() && fraction.empty()) return WithdrawRefusal::invalidAmount;
    // Also refuses a minus sign and a second point, which ends up in the fraction. It runs before
    // the length check, so "1.2x3" is invalid rather than too precise.
    if (!digitsOnly(whole) || !digitsOnly(fraction)) return WithdrawRefusal::invalidAmount;
    if (fraction.size() > 2) return WithdrawRefusal::tooManyDecimals;
    std::int64_t cents = 0;
    for (char c : whole)
        if (__builtin_mul_overflow(cents, std::int64_t{10}, &cents) ||
            __builtin_add_overflow(cents, std::int64_t{c - '0'}, &cents))
            return WithdrawRefusal::invalidAmount;
    // Runs twice whatever was typed, with missing decimals counting as 0, because the two rounds
    // are also what scale the whole part to cents.
    for (std::size_t i = 0; i < 2; ++i) {
        const std::int64_t digit = i < fraction.size() ? fraction[i] - '0' : 0;
        if (__builtin_mul_overflow(cents, std::int64_t{10}, &cents) || __builtin_add_overflow(cents, digit, &cents))
            return WithdrawRefusal::invalidAmount;
    }
    return cents;
}

namespace {

// The amount's own checks: a plain decimal of at most two decimals, above 0 and within what
// is available.
std::variant<WithdrawRefusal, std::int64_t> checkAmount(std::string_view amountText, std::int64_t availableCents) {
    auto read = amountTextToCents(amountText);
    if (std::holds_alternative<WithdrawRefusal>(read)) return read;
    const auto cents = std::get<std::int64_t>(read);
    if (cents <= 0) return WithdrawRefusal::invalidAmount;
    if (cents > availableCents) return WithdrawRefusal::insufficientFunds;
    return cents;
}

} // namespace

// The order decides which refusal the user sees: account or method first, then the amount, then
// the balance, and the minimum last. With 5000 cents available and a minimum of 10000, "60" gives
// insufficientFunds and "50" gives belowMinimum. A minimum of zero or less sets no lower bound.
std::variant<WithdrawRefusal, std::int64_t> checkWithdraw(const WithdrawInput &form, std::int64_t availableCents,
                                                          std::int64_t minimumCents) {
    if (trimAscii(form.account).empty() || form.method.empty()) return WithdrawRefusal::accountRequired;
    auto read = checkAmount(form.amountText, availableCents);
    if (std::holds_alternative<WithdrawRefusal>(read)) return read;
    const auto cents = std::get<std::int64_t>(read);
    if (minimumCents > 0 && cents < minimumCents) return WithdrawRefusal::belowMinimum;
    return cents;
}

} // namespace novarel
