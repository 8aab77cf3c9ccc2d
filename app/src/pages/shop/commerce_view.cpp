/*
 * Supplies the shop and order screens with route strings, display texts and shared widgets. Cards
 * are built in layers: outlinedCard makes the surface, sectionCard adds a heading and hands the
 * layout back through a pointer, and orderPlanCard and priceDetailsCard fill it with valueRow.
 * ChoiceTile keeps its look in step with its state by running applyColors on each toggle and theme
 * change, which then asks for a repaint. The plain builders read their colours once, while they
 * build.
 */
#include "pages/shop/commerce_view.h"

#include "common/color/color_scheme.h"
#include "l10n/app_localizations.h"
#include "models/design_tokens.h"
#include "pages/login_page.h"
#include "providers/account.h"
#include "providers/invite.h"
#include "widgets/animation/effects.h"
#include "widgets/button/buttons.h"
#include "widgets/card/card.h"
#include "widgets/card/tags.h"
#include "widgets/style/choice_role.h"
#include "widgets/style/text_theme.h"
#include "widgets/style/view_context.h"
#include "widgets/text/outside_text.h"
#include "widgets/theme/style_sheet.h"

#include <QClipboard>
#include <QFrame>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QPointer>
#include <QScrollArea>
#include <QUrl>
#include <QVBoxLayout>

namespace novarel {

namespace {

struct CommerceViewStyle {
    int featureSpacing = 6;
    int featureIconGap = tokens::space::sm;
    int featureIconSize = 18;
    int tileInset = 2; // room for the tile's outline around its content
    int cardPadding = tokens::space::lg;
    int cardSpacing = tokens::space::sm;
    int headingGap = tokens::space::xs;
    int divider = 1;
    int loadingSize = 28;
};
const CommerceViewStyle kCommerceViewStyle{};

// The outlined surface of a card: no press, no focus, only the look.
class OutlinedSurface : public QWidget {
public:
    explicit OutlinedSurface(QWidget *parent) : QWidget(parent) {}

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const auto &scheme = colorScheme(this);
        // The pen is 1 wide and centred on the path. Half a pixel of inset makes the stroke of a
        // 100 wide card run from 0 to 100; without it the outer half would be clipped.
        auto shape = cardShape(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12);
        p.fillPath(shape, QColor::fromRgba(scheme.surface));
        p.setPen(QPen(QColor::fromRgba(scheme.outlineVariant), 1));
        p.drawPath(shape);
    }
};

} // namespace

// ---- Routes ----

QString encodedTradeNo(const std::string &tradeNo) {
    // Keeps characters such as "&" from ending the query value early: "A&1" becomes "A%261". The
    // encoded bytes are plain ASCII, so reading them as Latin-1 loses nothing.
    return QString::fromLatin1(QUrl::toPercentEncoding(QString::fromStdString(tradeNo)));
}

QString orderDetailRoute(const std::string &tradeNo) { return QStringLiteral("/order/detail?tradeNo=") + encodedTradeNo(tradeNo); }

QString paymentRoute(const std::string &tradeNo) { return QStringLiteral("/payment?tradeNo=") + encodedTradeNo(tradeNo); }

// The payment address usually has a query of its own, so it is encoded whole: "?a=1&b=2" becomes
// "%3Fa%3D1%26b%3D2". Left as it is, its "&" would split this route's query and cut the address
// short.
QString checkoutRoute(const std::string &url, const std::string &tradeNo) {
    return QStringLiteral("/checkout?url=") + QString::fromLatin1(QUrl::toPercentEncoding(QString::fromStdString(url))) +
           QStringLiteral("&tradeNo=") + encodedTradeNo(tradeNo);
}

QString orderConfirmRoute(std::int64_t planId) { return QStringLiteral("/order/confirm?planId=") + QString::number(planId); }

// ---- Display values ----

QString currencySign(state::Container &cells) { return QString::fromStdString(currencySymbolOf(cells)); }

QString money(std::int64_t cents, const QString &sign) { return sign + QString::fromStdString(formatCents(cents)); }

// The minus goes in front of the currency sign, so the amount is passed as a positive number.
// priceDetailsCard calls this just for amounts above 0.
QString deduction(std::int64_t cents, const QString &sign) { return QStringLiteral("-") + money(cents, sign); }

