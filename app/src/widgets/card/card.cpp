/*
 * Draws clickable cards and the small pieces laid on them. Colours come from a pure function of
 * scheme, type and state, the outline from another, and one paint routine joins them for widgets
 * and delegate rows alike. A card works out background and border afresh at every paint, but its
 * content colours are pushed into the palette and the icon and surface roles, so they must be
 * pushed again when the selection or the theme changes. A click only calls the card's callback;
 * the selection has its own setter.
 */
#include "widgets/card/card.h"

#include "widgets/animation/effects.h"
#include "widgets/style/choice_role.h"
#include "widgets/style/icons.h"
#include "widgets/style/view_context.h"
#include "widgets/text/outside_text.h"
#include "widgets/text/tooltip_text.h"
#include "widgets/theme/theme.h"

#include <QEnterEvent>
#include <QFontMetricsF>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QStyleOptionViewItem>

#include <algorithm>
#include <cmath>

namespace novarel {

namespace {

QColor withAlpha(QColor c, int alpha) {
    c.setAlpha(alpha);
    return c;
}

// Foreground of a card's content: every role a child label or icon might read.
void setForeground(QWidget *w, const QColor &fg) {
    // The Disabled group gets the colour too: a card without onPressed is disabled, and its texts
    // would otherwise be drawn in that group's own colour.
    QPalette pal = w->palette();
    for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
        for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
            pal.setColor(group, role, fg);
    w->setPalette(pal);
}

} // namespace

// Only the plain type has a border, and only that border depends on `active`: alpha 204 of 255 is
// 80 % of primary on a chosen card, 153 is 60 % on one that is not. The filled type leaves
// `border` empty, which paintCommonCard takes as no pen at all.
CardColors commonCardColors(const ColorScheme &s, CommonCardType type, bool selected, bool active) {
    CardColors c;
    if (type == CommonCardType::plain) {
        c.background = selected ? qcolor(s.secondaryContainer) : qcolor(s.surfaceContainerLow);
        c.foreground = selected ? qcolor(s.onSecondaryContainer) : qcolor(s.onSurfaceVariant);
        if (active)
            c.border = withAlpha(qcolor(s.primary), selected ? 204 : 153);
        else
            c.border = selected ? qcolor(s.primary) : qcolor(s.surfaceContainerHighest);
    } else {
        c.background = selected ? withAlpha(qcolor(s.secondaryContainer), 204) : qcolor(s.surfaceContainerHigh);
        c.foreground = selected ? qcolor(s.onSecondaryContainer) : qcolor(s.onSurfaceVariant);
    }
    return c;
}

QPainterPath cardShape(const QRectF &r, double radius) {
    // A continuous-corner outline: each corner starts a little earlier than a circular arc
    // would and bends more gently, as a superellipse does.
    QPainterPath path;
    // Half the shorter side is the largest radius at which two corners still fit on one edge: a
    // 100 by 20 rectangle asked for 14 gets 10.
    const double rad = std::clamp(radius, 0.0, std::min(r.width(), r.height()) / 2);
    if (rad <= 0) {
        path.addRect(r);
        return path;
    }
    // Control points sit rad * (1 - k) from the corner: 5.04 for a radius of 14, against about 6.3
    // for a circle, so the curve swings out closer to the corner.
    const double k = 0.64; // pull of the control points toward the corner (0.55 is a circle)
    const double l = r.left(), t = r.top(), ri = r.right(), b = r.bottom();
    path.moveTo(l + rad, t);
    path.lineTo(ri - rad, t);
    path.cubicTo(ri - rad * (1 - k), t, ri, t + rad * (1 - k), ri, t + rad);
    path.lineTo(ri, b - rad);
    path.cubicTo(ri, b - rad * (1 - k), ri - rad * (1 - k), b, ri - rad, b);
    path.lineTo(l + rad, b);
    path.cubicTo(l + rad * (1 - k), b, l, b - rad * (1 - k), l, b - rad);
    path.lineTo(l, t + rad);
    path.cubicTo(l, t + rad * (1 - k), l + rad * (1 - k), t, l + rad, t);
    path.closeSubpath();
    return path;
}

void paintCommonCard(QPainter &p, const QRectF &rect, const ColorScheme &scheme, CommonCardType type, bool selected,
                     bool active, double radius) {
    const CardColors c = commonCardColors(scheme, type, selected, active);
    // A delegate paints many rows with one painter, so pen, brush and render hint are put back at
    // the end.
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    if (c.border) {
        // The 1-wide border lies inside the rectangle.
        const QRectF inner = rect.adjusted(0.5, 0.5, -0.5, -0.5);
        // A pen covers half its width on either side of the path; with the path 0.5 inside, the
        // stroke fills the band from 0 to 1 within `rect`.
        p.setPen(QPen(*c.border, 1));
        p.setBrush(c.background);
        p.drawPath(cardShape(inner, radius));
    } else {
        p.setPen(Qt::NoPen);
        p.setBrush(c.background);
        p.drawPath(cardShape(rect, radius));
    }
    p.restore();
}

void paintCommonCard(QPainter &p, const QStyleOptionViewItem &option, const ColorScheme &scheme, CommonCardType type,
                     bool selected, double radius) {
    // One of the three flags is enough. State_Selected is not read: the caller says through
    // `selected` whether the row is chosen.
    const bool active = option.state & (QStyle::State_MouseOver | QStyle::State_HasFocus | QStyle::State_Sunken);
    paintCommonCard(p, QRectF(option.rect), scheme, type, selected, active, radius);
}

// Without onPressed the card is disabled and takes no focus. The child and the overlay become the
// card's children through the layout, so the card owns them from here on.
CommonCard::CommonCard(CommonCardProps props, QWidget *parent) : PaintedControl(parent), props_(std::move(props)) {
    setAttribute(Qt::WA_Hover);
    setFocusPolicy(props_.onPressed ? Qt::StrongFocus : Qt::NoFocus);
    setEnabled(static_cast<bool>(props_.onPressed));
    auto *layout = new QGridLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    if (props_.child) layout->addWidget(props_.child, 0, 0);
    // Sharing cell (0, 0) lays the overlay over the child, and raise() keeps it on top.
    // QGridLayout leaves hidden widgets out of its sizes, so the overlay counts towards the card's
    // size only while shown.
    if (props_.selectWidget) {
        layout->addWidget(props_.selectWidget, 0, 0);
        props_.selectWidget->setVisible(props_.isSelected);
        props_.selectWidget->raise();
    }
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (props_.onPressed) props_.onPressed();
    });
    connect(this, &QAbstractButton::pressed, this, qOverload<>(&QWidget::update));
    connect(this, &QAbstractButton::released, this, qOverload<>(&QWidget::update));
    connect(&ThemeHost::instance(), &ThemeHost::changed, this, [this] {
        applyForeground();
        update();
    });
    setChosen(this, props_.isSelected);
    applyForeground();
}

