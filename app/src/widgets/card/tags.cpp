/*
 * Draws a chip and two rounded coloured tags by hand, each sized from its own text. In every
 * widget here sizeHint and paintEvent read the same font and text, so the room asked for matches
 * what is drawn. Mouse presses on a chip pass through hitButton, which decides what part of it
 * reacts, then through the clicked signal to the owner's callback. The two tags share one paint
 * helper and differ in margins, font and where their colours come from.
 */
#include "widgets/card/tags.h"

#include "l10n/app_localizations.h"
#include "widgets/style/icons.h"
#include "widgets/style/view_context.h"
#include "widgets/theme/theme.h"
#include "widgets/style/paint_kit.h"

#include <QEnterEvent>
#include <QFontMetricsF>
#include <QPainter>

#include <cmath>

namespace novarel {

namespace {

constexpr double kChipHeight = 32;
constexpr double kChipRadius = 8;
constexpr double kChipPadding = 8;  // chip edge to avatar or label
constexpr double kLabelInset = 4;   // left and right of the label
constexpr double kChipIcon = 18;

// Rounds up, so that a width of 41.2 asks for 42; cutting it to 41 would leave the text less room
// than it measured.
QSize ceilSize(double w, double h) { return {static_cast<int>(std::ceil(w)), static_cast<int>(std::ceil(h))}; }

void paintTag(QWidget *w, const QFont &font, const QString &text, const QColor &bg, const QColor &fg) {
    QPainter p(w);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(bg);
    const QRectF r(w->rect());
    // The corner radius is 12 but at most half the height: a tag 20 high gets 10 and so fully
    // round ends, one 30 high keeps 12.
    p.drawRoundedRect(r, std::min(12.0, r.height() / 2), std::min(12.0, r.height() / 2));
    p.setPen(fg);
    p.setFont(font);
    p.drawText(r, Qt::AlignCenter | Qt::TextSingleLine, text);
}

} // namespace

CommonChip::CommonChip(CommonChipProps props, QWidget *parent) : PaintedControl(parent), props_(std::move(props)) {
    setAttribute(Qt::WA_Hover);
    setText(props_.label);
    setAccessibleName(props_.label);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // The same callback serves both chip types. On a delete chip hitButton limits mouse clicks to
    // the cross, so there it means deletion. A chip without a callback still presses but does
    // nothing.
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (props_.onPressed) props_.onPressed();
    });
}

QFont CommonChip::font() const { return props_.labelStyle.value_or(textTheme(this).labelLarge); }

// The sum must match the steps in paintEvent. A label 50 wide on a delete chip with an avatar
// gives 8 + 4 + 50 + 4 + 8 + 18 + 18 = 110; painting then starts the label at 30 and ends it at
// 80, which is 50 again.
QSize CommonChip::sizeHint() const {
    double w = kChipPadding + kLabelInset + QFontMetricsF(font()).horizontalAdvance(props_.label) + kLabelInset + kChipPadding;
    if (props_.avatar) w += kChipIcon;
    if (props_.type == ChipType::delete_) w += kChipIcon;
    return ceilSize(w, kChipHeight);
}

QRect CommonChip::deleteRect() const {
    if (props_.type != ChipType::delete_) return {};
    // The 18 pixel icon square grown by 4 on each side, for an easier target. On a chip 100 wide
    // and 32 high the icon is at (74, 7) and the button covers 26 by 26 from (70, 3).
    return QRectF(width() - kChipPadding - kChipIcon, (height() - kChipIcon) / 2, kChipIcon, kChipIcon).toAlignedRect().adjusted(-4, -4, 4, 4);
}

// The base button asks this for mouse positions; a press where it returns false does not push the
// chip down.
bool CommonChip::hitButton(const QPoint &pos) const {
    if (props_.type == ChipType::delete_) return deleteRect().contains(pos);
    return rect().contains(pos);
}

void CommonChip::enterEvent(QEnterEvent *event) {
    hovered_ = true;
    update();
    QAbstractButton::enterEvent(event);
}

void CommonChip::leaveEvent(QEvent *event) {
    hovered_ = false;
    update();
    QAbstractButton::leaveEvent(event);
}