QString periodLabel(OrderPeriod period) {
    switch (period) {
    case OrderPeriod::monthPrice:
        return appLocalizations().monthly();
    case OrderPeriod::quarterPrice:
        return appLocalizations().quarterly();
    case OrderPeriod::halfYearPrice:
        return appLocalizations().semiAnnual();
    case OrderPeriod::yearPrice:
        return appLocalizations().yearly();
    case OrderPeriod::twoYearPrice:
        return appLocalizations().biennial();
    case OrderPeriod::threeYearPrice:
        return appLocalizations().triennial();
    case OrderPeriod::onetimePrice:
        return appLocalizations().oneTime();
    case OrderPeriod::resetPrice:
        return appLocalizations().resetTraffic();
    }
    // Reached when the value matches no case. Leaving out a default in the switch lets a compiler
    // warn when a new period is added without a label.
    return appLocalizations().monthly();
}

QString statusLabel(OrderStatus status) {
    switch (status) {
    case OrderStatus::pending:
        return appLocalizations().pendingPayment();
    case OrderStatus::processing:
        return appLocalizations().processing();
    case OrderStatus::cancelled:
        return appLocalizations().cancelled();
    case OrderStatus::completed:
    // A discounted order reads as completed here, and statusColors groups the two in the same way.
    case OrderStatus::discounted:
        return appLocalizations().completed();
    }
    return appLocalizations().pendingPayment();
}

StatusColors statusColors(const ColorScheme &scheme, OrderStatus status) {
    switch (status) {
    case OrderStatus::pending:
        return {QColor::fromRgba(scheme.errorContainer), QColor::fromRgba(scheme.onErrorContainer)};
    case OrderStatus::processing:
        return {QColor::fromRgba(scheme.primaryContainer), QColor::fromRgba(scheme.onPrimaryContainer)};
    case OrderStatus::completed:
    case OrderStatus::discounted:
        return {QColor::fromRgba(scheme.secondaryContainer), QColor::fromRgba(scheme.onSecondaryContainer)};
    // Leaves the switch for the neutral pair below, which also serves a value that matches no
    // case.
    case OrderStatus::cancelled: break;
    }
    return {QColor::fromRgba(scheme.surfaceContainerHighest), QColor::fromRgba(scheme.onSurfaceVariant)};
}

QLabel *plainLabel(const QString &text, QWidget *parent) {
    auto *label = new QLabel(parent);
    // Without this QLabel guesses the format, and text that looks like markup would be rendered
    // instead of shown as written.
    label->setTextFormat(Qt::PlainText);
    // Most of these texts come from the panel: a megabyte of it would hold the window up
    // while it wraps.
    label->setText(boundedText(text));
    label->setWordWrap(true);
    return label;
}

// ---- Parts ----

FeatureList::FeatureList(const std::vector<PlanFeature> &features, QWidget *parent) : QWidget(parent) {
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(kCommerceViewStyle.featureSpacing);
    const auto &scheme = colorScheme(this);
    for (const auto &feature : features) {
        // The row has no parent until addLayout at the end of the loop. That call also makes the
        // icon and the text children of this widget, which then owns them.
        auto *row = new QHBoxLayout;
        row->setSpacing(kCommerceViewStyle.featureIconGap);
        QColor iconColor =
            feature.support ? QColor::fromRgba(scheme.primary) : QColor::fromRgba(scheme.error);
        // A feature that is not included is marked by icon, colour and strike-through together,
        // with the icon faded to 0.6 and the text to 0.5.
        if (!feature.support) iconColor.setAlphaF(0.6);
        auto *icon = new IconView(feature.support ? "check_circle_outline" : "highlight_off",
                                  kCommerceViewStyle.featureIconSize, iconColor);
        // Keeps the icon beside the first line when a long feature wraps over several lines.
        row->addWidget(icon, 0, Qt::AlignTop);
        auto *text = plainLabel(QString::fromStdString(feature.feature));
        QColor textColor = QColor::fromRgba(scheme.onSurfaceVariant);
        if (!feature.support) textColor.setAlphaF(0.5);
        setTextColor(text, textColor);
        // The font is looked up from the list because the label is not in its widget tree yet.
        QFont font = textTheme(this).bodyMedium;
        font.setStrikeOut(!feature.support);
        text->setFont(font);
        // The strike-through is not read out: a reader is told in words.
        if (!feature.support)
            text->setAccessibleName(
                appLocalizations().featureNotIncluded(boundedText(QString::fromStdString(feature.feature))));
        row->addWidget(text, 1);
        column->addLayout(row);
    }
}