// With enterAnimated set the result is the entrance box, not a CommonCard, so it must not be cast
// blindly. The flag is read before `props` is moved from.
QWidget *CommonCard::create(CommonCardProps props, QWidget *parent) {
    const bool animated = props.enterAnimated;
    auto *card = new CommonCard(std::move(props));
    if (!animated) {
        card->setParent(parent);
        return card;
    }
    return new FadeScaleEnterBox(card, parent);
}

// A click does not change the selection by itself; the look follows only when this is called. The
// new value is stored before applyForeground(), which reads it back through colors().
void CommonCard::setSelected(bool selected) {
    if (props_.isSelected == selected) return;
    props_.isSelected = selected;
    setChosen(this, selected);
    if (props_.selectWidget) props_.selectWidget->setVisible(selected);
    applyForeground();
    update();
}

bool CommonCard::isActive() const { return hovered_ || hasFocus() || isDown(); }

CardColors CommonCard::colors() const {
    return commonCardColors(colorScheme(this), props_.type, props_.isSelected, isActive());
}

// Hover, focus and press need no call here, since neither the foreground nor the two roles depend
// on them. Selection and theme do, so the constructor, setSelected() and the theme handler call
// it.
void CommonCard::applyForeground() {
    setForeground(this, colors().foreground);
    // Icons on a plain card stand out in the primary colour; on a chosen or filled card they
    // take the card's content colour, as its texts do.
    setIconRole(this, props_.isSelected                      ? &ColorScheme::onSecondaryContainer
                      : props_.type == CommonCardType::plain ? &ColorScheme::primary
                                                             : &ColorScheme::onSurfaceVariant);
    // What commonCardColors fills the card with, for the controls on it.
    setSurfaceRole(this, props_.isSelected                      ? &ColorScheme::secondaryContainer
                         : props_.type == CommonCardType::plain ? &ColorScheme::surfaceContainerLow
                                                                : &ColorScheme::surfaceContainerHigh);
}

