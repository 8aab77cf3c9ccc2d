/*
 * Turns the panel's account replies into plain records and derives the traffic figures shown from
 * them. Each fromJson wraps the value in a PanelReader under a context name and pulls the members
 * out one by one, so one unacceptable member fails the whole record. The traffic helpers work only
 * on the stored byte counts.
 */
#include "models/panel_account.h"

#include "models/panel_reader.h"

#include <algorithm>
#include <cstdio>

namespace novarel {

LoginResponse LoginResponse::fromJson(const Json &value) {
    PanelReader r(value, "login");
    auto token = r.optionalText("token");
    auto authData = r.optionalText("auth_data");
    // Both reads above are optional, so this check is what keeps a reply with only one of the two
    // from becoming a half-filled login.
    if (!token || !authData) throw JsonReadError("login: token and auth_data are required");
    return {*token, *authData};
}

CheckLoginResponse CheckLoginResponse::fromJson(const Json &value) {
    PanelReader r(value, "checkLogin");
    return {r.boolean("is_login")};
}

UserInfo UserInfo::fromJson(const Json &value) {
    PanelReader r(value, "userInfo");
    UserInfo u;
    u.email = r.text("email");
    u.createdAt = r.integer("created_at");
    u.expiredAt = r.optionalInteger("expired_at");
    u.balance = r.integer("balance");
    u.commissionBalance = r.integer("commission_balance");
    u.planId = r.optionalInteger("plan_id");
    u.uuid = r.text("uuid");
    r.testIntegers({"transfer_enable", "last_login_at", "banned", "remind_expire", "remind_traffic", "discount",
                    "commission_rate", "telegram_id"});
    r.testTexts({"avatar_url"});
    return u;
}

Subscribe Subscribe::fromJson(const Json &value) {
    PanelReader r(value, "subscribe");
    Subscribe s;
    s.expiredAt = r.optionalInteger("expired_at");
    s.u = r.integer("u");
    s.d = r.integer("d");
    s.transferEnable = r.integer("transfer_enable");
    if (auto plan = r.member("plan"); plan && plan->is_object()) s.plan = Plan::fromJson(*plan);
    s.subscribeUrl = r.text("subscribe_url");
    r.testIntegers({"plan_id", "reset_day"});
    r.testTexts({"token", "email", "uuid"});
    return s;
}

double Subscribe::trafficUsageRatio() const {
    // A zero or negative allowance counts as nothing used, which also keeps the division below
    // away from zero.
    if (transferEnable < 1) return 0.0;
    auto ratio = static_cast<double>(u + d) / static_cast<double>(transferEnable);
    // Use beyond the allowance is capped: 3 GB used of 2 GB gives 1.0, not 1.5.
    return std::clamp(ratio, 0.0, 1.0);
}

std::string Subscribe::_formatBytes(std::int64_t bytes) {
    if (bytes < 1024) return std::to_string(bytes) + " B";
    static const char *units[] = {" KB", " MB", " GB", " TB"};
    double divisor = 1024.0;
    int unit = 0;
    // Moves up a unit while the value would reach 1024 in the current one, stopping at TB, the
    // last entry of the table. For 1572864 bytes the divisor goes from 1024 to 1048576 and the
    // text is "1.50 MB"; 2048 TB stays "2048.00 TB".
    while (unit < 3 && static_cast<double>(bytes) >= divisor * 1024.0) {
        divisor *= 1024.0;
        ++unit;
    }
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.2f", static_cast<double>(bytes) / divisor);
    return buffer + std::string(units[unit]);
}

CommonConfig CommonConfig::fromJson(const Json &value) {
    PanelReader r(value, "commonConfig");
    CommonConfig c;
    c.isEmailVerify = r.integer("is_email_verify");
    c.isInviteForce = r.integer("is_invite_force");
    // A member that is no array leaves the list empty, but one entry that is no text fails the
    // whole read.
    if (auto list = r.member("email_whitelist_suffix"); list && list->is_array()) {
        for (const auto &entry : *list) {
            if (!entry.is_string()) PanelReader::refuse("commonConfig.email_whitelist_suffix", "a list of texts");
            c.emailWhitelistSuffix.push_back(entry.get<std::string>());
        }
    }
    c.appDescription = r.optionalText("app_description");
    if (auto sign = r.optionalText("currency_symbol"); sign && !sign->empty()) c.currencySymbol = std::move(*sign);
    r.testTexts({"tos_url", "recaptcha_site_key", "app_url", "logo", "currency"});
    r.testIntegers({"is_recaptcha"});
    return c;
}

} // namespace novarel