// The tile takes over a ready-made content widget and acts as one large checkable button around
// it. The initial state is set before toggled is connected, so applyColors has to be called once
// by hand, after the content is in place.
ChoiceTile::ChoiceTile(QWidget *content, bool selected, const QString &accessibleName, QWidget *parent)
    : QAbstractButton(parent), content_(content) {
    setCheckable(true);
    setChecked(selected);
    // One of a group (a billing cycle, a payment method): read as a radio button.
    markChoice(this, ChoiceKind::single);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setAccessibleName(boundedText(accessibleName));
    auto *layout = new QVBoxLayout(this);
    const int inset = kCommerceViewStyle.tileInset;
    layout->setContentsMargins(inset, inset, inset, inset);
    layout->addWidget(content_);
    // Presses on the labels and icons inside would otherwise be delivered to them first; this way
    // the tile itself gets the click and the pointer, wherever they land.
    content_->setAttribute(Qt::WA_TransparentForMouseEvents);
    applyColors();
    connect(this, &QAbstractButton::toggled, this, &ChoiceTile::applyColors);
    connect(&ThemeHost::instance(), &ThemeHost::changed, this, &ChoiceTile::applyColors);
}

// Returns a pointer to a ColorScheme member instead of a finished colour, so that one choice
// serves both textColor, which resolves it for this widget, and setIconRole, which takes the role
// itself.
uint32_t ColorScheme::*ChoiceTile::contentRole() const {
    // On the chosen tile the container's own content colour: the primary colour itself can be
    // as light as the container in some schemes, and the border already says which is chosen.
    return isChecked() ? &ColorScheme::onPrimaryContainer : &ColorScheme::onSurface;
}

QColor ChoiceTile::textColor() const { return roleColor(this, contentRole()); }

void ChoiceTile::applyColors() {
    // Texts, icons (the method's and the chosen one's check) and controls all read the fill.
    setSurfaceRole(this, isChecked() ? &ColorScheme::primaryContainer : &ColorScheme::surface);
    setIconRole(this, contentRole());
    // The labels are searched for anew on each run. One added to the content afterwards keeps its
    // own colour until the next toggle or theme change.
    for (auto *label : content_->findChildren<QLabel *>()) setTextColor(label, textColor());
    // Covers parts of the content that draw with the palette's text colour and are not labels.
    QPalette palette = content_->palette();
    palette.setColor(QPalette::WindowText, textColor());
    content_->setPalette(palette);
    update();
}

// Both size hints come from the layout, so the tile is as large as its content plus the inset of 2
// on each side. They need a layout to be set, which the constructor does.
QSize ChoiceTile::sizeHint() const { return layout()->sizeHint(); }

QSize ChoiceTile::minimumSizeHint() const { return layout()->minimumSize(); }

void ChoiceTile::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const auto &scheme = colorScheme(this);
    const bool chosen = isChecked();
    const double border = chosen ? 2 : 1;
    // Half the border width is taken off each side because the pen is centred on the path. For a
    // chosen tile the border is 2 and the inset 1, so the stroke covers 0 to 2 and stays inside
    // the widget.
    const QRectF box = QRectF(rect()).adjusted(border / 2, border / 2, -border / 2, -border / 2);
    auto shape = cardShape(box, 12);
    p.fillPath(shape, QColor::fromRgba(scheme.*surfaceRoleUnder(this)));
    // A translucent layer over the fill shows hover and press. A pressed tile is usually hovered
    // too, so isDown() picks the strength: 0.12 when pressed, 0.08 otherwise.
    if (hovered_ || isDown()) {
        QColor layer = QColor::fromRgba(scheme.onSurface);
        layer.setAlphaF(isDown() ? 0.12 : 0.08);
        p.fillPath(shape, layer);
    }
    p.setPen(QPen(QColor::fromRgba(chosen ? scheme.primary : scheme.outlineVariant), border));
    p.drawPath(shape);
    // The focus ring is separate from the chosen border, so a tile can show both. Its path is
    // inset by 4 and its pen is 2 wide, so it covers 3 to 5 and stays clear of the border, which
    // ends at 2 at the most.
    if (hasFocus()) {
        QPen ring(QColor::fromRgba(scheme.primary), 2);
        ring.setStyle(Qt::DashLine);
        p.setPen(ring);
        p.drawPath(cardShape(QRectF(rect()).adjusted(4, 4, -4, -4), 9));
    }
}

