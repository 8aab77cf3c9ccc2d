/*
 * Gathers the request paths as compile-time constants and offers a lookup from a path back to a
 * short name. Everything is static, so no object is needed. The constants are the keys of the
 * lookup table in the source file, which ties the two together: changing a value here changes what
 * the lookup recognises.
 */
#pragma once
// The panel paths the app knows, with the short labels its log lines use.
#include <string>
#include <string_view>

namespace novarel {

// Each value starts with a slash and holds neither host nor query, and the lookup expects a path
// in that same form.
struct ApiPath {
    static constexpr const char *guestCommConfig = "/guest/comm/config";
    static constexpr const char *authCheck = "/passport/auth/check";
    static constexpr const char *login = "/passport/auth/login";
    // The underscore is there because register is a C++ keyword; the label is written without it.
    static constexpr const char *register_ = "/passport/auth/register";
    // The constant and the path differ in wording here, so the path cannot be derived from the
    // name.
    static constexpr const char *forgotPassword = "/passport/auth/forget";
    static constexpr const char *sendEmailVerify = "/passport/comm/sendEmailVerify";
    static constexpr const char *checkLogin = "/user/checkLogin";
    static constexpr const char *userInfo = "/user/info";
    static constexpr const char *getSubscribe = "/user/getSubscribe";
    static constexpr const char *resetSecurity = "/user/resetSecurity";
    static constexpr const char *getStat = "/user/getStat";
    static constexpr const char *changePassword = "/user/changePassword";
    static constexpr const char *userUpdate = "/user/update";
    static constexpr const char *userTransfer = "/user/transfer";
    // Shares its ending with guestCommConfig; only the first segment tells them apart.
    static constexpr const char *userConfig = "/user/comm/config";
    static constexpr const char *planFetch = "/user/plan/fetch";
    static constexpr const char *orderFetch = "/user/order/fetch";
    static constexpr const char *orderGetPaymentMethod = "/user/order/getPaymentMethod";
    static constexpr const char *orderDetail = "/user/order/detail";
    static constexpr const char *orderCheck = "/user/order/check";
    static constexpr const char *orderSave = "/user/order/save";
    // Begins with the whole text of orderCheck, which does no harm because the lookup compares
    // complete paths and not prefixes.
    static constexpr const char *orderCheckout = "/user/order/checkout";
    static constexpr const char *orderCancel = "/user/order/cancel";
    static constexpr const char *couponCheck = "/user/coupon/check";
    static constexpr const char *inviteFetch = "/user/invite/fetch";
    static constexpr const char *inviteSave = "/user/invite/save";
    static constexpr const char *inviteDetails = "/user/invite/details";
    static constexpr const char *ticketFetch = "/user/ticket/fetch";
    static constexpr const char *ticketSave = "/user/ticket/save";
    static constexpr const char *ticketReply = "/user/ticket/reply";
    static constexpr const char *ticketClose = "/user/ticket/close";
    static constexpr const char *ticketWithdraw = "/user/ticket/withdraw";
    static constexpr const char *noticeFetch = "/user/notice/fetch";
    // A further path needs its own table entry and a larger table size; without an entry it is
    // labelled "request".
    static constexpr const char *serverFetch = "/user/server/fetch";

    // The label of a path; "request" for a path outside the table.
    static std::string label(std::string_view path);
};

} // namespace novarel
