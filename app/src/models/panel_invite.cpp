#include "models/panel_invite.h"

#include "models/date_time.h"
#include "models/panel_reader.h"

#include <charconv>
#include <cmath>
#include <cstdio>

namespace novarel {

namespace {

std::string trimAscii(std::string_view text) {
    auto blank = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
    while (!text.empty() && blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && blank(text.back())) text.remove_suffix(1);
    return std::string(text);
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
    std::int64_t *fields[] = {&s.registeredCount, &s.effectiveCommission, &s.pendingCommission, &s.commissionRate,
                              &s.availableCommission};
    for (std::size_t i = 0; i < 5 && i < value.size(); ++i) {
        if (value[i].is_null()) continue;
        *fields[i] = readStrictInteger(value[i], "invite.stat");
    }
    return s;
}

InviteData InviteData::fromJson(const Json &value) {
    PanelReader r(value, "invite");
    InviteData d;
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
    c.currencySymbol = r.text("currency_symbol", "¥");
    if (auto closed = r.optionalNumber("withdraw_close")) c.withdrawClosed = *closed != 0.0;
    if (auto methods = r.member("withdraw_methods"); methods && methods->is_array()) {
        for (const auto &entry : *methods) {
            auto text = jsonTextForm(entry);
            if (!text.empty()) c.withdrawMethods.push_back(std::move(text));
        }
    }
    c.minWithdrawAmount = r.integer("min_withdraw_amount");
    r.testTexts({"currency"});
    return c;
}

namespace {

DateTime::Fields localFields(std::int64_t unixSeconds) {
    // Far outside any real panel time the value is clamped rather than refused: a date
    // shown wrong beats a screen that cannot draw.
    constexpr std::int64_t limit = 8'000'000'000'000LL;
    if (unixSeconds > limit) unixSeconds = limit;
    if (unixSeconds < -limit) unixSeconds = -limit;
    try {
        return DateTime::fromMicrosecondsSinceEpoch(unixSeconds * 1'000'000).toLocal().fields();
    } catch (const DateTimeRangeError &) {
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

std::string moneyText(std::string_view symbol, std::int64_t cents) {
    // Unsigned, so the most negative amount has a magnitude too.
    bool negative = cents < 0;
    std::uint64_t magnitude = negative ? 0 - static_cast<std::uint64_t>(cents) : static_cast<std::uint64_t>(cents);
    char buffer[48];
    std::snprintf(buffer, sizeof buffer, "%s%llu.%02llu", negative ? "-" : "",
                  static_cast<unsigned long long>(magnitude / 100), static_cast<unsigned long long>(magnitude % 100));
    return std::string(symbol) + buffer;
}

std::optional<std::int64_t> amountTextToCents(std::string_view typed) {
    auto text = trimAscii(typed);
    std::string_view digits = text;
    if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
    if (digits.empty()) return std::nullopt;
    // Only a plain decimal: digits, one point, an exponent; no "nan", "inf" or hex.
    for (char c : digits)
        if (!((c >= '0' && c <= '9') || c == '.' || c == 'e' || c == 'E' || c == '-' || c == '+')) return std::nullopt;
    double amount = 0;
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), amount, std::chars_format::general);
    if (ec != std::errc() || end != digits.data() + digits.size() || !std::isfinite(amount)) return std::nullopt;
    double cents = std::round(amount * 100.0);
    // 2^63 is exact in a double; anything at or beyond it does not fit.
    if (!std::isfinite(cents) || cents >= 9223372036854775808.0 || cents <= -9223372036854775808.0) return std::nullopt;
    return static_cast<std::int64_t>(cents);
}

std::variant<WithdrawRefusal, std::int64_t> checkWithdraw(const WithdrawInput &form, std::int64_t availableCents,
                                                          std::int64_t minimumCents) {
    if (trimAscii(form.account).empty() || form.method.empty()) return WithdrawRefusal::accountRequired;
    auto cents = amountTextToCents(form.amountText);
    if (!cents || *cents <= 0) return WithdrawRefusal::invalidAmount;
    if (*cents > availableCents) return WithdrawRefusal::insufficientFunds;
    if (minimumCents > 0 && *cents < minimumCents) return WithdrawRefusal::belowMinimum;
    return *cents;
}

} // namespace novarel
