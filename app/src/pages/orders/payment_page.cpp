/*
 * Shows one order with its price and payment methods, and runs its checkout or cancellation. The
 * page's members are the whole state: redraw() throws the body away and builds a new one from
 * them, as a spinner, an error with a retry, a "not found" line or the order's column. Loading,
 * paying and cancelling run as detached coroutines that hold the page through a QPointer and test
 * it after a wait before they touch it. setPaying() carries the busy state to the buttons, and
 * redraw() ends with it because new buttons know nothing of a running payment.
 */
#include "pages/orders/payment_page.h"

#include "common/detach.h"
#include "l10n/app_localizations.h"
#include "models/design_tokens.h"
#include "pages/login_page.h"
#include "providers/account.h"
#include "providers/commerce.h"
#include "providers/invite.h"
#include "providers/request.h"
#include "widgets/button/buttons.h"
#include "widgets/style/choice_role.h"
#include "widgets/card/card.h"
#include "widgets/scaffold/common_scaffold.h"
#include "widgets/style/text_theme.h"
#include "widgets/style/view_context.h"
#include "widgets/text/window_retexting.h"

#include <QApplication>
#include <QCoroTask>
#include <QHBoxLayout>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

#include <memory>

namespace novarel {

namespace {

struct PaymentPageStyle {
    int methodPaddingX = tokens::space::md;
    int methodPaddingY = 10;
    int methodIconSize = 24;
    int checkIconSize = 22;
    int buttonHeight = 48;
};
const PaymentPageStyle kPaymentPageStyle{};

// The match ignores case, so "AliPay" and "alipay" give the same icon; a kind not listed here gets
// the general "payment" icon.
std::string paymentIcon(const std::string &payment) {
    auto kind = QString::fromStdString(payment).toLower();
    if (kind == QLatin1String("alipay")) return "account_balance_wallet";
    if (kind == QLatin1String("wechatpay")) return "chat_bubble_outline";
    if (kind == QLatin1String("stripe")) return "credit_card";
    return "payment";
}

// Runs an operation and tells whether it succeeded; a failure's text goes to `first` unless an
// operation running beside it failed earlier.
QCoro::Task<bool> succeeds(QCoro::Task<void> operation, std::shared_ptr<std::optional<QString>> first) {
    // Every exception ends here as false, so a caller can await two such tasks in turn without the
    // first failure skipping the wait for the second.
    try {
        co_await std::move(operation);
    } catch (...) {
        // The two tasks share this slot. The one that fails later finds it filled and leaves the
        // earlier text in place.
        if (!*first) *first = Request::userVisibleError(std::current_exception());
        co_return false;
    }
    co_return true;
}

} // namespace

PaymentPage::PaymentPage(CommerceEnv env, QString tradeNo, QWidget *parent)
    : QWidget(parent), env_(std::move(env)), tradeNo_(std::move(tradeNo)) {
    setObjectName(QStringLiteral("PaymentPage"));
    auto *host = new QWidget;
    bodyHost_ = new QVBoxLayout(host);
    bodyHost_->setContentsMargins(0, 0, 0, 0);
    CommonScaffoldProps props;
    props.titleText = [] { return appLocalizations().pay(); };
    props.body = host;
    auto *root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->addWidget(new CommonScaffold(props, this));
    // Without cells the page keeps its title and an empty body; loadData(), redraw() and the
    // actions return early on the same test.
    if (!env_.cells) return;
    // The fees, the tiles and the sign come from these providers, so a change in either rebuilds
    // the body.
    methodsWatch_ = env_.cells->listen(paymentMethodsProvider, [this](const List<PaymentMethod> &) { redraw(); });
    guestWatch_ = env_.cells->listen(currencySymbolProvider, [this](const std::string &) { redraw(); });
    redrawOnViewChange(this, [this] { redraw(); });
    // Comes last because it redraws at once, which needs bodyHost_ in place.
    loadData();
}

// Null when nothing is picked, and also when the picked id is not in the current list. The pointer
// leads into the provider's list, so use it at once and don't keep it across a wait.
const PaymentMethod *PaymentPage::selectedMethod() const {
    if (!selectedMethodId_ || !env_.cells) return nullptr;
    for (const auto &m : env_.cells->read(paymentMethodsProvider))
        if (m.id == *selectedMethodId_) return &m;
    return nullptr;
}

// An empty result keeps the confirm button disabled in setPaying() and makes confirmPayment()
// return without doing anything.
std::optional<std::int64_t> PaymentPage::checkoutMethodId() const {
    if (!order_ || !env_.cells) return std::nullopt;
    return resolveCheckoutMethodId(*order_, selectedMethodId_, env_.cells->read(paymentMethodsProvider).items());
}

// Uses the same figures as the price card in redraw(), so both agree; without a picked method the
// calculation gets a null method.
std::int64_t PaymentPage::estimatedHandlingCents() const {
    if (!order_) return 0;
    return paymentFigures(*order_, selectedMethod()).handling;
}

std::int64_t PaymentPage::amountToPay() const {
    if (!order_) return 0;
    return paymentFigures(*order_, selectedMethod()).total;
}

// The id is not checked against the list: an unknown one leaves no tile marked and
// selectedMethod() null.
void PaymentPage::selectMethod(std::int64_t id) {
    selectedMethodId_ = id;
    redraw();
}

// Serves the first load and the retry button. The picked method survives a reload; the error is
// cleared first, so the spinner replaces it.
void PaymentPage::loadData() {
    if (!env_.cells) return;
    loading_ = true;
    errorText_.reset();
    redraw();
    detach(this, [self = QPointer<PaymentPage>(this), orders = &env_.cells->notifier(orderProvider), methods = &env_.cells->notifier(paymentMethodsProvider), tradeNo = tradeNo_.toStdString()](OwnerGuard) -> QCoro::Task<void> {
        // The order and the methods load together; the screen waits for both.
        auto loadOrder = [](QPointer<PaymentPage> self, OrderNotifier *orders, std::string tradeNo) -> QCoro::Task<void> {
            auto fetching = orders->fetchOrderDetail(tradeNo);
            auto order = co_await std::move(fetching);
            if (!self) co_return;
            // loading_ is still true here, so the redraw that follows keeps the spinner until the
            // methods have arrived too.
            self->order_ = order;
            self->redraw();
        };
        // Both start at once; whichever fails first in time names the error.
        auto firstFailure = std::make_shared<std::optional<QString>>();
        auto orderTask = succeeds(loadOrder(self, orders, tradeNo), firstFailure);
        auto methodsTask = succeeds(methods->fetchPaymentMethods(), firstFailure);
        const bool orderLoaded = co_await std::move(orderTask);
        const bool methodsLoaded = co_await std::move(methodsTask);
        if (!self) co_return;
        // Takes over the method stored in the order, but a choice already made wins. The id must
        // be among the loaded methods: a stored 3 with methods 1 and 2 on offer selects nothing.
        if (orderLoaded && methodsLoaded && !self->selectedMethodId_ && self->order_ && self->order_->paymentId) {
            for (const auto &m : self->env_.cells->read(paymentMethodsProvider))
                if (m.id == *self->order_->paymentId) self->selectedMethodId_ = m.id;
        }
        // One failure is enough for the error screen, even if the order itself has loaded.
        if (!orderLoaded || !methodsLoaded) self->errorText_ = *firstFailure;
        self->loading_ = false;
        self->redraw();
    });
}

// Both buttons are null unless the order's column is shown, hence the tests. Confirm needs a
// resolved method as well as an idle page, so ending a payment does not by itself enable it.
void PaymentPage::setPaying(bool paying) {
    paying_ = paying;
    if (cancel_) cancel_->setEnabled(!paying);
    if (confirm_) {
        confirm_->setBusy(paying);
        confirm_->button()->setEnabled(!paying && checkoutMethodId().has_value());
    }
}

void PaymentPage::redraw() {
    if (!env_.cells) return;
    QWidget *next = nullptr;
    // The old buttons go away with the old body. Cleared here, they can't be reached by
    // setPaying() when the new body has none.
    cancel_ = nullptr;
    confirm_ = nullptr;
    // Must be read before the old body is hidden, since hiding it takes the focus from its tiles.
    const bool methodsHadFocus = body_ && body_->isAncestorOf(QApplication::focusWidget()) &&
                                 QApplication::focusWidget()->property("methodId").isValid();
    // A redraw (a method picked, the sign loaded) keeps the place the user scrolled to.
    std::optional<int> keptScroll;
    // The cast gives null for a missing body and for one that doesn't scroll; a list at the top
    // needs no restoring.
    if (auto *area = qobject_cast<QScrollArea *>(body_); area && area->verticalScrollBar()->value() > 0)
        keptScroll = area->verticalScrollBar()->value();
    // The order of these cases matters: an order kept from an earlier load must not cover the
    // spinner or a newer error.
    if (loading_) {
        next = centredLoading();
    } else if (errorText_) {
        next = errorWithRetry(*errorText_, [self = QPointer<PaymentPage>(this)] {
            if (self) self->loadData();
        });
    } else if (!order_) {
        next = centredText(appLocalizations().orderNotFound());
    } else {
        const auto &order = *order_;
        const auto sign = currencySign(*env_.cells);
        QVBoxLayout *column = nullptr;
        next = scrollingColumn(720, &column);

        column->addWidget(orderPlanCard(order));

        QVBoxLayout *rows = nullptr;
        column->addWidget(sectionCard(appLocalizations().orderInfo(), &rows));
        rows->addWidget(valueRow(appLocalizations().orderNumber(), QString::fromStdString(order.tradeNo),
                                 false, false, tradeNoCopyButton(this, order.tradeNo)));
        rows->addWidget(
            valueRow(appLocalizations().creationTime(), QString::fromStdString(order.createdAtFormatted())));

        // An order that costs nothing is completed without a method, so it has no fee and
        // no methods to pick from.
        const bool costsNothing = order.totalAmount == 0;
        column->addWidget(priceDetailsCard(paymentFigures(order, selectedMethod()), sign, !costsNothing));

        QWidget *focusTile = nullptr;
        QList<QAbstractButton *> methodTiles;
        if (!costsNothing) {
            auto *choose = new QLabel(appLocalizations().selectPaymentMethod());
            choose->setFont(textTheme(choose).titleSmall);
            column->addWidget(choose);
        }
        for (const auto &method : costsNothing ? List<PaymentMethod>{} : env_.cells->read(paymentMethodsProvider)) {
            const bool selected = selectedMethodId_ && *selectedMethodId_ == method.id;
            auto *child = new QWidget;
            auto *h = new QHBoxLayout(child);
            h->setContentsMargins(kPaymentPageStyle.methodPaddingX, kPaymentPageStyle.methodPaddingY,
                                  kPaymentPageStyle.methodPaddingX, kPaymentPageStyle.methodPaddingY);
            h->addWidget(new IconView(paymentIcon(method.payment), kPaymentPageStyle.methodIconSize));
            auto *texts = new QVBoxLayout;
            auto *name = plainLabel(QString::fromStdString(method.name));
            QFont nameFont = textTheme(child).bodyLarge;
            nameFont.setBold(selected);
            name->setFont(nameFont);
            texts->addWidget(name);
            auto fee = QString::fromStdString(formatMethodFee(method, sign.toStdString()));
            if (!fee.isEmpty()) {
                auto *feeLine = plainLabel(appLocalizations().feeDetails() + QStringLiteral(": ") + fee);
                feeLine->setFont(textTheme(child).bodySmall);
                texts->addWidget(feeLine);
            }
            h->addLayout(texts, 1);
            if (selected) h->addWidget(new IconView("check_circle", kPaymentPageStyle.checkIconSize));
            // The click handler keeps the id and not the method, because the list being walked may
            // have been replaced by the time of the click.
            auto id = method.id;
            auto *tile = new ChoiceTile(child, selected,
                                        QString::fromStdString(method.name) + (fee.isEmpty() ? QString() : QStringLiteral(" ") + fee));
            // A method can be chosen while a payment runs, as before it.
            connect(tile, &QAbstractButton::clicked, this, [self = QPointer<PaymentPage>(this), id] {
                if (self) self->selectMethod(id);
            });
            // This property is how the next redraw() recognises that the focus was on a method
            // tile.
            tile->setProperty("methodId", QVariant::fromValue<qlonglong>(id));
            column->addWidget(tile);
            methodTiles << tile;
            if (selected) focusTile = tile;
        }
        // The methods are one choice: one Tab stop, the arrows move the choice.
        groupChoices(methodTiles);

        auto *buttons = new QHBoxLayout;
        cancel_ = new FilledButton(appLocalizations().cancelOrder());
        cancel_->setTonal(true);
        cancel_->setAccessibleName(appLocalizations().cancelOrder());
        cancel_->setMinimumHeight(kPaymentPageStyle.buttonHeight);
        cancel_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        connect(cancel_, &QAbstractButton::clicked, this, &PaymentPage::cancelOrder);
        buttons->addWidget(cancel_, 1);
        confirm_ = new BusyButton(appLocalizations().confirmPayment());
        confirm_->button()->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        connect(confirm_, &BusyButton::clicked, this, &PaymentPage::confirmPayment);
        buttons->addWidget(confirm_, 1);
        column->addLayout(buttons);
        column->addStretch(1);
        // The tile is not yet part of the window here, so the focus waits for the next turn of the
        // event loop. With the tile as context, the call is dropped if another redraw deletes it
        // first.
        if (methodsHadFocus && focusTile) QTimer::singleShot(0, focusTile, [focusTile] { focusTile->setFocus(Qt::OtherFocusReason); });
    }
    // A redraw can come from a click on a tile or the retry button inside the old body, so that
    // body is hidden now and deleted once the signal has returned.
    if (body_) body_->hide(), body_->deleteLater();
    body_ = next;
    bodyHost_->addWidget(body_);
    if (auto *area = qobject_cast<QScrollArea *>(body_); area && keptScroll) {
        // The new column has no height until its layout runs: the place is set when its
        // range first arises.
        auto *bar = area->verticalScrollBar();
        // The handler has to disconnect itself, so it shares a handle that is filled in after it
        // is created.
        auto restore = std::make_shared<QMetaObject::Connection>();
        *restore = connect(bar, &QScrollBar::rangeChanged, area, [bar, restore, want = *keptScroll](int, int max) {
            // With 300 wanted, a range of 0 sets 0 and keeps waiting; a following range of 250
            // sets 250 and ends the restoring, so later changes don't move the user.
            bar->setValue(std::min(want, max));
            if (max > 0) QObject::disconnect(*restore);
        });
    }
    setPaying(paying_);
}

// Order and method are copied at the press, so picking another method meanwhile changes the screen
// but not the running checkout. paying_ is set before the coroutine starts, which turns a second
// press away.
void PaymentPage::confirmPayment() {
    auto methodId = checkoutMethodId();
    if (paying_ || !order_ || !methodId || !env_.cells) return;
    setPaying(true);
    detach(this, [self = QPointer<PaymentPage>(this), orders = &env_.cells->notifier(orderProvider), order = *order_, methodId = *methodId](OwnerGuard) -> QCoro::Task<void> {
        QString failure;
        try {
            auto checkout = orders->checkoutOrder(order.tradeNo, methodId);
            auto address = co_await std::move(checkout);
            if (!self) co_return;
            // A free order has no address to go to: its status decides whether to move on to the
            // order's details.
            if (order.totalAmount == 0) {
                showSnackBar(self, appLocalizations().processing());
                auto checking = orders->checkOrderStatus(order.tradeNo);
                auto status = co_await std::move(checking);
                if (!self) co_return;
                if (orderStatusIsPaid(status)) {
                    // The busy state ends before the route is replaced, as replacing it may delete
                    // the page; nothing touches the page afterwards.
                    self->setPaying(false);
                    if (self->env_.replace) self->env_.replace(orderDetailRoute(order.tradeNo));
                    co_return;
                }
                // Not paid yet: the page stays, shows the order as it now stands and keeps the
                // method used, then falls through to the end, where the buttons are released.
                auto reloading = orders->fetchOrderDetail(order.tradeNo);
                auto reloaded = co_await std::move(reloading);
                if (!self) co_return;
                self->order_ = reloaded;
                self->selectedMethodId_ = methodId;
                self->redraw();
            } else if (address) {
                // Whatever its scheme (weixin://, alipays://, a gateway on plain http), the text
                // only becomes a code for a phone to scan; the app never opens it. An empty one
                // leads on too: the checkout screen says that no code can be made.
                self->setPaying(false);
                if (self->env_.replace) self->env_.replace(checkoutRoute(*address, order.tradeNo));
                co_return;
            } else {
                // A priced order needs somewhere to pay; a reply without one is a failure the
                // user must see, not a button that silently does nothing.
                throw PanelFailure(appLocalizations().checkoutFailed().toStdString());
            }
        } catch (...) {
            // Also catches the failure thrown just above for a missing address, so it is shown
            // like a failed request.
            failure = Request::userVisibleError(std::current_exception());
        }
        // An exception can arrive after the page has closed, so the test is needed here as well.
        if (!self) co_return;
        if (!failure.isEmpty()) showSnackBar(self, failure);
        self->setPaying(false);
    });
}

// Success leaves the screen through env_.pop if that is set; a failure shows its text and leaves
// the page as it was.
void PaymentPage::cancelOrder() {
    if (!order_ || !env_.cells) return;
    // At once, as the order list cancels; no busy state: the button stays where the keyboard is.
    detach(this, [self = QPointer<PaymentPage>(this), orders = &env_.cells->notifier(orderProvider), tradeNo = order_->tradeNo](OwnerGuard) -> QCoro::Task<void> {
        QString failure;
        try {
            auto cancelling = orders->cancelOrder(tradeNo);
            co_await std::move(cancelling);
        } catch (...) {
            failure = Request::userVisibleError(std::current_exception());
        }
        if (!self) co_return;
        if (failure.isEmpty()) {
            if (self->env_.pop) self->env_.pop();
        } else {
            showSnackBar(self, failure);
        }
    });
}

} // namespace novarel
