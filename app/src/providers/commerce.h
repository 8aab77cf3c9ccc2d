#pragma once
// The commerce cells: the plans the panel sells (planProvider), the signed-in user's orders
// (orderProvider) and the ways to pay (paymentMethodsProvider), with the order operations.
// A successful fetch replaces its list whole; a failed one leaves the earlier list. Order
// details, status checks, checkouts and coupon checks are handed to the caller and touch no
// cell. Failures are raised as PanelFailure with the panel's message or a fixed English text.
#include "models/collections.h"
#include "models/commerce.h"
#include "state/cell.h"

#include <QCoroTask>

#include <cstdint>
#include <optional>
#include <string>

namespace novarel {

class PlanNotifier : public state::Notifier<List<Plan>> {
public:
    List<Plan> build() override { return {}; }
    QCoro::Task<void> fetchPlans();
    void clear() { setValue({}); }
};

class OrderNotifier : public state::Notifier<List<Order>> {
public:
    List<Order> build() override { return {}; }
    // Logs a failure and ends normally, keeping the earlier list.
    QCoro::Task<void> fetchOrders();
    QCoro::Task<Order> fetchOrderDetail(std::string tradeNo);
    QCoro::Task<OrderStatus> checkOrderStatus(std::string tradeNo);
    // Creates the order, reloads the list, and yields the new trade number. An empty coupon
    // code is not sent.
    QCoro::Task<std::string> saveOrder(std::int64_t planId, std::string period, std::optional<std::string> couponCode);
    // The payment address, or none for an order that needs no payment.
    QCoro::Task<std::optional<std::string>> checkoutOrder(std::string tradeNo, std::int64_t methodId);
    // Confirmed only by the data true; reloads the list before it yields.
    QCoro::Task<bool> cancelOrder(std::string tradeNo);
    void clear() { setValue({}); }
};

class PaymentMethods : public state::Notifier<List<PaymentMethod>> {
public:
    List<PaymentMethod> build() override { return {}; }
    QCoro::Task<void> fetchPaymentMethods();
    void clear() { setValue({}); }
};

extern const state::NotifierProvider<PlanNotifier> planProvider;
extern const state::NotifierProvider<OrderNotifier> orderProvider;
extern const state::NotifierProvider<PaymentMethods> paymentMethodsProvider;

// The coupon as the panel confirms it for a plan; touches no cell.
QCoro::Task<Coupon> checkCoupon(std::string code, std::int64_t planId);

// Sign-out: the three lists emptied.
void clearCommerce(state::Container &cells);

} // namespace novarel
