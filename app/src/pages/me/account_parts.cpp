/*
 * Provides the building blocks of the account screens: coloured and shortened labels, a card, a
 * button that can show a progress ring, a choice chip and a scrolling column. Label and card
 * colours are kept as pointers to ColorScheme members, not as colours, so the same role can be
 * resolved again after a theme change. Labels copy the resolved colour into their palette and must
 * refresh it, while the card and the chip look theirs up when they paint and just need a repaint.
 */
#include "pages/me/account_parts.h"

#include "l10n/app_localizations.h"
#include "models/design_tokens.h"
#include "widgets/animation/effects.h"
#include "widgets/style/choice_role.h"
#include "widgets/style/icons.h"
#include "widgets/style/text_theme.h"
#include "widgets/style/view_context.h"
#include "widgets/text/outside_text.h"
#include "widgets/text/window_retexting.h"

#include <QAbstractButton>
#include <QFontMetrics>
#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

namespace novarel {

// The role may be null and then means onSurface; setRole accepts null in the same way.
RoleLabel::RoleLabel(const QString &text, QFont font, uint32_t ColorScheme::*role, QWidget *parent)
    : QLabel(parent), role_(role) {
    // Everything these screens show may come from the panel: never markup, never links.
    setTextFormat(Qt::PlainText);
    setTextInteractionFlags(Qt::NoTextInteraction);
    setText(text);
    setFont(font);
    applyColor();
    connect(&ThemeHost::instance(), &ThemeHost::changed, this, [this] { applyColor(); });
}

void RoleLabel::setRole(uint32_t ColorScheme::*role) {
    role_ = role;
    applyColor();
}

// Changes one entry of a copy of the palette, leaving the others as they were.
void RoleLabel::applyColor() {
    auto pal = palette();
    pal.setColor(QPalette::WindowText, roleColor(this, role_ ? role_ : &ColorScheme::onSurface));
    setPalette(pal);
}

// The colour is looked up with this label as context, so a label made without a parent is coloured
// again once it is placed in one.
void RoleLabel::changeEvent(QEvent *event) {
    if (event->type() == QEvent::ParentChange) applyColor();
    QLabel::changeEvent(event);
}

// The label starts with the bounded text and is shortened to its width at the first resize, while
// full_ keeps the whole string for later ones.
ElidedLabel::ElidedLabel(const QString &text, QFont font, uint32_t ColorScheme::*role, QWidget *parent)
    : RoleLabel(isolatedText(boundedText(text)), font, role, parent), full_(text) {
    // With the horizontal hint ignored, a long text cannot force its row wider, and the text that
    // elide sets does not change the width it was measured for.
    setWordWrap(false);
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    // The tooltip stays the plain text: the app shows every tooltip as plain text.
    setAccessibleName(boundedText(text));
    setToolTip(boundedText(text));
}

// QLabel's own minimum would follow the text, so a fixed 24 lets the label shrink; the height
// still comes from the font.
QSize ElidedLabel::minimumSizeHint() const { return {24, QLabel::minimumSizeHint().height()}; }

void ElidedLabel::resizeEvent(QResizeEvent *event) {
    QLabel::resizeEvent(event);
    elide();
}

// Works from full_ and not from the text shown, so that widening the label brings back words cut
// earlier. Isolation is applied after the shortening, so the cut cannot undo it.
void ElidedLabel::elide() {
    // Only a bounded part is measured: one line never shows more, and a megabyte would hold
    // up every resize. Isolated, so a direction override in the text ends with it.
    QFontMetrics fm(font());
    setText(isolatedText(fm.elidedText(boundedText(full_), Qt::ElideRight, std::max(0, contentsRect().width()))));
}

// The surface role is recorded on the widget as well as in role_, and both fall back to
// surfaceContainerLow. setRole must update the two together, or the recorded surface would differ
// from the painted one.
AccountCard::AccountCard(uint32_t ColorScheme::*role, QWidget *parent) : QWidget(parent), role_(role) {
    setSurfaceRole(this, role_ ? role_ : &ColorScheme::surfaceContainerLow);
    body_ = new QVBoxLayout(this);
    const int pad = kAccountCardStyle.padding;
    body_->setContentsMargins(pad, pad, pad, pad);
    body_->setSpacing(kAccountCardStyle.spacing);
    connect(&ThemeHost::instance(), &ThemeHost::changed, this, qOverload<>(&QWidget::update));
}

void AccountCard::setRole(uint32_t ColorScheme::*role) {
    role_ = role;
    setSurfaceRole(this, role_ ? role_ : &ColorScheme::surfaceContainerLow);
    update();
}

// Fills just the rounded shape, so what lies behind the card shows at its corners.
void AccountCard::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(roleColor(this, role_ ? role_ : &ColorScheme::surfaceContainerLow));
    p.drawRoundedRect(QRectF(rect()), kAccountCardStyle.radius, kAccountCardStyle.radius);
}