QSize CommonCard::sizeHint() const { return layout() ? layout()->sizeHint() : QSize(); }
QSize CommonCard::minimumSizeHint() const { return layout() ? layout()->minimumSize() : QSize(); }
// Passes on the content's height-for-width, so that wrapped text in a narrow card makes the card
// taller.
bool CommonCard::hasHeightForWidth() const { return layout() && layout()->hasHeightForWidth(); }
int CommonCard::heightForWidth(int width) const { return layout() ? layout()->heightForWidth(width) : -1; }

void CommonCard::paintEvent(QPaintEvent *) {
    QPainter p(this);
    paintCommonCard(p, QRectF(rect()), colorScheme(this), props_.type, props_.isSelected, isActive(),
                    props_.radius.value_or(kCommonCardRadius));
}

void CommonCard::enterEvent(QEnterEvent *event) {
    hovered_ = true;
    update();
    QAbstractButton::enterEvent(event);
}

void CommonCard::leaveEvent(QEvent *event) {
    hovered_ = false;
    update();
    QAbstractButton::leaveEvent(event);
}

// update() only queues a repaint, so it may come before the base handler: when paintEvent runs,
// hasFocus() already gives the new answer.
void CommonCard::focusInEvent(QFocusEvent *event) {
    update();
    QAbstractButton::focusInEvent(event);
}

void CommonCard::focusOutEvent(QFocusEvent *event) {
    update();
    QAbstractButton::focusOutEvent(event);
}

SelectIcon::SelectIcon(QWidget *parent) : QWidget(parent) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFixedSize(24, 24);
}

void SelectIcon::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The shorter side keeps the circle round. At 24 by 24, the inset of 4 on each edge leaves 16,
    // the size passed for the check.
    const double side = std::min(width(), height());
    const QRectF circle((width() - side) / 2, (height() - side) / 2, side, side);
    p.setPen(Qt::NoPen);
    p.setBrush(roleColor(this, &ColorScheme::inversePrimary));
    p.drawEllipse(circle);
    paintIcon(p, circle.adjusted(4, 4, -4, -4), "check", roleColor(this, &ColorScheme::primary), 16);
}

IconView::IconView(std::string name, double size, std::optional<QColor> color, QWidget *parent)
    : QWidget(parent), name_(std::move(name)), size_(size), color_(std::move(color)) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void IconView::setColor(std::optional<QColor> color) {
    color_ = std::move(color);
    update();
}

QSize IconView::sizeHint() const {
    const int s = static_cast<int>(std::ceil(size_));
    return {s, s};
}

void IconView::paintEvent(QPaintEvent *) {
    QPainter p(this);
    QColor c;
    if (color_) {
        // An explicit colour does not follow the theme; whoever set it has to call setColor()
        // again, as InfoHeader does.
        c = *color_;
    } else if (auto role = iconRoleUnder(this)) {
        // Read at each paint, not handed down through palettes: the tile's chosen state and the
        // scheme may change after the icon was made.
        c = roleColor(this, role);
    } else {
        c = palette().color(QPalette::WindowText);
    }
    paintIcon(p, QRectF(rect()), name_, c, size_);
}

namespace {

// Leaves the other props at their defaults: plain type, radius 14, no overlay, no entrance. Being
// a function, it can run in an initialiser list.
CommonCardProps cardProps(QWidget *child, std::function<void()> onPressed, bool selected) {
    CommonCardProps props;
    props.child = child;
    props.onPressed = std::move(onPressed);
    props.isSelected = selected;
    return props;
}

// Runs before the base card is constructed, so there is no card to ask for a theme: the label
// starts with a default QFont and SettingInfoCard sets the real one afterwards. The icon gets no
// colour and so follows the card's icon role.
QWidget *infoCardContent(const Info &info) {
    auto *content = new QWidget();
    auto *row = new QHBoxLayout(content);
    row->setContentsMargins(12, 12, 12, 12);
    row->setSpacing(8);
    row->addWidget(new IconView(info.iconData, 20));
    auto *label = new TooltipText(info.label, QFont());
    row->addWidget(label, 0);
    row->addStretch(1);
    content->setAttribute(Qt::WA_TransparentForMouseEvents);
    return content;
}

} // namespace

SettingInfoCard::SettingInfoCard(const Info &info, bool isSelected, std::function<void()> onPressed, QWidget *parent)
    : CommonCard(cardProps(infoCardContent(info), std::move(onPressed), isSelected), parent) {
    // One of the options beside it; a card that is on or off by itself says so where made.
    markChoice(this, ChoiceKind::single);
    setAccessibleName(info.label);
    for (auto *t : findChildren<TooltipText *>()) t->setTextFont(textTheme(this).bodyMedium);
}