void ChoiceTile::keyPressEvent(QKeyEvent *event) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        // At once, as Space does: an animated click lands 100 ms later, and tiles rebuilt in
        // between (the plan or its prices refreshed) dropped the key with the old tile.
        click();
        return;
    }
    // Other keys, Space among them, keep the base class's handling.
    QAbstractButton::keyPressEvent(event);
}

// paintEvent reads this flag for its hover layer; update() asks for the repaint that makes the
// change visible.
void ChoiceTile::enterEvent(QEnterEvent *event) {
    hovered_ = true;
    update();
    QAbstractButton::enterEvent(event);
}

void ChoiceTile::leaveEvent(QEvent *event) {
    hovered_ = false;
    update();
    QAbstractButton::leaveEvent(event);
}

QWidget *orderStatusTag(OrderStatus status, QWidget *parent) {
    // Without a parent the application's current scheme is used. A parent's own scheme takes
    // precedence, since it may differ from the current one.
    auto colors = statusColors(ThemeHost::current().scheme, status);
    if (parent) colors = statusColors(colorScheme(parent), status);
    auto *tag = new StatusTag(statusLabel(status), colors.background, colors.text, parent);
    tag->setAccessibleName(statusLabel(status));
    return tag;
}

// Gives back the card and, through the pointer, the column to fill. The pointer is written without
// a test and must not be null; the column belongs to the card, so callers must not delete it.
QWidget *outlinedCard(QVBoxLayout **layout, QWidget *parent) {
    auto *card = new OutlinedSurface(parent);
    auto *column = new QVBoxLayout(card);
    const int pad = kCommerceViewStyle.cardPadding;
    column->setContentsMargins(pad, pad, pad, pad);
    column->setSpacing(kCommerceViewStyle.cardSpacing);
    *layout = column;
    return card;
}

QWidget *sectionCard(const QString &title, QVBoxLayout **rows, QWidget *parent) {
    QVBoxLayout *column = nullptr;
    auto *card = outlinedCard(&column, parent);
    auto *heading = new QLabel(title);
    heading->setFont(textTheme(card).titleMedium);
    column->addWidget(heading);
    // Comes on top of the column's normal spacing, setting the heading further apart from the
    // first row than the rows are from each other.
    column->addSpacing(kCommerceViewStyle.headingGap);
    *rows = column;
    return card;
}

QWidget *orderPlanCard(const Order &order, QWidget *parent) {
    QVBoxLayout *rows = nullptr;
    auto *card = sectionCard(appLocalizations().planInfo(), &rows, parent);
    // An order without a plan still gets this row, with an empty value, while the traffic row
    // below is left out altogether.
    rows->addWidget(valueRow(appLocalizations().planName(),
                             order.plan ? QString::fromStdString(order.plan->name) : QString()));
    rows->addWidget(valueRow(appLocalizations().billingCycle(), periodLabel(order.period)));
    if (order.plan)
        rows->addWidget(valueRow(appLocalizations().trafficQuota(),
                                 QString::fromStdString(order.plan->transferEnableFormatted())));
    return card;
}

// The two flags are independent: highlight is handed to InfoRow, while emphasised replaces the
// font of the value label after the row is built.
QWidget *valueRow(const QString &label, const QString &value, bool highlight, bool emphasised, QWidget *trailing) {
    auto *row = new InfoRow(label, value, highlight, trailing);
    if (emphasised) {
        // The amount to pay stands out: the medium title style, bold.
        QFont font = textTheme(row).titleMedium;
        font.setWeight(QFont::Bold);
        row->valueLabel()->setFont(font);
    }
    return row;
}

QWidget *divider(QWidget *parent) {
    auto *line = new QFrame(parent);
    line->setFixedHeight(kCommerceViewStyle.divider);
    // A plain widget does not paint its background by itself; with this on, the Window colour set
    // below becomes the visible line.
    line->setAutoFillBackground(true);
    QPalette palette = line->palette();
    palette.setColor(QPalette::Window, QColor::fromRgba(colorScheme(line).outlineVariant));
    line->setPalette(palette);
    return line;
}

