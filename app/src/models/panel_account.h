#pragma once
// The panel's account records: sign-in replies, the user information, the subscription and
// the panel's public configuration, each with its strict reader (see PanelReader).
#include "models/commerce.h"
#include "models/date_time.h"
#include "models/json.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace novarel {

struct LoginResponse {
    std::string token;
    std::string authData;
    bool operator==(const LoginResponse &) const = default;
    // Both members are required texts.
    static LoginResponse fromJson(const Json &value);
};

struct CheckLoginResponse {
    bool isLogin = false;
    bool operator==(const CheckLoginResponse &) const = default;
    static CheckLoginResponse fromJson(const Json &value);
};

struct UserInfo {
    std::string email;
    std::int64_t createdAt = 0;
    std::optional<std::int64_t> expiredAt;
    std::int64_t balance = 0;
    std::int64_t commissionBalance = 0;
    std::optional<std::int64_t> planId;
    std::string uuid;

    bool operator==(const UserInfo &) const = default;
    static UserInfo fromJson(const Json &value);
    // False without an end; otherwise whether `nowSeconds` is past it.
    bool isExpired(std::int64_t nowSeconds) const { return expiredAt && nowSeconds > *expiredAt; }
};

struct Subscribe {
    std::optional<std::int64_t> expiredAt;
    std::int64_t u = 0;
    std::int64_t d = 0;
    std::int64_t transferEnable = 0;
    // The current plan, read as the commerce state's plan record when the panel sends an
    // object (a malformed one fails the whole read); any other value gives none.
    std::optional<Plan> plan;
    std::string subscribeUrl;

    bool operator==(const Subscribe &) const = default;
    static Subscribe fromJson(const Json &value);

    double trafficUsageRatio() const;
    std::string trafficUsedFormatted() const { return _formatBytes(u + d); }
    std::string transferEnableFormatted() const { return _formatBytes(transferEnable); }
    static std::string _formatBytes(std::int64_t bytes);
};

struct CommonConfig {
    std::int64_t isEmailVerify = 0;
    std::int64_t isInviteForce = 0;
    std::vector<std::string> emailWhitelistSuffix;
    std::optional<std::string> appDescription;
    // None when the panel sends none (or an empty one): the sign then comes from elsewhere.
    std::optional<std::string> currencySymbol;

    bool operator==(const CommonConfig &) const = default;
    static CommonConfig fromJson(const Json &value);
};

} // namespace novarel
