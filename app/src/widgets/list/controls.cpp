/*
 * Draws a switch, a radio and a check box, and wraps each drawing in a clickable control. The
 * paint functions work from their arguments and restore the painter at the end, so widgets and
 * painted list rows can share them. The switch and the radio pass their animation's value, 0 to 1,
 * to the paint function and repaint on each tick; the check box has no state in between. A click
 * flips the switch at once, while the radio and the check box report the wanted value through
 * changedByUser and change when the owner writes it back.
 */
#include "widgets/list/controls.h"

#include "motion/curves.h"
#include "widgets/style/focus_ring.h"
#include "widgets/style/view_context.h"

#include <QPainter>
#include <QPainterPath>

namespace novarel {

namespace {
// Blends channel by channel, alpha included: a channel going from 0.2 to 0.6 is 0.4 at t = 0.5.
// Keep t within 0 to 1, or a channel may leave the range fromRgbF accepts.
QColor mix(const QColor &a, const QColor &b, double t) {
    return QColor::fromRgbF(a.redF() + (b.redF() - a.redF()) * t, a.greenF() + (b.greenF() - a.greenF()) * t,
                            a.blueF() + (b.blueF() - a.blueF()) * t, a.alphaF() + (b.alphaF() - a.alphaF()) * t);
}
QColor c(uint32_t argb) { return QColor::fromRgba(argb); }
} // namespace

void paintSwitch(QPainter &p, const QRectF &rect, double t, const ColorScheme &s, bool enabled) {
    const auto &st = kSwitchStyle;
    const QRectF track(rect.center() - QPointF(st.track.width() / 2, st.track.height() / 2), st.track);
    // One eased value drives the colours, the thumb's size and its place, so they move in step.
    const double e = curves::standard.transform(t);
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    if (!enabled) p.setOpacity(0.38);
    const QColor trackColor = mix(c(s.surfaceContainerHighest), c(s.primary), e);
    const QColor borderColor = mix(c(s.outline), c(s.primary), e);
    p.setPen(QPen(borderColor, st.border));
    p.setBrush(trackColor);
    const double r = track.height() / 2;
    // A pen straddles the outline it draws, so the shape is pulled in by half the border; the
    // stroke's outer edge then lies on the edge of the track.
    p.drawRoundedRect(track.adjusted(st.border / 2, st.border / 2, -st.border / 2, -st.border / 2), r - 1, r - 1);
    // On the 52 by 32 track the thumb's centre runs from 16 to 36 while its diameter grows from 16
    // to 24.
    const double d = st.offThumb + (st.onThumb - st.offThumb) * e;
    const double left = track.left() + r;
    const double right = track.right() - r;
    const QPointF centre(left + (right - left) * e, track.center().y());
    p.setPen(Qt::NoPen);
    p.setBrush(mix(c(s.outline), c(s.onPrimary), e));
    p.drawEllipse(centre, d / 2, d / 2);
    p.restore();
}

void paintRadio(QPainter &p, const QRectF &rect, double t, const ColorScheme &s, bool enabled) {
    const auto &st = kRadioStyle;
    const QPointF centre = rect.center();
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    if (!enabled) p.setOpacity(0.38);
    // The colour jumps to primary as soon as t leaves 0; only the dot is animated.
    const QColor color = mix(c(s.onSurfaceVariant), c(s.primary), t > 0 ? 1.0 : 0.0);
    p.setPen(QPen(color, st.border));
    p.setBrush(Qt::NoBrush);
    // Half the pen lies outside the circle: 20 / 2 - 2 / 2 gives a radius of 9, and the ring
    // measures 20 across.
    const double outer = st.size / 2 - st.border / 2;
    p.drawEllipse(centre, outer, outer);
    if (t > 0) {
        p.setPen(Qt::NoPen);
        p.setBrush(color);
        const double dot = st.dot / 2 * curves::easeOut.transform(t);
        p.drawEllipse(centre, dot, dot);
    }
    p.restore();
}

void paintCheckBox(QPainter &p, const QRectF &rect, bool checked, const ColorScheme &s, bool enabled,
                   CheckBoxShape shape) {
    // A 24 by 24 rect gives a box of 18, centred.
    const double d = std::min(rect.width(), rect.height()) * 0.75;
    const QRectF box(rect.center() - QPointF(d / 2, d / 2), QSizeF(d, d));
    const auto drawBox = [&p, shape](const QRectF &r) {
        if (shape == CheckBoxShape::round) p.drawEllipse(r);
        else p.drawRoundedRect(r, kCheckBoxStyle.squareRadius, kCheckBoxStyle.squareRadius);
    };
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    if (!enabled) p.setOpacity(0.38);
    if (checked) {
        p.setPen(Qt::NoPen);
        p.setBrush(c(s.primary));
        drawBox(box);
        QPainterPath tick;
        tick.moveTo(box.left() + d * 0.27, box.top() + d * 0.52);
        tick.lineTo(box.left() + d * 0.44, box.top() + d * 0.68);
        tick.lineTo(box.left() + d * 0.74, box.top() + d * 0.36);
        // The stroke grows with the box, 18 / 9 = 2, and stays at 1.5 for boxes under 13.5.
        p.setPen(QPen(c(s.onPrimary), std::max(1.5, d / 9), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.setBrush(Qt::NoBrush);
        p.drawPath(tick);
    } else {
        p.setPen(QPen(c(s.onSurfaceVariant), kCheckBoxStyle.border));
        p.setBrush(Qt::NoBrush);
        // The filled box has no pen and the empty one has, so the empty one is inset to keep the
        // same outer size.
        const double inset = kCheckBoxStyle.border / 2;
        drawBox(box.adjusted(inset, inset, -inset, -inset));
    }
    p.restore();
}

// ---- CommonSwitch ----

CommonSwitch::CommonSwitch(bool value, QWidget *parent) : PaintedControl(parent), animation_(kSwitchStyle.duration) {
    setCheckable(true);
    setChecked(value);
    // Sets the animation to the end that matches the value; setChecked above has already gone
    // through checkStateSet.
    animation_.setValue(value ? 1 : 0);
    animation_.onTick([this] { update(); });
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void CommonSwitch::setValue(bool value) {
    if (value == isChecked()) return;
    // Writing the value back must not report it as a change, so toggled is held. checkStateSet is
    // a virtual call and not a signal, so the thumb still slides.
    const QSignalBlocker block(this);
    setChecked(value);
}

// Called by setChecked outside a click, which is how setValue starts the animation.
void CommonSwitch::checkStateSet() {
    if (isChecked()) animation_.forward();
    else animation_.reverse();
}

void CommonSwitch::nextCheckState() {
    // The owner holds the value: a click reports the new value and the owner sets it.
    const bool next = !isChecked();
    setChecked(next);
    // QAbstractButton holds checkStateSet back while it handles a click, so the animation is
    // started here as well.
    if (isChecked()) animation_.forward();
    else animation_.reverse();
}

QSize CommonSwitch::sizeHint() const { return {static_cast<int>(kSwitchStyle.track.width()) + 8, 40}; }

void CommonSwitch::paintEvent(QPaintEvent *) {
    QPainter p(this);
    paintSwitch(p, rect(), animation_.value(), colorScheme(this), isEnabled());
    // The ring stands 3 outside the track on each side: 58 by 38, which fits the 60 by 40 of
    // sizeHint.
    const QSizeF track = kSwitchStyle.track + QSizeF(6, 6);
    paintFocusRing(p, this, QRectF(QRectF(rect()).center() - QPointF(track.width() / 2, track.height() / 2), track),
                   track.height() / 2);
}

// ---- CommonRadio ----

CommonRadio::CommonRadio(bool selected, bool toggleable, QWidget *parent)
    : PaintedControl(parent), toggleable_(toggleable), animation_(std::chrono::milliseconds(200)) {
    setCheckable(true);
    setChecked(selected);
    animation_.setValue(selected ? 1 : 0);
    animation_.onTick([this] { update(); });
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void CommonRadio::setSelected(bool selected) {
    if (selected == isChecked()) return;
    // Signals are not blocked here: toggled is emitted, changedByUser is not.
    setChecked(selected);
    if (selected) animation_.forward();
    else animation_.reverse();
}

void CommonRadio::nextCheckState() {
    // A selected radio that is not toggleable swallows the click. Otherwise the wanted state is
    // reported and the checked state stays as it was until setSelected.
    if (isChecked() && !toggleable_) return;
    emit changedByUser(!isChecked());
}

QSize CommonRadio::sizeHint() const {
    const int s = static_cast<int>(kRadioStyle.compactTarget);
    return {s, s};
}

void CommonRadio::paintEvent(QPaintEvent *) {
    QPainter p(this);
    paintRadio(p, rect(), animation_.value(), colorScheme(this), isEnabled());
    const double d = std::min(width(), height());
    paintFocusRing(p, this, QRectF(QRectF(rect()).center() - QPointF(d / 2, d / 2), QSizeF(d, d)), d / 2);
}

// ---- CommonCheckBox ----

CommonCheckBox::CommonCheckBox(bool value, QWidget *parent) : PaintedControl(parent) {
    setCheckable(true);
    setChecked(value);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void CommonCheckBox::setValue(bool value) {
    if (value != isChecked()) setChecked(value);
}

void CommonCheckBox::setShape(CheckBoxShape shape) {
    if (shape_ == shape) return;
    shape_ = shape;
    update();
}

// Leaves the checked state alone: an owner that ignores the signal keeps the box as it is.
void CommonCheckBox::nextCheckState() { emit changedByUser(!isChecked()); }

namespace {
constexpr int kCheckBoxTarget = 24;
constexpr int kCheckBoxTextGap = 8;
constexpr int kCheckBoxTextPadding = 8; // after the text, room for the focus ring
} // namespace

QSize CommonCheckBox::sizeHint() const {
    if (text().isEmpty()) return {kCheckBoxTarget, kCheckBoxTarget};
    const QFontMetrics fm(textTheme(this).bodyMedium);
    // A text 100 wide gives 24 + 8 + 100 + 8 = 140.
    return {kCheckBoxTarget + kCheckBoxTextGap + fm.horizontalAdvance(text()) + kCheckBoxTextPadding,
            std::max(kCheckBoxTarget + 8, fm.height() + 8)};
}

void CommonCheckBox::paintEvent(QPaintEvent *) {
    QPainter p(this);
    const int side = std::min(kCheckBoxTarget, height());
    // Without a text the box gets the whole widget and is centred in it; with one it is a square
    // at the left edge, 4 from the top in a height of 32.
    const QRect box(0, (height() - side) / 2, text().isEmpty() ? width() : side, text().isEmpty() ? height() : side);
    paintCheckBox(p, box, isChecked(), colorScheme(this), isEnabled(), shape_);
    if (!text().isEmpty()) {
        QColor ink = roleColor(this, &ColorScheme::onSurface);
        if (!isEnabled()) ink.setAlphaF(0.38);
        p.setPen(ink);
        p.setFont(textTheme(this).bodyMedium);
        // QRect::right() is the last column inside, hence the + 1: a box 24 wide puts the text at
        // 32.
        p.drawText(QRect(box.right() + 1 + kCheckBoxTextGap, 0, width() - box.width() - kCheckBoxTextGap, height()),
                   Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine, text());
    }
    paintFocusRing(p, this, rect(), text().isEmpty() ? std::min(width(), height()) / 2.0 : 8.0);
}

} // namespace novarel
