#pragma once
// The shop: one card per plan the panel sells, each leading to the order confirmation.
#include "pages/shop/commerce_view.h"

#include <QPointer>
#include <QWidget>

#include <optional>

class QVBoxLayout;

namespace novarel {

class ShopPage : public QWidget {
    Q_OBJECT
public:
    explicit ShopPage(CommerceEnv env, QWidget *parent = nullptr);

    // Loads the plans into their cell; shows a failure only while there are no plans.
    void loadPlans();
    bool loading() const { return loading_; }
    std::optional<QString> errorText() const { return errorText_; }

private:
    void redraw();

    CommerceEnv env_;
    QVBoxLayout *bodyHost_ = nullptr;
    QWidget *body_ = nullptr;
    bool loading_ = false;
    std::optional<QString> errorText_;
    state::Subscription plansWatch_;
    state::Subscription guestWatch_;
};

// One plan: name and stock, the lowest price, the features and the way to buy it.
class PlanCard : public QWidget {
    Q_OBJECT
public:
    PlanCard(const Plan &plan, const QString &currencySign, std::function<void()> buy, QWidget *parent = nullptr);
};

} // namespace novarel
