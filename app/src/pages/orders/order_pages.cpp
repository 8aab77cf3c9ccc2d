#include "pages/orders/order_pages.h"

#include "common/detach.h"
#include "l10n/app_localizations.h"
#include "providers/account.h"
#include "providers/commerce.h"
#include "providers/request.h"
#include "widgets/button/buttons.h"
#include "widgets/empty/null_status.h"
#include "widgets/scaffold/common_scaffold.h"
#include "widgets/style/text_theme.h"
#include "widgets/style/view_context.h"

#include <QClipboard>
#include <QCoroTask>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QTimer>
#include <QVBoxLayout>

namespace novarel {

namespace {

const AppLocalizations &l10n() { return appLocalizations(); }

QString css(const QColor &color) { return QStringLiteral("color: %1").arg(color.name(QColor::HexArgb)); }

QWidget *scaffold(QWidget *page, const QString &title, QVBoxLayout **bodyHost, QList<QWidget *> actions = {}) {
    auto *host = new QWidget;
    *bodyHost = new QVBoxLayout(host);
    (*bodyHost)->setContentsMargins(0, 0, 0, 0);
    CommonScaffoldProps props;
    props.title = title;
    props.body = host;
    props.actions = std::move(actions);
    auto *root = new QVBoxLayout(page);
    root->setContentsMargins(0, 0, 0, 0);
    auto *frame = new CommonScaffold(props, page);
    root->addWidget(frame);
    return frame;
}

void replaceBody(QVBoxLayout *host, QWidget *&body, QWidget *next) {
    if (body) body->hide(), body->deleteLater();
    body = next;
    host->addWidget(body);
}

} // namespace

// ---- The list ----

OrderListPage::OrderListPage(CommerceEnv env, QWidget *parent) : QWidget(parent), env_(std::move(env)) {
    setObjectName(QStringLiteral("OrderListPage"));
    auto *refresh = new IconButton("refresh", l10n().retry());
    refresh->setToolTip(l10n().retry());
    connect(refresh, &QAbstractButton::clicked, this, &OrderListPage::fetchOrders);
    refresh_ = refresh;
    scaffold(this, l10n().myOrders(), &bodyHost_, {refresh});
    loading_ = !env_.cells || env_.cells->read(orderProvider).empty();
    if (!env_.cells) return;
    ordersWatch_ = env_.cells->listen(orderProvider, [this](const List<Order> &) { redraw(); });
    guestWatch_ = env_.cells->listen(guestConfigProvider, [this](const state::AsyncValue<CommonConfig> &) { redraw(); });
    connect(&ThemeHost::instance(), &ThemeHost::changed, this, &OrderListPage::redraw);
    redraw();
    // Orders already held show at once; the reload starts once this pass of the loop ends.
    QTimer::singleShot(0, this, [this] {
        detach(this, [self = QPointer<OrderListPage>(this), orders = &env_.cells->notifier(orderProvider)](OwnerGuard) -> QCoro::Task<void> {
            auto fetching = orders->fetchOrders();
            co_await std::move(fetching);
            if (!self) co_return;
            self->loading_ = false;
            self->redraw();
        });
    });
}

void OrderListPage::fetchOrders() {
    if (!env_.cells || loading_) return;
    loading_ = true;
    redraw();
    detach(this, [self = QPointer<OrderListPage>(this), orders = &env_.cells->notifier(orderProvider)](OwnerGuard) -> QCoro::Task<void> {
        auto fetching = orders->fetchOrders();
        co_await std::move(fetching);
        if (!self) co_return;
        self->loading_ = false;
        self->redraw();
    });
}

void OrderListPage::cancelOrder(const std::string &tradeNo) {
    if (!env_.cells) return;
    detach(this, [self = QPointer<OrderListPage>(this), orders = &env_.cells->notifier(orderProvider), tradeNo = tradeNo](OwnerGuard) -> QCoro::Task<void> {
        try {
            auto cancelling = orders->cancelOrder(tradeNo);
            co_await std::move(cancelling);
        } catch (...) {
            if (self) showSnackBar(self, Request::userVisibleError(std::current_exception()));
        }
    });
}

void OrderListPage::redraw() {
    if (!env_.cells) return;
    refresh_->setEnabled(!loading_);
    const auto &orders = env_.cells->read(orderProvider);
    QWidget *next = nullptr;
    if (loading_) {
        next = centredLoading();
    } else if (orders.empty()) {
        next = new NullStatus(l10n().noOrders(), EmptyIllustration::data);
    } else {
        QVBoxLayout *column = nullptr;
        next = scrollingColumn(720, &column);
        const auto sign = currencySign(*env_.cells);
        for (const auto &order : orders)
            column->addWidget(new OrderCard(order, sign, env_, [self = QPointer<OrderListPage>(this)](const std::string &no) {
                if (self) self->cancelOrder(no);
            }));
        auto *end = plainLabel(l10n().noMoreData());
        end->setAlignment(Qt::AlignCenter);
        QColor dim = roleColor(end, &ColorScheme::onSurfaceVariant);
        dim.setAlphaF(0.7);
        end->setStyleSheet(css(dim));
        column->addWidget(end);
        column->addStretch(1);
    }
    replaceBody(bodyHost_, body_, next);
}

OrderCard::OrderCard(const Order &order, const QString &currencySign, const CommerceEnv &env,
                     std::function<void(const std::string &)> cancel, QWidget *parent)
    : QWidget(parent) {
    const QString number = QString::fromStdString(order.tradeNo);
    setAccessibleName(l10n().orderNumberValue(number));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    QVBoxLayout *column = nullptr;
    outer->addWidget(outlinedCard(&column, this));

    auto *header = new QHBoxLayout;
    auto *title = plainLabel(l10n().orderNumberValue(number));
    title->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    header->addWidget(title, 1);
    header->addWidget(orderStatusTag(order.status, this), 0, Qt::AlignVCenter);
    column->addLayout(header);
    column->addWidget(divider());
    column->addWidget(valueRow(l10n().plan(), order.plan ? QString::fromStdString(order.plan->name) : QString()));
    column->addWidget(valueRow(l10n().billingCycle(), periodLabel(order.period)));
    column->addWidget(valueRow(l10n().creationTime(), QString::fromStdString(order.createdAtFormatted())));
    column->addWidget(valueRow(l10n().amount(), money(order.totalAmount, currencySign), false, true));
    column->addWidget(divider());

    auto *actions = new QHBoxLayout;
    actions->addStretch(1);
    auto *details = new TextButton(l10n().viewDetails());
    details->setAccessibleName(l10n().viewDetails() + QStringLiteral(" ") + number);
    auto push = env.push;
    auto tradeNo = order.tradeNo;
    connect(details, &QAbstractButton::clicked, this, [push, tradeNo] {
        if (push) push(orderDetailRoute(tradeNo));
    });
    actions->addWidget(details);
    if (order.status == OrderStatus::pending) {
        auto *cancelButton = new TextButton(l10n().cancelOrder());
        cancelButton->setAccessibleName(l10n().cancelOrder() + QStringLiteral(" ") + number);
        QPalette palette = cancelButton->palette();
        palette.setColor(QPalette::ButtonText, roleColor(this, &ColorScheme::error));
        cancelButton->setPalette(palette);
        connect(cancelButton, &QAbstractButton::clicked, this, [cancel, tradeNo] { cancel(tradeNo); });
        actions->addWidget(cancelButton);
        auto *pay = new FilledButton(l10n().goPay());
        pay->setAccessibleName(l10n().goPay() + QStringLiteral(" ") + number);
        connect(pay, &QAbstractButton::clicked, this, [push, tradeNo] {
            if (push) push(paymentRoute(tradeNo));
        });
        actions->addWidget(pay);
    }
    column->addLayout(actions);
}

// ---- The detail ----

OrderDetailPage::OrderDetailPage(CommerceEnv env, QString tradeNo, QWidget *parent)
    : QWidget(parent), env_(std::move(env)), tradeNo_(std::move(tradeNo)) {
    setObjectName(QStringLiteral("OrderDetailPage"));
    scaffold(this, l10n().orderDetails(), &bodyHost_);
    if (!env_.cells) return;
    guestWatch_ = env_.cells->listen(guestConfigProvider, [this](const state::AsyncValue<CommonConfig> &) { redraw(); });
    connect(&ThemeHost::instance(), &ThemeHost::changed, this, &OrderDetailPage::redraw);
    loadOrder();
}

void OrderDetailPage::loadOrder() {
    if (!env_.cells) return;
    loading_ = true;
    errorText_.reset();
    redraw();
    detach(this, [self = QPointer<OrderDetailPage>(this), orders = &env_.cells->notifier(orderProvider), tradeNo = tradeNo_.toStdString()](OwnerGuard) -> QCoro::Task<void> {
        std::optional<Order> order;
        QString failure;
        try {
            auto fetching = orders->fetchOrderDetail(tradeNo);
            order = co_await std::move(fetching);
        } catch (...) {
            failure = Request::userVisibleError(std::current_exception());
        }
        if (!self) co_return;
        if (order) self->order_ = order;
        else self->errorText_ = failure;
        self->loading_ = false;
        self->redraw();
    });
}

void OrderDetailPage::redraw() {
    if (!env_.cells) return;
    QWidget *next = nullptr;
    if (loading_) {
        next = centredLoading();
    } else if (errorText_) {
        next = errorWithRetry(*errorText_, [self = QPointer<OrderDetailPage>(this)] {
            if (self) self->loadOrder();
        });
    } else if (!order_) {
        next = centredText(l10n().orderNotFound());
    } else {
        const auto &order = *order_;
        const auto sign = currencySign(*env_.cells);
        QVBoxLayout *column = nullptr;
        next = scrollingColumn(720, &column);

        QVBoxLayout *rows = nullptr;
        auto *statusCard = outlinedCard(&rows);
        auto *statusRow = new QHBoxLayout;
        auto *statusTitle = new QLabel(l10n().orderStatus());
        statusTitle->setFont(textTheme(statusCard).titleMedium);
        statusRow->addWidget(statusTitle, 1);
        statusRow->addWidget(orderStatusTag(order.status, statusCard));
        rows->addLayout(statusRow);
        column->addWidget(statusCard);

        column->addWidget(sectionCard(l10n().planInfo(), &rows));
        rows->addWidget(valueRow(l10n().planName(), order.plan ? QString::fromStdString(order.plan->name) : QString()));
        rows->addWidget(valueRow(l10n().billingCycle(), periodLabel(order.period)));
        if (order.plan) rows->addWidget(valueRow(l10n().trafficQuota(), QString::fromStdString(order.plan->transferEnableFormatted())));

        column->addWidget(sectionCard(l10n().orderInfo(), &rows));
        auto *copy = new IconButton("content_copy", l10n().copied());
        copy->setAccessibleName(QStringLiteral("Copy ") + QString::fromStdString(order.tradeNo));
        auto tradeNo = order.tradeNo;
        connect(copy, &QAbstractButton::clicked, this, [self = QPointer<OrderDetailPage>(this), tradeNo] {
            QGuiApplication::clipboard()->setText(QString::fromStdString(tradeNo));
            if (self) showSnackBar(self, l10n().copied());
        });
        rows->addWidget(valueRow(l10n().orderNumber(), QString::fromStdString(order.tradeNo), false, false, copy));
        rows->addWidget(valueRow(l10n().creationTime(), QString::fromStdString(order.createdAtFormatted())));
        if (auto paid = order.paidAtFormatted()) rows->addWidget(valueRow(l10n().paymentTime(), QString::fromStdString(*paid)));

        column->addWidget(sectionCard(l10n().feeDetails(), &rows));
        const std::pair<QString, std::optional<std::int64_t>> deductions[] = {
            {l10n().discount(), order.discountAmount},
            {l10n().creditApplied(), order.surplusAmount},
            {l10n().balanceDeduction(), order.balanceAmount},
        };
        for (const auto &[label, amount] : deductions)
            if (amount && *amount > 0) rows->addWidget(valueRow(label, deduction(*amount, sign), true));
        rows->addWidget(divider());
        rows->addWidget(valueRow(l10n().totalAmount(), money(order.totalAmount, sign), true, true));
        column->addStretch(1);
    }
    replaceBody(bodyHost_, body_, next);
}

} // namespace novarel