// Takes over the button, which must not be null, by making it a child of the slot.
BusySlot::BusySlot(QAbstractButton *button, int ringSize, QWidget *parent) : BusyHolder(parent), button_(button) {
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    button_->setParent(this);
    layout->addWidget(button_);
    ring_ = new CommonCircleLoading(this);
    ring_->setFixedSize(ringSize, ringSize);
    nameFromCatalogue(ring_, &AppLocalizations::processing);
    // Hidden explicitly, so showing the slot does not show the ring with it. A hidden widget takes
    // no room in the layout, so the slot widens only while busy.
    ring_->hide();
    layout->addWidget(ring_, 0, Qt::AlignCenter);
    setHeldButton(button_);
    // The holder is as wide as its button (and the ring while waiting) and no wider: spare
    // width in the row stays the row's, so the button sits where the row's other buttons sit
    // rather than in the middle of a stretched holder.
    setSizePolicy(button_->sizePolicy().horizontalPolicy(), button_->sizePolicy().verticalPolicy());
}

void BusySlot::setBusy(bool busy) {
    setWaiting(busy);
    ring_->setVisible(busy);
}

ChoiceChip::ChoiceChip(const QString &text, QWidget *parent) : PaintedControl(parent) {
    setText(text);
    setAccessibleName(text);
    setCheckable(true);
    // The chips offer one choice of several (a ticket's level, a withdrawal method).
    markChoice(this, ChoiceKind::single);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setFont(ThemeHost::current().text.labelLarge);
    // The check mark takes part in sizeHint, so toggling changes the chip's width and not just its
    // look.
    connect(this, &QAbstractButton::toggled, this, [this] {
        updateGeometry();
        update();
    });
    connect(&ThemeHost::instance(), &ThemeHost::changed, this, qOverload<>(&QWidget::update));
}

QSize ChoiceChip::sizeHint() const {
    QFontMetrics fm(font());
    const auto &st = kChoiceChipStyle;
    const int check = isChecked() ? st.checkSize + st.checkGap : 0;
    return {fm.horizontalAdvance(text()) + 2 * st.paddingX + check, st.height};
}

void ChoiceChip::enterEvent(QEnterEvent *event) {
    hovered_ = true;
    update();
    QAbstractButton::enterEvent(event);
}

void ChoiceChip::leaveEvent(QEvent *event) {
    hovered_ = false;
    update();
    QAbstractButton::leaveEvent(event);
}

void ChoiceChip::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const auto &st = kChoiceChipStyle;
    // Inset by half a pixel so that the 1 px outline falls on whole pixels: a 100 px chip is
    // outlined from 0.5 to 99.5.
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const double radius = st.radius;
    QColor content = roleColor(this, isChecked() ? &ColorScheme::onSecondaryContainer : &ColorScheme::onSurfaceVariant);
    if (isChecked()) {
        p.setPen(Qt::NoPen);
        p.setBrush(roleColor(this, &ColorScheme::secondaryContainer));
    } else {
        p.setPen(QPen(roleColor(this, &ColorScheme::outlineVariant), 1));
        p.setBrush(Qt::NoBrush);
    }
    p.drawRoundedRect(r, radius, radius);
    if (hovered_ || isDown()) {
        QColor layer = content;
        // Pressed takes precedence over hover, and both tint the chip with its content colour.
        layer.setAlphaF(isDown() ? tokens::opacity::pressed : tokens::opacity::hover);
        p.setPen(Qt::NoPen);
        p.setBrush(layer);
        p.drawRoundedRect(r, radius, radius);
    }
    // Comes after the background and the tint, so being disabled fades just the check mark and the
    // text.
    if (!isEnabled()) content.setAlphaF(tokens::opacity::disabledContent);
    int x = st.paddingX;
    if (isChecked()) {
        paintIcon(p, QRectF(x - st.checkShift, (height() - st.checkSize) / 2.0, st.checkSize, st.checkSize), "check",
                  content, st.checkSize);
        // The text is left its own width plus checkGap less checkTextGap, so checkTextGap must not
        // exceed the checkGap counted in sizeHint, or the end of the text is cut.
        x += st.checkSize + st.checkTextGap;
    }
    p.setPen(content);
    p.setFont(font());
    p.drawText(QRect(x, 0, width() - x - st.paddingX, height()), Qt::AlignVCenter | Qt::AlignLeft, text());
    if (hasFocus()) {
        p.setPen(QPen(roleColor(this, &ColorScheme::primary), st.focusStroke));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), radius, radius);
    }
}

// Returns a scroll area without a parent, which the caller must place or delete. The layout to
// fill is handed back through the pointer, which must not be null.
QScrollArea *accountColumn(QVBoxLayout **layout, int maxWidth) {
    auto *scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The column is no input: Tab goes straight to its controls.
    scroll->setFocusPolicy(Qt::NoFocus);
    auto *outer = new QWidget;
    outer->setAutoFillBackground(false);
    auto *row = new QHBoxLayout(outer);
    const int pad = kAccountColumnStyle.padding;
    row->setContentsMargins(pad, pad, pad, pad);
    auto *column = new QWidget;
    column->setMaximumWidth(maxWidth);
    auto *v = new QVBoxLayout(column);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(kAccountColumnStyle.spacing);
    // The column alone has a stretch factor, so it grows first; once it reaches maxWidth the two
    // side stretches share the rest and centre it. With 800 px inside the padding and a maxWidth
    // of 600, each side gets 100.
    row->addStretch(0);
    row->addWidget(column, 1);
    row->addStretch(0);
    scroll->setWidget(outer);
    scroll->viewport()->setAutoFillBackground(false);
    *layout = v;
    return scroll;
}

} // namespace novarel
