/*
 * Talks to the panel about plans, orders, payment methods and coupons, and keeps the three lists
 * in cells. The operations send a request, await the reply and check it, then store a list or hand
 * the result to the caller. Those that touch a cell after waiting take a life token first, since
 * the cell may end while the request is under way. Saving, cancelling and finding an order paid
 * all lead back to fetchOrders, so the list follows what the panel holds.
 */
#include "providers/commerce.h"

#include "l10n/app_localizations.h"
#include "models/api_path.h"
#include "models/base_response.h"
#include "providers/account.h"
#include "providers/panel_log.h"
#include "providers/request.h"

#include <QString>

namespace novarel {

const state::NotifierProvider<PlanNotifier> planProvider{"planProvider", state::kept};
const state::NotifierProvider<OrderNotifier> orderProvider{"orderProvider", state::kept};
const state::NotifierProvider<PaymentMethods> paymentMethodsProvider{"paymentMethodsProvider", state::kept};

namespace {

// A missing status counts as failure, so a request that got no answer is never taken for success.
bool twoHundred(const std::optional<int> &status) { return status && *status >= 200 && *status <= 299; }

// Being noreturn, it lets the code after a failed check use reply.data without another branch.
[[noreturn]] void fail(const std::string &message) { throw PanelFailure(message); }

} // namespace

// A failure is raised even when the cell has ended meanwhile; only the store depends on the life
// token.
QCoro::Task<void> PlanNotifier::fetchPlans() {
    auto life = ref().lifeToken();
    auto call = request().get<std::vector<Plan>>(ApiPath::planFetch, readPlanList);
    auto reply = co_await std::move(call);
    if (!reply.succeeded()) {
        logPanelFailure("fetchPlans", reply, "Unknown error");
        fail(reply.messageOr(appLocalizations().unknownError().toStdString()));
    }
    // After the wait the cell may be gone, and setValue would then act on an ended cell.
    if (life.expired()) co_return;
    setValue(List<Plan>(std::move(*reply.data)));
}

// Failure is logged and not raised because saveOrder, cancelOrder and checkOrderStatus await this
// as a follow-up: a failed reload must not make an order that went through look failed.
QCoro::Task<void> OrderNotifier::fetchOrders() {
    auto life = ref().lifeToken();
    auto call = request().get<std::vector<Order>>(ApiPath::orderFetch, readOrderList);
    auto reply = co_await std::move(call);
    if (!reply.succeeded()) {
        logPanelFailure("fetchOrders", reply);
        co_return;
    }
    if (life.expired()) co_return;
    setValue(List<Order>(std::move(*reply.data)));
}

// Takes no life token because it touches no cell after the wait; the order goes to the caller
// alone.
QCoro::Task<Order> OrderNotifier::fetchOrderDetail(std::string tradeNo) {
    auto call = request().get<Order>(ApiPath::orderDetail, Order::fromJson, {}, {{"trade_no", tradeNo}});
    auto reply = co_await std::move(call);
    if (!reply.succeeded()) {
        logPanelFailure("fetchOrderDetail", reply);
        fail(reply.messageOr(appLocalizations().loadOrderDetailsFailed().toStdString()));
    }
    co_return std::move(*reply.data);
}

// An unpaid status is returned at once. A paid one is returned only after the reloads below have
// ended, so the caller finds the cells already refreshed.
QCoro::Task<OrderStatus> OrderNotifier::checkOrderStatus(std::string tradeNo) {
    auto life = ref().lifeToken();
    auto call = request().get<OrderStatus>(ApiPath::orderCheck, readOrderStatus, {}, {{"trade_no", tradeNo}});
    auto reply = co_await std::move(call);
    if (!reply.succeeded()) fail(reply.messageOr(appLocalizations().checkOrderStatusFailed().toStdString()));
    const auto status = *reply.data;
    if (orderStatusIsPaid(status) && !life.expired()) {
        // A paid order changes the balance, the plan and its traffic: the user centre and
        // home read the new figures without waiting for a restart. And the order list, kept
        // below the screen that found it paid, must no longer offer to pay it.
        auto figures = ref().notifier(userProvider).reloadUserInfo();
        auto subscription = ref().notifier(subscribeProvider).reloadSubscribe();
        auto orders = fetchOrders();
        // QCoro tasks begin running when they are called, so the three requests are already under
        // way together and these lines only wait for them to end.
        co_await std::move(figures);
        co_await std::move(subscription);
        co_await std::move(orders);
    }
    co_return status;
}

// The order exists at the panel once the reply succeeds, so the trade number is returned even if
// the cell has ended and the reload is skipped.
QCoro::Task<std::string> OrderNotifier::saveOrder(std::int64_t planId, std::string period,
                                                  std::optional<std::string> couponCode) {
    auto life = ref().lifeToken();
    Json body = {{"plan_id", planId}, {"period", period}};
    if (couponCode && !couponCode->empty()) body["coupon_code"] = *couponCode;
    auto call = request().post<std::string>(ApiPath::orderSave, std::move(body), readTradeNo);
    auto reply = co_await std::move(call);
    if (!reply.succeeded()) fail(reply.messageOr(appLocalizations().createOrderFailed().toStdString()));
    if (!life.expired()) {
        auto reload = fetchOrders();
        co_await std::move(reload);
    }
    co_return std::move(*reply.data);
}

QCoro::Task<std::optional<std::string>> OrderNotifier::checkoutOrder(std::string tradeNo, std::int64_t methodId) {
    Json body = {{"trade_no", tradeNo}, {"method", methodId}};
    auto call = request().post<std::optional<std::string>>(ApiPath::orderCheckout, std::move(body), readCheckoutAddress);
    auto reply = co_await std::move(call);
    // Success is the status alone: a free order's checkout may carry no address at all.
    if (!twoHundred(reply.statusCode)) fail(reply.messageOr(appLocalizations().checkoutFailed().toStdString()));
    // Two levels can be empty: the reply may hold no data, or its data may be an absent address.
    // Both reach the caller as none.
    if (!reply.data) co_return std::nullopt;
    co_return std::move(*reply.data);
}

// The result is true whenever there is one; a refusal or a failed request arrives as PanelFailure,
// never as false.
QCoro::Task<bool> OrderNotifier::cancelOrder(std::string tradeNo) {
    auto life = ref().lifeToken();
    auto call = request().post<bool>(ApiPath::orderCancel, Json{{"trade_no", tradeNo}}, readConfirmation);
    auto reply = co_await std::move(call);
    // Only the data true confirms: a 2xx whose data is false is the panel refusing.
    if (!reply.succeeded() || !*reply.data) fail(reply.messageOr(appLocalizations().cancelOrderFailed().toStdString()));
    if (!life.expired()) {
        auto reload = fetchOrders();
        co_await std::move(reload);
    }
    co_return true;
}

// Failure is both logged and raised, unlike in fetchOrders, so the caller has to handle it; the
// earlier methods stay in the cell.
QCoro::Task<void> PaymentMethods::fetchPaymentMethods() {
    auto life = ref().lifeToken();
    auto call = request().get<std::vector<PaymentMethod>>(ApiPath::orderGetPaymentMethod, readPaymentMethodList);
    auto reply = co_await std::move(call);
    if (!reply.succeeded()) {
        logPanelFailure("fetchPaymentMethods", reply);
        fail(reply.messageOr(appLocalizations().loadPaymentMethodsFailed().toStdString()));
    }
    if (life.expired()) co_return;
    setValue(List<PaymentMethod>(std::move(*reply.data)));
}

// The plan is sent along with the code, so the answer holds for that plan only and has to be asked
// again for another one.
QCoro::Task<Coupon> checkCoupon(std::string code, std::int64_t planId) {
    auto call = request().post<Coupon>(ApiPath::couponCheck, Json{{"code", code}, {"plan_id", planId}}, Coupon::fromJson);
    auto reply = co_await std::move(call);
    if (!reply.succeeded()) fail(reply.messageOr(appLocalizations().couponCheckFailed().toStdString()));
    co_return *reply.data;
}

// Works on the cells alone and sends nothing to the panel. A new commerce list has to be added
// here to be emptied at sign-out.
void clearCommerce(state::Container &cells) {
    cells.notifier(planProvider).clear();
    cells.notifier(orderProvider).clear();
    cells.notifier(paymentMethodsProvider).clear();
}

} // namespace novarel
