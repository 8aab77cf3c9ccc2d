#pragma once
// The order confirmation: a billing cycle for one plan, an optional coupon, the total, and
// the order created and paid for on the payment screen.
#include "pages/shop/commerce_view.h"

#include <QPointer>
#include <QWidget>

#include <optional>
#include <string>
#include <vector>

class QGridLayout;
class QLineEdit;
class QVBoxLayout;

namespace novarel {

class BusyButton;
class FilledButton;
class TextButton;

// One billing cycle a plan is sold for: its key ("month", ..., "onetime"), label and price.
struct BillingCycle {
    std::string key;
    QString label;
    std::int64_t price = 0;
};
// The cycles of the plan's present prices, monthly first, one-time last; never the reset.
std::vector<BillingCycle> billingCycles(const Plan &plan);

class OrderConfirmPage : public QWidget {
    Q_OBJECT
public:
    OrderConfirmPage(CommerceEnv env, std::int64_t planId, QWidget *parent = nullptr);

    std::optional<std::string> selectedCycleKey() const { return selectedCycleKey_; }
    void selectCycle(const std::string &key);
    std::optional<Coupon> appliedCoupon() const { return appliedCoupon_; }
    // The price of the current cycle, the discount of the applied coupon and what is left.
    std::int64_t price() const;
    std::int64_t discount() const;
    std::int64_t total() const;
    QLineEdit *couponField() const { return couponField_; }
    void checkCoupon();
    void submit();
    bool warningShown() const { return warningShown_; }

private:
    const Plan *plan() const;
    std::optional<BillingCycle> currentCycle() const;
    void redraw();
    void redrawCycles();
    void redrawSummary();
    void maybeWarn();
    void setSubmitting(bool submitting);
    void setCheckingCoupon(bool checking);

    CommerceEnv env_;
    std::int64_t planId_;
    std::optional<std::string> selectedCycleKey_;
    std::optional<Coupon> appliedCoupon_;
    bool submitting_ = false;
    bool checkingCoupon_ = false;
    bool warningShown_ = false;

    QVBoxLayout *bodyHost_ = nullptr;
    QWidget *body_ = nullptr;
    QWidget *cyclesHost_ = nullptr;
    QWidget *summaryHost_ = nullptr;
    QLineEdit *couponField_ = nullptr;
    BusyButton *verify_ = nullptr;
    FilledButton *back_ = nullptr;
    BusyButton *submit_ = nullptr;
    state::Subscription plansWatch_;
    state::Subscription userWatch_;
    state::Subscription guestWatch_;
};

} // namespace novarel
