/*
 * Turns one plan, a chosen billing cycle and an optional coupon into an order, then hands over to
 * the payment route. The plan is looked up by id in the shared plan list, and redraw builds the
 * body from it, while redrawCycles and redrawSummary refill two hosts inside that body. The chosen
 * cycle key and the applied coupon are the state behind the figures: price, discount and total are
 * worked out from them on each call, not stored. checkCoupon and submit run as coroutines that may
 * outlive the page, so they test a QPointer once the answer is there. Without a plan the hosts and
 * buttons stay null, which the partial redraws and busy setters allow for.
 */
#include "pages/shop/order_confirm_page.h"

#include "common/detach.h"
#include "l10n/app_localizations.h"
#include "models/design_tokens.h"
#include "pages/login_page.h"
#include "providers/account.h"
#include "providers/commerce.h"
#include "providers/invite.h"
#include "providers/request.h"
#include "router/focus_rules.h"
#include "widgets/style/rebuild.h"
#include "widgets/button/buttons.h"
#include "widgets/card/card.h"
#include "widgets/card/tags.h"
#include "widgets/dialog/dialogs.h"
#include "widgets/scaffold/common_scaffold.h"
#include "widgets/style/choice_role.h"
#include "widgets/style/text_theme.h"
#include "widgets/style/view_context.h"
#include "widgets/text/window_retexting.h"

#include <QApplication>
#include <QCoroTask>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QTimer>
#include <QVBoxLayout>

#include <ctime>

