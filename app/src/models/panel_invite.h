#pragma once
// The panel's invitation programme: invite codes with their statistics, commission records
// and commission settings, each with its strict reader (see PanelReader); and the money and
// withdrawal rules the invitation screens share.
#include "models/json.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace novarel {

struct InviteCode {
    std::string code;
    bool operator==(const InviteCode &) const = default;
    static InviteCode fromJson(const Json &value);
};

// The five statistics, by position in the panel's "stat" array. Money in cents.
struct InviteStat {
    std::int64_t registeredCount = 0;
    std::int64_t effectiveCommission = 0;
    std::int64_t pendingCommission = 0;
    std::int64_t commissionRate = 0; // whole percent
    std::int64_t availableCommission = 0;
    bool operator==(const InviteStat &) const = default;
    // An array (or null: all zero); a position beyond the end or null is 0.
    static InviteStat fromJson(const Json &value);
};

struct InviteData {
    std::vector<InviteCode> codes;
    InviteStat stat;
    bool operator==(const InviteData &) const = default;
    static InviteData fromJson(const Json &value);
};

struct CommissionRecord {
    std::string tradeNo;
    std::int64_t orderAmount = 0; // cents
    std::int64_t getAmount = 0;   // cents
    std::int64_t createdAt = 0;   // Unix seconds
    bool operator==(const CommissionRecord &) const = default;
    static CommissionRecord fromJson(const Json &value);
    // The local date of createdAt: year-MM-dd.
    std::string createdAtFormatted() const;
};

std::vector<CommissionRecord> commissionRecordsFromJson(const Json &value);

struct CommissionConfig {
    std::optional<std::string> currencySymbol; // none when the panel sends none or ""
    // Closed unless the panel says 0.
    bool withdrawClosed = true;
    std::vector<std::string> withdrawMethods;
    // Cents: the panel's "min_withdraw_amount" (cents) where it sends one, else its
    // "commission_withdraw_limit" (currency units, the only minimum most panels send).
    std::int64_t minWithdrawAmount = 0;
    bool operator==(const CommissionConfig &) const = default;
    static CommissionConfig fromJson(const Json &value);
};

// The local date of a Unix time: year-MM-dd (the year not padded).
std::string localDateText(std::int64_t unixSeconds);
// The local date and time of a Unix time: year-MM-dd HH:mm.
std::string localDateTimeText(std::int64_t unixSeconds);

// The currency sign directly followed by the cents divided by 100 with two decimals.
std::string moneyText(std::string_view symbol, std::int64_t cents);

// ---- The withdrawal form's checks ----

enum class WithdrawRefusal { accountRequired, invalidAmount, tooManyDecimals, insufficientFunds, belowMinimum };

struct WithdrawInput {
    std::string account;
    std::string method;
    std::string amountText; // currency units, as typed
};

// What a typed amount of currency units reads as: its exact cents; refused with
// tooManyDecimals when it has a third decimal (the amount sent is the amount typed, never a
// rounded one); invalidAmount when it is not a plain decimal ("12", "12.5", ".5", blanks
// around it) or its cents do not fit.
std::variant<WithdrawRefusal, std::int64_t> amountTextToCents(std::string_view text);

// The first check that fails, in the form's order; or the cents to send.
std::variant<WithdrawRefusal, std::int64_t> checkWithdraw(const WithdrawInput &form, std::int64_t availableCents,
                                                          std::int64_t minimumCents);

} // namespace novarel