QWidget *tradeNoCopyButton(QWidget *context, const std::string &tradeNo) {
    auto *copy = new IconButton("content_copy", appLocalizations().copy());
    copy->setAccessibleName(appLocalizations().copyText(QString::fromStdString(tradeNo)));
    // The context can be destroyed while the button lives on, so it is held through a QPointer and
    // tested at the click: the number is copied either way, and just the message is dropped. The
    // trade number is captured by value because the caller's string may be gone by then.
    QObject::connect(copy, &QAbstractButton::clicked, copy, [context = QPointer<QWidget>(context), tradeNo] {
        QGuiApplication::clipboard()->setText(QString::fromStdString(tradeNo));
        if (context) showSnackBar(context, appLocalizations().copied());
    });
    return copy;
}

// The callback is copied into the click handler and called without a test, so it must not be
// empty: calling an empty std::function throws. Whatever it captures has to stay valid as long as
// the box does.
QWidget *errorWithRetry(const QString &text, std::function<void()> retry, QWidget *parent) {
    auto *box = new QWidget(parent);
    auto *column = new QVBoxLayout(box);
    column->addStretch(1);
    auto *message = plainLabel(text);
    message->setAlignment(Qt::AlignCenter);
    setTextColor(message, QColor::fromRgba(colorScheme(box).error));
    // Added without an alignment, so the label gets the full width to wrap in and centres its text
    // itself. The equal stretches above and below hold the group in the middle.
    column->addWidget(message);
    auto *button = new FilledButton(appLocalizations().retry());
    button->setTonal(true);
    button->setAccessibleName(appLocalizations().retry());
    QObject::connect(button, &QAbstractButton::clicked, box, [retry] { retry(); });
    column->addWidget(button, 0, Qt::AlignHCenter);
    column->addStretch(1);
    return box;
}

QWidget *centredLoading(QWidget *parent) {
    auto *box = new QWidget(parent);
    auto *column = new QVBoxLayout(box);
    auto *star = new CommonCircleLoading;
    // The fixed size keeps the indicator from growing with the box; the stretches take up the
    // remaining height.
    star->setFixedSize(kCommerceViewStyle.loadingSize, kCommerceViewStyle.loadingSize);
    column->addStretch(1);
    column->addWidget(star, 0, Qt::AlignCenter);
    column->addStretch(1);
    return box;
}

QWidget *centredText(const QString &text, QWidget *parent) {
    auto *box = new QWidget(parent);
    auto *column = new QVBoxLayout(box);
    auto *label = plainLabel(text);
    label->setAlignment(Qt::AlignCenter);
    column->addStretch(1);
    column->addWidget(label);
    column->addStretch(1);
    return box;
}

QWidget *scrollingColumn(int maxWidth, QVBoxLayout **layout, QWidget *parent) {
    // The cast is not checked at run time, so centeredColumn has to return a QScrollArea here;
    // another widget type would make the calls below undefined behaviour.
    auto *scroll = static_cast<QScrollArea *>(centeredColumn(maxWidth, layout));
    // Takes the scroll area itself out of the Tab order, so focus moves straight to the controls
    // inside it.
    scroll->setFocusPolicy(Qt::NoFocus);
    scroll->setParent(parent);
    return scroll;
}

// Shows figures worked out beforehand and adds nothing up itself, so the rows agree with the total
// just as far as the caller's figures do.
QWidget *priceDetailsCard(const PaymentFigures &figures, const QString &sign, bool withFee, QWidget *parent) {
    QVBoxLayout *rows = nullptr;
    auto *card = sectionCard(appLocalizations().priceDetails(), &rows, parent);
    rows->addWidget(valueRow(appLocalizations().subtotal(), money(figures.subtotal, sign)));
    const std::pair<QString, std::int64_t> deductions[] = {
        {appLocalizations().discount(), figures.discount},
        {appLocalizations().creditApplied(), figures.surplus},
        {appLocalizations().balanceDeduction(), figures.balance},
    };
    // Deductions of zero get no row. With a discount of 200 cents, a surplus of 0 and a balance of
    // 0, the discount alone appears between the subtotal and what follows.
    for (const auto &[label, amount] : deductions)
        if (amount > 0) rows->addWidget(valueRow(label, deduction(amount, sign), true));
    // Depends on the flag and not on the amount, so a fee of 0 is still listed when the caller
    // asks for it.
    if (withFee) rows->addWidget(valueRow(appLocalizations().feeDetails(), money(figures.handling, sign)));
    rows->addWidget(divider());
    rows->addWidget(valueRow(appLocalizations().totalAmount(), money(figures.total, sign), true, true));
    return card;
}

} // namespace novarel
