#pragma once
// The signed-in user's orders as cards (open, pay or cancel one), and one order in detail.
#include "pages/shop/commerce_view.h"

#include <QPointer>
#include <QWidget>

#include <optional>

class QVBoxLayout;

namespace novarel {

class OrderListPage : public QWidget {
    Q_OBJECT
public:
    explicit OrderListPage(CommerceEnv env, QWidget *parent = nullptr);
    bool loading() const { return loading_; }
    void fetchOrders();
    void cancelOrder(const std::string &tradeNo);

private:
    void redraw();

    CommerceEnv env_;
    bool loading_;
    QVBoxLayout *bodyHost_ = nullptr;
    QWidget *body_ = nullptr;
    QWidget *refresh_ = nullptr;
    state::Subscription ordersWatch_;
    state::Subscription guestWatch_;
};

// One order in the list: number and status, plan, cycle, time and amount, and its actions.
class OrderCard : public QWidget {
    Q_OBJECT
public:
    OrderCard(const Order &order, const QString &currencySign, const CommerceEnv &env,
              std::function<void(const std::string &)> cancel, QWidget *parent = nullptr);
};

class OrderDetailPage : public QWidget {
    Q_OBJECT
public:
    OrderDetailPage(CommerceEnv env, QString tradeNo, QWidget *parent = nullptr);
    void loadOrder();
    bool loading() const { return loading_; }
    std::optional<QString> errorText() const { return errorText_; }
    const std::optional<Order> &order() const { return order_; }

private:
    void redraw();

    CommerceEnv env_;
    QString tradeNo_;
    bool loading_ = true;
    std::optional<QString> errorText_;
    std::optional<Order> order_;
    QVBoxLayout *bodyHost_ = nullptr;
    QWidget *body_ = nullptr;
    state::Subscription guestWatch_;
};

} // namespace novarel
