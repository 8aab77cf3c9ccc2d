#pragma once
// The payment screen: one unpaid order with its amounts, the ways to pay with their fees,
// and the payment started (a free order completes at once) or the order cancelled.
#include "pages/shop/commerce_view.h"

#include <QPointer>
#include <QWidget>

#include <optional>
#include <string>

class QVBoxLayout;

namespace novarel {

class BusyButton;
class FilledButton;

class PaymentPage : public QWidget {
    Q_OBJECT
public:
    PaymentPage(CommerceEnv env, QString tradeNo, QWidget *parent = nullptr);

    void loadData();
    void selectMethod(std::int64_t id);
    void confirmPayment();
    void cancelOrder();

    bool loading() const { return loading_; }
    bool paying() const { return paying_; }
    std::optional<QString> errorText() const { return errorText_; }
    const std::optional<Order> &order() const { return order_; }
    std::optional<std::int64_t> selectedMethodId() const { return selectedMethodId_; }
    const PaymentMethod *selectedMethod() const;
    std::optional<std::int64_t> checkoutMethodId() const;
    std::int64_t estimatedHandlingCents() const;
    std::int64_t amountToPay() const;
    BusyButton *confirmButton() const { return confirm_; }

private:
    void redraw();
    void setPaying(bool paying);

    CommerceEnv env_;
    QString tradeNo_;
    bool loading_ = true;
    std::optional<QString> errorText_;
    std::optional<Order> order_;
    std::optional<std::int64_t> selectedMethodId_;
    bool paying_ = false;

    QVBoxLayout *bodyHost_ = nullptr;
    QWidget *body_ = nullptr;
    FilledButton *cancel_ = nullptr;
    BusyButton *confirm_ = nullptr;
    state::Subscription methodsWatch_;
    state::Subscription guestWatch_;
};

} // namespace novarel