// Hands the base no child and builds its content in the body, where textTheme(this) can be used;
// child() therefore returns null here.
SettingTextCard::SettingTextCard(const QString &text, bool isSelected, std::function<void()> onPressed, QWidget *parent)
    : CommonCard(cardProps(nullptr, std::move(onPressed), isSelected), parent) {
    markChoice(this, ChoiceKind::single);
    setAccessibleName(text);
    auto *content = new QWidget();
    auto *box = new QHBoxLayout(content);
    box->setContentsMargins(12, 12, 12, 12);
    auto *label = new QLabel(text);
    label->setFont(textTheme(this).bodyMedium);
    box->addWidget(label);
    content->setAttribute(Qt::WA_TransparentForMouseEvents);
    // The unchecked cast holds only as long as the CommonCard constructor installs a QGridLayout.
    static_cast<QGridLayout *>(layout())->addWidget(content, 0, 0);
}

InfoHeader::InfoHeader(const Info &info, QList<QWidget *> actions, QWidget *parent) : QWidget(parent) {
    const QMarginsF base = baseInfoEdgeInsets();
    // The action bar is ap(16) taller than a title line, so the insets give up mAp(8) above and
    // below to make room. Where both functions return their argument, 8 + 8 makes up for the 16.
    const double cut = actions.isEmpty() ? 0 : mAp(8);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(QMarginsF(base.left(), base.top() - cut, base.right(), base.bottom() - cut).toMargins());
    row->setSpacing(0);
    const QColor color = roleColor(this, &ColorScheme::onSurfaceVariant);
    auto *icon = new IconView(info.iconData, 24, color);
    auto *title = new TooltipText(info.label, textTheme(this).titleSmall, color);
    row->addWidget(icon);
    row->addSpacing(8);
    row->addWidget(title, 1);
    // A header made while the theme changes (its section rebuilt by the same change) would
    // keep the colour of the theme before: it takes the colour of the theme that follows.
    connect(&ThemeHost::instance(), &ThemeHost::changed, this, [this, icon, title] {
        const QColor now = roleColor(this, &ColorScheme::onSurfaceVariant);
        icon->setColor(now);
        title->setColor(now);
    });
    row->addSpacing(8);
    if (!actions.isEmpty()) {
        auto *bar = new QWidget();
        auto *barRow = new QHBoxLayout(bar);
        barRow->setContentsMargins(0, 0, 0, 0);
        barRow->setSpacing(0);
        barRow->addStretch(1);
        // addWidget() makes the bar the parent of the actions, so they are deleted with the
        // header.
        for (auto *a : actions) barRow->addWidget(a);
        bar->setFixedHeight(static_cast<int>(std::ceil(QFontMetricsF(textTheme(this).titleSmall).height() + ap(16))));
        row->addWidget(bar, 0, Qt::AlignRight);
    }
}

InfoRow::InfoRow(const QString &label, const QString &value, bool highlight, QWidget *trailing, QWidget *parent)
    : QWidget(parent) {
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 10);
    row->setSpacing(0);
    // Both texts may come from outside (an order number, a ticket's subject): never markup.
    auto *l = new QLabel;
    l->setTextFormat(Qt::PlainText);
    l->setText(boundedText(label));
    l->setFont(textTheme(this).bodyMedium);
    setForeground(l, roleColor(this, &ColorScheme::onSurfaceVariant));
    l->setWordWrap(true);
    // Label and value share the width 2 to 3: 250 gives 100 and 150 when nothing trails and
    // neither minimum is wider.
    row->addWidget(l, 2);
    value_ = new QLabel;
    value_->setTextFormat(Qt::PlainText);
    value_->setText(boundedText(value));
    QFont vf = textTheme(this).bodyMedium;
    vf.setWeight(QFont::Medium);
    value_->setFont(vf);
    value_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    value_->setWordWrap(true);
    const QColor vc = highlight ? roleColor(this, &ColorScheme::error) : roleColor(this, &ColorScheme::onSurface);
    setForeground(value_, vc);
    value_->setObjectName(QStringLiteral("value"));
    // The pair is one line for a screen reader: "Total ¥10.00".
    value_->setAccessibleName(label + QStringLiteral(" ") + value);
    row->addWidget(value_, 3);
    if (trailing) {
        row->addSpacing(6);
        row->addWidget(trailing);
    }
}

} // namespace novarel
