/*
 * Turns a request path into a short fixed name by walking a constant table, with one common name
 * for whatever is not found.
 */
#include "models/api_path.h"

#include <array>
#include <utility>

namespace novarel {

std::string ApiPath::label(std::string_view path) {
    // The size is written out and must match the entries: one too many does not compile, one too
    // few leaves an empty pair that an empty path would match.
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 34> labels{{
        {guestCommConfig, "guestCommConfig"},
        {authCheck, "authCheck"},
        {login, "login"},
        {register_, "register"},
        {forgotPassword, "forgotPassword"},
        {sendEmailVerify, "sendEmailVerify"},
        {checkLogin, "checkLogin"},
        {userInfo, "userInfo"},
        {getSubscribe, "getSubscribe"},
        {resetSecurity, "resetSecurity"},
        {getStat, "getStat"},
        {changePassword, "changePassword"},
        {userUpdate, "userUpdate"},
        {userTransfer, "userTransfer"},
        {userConfig, "userConfig"},
        {planFetch, "planFetch"},
        {orderFetch, "orderFetch"},
        {orderGetPaymentMethod, "orderGetPaymentMethod"},
        {orderDetail, "orderDetail"},
        {orderCheck, "orderCheck"},
        {orderSave, "orderSave"},
        {orderCheckout, "orderCheckout"},
        {orderCancel, "orderCancel"},
        {couponCheck, "couponCheck"},
        {inviteFetch, "inviteFetch"},
        {inviteSave, "inviteSave"},
        {inviteDetails, "inviteDetails"},
        {ticketFetch, "ticketFetch"},
        {ticketSave, "ticketSave"},
        {ticketReply, "ticketReply"},
        {ticketClose, "ticketClose"},
        {ticketWithdraw, "ticketWithdraw"},
        {noticeFetch, "noticeFetch"},
        {serverFetch, "serverFetch"},
    }};
    // The views compare text, whole and case-sensitive: "/user/info" gives "userInfo", but
    // "/user/info/" or a path with a query gives "request".
    for (const auto &[p, l] : labels)
        if (p == path) return std::string(l);
    return "request";
}

} // namespace novarel
