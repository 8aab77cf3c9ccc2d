#pragma once
// The signed-in user's orders as painted cards (open, pay or cancel one), and one order in detail.
#include "pages/shop/commerce_view.h"
#include "pages/tool_list.h"

#include <QPointer>
#include <QWidget>

#include <optional>
#include <utility>
#include <vector>

class QStackedWidget;
class QVBoxLayout;

namespace novarel {

// One row of the order list: an order's card, or the closing line after the last card.
struct OrderRow {
    std::optional<Order> order;
    QString sign;
    bool operator==(const OrderRow &) const = default;
};

// The buttons of an order's card, in their order from left to right.
enum class OrderAction { details, cancel, pay };
// Every order can be opened; only a pending one can be cancelled or paid.
std::vector<OrderAction> orderActions(OrderStatus status);

// Where the parts of an order's painted card lie in a row of the list (plain arithmetic on
// the theme's fonts, so hit tests, painting and the accessibility tree agree).
struct OrderCardGeometry {
    QRectF card;
    QRectF number; // the trade number line, left of the tag
    QRectF tag;
    std::vector<QRectF> values; // plan, billing cycle, creation time, amount
    double firstDivider = 0;
    double secondDivider = 0;
    std::vector<std::pair<OrderAction, QRectF>> actions;
};
OrderCardGeometry orderCardGeometry(const Order &order, const QRect &row);
// The height of every order row, and of the closing line.
int orderRowHeight();
int orderEndRowHeight();

class OrderList;

class OrderListPage : public QWidget {
    Q_OBJECT
public:
    explicit OrderListPage(CommerceEnv env, QWidget *parent = nullptr);
    bool loading() const { return loading_; }
    void fetchOrders();
    void cancelOrder(const std::string &tradeNo);
    // Runs one of an order's buttons, as a click or a key press on it does.
    void runAction(const Order &order, OrderAction action);
    // The painted list of the orders; none while loading or without orders.
    OrderList *list() const { return list_; }

private:
    void redraw();

    CommerceEnv env_;
    bool loading_;
    QStackedWidget *body_ = nullptr;
    OrderList *list_ = nullptr;
    QWidget *spinner_ = nullptr;
    QWidget *empty_ = nullptr;
    QWidget *refresh_ = nullptr;
    state::Subscription ordersWatch_;
    state::Subscription guestWatch_;
};

// The orders as painted cards on the shared long list. The mouse presses a card's buttons
// where they are painted; the keyboard moves between cards with the arrows, between a card's
// buttons with Left and Right, and presses the chosen one with Enter or Space.
class OrderList : public PointedList<OrderRow, std::string> {
    Q_OBJECT
public:
    explicit OrderList(std::function<void(const Order &, OrderAction)> run, QWidget *parent = nullptr);
    // The button the keyboard is on in the current card.
    OrderAction focusedAction() const { return focusedAction_; }
    // Makes `action` of the row the keyboard's place and takes the focus (screen readers).
    void focusAction(int row, OrderAction action);
    std::optional<std::pair<int, OrderAction>> hovered() const { return hovered_; }

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void currentChanged(const QModelIndex &current, const QModelIndex &previous) override;

private:
    void activate(const OrderRow &row, int index);
    void setHovered(std::optional<std::pair<int, OrderAction>> hovered);
    std::function<void(const Order &, OrderAction)> run_;
    OrderAction focusedAction_ = OrderAction::details;
    std::optional<std::pair<int, OrderAction>> hovered_;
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
