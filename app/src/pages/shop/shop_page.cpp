/*
 * Shows the plans on sale as cards and loads them into the shared plan list. loadPlans never hands
 * plans to the page directly: the fetch updates the shared list, and the page's watch on it
 * redraws. redraw picks the body from three things, the listed plans, the loading flag and the
 * last error, so these must be set before it is called. Buying only pushes the confirmation route
 * with the plan's id, and that screen looks the plan up for itself.
 */
#include "pages/shop/shop_page.h"

#include "common/detach.h"
#include "l10n/app_localizations.h"
#include "providers/account.h"
#include "providers/commerce.h"
#include "providers/invite.h"
#include "providers/request.h"
#include "widgets/button/buttons.h"
#include "widgets/card/tags.h"
#include "widgets/scaffold/common_scaffold.h"
#include "widgets/style/text_theme.h"
#include "widgets/style/view_context.h"
#include "widgets/text/outside_text.h"
#include "widgets/text/window_retexting.h"
#include "widgets/theme/style_sheet.h"

#include <QCoroTask>
#include <QHBoxLayout>
#include <QShortcut>
#include <QVBoxLayout>

namespace novarel {

namespace {
struct ShopPageStyle {
    int priceGap = 2;
    int buyHeight = 44;
};
const ShopPageStyle kShopPageStyle{};
} // namespace

ShopPage::ShopPage(CommerceEnv env, QWidget *parent) : QWidget(parent), env_(std::move(env)) {
    setObjectName(QStringLiteral("ShopPage"));
    auto *host = new QWidget;
    bodyHost_ = new QVBoxLayout(host);
    bodyHost_->setContentsMargins(0, 0, 0, 0);
    // The plans reload from the screen itself: the app bar's refresh action, or F5.
    auto *refresh = new IconButton("refresh", &AppLocalizations::refresh);
    refresh->setObjectName(QStringLiteral("shopRefresh"));
    connect(refresh, &QAbstractButton::clicked, this, &ShopPage::loadPlans);
    auto *f5 = new QShortcut(QKeySequence(Qt::Key_F5), this);
    // F5 works only while the focus is on this page or inside it, so it does not reload the shop
    // from another part of the window.
    f5->setContext(Qt::WidgetWithChildrenShortcut);
    connect(f5, &QShortcut::activated, this, &ShopPage::loadPlans);
    CommonScaffoldProps props;
    props.titleText = [] { return appLocalizations().shop(); };
    props.body = host;
    props.actions = {refresh};
    auto *root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->addWidget(new CommonScaffold(props, this));
    // Without cells the page stays an empty frame; loadPlans and redraw check the same, since the
    // refresh action is connected already.
    if (!env_.cells) return;
    plansWatch_ = env_.cells->listen(planProvider, [this](const List<Plan> &) { redraw(); });
    // The sign is passed to each card as text when it is built, so a new sign means new cards.
    guestWatch_ = env_.cells->listen(currencySymbolProvider, [this](const std::string &) { redraw(); });
    redrawOnViewChange(this, [this] { redraw(); });
    redraw();
    loadPlans();
}

void ShopPage::loadPlans() {
    // One load at a time: a refresh while one runs would only race it.
    if (!env_.cells || loading_) return;
    loading_ = true;
    // The old error goes before the redraw, so that a retry from the error view shows the loading
    // star instead of the error.
    errorText_.reset();
    redraw();
    detach(this, [self = QPointer<ShopPage>(this), plans = &env_.cells->notifier(planProvider)](OwnerGuard) -> QCoro::Task<void> {
        std::optional<QString> failure;
        try {
            auto fetching = plans->fetchPlans();
            co_await std::move(fetching);
        } catch (...) {
            failure = Request::userVisibleError(std::current_exception());
        }
        // The page may have been closed during the fetch; the plans are in the shared list all the
        // same.
        if (!self) co_return;
        // Empty after a success. Both members are set before redraw, which reads them to choose
        // the body.
        self->errorText_ = failure;
        self->loading_ = false;
        self->redraw();
    });
}

// Plans that are already listed stay on screen whether a reload is running or has failed. The
// loading star and the error view appear only with an empty list, and an empty list without an
// error gives an empty column.
void ShopPage::redraw() {
    if (!env_.cells) return;
    const auto &plans = env_.cells->read(planProvider);
    QWidget *next = nullptr;
    if (loading_ && plans.empty()) {
        next = centredLoading();
    } else if (!errorText_ || !plans.empty()) {
        QVBoxLayout *column = nullptr;
        next = scrollingColumn(720, &column);
        const auto sign = currencySign(*env_.cells);
        for (const auto &plan : plans) {
            auto id = plan.id;
            // The id and the function are copied into the callback, so a click needs neither the
            // page nor the list entry the card was built from.
            auto push = env_.push;
            column->addWidget(new PlanCard(plan, sign, [push, id] {
                if (push) push(orderConfirmRoute(id));
            }));
        }
        column->addStretch(1);
    } else {
        // The error is sure to be set here, as the branch above takes every case without one.
        next = errorWithRetry(*errorText_, [self = QPointer<ShopPage>(this)] {
            if (self) self->loadPlans();
        });
    }
    // A click on the retry button gets here while that button is still handling it, so its body is
    // hidden now and deleted later.
    if (body_) body_->hide(), body_->deleteLater();
    body_ = next;
    bodyHost_->addWidget(body_);
}

// Copies what it shows out of the plan and keeps no reference to it. The page replaces the card
// when the plans change.
PlanCard::PlanCard(const Plan &plan, const QString &currencySign, std::function<void()> buy, QWidget *parent)
    : QWidget(parent) {
    const QString name = boundedText(QString::fromStdString(plan.name));
    setAccessibleName(name);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    QVBoxLayout *column = nullptr;
    outer->addWidget(outlinedCard(&column, this));

    auto *header = new QHBoxLayout;
    auto *title = plainLabel(name);
    title->setFont(textTheme(this).titleLarge);
    header->addWidget(title, 1);
    if (plan.capacityLimit) {
        // Pins the 64-bit limit to the range of int before the cast, which could otherwise change
        // its value.
        auto count = static_cast<int>(std::clamp<std::int64_t>(*plan.capacityLimit, INT32_MIN, INT32_MAX));
        auto *stock = new StockTag(count);
        stock->setAccessibleName(stock->text());
        header->addWidget(stock, 0, Qt::AlignVCenter);
    }
    column->addLayout(header);

    auto *priceRow = new QHBoxLayout;
    priceRow->setSpacing(kShopPageStyle.priceGap);
    priceRow->addStretch(1);
    auto *sign = plainLabel(currencySign);
    sign->setFont(textTheme(this).titleMedium);
    auto lowest = plan.lowestPrice();
    // A plan without any price shows "--" in place of an amount.
    auto *price = plainLabel(lowest ? QString::fromStdString(formatCents(*lowest)) : QStringLiteral("--"));
    QFont priceFont = textTheme(this).headlineMedium;
    priceFont.setWeight(QFont::Bold);
    price->setFont(priceFont);
    setTextColor(price, roleColor(this, &ColorScheme::primary));
    auto *from = plainLabel(appLocalizations().fromPerMonth());
    setTextColor(from, roleColor(this, &ColorScheme::onSurfaceVariant));
    // The three labels differ in font size, so they are lined up on their baselines and kept from
    // wrapping to read as one phrase.
    for (auto *label : {sign, price, from}) {
        label->setWordWrap(false);
        priceRow->addWidget(label, 0, Qt::AlignBaseline);
    }
    priceRow->addStretch(1);
    column->addLayout(priceRow);
    // Gives a screen reader the sign, amount and suffix together on the price label.
    price->setAccessibleName(currencySign + price->text() + from->text());

    auto features = plan.features();
    if (!features.empty()) {
        // The description is only a fallback for a plan with no feature list; with neither, the
        // card goes straight to the button.
        column->addWidget(new FeatureList(features));
    } else if (auto description = plan.descriptionText(); !description.empty()) {
        auto *text = plainLabel(QString::fromStdString(description));
        text->setObjectName(QStringLiteral("planDescription"));
        setTextColor(text, roleColor(this, &ColorScheme::onSurfaceVariant));
        text->setFont(textTheme(this).bodyMedium);
        column->addWidget(text);
    }

    auto *button = new FilledButton(appLocalizations().buyNow());
    // Every card has the same button text, so the plan's name is added for screen readers to tell
    // them apart.
    button->setAccessibleName(appLocalizations().buyNow() + QStringLiteral(" ") + name);
    button->setMinimumHeight(kShopPageStyle.buyHeight);
    button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    connect(button, &QAbstractButton::clicked, this, [buy] { buy(); });
    column->addWidget(button);
}

} // namespace novarel