void CommonChip::paintEvent(QPaintEvent *) {
    const ColorScheme &s = colorScheme(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Moved in by half a pixel so that the outline, 1 wide and centred on its path, stays whole
    // inside the widget.
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QColor fill = Qt::transparent;
    // A delete chip gets no hover fill, since its body does not react to a press.
    if (hovered_ && props_.type == ChipType::action) {
        fill = stateLayer(s.onSurfaceVariant, RowState{.hovered = true, .pressed = isDown()});
    }
    p.setPen(QPen(qcolor(s.outlineVariant), 1));
    p.setBrush(fill);
    p.drawRoundedRect(r, kChipRadius, kChipRadius);
    double x = kChipPadding;
    if (props_.avatar) {
        paintIcon(p, QRectF(x, (height() - kChipIcon) / 2, kChipIcon, kChipIcon), *props_.avatar, qcolor(s.primary), kChipIcon);
        x += kChipIcon;
    }
    x += kLabelInset;
    p.setFont(font());
    p.setPen(qcolor(s.onSurfaceVariant));
    // A chip squeezed below its size hint can bring this left of x; the label width then stops at
    // 0, and the text is elided to whatever room is left.
    const double labelRight = width() - kChipPadding - kLabelInset - (props_.type == ChipType::delete_ ? kChipIcon : 0);
    const QRectF label(x, 0, std::max(0.0, labelRight - x), height());
    p.drawText(label, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine,
               QFontMetricsF(font()).elidedText(props_.label, Qt::ElideRight, label.width()));
    if (props_.type == ChipType::delete_)
        paintIcon(p, QRectF(width() - kChipPadding - kChipIcon, (height() - kChipIcon) / 2, kChipIcon, kChipIcon), "close",
                  qcolor(s.onSurfaceVariant), kChipIcon);
}

StatusTag::StatusTag(const QString &label, QColor background, QColor textColor, QWidget *parent)
    : QWidget(parent), label_(label), background_(std::move(background)), text_(std::move(textColor)) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAccessibleName(label_);
}

QFont StatusTag::font() const {
    QFont f = textTheme(this).labelMedium;
    f.setWeight(QFont::Medium);
    return f;
}

QSize StatusTag::sizeHint() const {
    const QFontMetricsF m(font());
    // Text 16 high gives a tag 24 high, where the radius of 12 makes the ends full half circles.
    return ceilSize(10 + m.horizontalAdvance(label_) + 10, 4 + m.height() + 4);
}

void StatusTag::paintEvent(QPaintEvent *) { paintTag(this, font(), label_, background_, text_); }

TagColors stockTagColors(const ColorScheme &s, int count) {
    if (count <= 10) return {qcolor(s.errorContainer), qcolor(s.onErrorContainer)};
    return {qcolor(s.secondaryContainer), qcolor(s.onSecondaryContainer)};
}

StockTag::StockTag(int count, QWidget *parent) : QWidget(parent), count_(count) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAccessibleName(text());
}

QString StockTag::text() const {
    // Falls back to a fixed English text when no localizations are found for this widget.
    if (const auto *l10n = AppLocalizations::maybeOf(this)) return l10n->stockLabel(count_);
    return QStringLiteral("Stock %1").arg(count_);
}

QFont StockTag::font() const {
    QFont f = textTheme(this).labelSmall;
    f.setWeight(QFont::Medium);
    return f;
}

QSize StockTag::sizeHint() const {
    const QFontMetricsF m(font());
    return ceilSize(8 + m.horizontalAdvance(text()) + 8, 2 + m.height() + 2);
}

void StockTag::paintEvent(QPaintEvent *) {
    const TagColors c = stockTagColors(colorScheme(this), count_);
    paintTag(this, font(), text(), c.background, c.text);
}

// The accessible name was stored at construction, so it has to be set again. The new text can also
// have another width, hence the geometry update besides the repaint.
void StockTag::changeEvent(QEvent *event) {
    if (event->type() == QEvent::LanguageChange) {
        setAccessibleName(text());
        updateGeometry();
        update();
    }
    QWidget::changeEvent(event);
}

} // namespace novarel