namespace novarel {

namespace {

struct OrderConfirmPageStyle {
    int cyclePaddingX = tokens::space::md;
    int cyclePaddingY = 10;
    int cycleLineGap = 2;
    int cycleSpacing = tokens::space::sm;
    int couponHeight = 44;
    int verifyWidth = 96;
    int buttonHeight = 48;
};
const OrderConfirmPageStyle kOrderConfirmPageStyle{};

// One cycle's tile: its label over its price.
ChoiceTile *cycleTile(const BillingCycle &cycle, const QString &sign, bool selected, std::function<void()> choose) {
    auto *child = new QWidget;
    auto *column = new QVBoxLayout(child);
    column->setContentsMargins(kOrderConfirmPageStyle.cyclePaddingX, kOrderConfirmPageStyle.cyclePaddingY,
                               kOrderConfirmPageStyle.cyclePaddingX, kOrderConfirmPageStyle.cyclePaddingY);
    column->setSpacing(kOrderConfirmPageStyle.cycleLineGap);
    auto *label = plainLabel(cycle.label);
    auto *price = plainLabel(money(cycle.price, sign));
    QFont priceFont = textTheme(child).titleMedium;
    priceFont.setWeight(QFont::DemiBold);
    price->setFont(priceFont);
    column->addWidget(label);
    column->addWidget(price);
    // A screen reader hears one name for the whole tile, the label, a space and the price, so that
    // tiles can be told apart without reading their contents.
    auto *tile = new ChoiceTile(child, selected, cycle.label + QStringLiteral(" ") + price->text());
    // The tile is also the context of the connection, so the callback goes when a rebuild deletes
    // the tile.
    QObject::connect(tile, &QAbstractButton::clicked, tile, [choose] { choose(); });
    tile->setProperty("cycleKey", QString::fromStdString(cycle.key));
    return tile;
}

} // namespace

// The table fixes both the order of the tiles and the default, since the first cycle in the result
// is the one preselected. A plan with only a quarterly and a yearly price gives "quarter" then
// "year", and "quarter" starts chosen. The keys are also the stems of the period names that submit
// sends, so changing one here changes the request.
std::vector<BillingCycle> billingCycles(const Plan &plan) {
    const std::tuple<const char *, OrderPeriod> order[] = {
        {"month", OrderPeriod::monthPrice},       {"quarter", OrderPeriod::quarterPrice},
        {"half_year", OrderPeriod::halfYearPrice}, {"year", OrderPeriod::yearPrice},
        {"two_year", OrderPeriod::twoYearPrice},   {"three_year", OrderPeriod::threeYearPrice},
        {"onetime", OrderPeriod::onetimePrice},
    };
    std::vector<BillingCycle> cycles;
    // The test is whether a price is present, not whether it is above 0: a period priced at 0
    // still becomes a cycle.
    for (auto [key, period] : order)
        if (auto price = plan.priceOf(period)) cycles.push_back({key, periodLabel(period), *price});
    return cycles;
}

OrderConfirmPage::OrderConfirmPage(CommerceEnv env, std::int64_t planId, QWidget *parent)
    : QWidget(parent), env_(std::move(env)), planId_(planId) {
    setObjectName(QStringLiteral("OrderConfirmPage"));
    auto *host = new QWidget;
    bodyHost_ = new QVBoxLayout(host);
    bodyHost_->setContentsMargins(0, 0, 0, 0);
    CommonScaffoldProps props;
    props.titleText = [] { return appLocalizations().confirmOrder(); };
    props.body = host;
    auto *root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->addWidget(new CommonScaffold(props, this));
    // Without cells there is nothing to read or watch, so the page keeps its title and an empty
    // body.
    if (!env_.cells) return;
    plansWatch_ = env_.cells->listen(planProvider, [this](const List<Plan> &) { redraw(); });
    // The currency sign appears only in the tiles and the summary. Redrawing just these leaves the
    // coupon field, with its cursor and focus, untouched.
    guestWatch_ = env_.cells->listen(currencySymbolProvider, [this](const std::string &) {
        redrawCycles();
        redrawSummary();
    });
    // Nothing drawn here depends on the user, but the account may arrive after the page opens, and
    // the warning about an existing plan needs it.
    userWatch_ = env_.cells->listen(userProvider, [this](const UserInfoState &) { maybeWarn(); });
    redrawOnViewChange(this, [this] { redraw(); });
    redraw();
}

// Gives a pointer to the entry in the shared list, or null without cells or when no plan has the
// id. Callers look it up anew each time and do not keep it, because the list can be replaced.
const Plan *OrderConfirmPage::plan() const {
    if (!env_.cells) return nullptr;
    for (const auto &plan : env_.cells->read(planProvider))
        if (plan.id == planId_) return &plan;
    return nullptr;
}

// With no key chosen yet the first cycle stands in. A key whose cycle the plan no longer has gives
// nothing rather than another cycle, and price is then 0.
std::optional<BillingCycle> OrderConfirmPage::currentCycle() const {
    auto p = plan();
    if (!p) return std::nullopt;
    auto cycles = billingCycles(*p);
    if (!selectedCycleKey_) {
        if (cycles.empty()) return std::nullopt;
        return cycles.front();
    }
    for (const auto &cycle : cycles)
        if (cycle.key == *selectedCycleKey_) return cycle;
    return std::nullopt;
}

std::int64_t OrderConfirmPage::price() const {
    auto cycle = currentCycle();
    return cycle ? cycle->price : 0;
}

// Worked out from the current price on each call, so a change of cycle is reflected without
// checking the coupon again.
std::int64_t OrderConfirmPage::discount() const { return appliedCoupon_ ? appliedCoupon_->calcDiscount(price()) : 0; }

// Keeps the total between 0 and the price: a price of 1000 less a discount of 1500 gives -500,
// shown as 0, and a negative discount cannot raise the total above 1000. The upper bound is itself
// held at 0 or more because std::clamp requires its low bound not to exceed its high one.
std::int64_t OrderConfirmPage::total() const { return std::clamp<std::int64_t>(price() - discount(), 0, std::max<std::int64_t>(price(), 0)); }

// The applied coupon is kept, and only the parts that depend on the cycle are redrawn. The key is
// stored as given, without a check that the plan has such a cycle.
void OrderConfirmPage::selectCycle(const std::string &key) {
    selectedCycleKey_ = key;
    redrawCycles();
    redrawSummary();
}

// Rebuilds the whole body, for a change of plans or of the view. What the user has entered must be
// carried over by hand: the coupon text is saved first, and the cycle key, the coupon and the busy
// flags live in members.
void OrderConfirmPage::redraw() {
    const Plan *p = plan();
    QWidget *next = nullptr;
    // These pointers lead into the old body. They are cleared before the new one is built, so that
    // with no plan found the partial redraws see null and do nothing.
    cyclesHost_ = summaryHost_ = nullptr;
    QString couponText = couponField_ ? couponField_->text() : QString();
    couponField_ = nullptr;
    verify_ = submit_ = nullptr;
    back_ = nullptr;
    if (!p) {
        next = centredText(appLocalizations().planNotFound());
    } else {
        // A plan sold for exactly one cycle shows it chosen.
        auto cycles = billingCycles(*p);
        // The same default applies when there are several cycles: the first is chosen. It is
        // stored, not just shown, because submit does nothing without a key.
        if (!selectedCycleKey_ && !cycles.empty()) selectedCycleKey_ = cycles.front().key;

        QVBoxLayout *column = nullptr;
        next = scrollingColumn(720, &column);

        QVBoxLayout *planColumn = nullptr;
        auto *planCard = outlinedCard(&planColumn);
        auto *header = new QHBoxLayout;
        auto *name = plainLabel(QString::fromStdString(p->name));
        name->setFont(textTheme(planCard).titleLarge);
        header->addWidget(name, 1);
        if (p->capacityLimit) {
            // The limit has 64 bits and the tag takes an int, so a value out of range is pinned to
            // the nearest int instead of wrapping in the cast.
            auto *stock = new StockTag(static_cast<int>(std::clamp<std::int64_t>(*p->capacityLimit, INT32_MIN, INT32_MAX)));
            stock->setAccessibleName(stock->text());
            header->addWidget(stock, 0, Qt::AlignVCenter);
        }
        planColumn->addLayout(header);
        auto features = p->features();
        if (!features.empty()) planColumn->addWidget(new FeatureList(features));
        column->addWidget(planCard);

        auto *cyclesLabel = new QLabel(appLocalizations().selectBillingCycle());
        cyclesLabel->setFont(textTheme(cyclesLabel).titleSmall);
        column->addWidget(cyclesLabel);
        cyclesHost_ = new QWidget;
        new QVBoxLayout(cyclesHost_);
        cyclesHost_->layout()->setContentsMargins(0, 0, 0, 0);
        column->addWidget(cyclesHost_);

        auto *couponLabel = new QLabel(appLocalizations().couponCode());
        couponLabel->setFont(textTheme(couponLabel).titleSmall);
        column->addWidget(couponLabel);
        auto *couponRow = new QHBoxLayout;
        couponField_ = new QLineEdit;
        couponField_->setPlaceholderText(appLocalizations().enterCouponCode());
        couponField_->setAccessibleName(appLocalizations().couponCode());
        // The saved text goes in before textChanged is connected. The other way round, restoring
        // it would count as an edit and drop the applied coupon on every rebuild.
        couponField_->setText(couponText);
        couponField_->setMinimumHeight(kOrderConfirmPageStyle.couponHeight);
        // The total on screen is always the one for the code that would be sent: a changed
        // code drops the discount confirmed for the earlier one.
        connect(couponField_, &QLineEdit::textChanged, this, [this] {
            if (!appliedCoupon_) return;
            appliedCoupon_.reset();
            redrawSummary();
        });
        connect(couponField_, &QLineEdit::returnPressed, this, &OrderConfirmPage::checkCoupon);
        couponRow->addWidget(couponField_, 1);
        verify_ = new BusyButton(appLocalizations().verify());
        verify_->button()->setTonal(true);
        verify_->setMinimumWidth(kOrderConfirmPageStyle.verifyWidth);
        connect(verify_, &BusyButton::clicked, this, &OrderConfirmPage::checkCoupon);
        couponRow->addWidget(verify_);
        column->addLayout(couponRow);

        summaryHost_ = new QWidget;
        new QVBoxLayout(summaryHost_);
        summaryHost_->layout()->setContentsMargins(0, 0, 0, 0);
        column->addWidget(summaryHost_);

        auto *buttons = new QHBoxLayout;
        back_ = new FilledButton(appLocalizations().backToShop());
        back_->setTonal(true);
        back_->setAccessibleName(appLocalizations().backToShop());
        back_->setMinimumHeight(kOrderConfirmPageStyle.buttonHeight);
        back_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        connect(back_, &QAbstractButton::clicked, this, [this] {
            if (env_.pop) env_.pop();
        });
        buttons->addWidget(back_, 1);
        submit_ = new BusyButton(appLocalizations().submitOrder());
        submit_->button()->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        connect(submit_, &BusyButton::clicked, this, &OrderConfirmPage::submit);
        buttons->addWidget(submit_, 1);
        column->addLayout(buttons);
        column->addStretch(1);
    }
    // The old body is hidden at once so that two bodies never show together, and deleted only when
    // control is back in the event loop, in case one of its widgets is still handling an event.
    if (body_) body_->hide(), body_->deleteLater();
    body_ = next;
    bodyHost_->addWidget(body_);
    redrawCycles();
    redrawSummary();
    // The new buttons start idle. A request that began before the rebuild is still running, so its
    // busy state is put on them again.
    setSubmitting(submitting_);
    setCheckingCoupon(checkingCoupon_);
    maybeWarn();
}

void OrderConfirmPage::redrawCycles() {
    const Plan *p = plan();
    if (!cyclesHost_ || !p) return;
    auto *layout = static_cast<QVBoxLayout *>(cyclesHost_->layout());
    // The grid of the last call, or null when redraw has just made an empty host.
    QWidget *previous = layout->count() > 0 ? layout->itemAt(0)->widget() : nullptr;
    auto cycles = billingCycles(*p);
    auto *grid = new QWidget;
    grid->hide();
    auto *g = new QGridLayout(grid);
    g->setContentsMargins(0, 0, 0, 0);
    g->setSpacing(kOrderConfirmPageStyle.cycleSpacing);
    const auto sign = currencySign(*env_.cells);
    int i = 0;
    QList<QAbstractButton *> tiles;
    for (const auto &cycle : cycles) {
        const bool selected = selectedCycleKey_ && *selectedCycleKey_ == cycle.key;
        auto key = cycle.key;
        // The tile's callback leads to selectCycle, which replaces the grid this very tile sits
        // in.
        auto *tile = cycleTile(cycle, sign, selected, [self = QPointer<OrderConfirmPage>(this), key] {
            if (self) self->selectCycle(key);
        });
        // Two tiles to a row, filled left to right: the fifth tile has i = 4 and lands in row 2,
        // column 0, counted from 0.
        g->addWidget(tile, i / 2, i % 2);
        tiles << tile;
        ++i;
    }
    // The cycles are one choice: one Tab stop, the arrows move the choice.
    groupChoices(tiles);
    // The focus stays on the tile of the same cycle.
    replaceRebuilt(layout, previous, grid);
    // Tab reaches the cycles where they stand: before the coupon and the Submit button.
    keepTabOrderInPlace(cyclesHost_);
}

void OrderConfirmPage::redrawSummary() {
    if (!summaryHost_ || !env_.cells) return;
    auto *layout = static_cast<QVBoxLayout *>(summaryHost_->layout());
    // takeAt passes ownership of the layout item but not of its widget, so the item is deleted
    // here and the widget separately, through deleteLater.
    while (auto *item = layout->takeAt(0)) {
        if (auto *w = item->widget()) w->hide(), w->deleteLater();
        delete item;
    }
    const auto sign = currencySign(*env_.cells);
    QVBoxLayout *rows = nullptr;
    auto *card = outlinedCard(&rows);
    rows->addWidget(valueRow(appLocalizations().subtotal(), money(price(), sign)));
    // The row shows the coupon's own description, while the total below uses the amount from
    // calcDiscount.
    if (appliedCoupon_)
        rows->addWidget(valueRow(appLocalizations().discount(),
                                 QString::fromStdString(appliedCoupon_->describeDiscount(sign.toStdString())),
                                 true));
    rows->addWidget(divider());
    rows->addWidget(valueRow(appLocalizations().totalAmount(), money(total(), sign), true, true));
    layout->addWidget(card);
}

// Warns at most once per page, when the user holds an unexpired plan other than this one. Both the
// plan and the account can arrive late, so this is called after each redraw and each change of the
// user, and returns quietly until both are there.
void OrderConfirmPage::maybeWarn() {
    const Plan *p = plan();
    if (!p || warningShown_ || !env_.cells) return;
    const auto &user = env_.cells->read(userProvider).data;
    // An account without an expiry time gets no warning, even if it has a plan.
    if (!user || !user->planId || !user->expiredAt) return;
    // A user on plan 3 that is still running is warned on the page of plan 5, but not on that of
    // plan 3, nor once plan 3 has expired.
    if (user->isExpired(static_cast<std::int64_t>(std::time(nullptr))) || *user->planId == p->id) return;
    // Set before the timer fires, so a second call in the meantime cannot queue a second dialog.
    warningShown_ = true;
    // The constructor can get here through redraw, when the page may not be in a window yet. The
    // dialog therefore waits for the event loop, and the page may be gone by then.
    QTimer::singleShot(0, this, [self = QPointer<OrderConfirmPage>(this)] {
        if (!self) return;
        // Open while the language changes, the warning speaks the new one as the page does.
        auto *text = plainLabel(appLocalizations().existingPlanWarningDesc());
        textFromCatalogue(text, &AppLocalizations::existingPlanWarningDesc);
        auto *ok = new TextButton(appLocalizations().confirm());
        textFromCatalogue(ok, &AppLocalizations::confirm);
        CommonDialogProps props;
        props.title = &AppLocalizations::existingPlanWarningTitle;
        props.child = text;
        props.actions = {ok};
        auto *dialog = new CommonDialog(props);
        QObject::connect(ok, &QAbstractButton::clicked, dialog, [dialog] { closeDialog(dialog, std::nullopt); });
        auto showing = showCommonDialog(self, dialog);
        Q_UNUSED(showing);
    });
}

// The flag is kept apart from the buttons because they are replaced by redraw, and it is also what
// stops a second submit. Going back is disabled while the order is being created.
void OrderConfirmPage::setSubmitting(bool submitting) {
    submitting_ = submitting;
    if (submit_) submit_->setBusy(submitting);
    if (back_) back_->setEnabled(!submitting);
}

void OrderConfirmPage::setCheckingCoupon(bool checking) {
    checkingCoupon_ = checking;
    if (verify_) verify_->setBusy(checking);
}

// Asks whether the code in the field holds for this plan, one check at a time; blank text is
// ignored. The code and plan id are copied into the coroutine, since the field can change while it
// waits.
void OrderConfirmPage::checkCoupon() {
    if (!couponField_ || checkingCoupon_) return;
    const auto code = couponField_->text().trimmed();
    if (code.isEmpty()) return;
    setCheckingCoupon(true);
    detach(this, [self = QPointer<OrderConfirmPage>(this), code = code.toStdString(), planId = planId_](OwnerGuard) -> QCoro::Task<void> {
        std::optional<Coupon> coupon;
        QString failure;
        try {
            auto checking = novarel::checkCoupon(code, planId);
            coupon = co_await std::move(checking);
        } catch (...) {
            failure = Request::userVisibleError(std::current_exception());
        }
        if (!self) co_return;
        self->setCheckingCoupon(false);
        // A confirmation for a code that is no longer in the field would show a total for
        // a coupon that is not the one sent: it is dropped.
        const bool current = self->couponField_ && self->couponField_->text().trimmed().toStdString() == code;
        // There are three outcomes. A coupon for the code still in the field is applied; a coupon
        // for a code since edited changes nothing; a failed check removes the applied coupon and
        // shows the error.
        if (coupon && current) {
            self->appliedCoupon_ = coupon;
            self->redrawSummary();
            auto sign = currencySign(*self->env_.cells).toStdString();
            showSnackBar(
                self, appLocalizations().couponValid(QString::fromStdString(coupon->describeDiscount(sign))));
        } else if (!coupon) {
            self->appliedCoupon_.reset();
            self->redrawSummary();
            showSnackBar(self, failure);
        }
    });
}

// Needs a chosen cycle, cells, a plan that is still listed and no order already under way. On
// failure the page stays as it was, ready for another try.
void OrderConfirmPage::submit() {
    if (!selectedCycleKey_ || submitting_ || !env_.cells || !plan()) return;
    setSubmitting(true);
    // The code comes from the field, not from the applied coupon, so one that was never verified
    // is sent too. A blank field sends no code at all.
    std::optional<std::string> code;
    if (couponField_) {
        auto text = couponField_->text().trimmed();
        if (!text.isEmpty()) code = text.toStdString();
    }
    // The period name is the cycle key with a suffix: "half_year" becomes "half_year_price". All
    // that the request needs is captured here by value or as the notifier's pointer, so starting
    // it does not read the page.
    detach(this, [self = QPointer<OrderConfirmPage>(this), orders = &env_.cells->notifier(orderProvider), planId = planId_, period = *selectedCycleKey_ + "_price", code = code](OwnerGuard) -> QCoro::Task<void> {
        std::optional<std::string> tradeNo;
        QString failure;
        try {
            auto saving = orders->saveOrder(planId, period, code);
            tradeNo = co_await std::move(saving);
        } catch (...) {
            failure = Request::userVisibleError(std::current_exception());
        }
        if (!self) co_return;
        if (tradeNo) {
            // The function is copied and the busy state cleared before navigating, because
            // replacing the route may destroy this page. Nothing of the page is touched after the
            // call.
            auto replace = self->env_.replace;
            self->setSubmitting(false);
            if (replace) replace(paymentRoute(*tradeNo));
            co_return;
        }
        showSnackBar(self, failure);
        self->setSubmitting(false);
    });
}

} // namespace novarel
