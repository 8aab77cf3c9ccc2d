/*
 * Animates and paints small widget transitions: sliding or switching between children, an
 * entrance, press feedback, a turning arrow, a grey look and two loading indicators. An
 * Animation's value drives the moving parts: its tick asks for a repaint or sets a new transform,
 * and static functions turn that value into opacity, scale, turns or offset. The two-child
 * transitions hide the live widgets, paint snapshots of them while the animation runs, and bring
 * back the live child once the status handler reports the end. The loading indicators start their
 * animations muted and let show and hide events switch the muting. The grey look and the pointer
 * switch have no animation and act as soon as they are set.
 */
#include "widgets/animation/effects.h"

#include "l10n/app_localizations.h"
#include "motion/curves.h"
#include "widgets/text/window_retexting.h"
#include "widgets/style/icons.h"
#include "widgets/style/view_context.h"
#include "models/design_tokens.h"

#include <QEvent>
#include <QGraphicsEffect>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>
#include <QtMath>

#include <cmath>

namespace novarel {

namespace {
void fill(QWidget *parent, QWidget *child) {
    if (child) child->setGeometry(parent->rect());
}
// Gives the point of a box of size s that the alignment names, measured from its top left; an axis
// without a left/right or top/bottom flag falls to the middle. A 100 by 40 box aligned left gives
// (0, 20).
QPointF alignedOrigin(const QSizeF &s, Qt::Alignment a) {
    return {a & Qt::AlignLeft ? 0 : a & Qt::AlignRight ? s.width() : s.width() / 2,
            a & Qt::AlignTop ? 0 : a & Qt::AlignBottom ? s.height() : s.height() / 2};
}
} // namespace

// ---- AnimatedCrossSlide ----

AnimatedCrossSlide::AnimatedCrossSlide(QWidget *first, QWidget *second, CrossSlideState state,
                                       std::chrono::milliseconds duration, QWidget *parent)
    : QWidget(parent), first_(first), second_(second), state_(state), animation_(duration, duration) {
    // Both children must be non-null, as they are used here unchecked. Reparenting makes this
    // widget their owner and their coordinate system.
    first_->setParent(this);
    second_->setParent(this);
    // Set before the handlers are connected, so neither can run while the widget is still being
    // constructed.
    animation_.setValue(state == CrossSlideState::showSecond ? 1 : 0);
    animation_.onTick([this] { onTick(); });
    animation_.onStatus([this](AnimationStatus s) { onStatus(s); });
    first_->setVisible(state == CrossSlideState::showFirst);
    second_->setVisible(state == CrossSlideState::showSecond);
}

// The first child fades linearly and moves left by as much as it has faded, while the second comes
// in from the right on an ease-out curve. At t = 0.25 the first has opacity 0.75 and offset -0.25,
// a quarter of the width to the left.
AnimatedCrossSlide::Frame AnimatedCrossSlide::frameAt(double t) {
    Frame f{};
    f.firstOpacity = 1 - t;
    f.secondOpacity = curves::easeOut.transform(t);
    f.firstOffset = -(1 - f.firstOpacity);
    f.secondOffset = 1 - f.secondOpacity;
    return f;
}

// Decided by the animation's status, not by state_, so the answer switches only once forward() or
// reverse() has been called. Size, stacking order and the final fill all depend on it.
QWidget *AnimatedCrossSlide::top() const {
    const auto s = animation_.status();
    return s == AnimationStatus::forward || s == AnimationStatus::completed ? second_ : first_;
}

void AnimatedCrossSlide::setState(CrossSlideState state) {
    if (state == state_) return;
    state_ = state;
    // The size before the change is kept as the starting point for sizeHint() while the slide
    // runs.
    fromSize_ = size();
    // The snapshots are taken at the size of the child on top, where both are drawn.
    const QSize s = top()->sizeHint().expandedTo(QSize(width(), 1));
    // Each child is grabbed at the current width and its own preferred height, so the two pictures
    // may differ in height.
    firstShot_ = grabAtDevicePixelRatio(first_, QSize(width(), first_->sizeHint().height()));
    secondShot_ = grabAtDevicePixelRatio(second_, QSize(width(), second_->sizeHint().height()));
    (void)s;
    // From here paintEvent() draws the pictures, and a live child left visible would show over
    // them. onStatus() shows the right one again at the end.
    first_->hide();
    second_->hide();
    if (state == CrossSlideState::showSecond) animation_.forward();
    else animation_.reverse();
}

// While sliding, blends from the size stored by setState() to that of the child on top. Going from
// height 100 to 200, a forward value of 0.25 gives 125. In reverse the value falls from 1 to 0, so
// it is flipped to count the progress made.
QSize AnimatedCrossSlide::sizeHint() const {
    const QSize target = top()->sizeHint();
    if (!animation_.isAnimating() || !fromSize_.isValid()) return target;
    // The size follows the child on top linearly over the duration.
    const double t = animation_.status() == AnimationStatus::forward ? animation_.value() : 1 - animation_.value();
    return {static_cast<int>(fromSize_.width() + (target.width() - fromSize_.width()) * t),
            static_cast<int>(fromSize_.height() + (target.height() - fromSize_.height()) * t)};
}

void AnimatedCrossSlide::onTick() {
    // The preferred size changes with each tick, so the parent layout has to ask for it again, not
    // only the pixels be redrawn.
    updateGeometry();
    update();
}

// Both end states finish the slide: completed leaves the second child showing, dismissed the
// first. Clearing the pictures stops paintEvent() from drawing, and clearing fromSize_ makes
// sizeHint() report the plain target.
void AnimatedCrossSlide::onStatus(AnimationStatus status) {
    if (status == AnimationStatus::completed || status == AnimationStatus::dismissed) {
        firstShot_ = secondShot_ = QPixmap();
        fromSize_ = QSize();
        first_->setVisible(status == AnimationStatus::dismissed);
        second_->setVisible(status == AnimationStatus::completed);
        fill(this, top());
        updateGeometry();
    }
    update();
}

// Hidden children are resized too, so either one already fits when it is shown.
void AnimatedCrossSlide::resizeEvent(QResizeEvent *) {
    fill(this, first_);
    fill(this, second_);
}

void AnimatedCrossSlide::paintEvent(QPaintEvent *) {
    // Pictures exist only between setState() and the end of the slide; otherwise the visible child
    // paints itself.
    if (firstShot_.isNull()) return;
    QPainter p(this);
    p.setClipRect(rect());
    const Frame f = frameAt(animation_.value());
    auto draw = [&](const QPixmap &shot, double opacity, double offset) {
        if (opacity <= 0) return;
        p.setOpacity(opacity);
        const QSizeF s = shot.deviceIndependentSize();
        // The offset is a fraction of the width: -0.25 in a widget 200 wide moves the picture 50
        // to the left.
        p.drawPixmap(QPointF(offset * width(), 0), shot);
        (void)s;
    };
    // The child below first, then the one on top.
    if (top() == second_) {
        draw(firstShot_, f.firstOpacity, f.firstOffset);
        draw(secondShot_, f.secondOpacity, f.secondOffset);
    } else {
        draw(secondShot_, f.secondOpacity, f.secondOffset);
        draw(firstShot_, f.firstOpacity, f.firstOffset);
    }
}

// ---- ChildSwitcher ----

ChildSwitcher::ChildSwitcher(std::chrono::milliseconds duration, Qt::Alignment alignment, QWidget *parent)
    : QWidget(parent), alignment_(alignment), animation_(duration) {
    animation_.onTick([this] { update(); });
    // Only completion matters. The old child is deleted here, not in setChild(), and through
    // deleteLater() so that events still queued for it do no harm. The new child is placed again
    // because the widget may have been resized since it was grabbed.
    animation_.onStatus([this](AnimationStatus s) {
        if (s != AnimationStatus::completed) return;
        if (outgoing_) outgoing_->hide(), outgoing_->deleteLater();
        outgoing_ = nullptr;
        inShot_ = outShot_ = QPixmap();
        if (child_) {
            child_->setGeometry(placed(child_->sizeHint()));
            child_->show();
        }
        update();
    });
}

// Lines up the alignment point of the child with the same point of this widget. A 50 by 20 child
// centred in 200 by 100 lands at (75, 40). A larger child is cut to the widget's size, and one
// with an empty size hint gets the whole area.
QRect ChildSwitcher::placed(QSize s) const {
    s = s.boundedTo(size());
    if (s.isEmpty()) s = size();
    const QPointF o = alignedOrigin(QSizeF(size()), alignment_);
    const QPointF so = alignedOrigin(QSizeF(s), alignment_);
    return QRect((o - so).toPoint(), s);
}

void ChildSwitcher::setChild(QWidget *child) {
    if (child == child_) return;
    // With nothing to switch from, or nobody to see it, the child is swapped at once. The first
    // setChild() from a subclass constructor takes this path, so transformAt() is not needed then.
    if (!child_ || !isVisible()) {
        if (child_) child_->hide(), child_->deleteLater();
        child_ = child;
        if (child) {
            child->setParent(this);
            child->setGeometry(placed(child->sizeHint()));
            child->show();
        }
        updateGeometry();
        return;
    }
    // A switch during a running one drops the child that was already leaving; the one that was
    // coming in becomes the new outgoing child.
    if (outgoing_) outgoing_->hide(), outgoing_->deleteLater();
    outgoing_ = child_;
    outShot_ = grabAtDevicePixelRatio(outgoing_);
    outgoing_->hide();
    child_ = child;
    if (child) {
        // The new child needs its parent and final geometry before it is grabbed, as the picture
        // is taken at its current size. It then stays hidden until the animation completes.
        child->setParent(this);
        child->setGeometry(placed(child->sizeHint()));
        inShot_ = grabAtDevicePixelRatio(child);
        child->hide();
    }
    updateGeometry();
    // Wound back to the start, since an earlier switch leaves the value at its end.
    animation_.setValue(0);
    animation_.forward();
}

QSize ChildSwitcher::sizeHint() const { return child_ ? child_->sizeHint() : QSize(); }

void ChildSwitcher::resizeEvent(QResizeEvent *) {
    if (child_) child_->setGeometry(placed(child_->sizeHint()));
}

void ChildSwitcher::paintEvent(QPaintEvent *) {
    if (!animation_.isAnimating()) return;
    QPainter p(this);
    const double t = animation_.value();
    auto draw = [&](const QPixmap &shot, bool entering) {
        if (shot.isNull()) return;
        // The device independent size is used so that a picture of 400 pixels at a ratio of 2 is
        // placed as 200 wide. The alignment also picks the pivot, so a child aligned to a corner
        // scales about that corner.
        const QRectF r = placed(shot.deviceIndependentSize().toSize());
        paintSnapshot(p, shot, r, transformAt(t, entering), alignedOrigin(r.size(), alignment_));
    };
    draw(outShot_, false);
    draw(inShot_, true);
}

// ---- FadeThroughBox ----

FadeThroughBox::FadeThroughBox(QWidget *child, Qt::Alignment alignment, QWidget *parent)
    : ChildSwitcher(duration, alignment, parent) {
    if (child) setChild(child);
}

SnapshotTransform FadeThroughBox::transformAt(double t, bool entering) const { return transformFor(t, entering); }

SnapshotTransform FadeThroughBox::transformFor(double t, bool entering) {
    SnapshotTransform out;
    if (entering) {
        // Maps the last 65 % of the time to 0..1 and holds 0 before it, so the new child stays
        // invisible until the old one has gone. At t = 0.675 local is 0.5.
        const double local = std::clamp((t - 0.35) / 0.65, 0.0, 1.0);
        const double e = curves::decelerate.transform(local);
        out.opacity = e;
        out.scale = 0.92 + 0.08 * e;
    } else {
        // Reaches zero opacity at t = 0.35 and stays there; the outgoing child only fades and
        // keeps its scale.
        out.opacity = 1 - curves::easeIn.transform(std::clamp(t / 0.35, 0.0, 1.0));
    }
    return out;
}

// ---- FadeRotationScaleBox ----

FadeRotationScaleBox::FadeRotationScaleBox(QWidget *child, Qt::Alignment alignment, QWidget *parent)
    : ChildSwitcher(std::chrono::milliseconds(300), alignment ? alignment : Qt::AlignCenter, parent) {
    if (child) setChild(child);
}

// a = 0 gives 0.8 of a turn, opacity 0.6 and no size; a = 1 gives a whole turn, which looks
// upright, at full opacity and size. The back curves carry a past 1, which lets turn and scale
// overshoot a little while the opacity is clamped.
SnapshotTransform FadeRotationScaleBox::transformFor(double a) {
    SnapshotTransform out;
    out.turns = 0.8 + 0.2 * a;
    out.opacity = std::clamp(0.6 + 0.4 * a, 0.0, 1.0);
    out.scale = std::max(0.0, a);
    return out;
}

SnapshotTransform FadeRotationScaleBox::transformAt(double t, bool entering) const {
    // The outgoing child runs its switch-out curve backwards from 1 to 0.
    const double a = entering ? curves::easeOutBack.transform(t) : 1 - curves::easeInBack.transform(t);
    return transformFor(a);
}

// ---- FadeScaleEnterBox ----

FadeScaleEnterBox::FadeScaleEnterBox(QWidget *child, QWidget *parent)
    : SnapshotBox(parent), animation_(std::chrono::milliseconds(300)) {
    setChild(child);
    animation_.onTick([this] { setTransform(transformFor(animation_.value())); });
    animation_.onStatus([this](AnimationStatus s) {
        if (s == AnimationStatus::completed) clearTransform();
    });
}

// Opacity is full once the eased value reaches 0.3, so most of the growth is seen on an opaque
// card. At 0.15 it is half visible.
SnapshotTransform FadeScaleEnterBox::transformFor(double v) {
    const double a = curves::easeInOut.transform(v);
    SnapshotTransform out;
    out.opacity = std::min(1.0, a / 0.3);
    out.scale = 0.7 + 0.3 * curves::decelerate.transform(a);
    return out;
}

void FadeScaleEnterBox::showEvent(QShowEvent *event) {
    SnapshotBox::showEvent(event);
    // Later shows, such as returning to a page, do not replay the entrance.
    if (played_) return;
    played_ = true;
    // Applied before the animation starts, so the card does not flash at full size ahead of the
    // first tick.
    setTransform(transformFor(0));
    animation_.forward();
}

// ---- EffectGestureDetector ----

EffectGestureDetector::EffectGestureDetector(QWidget *child, std::function<void()> onLongPress, QWidget *parent)
    : SnapshotBox(parent), onLongPress_(std::move(onLongPress)), animation_(std::chrono::milliseconds(200)) {
    setChild(child);
    longPress_.setSingleShot(true);
    longPress_.setInterval(tokens::longPress);
    // Fires only when the left button has been held for the whole interval; the shrink begins at
    // that moment, not at the press itself.
    connect(&longPress_, &QTimer::timeout, this, [this] {
        setPressed(true);
        if (onLongPress_) onLongPress_();
    });
    animation_.onTick([this] {
        // Back at rest the transform is removed altogether instead of being kept at scale 1.
        if (animation_.value() <= 0) clearTransform();
        else setTransform({scale(), 0, 1, 0, 0});
    });
    if (child) child->installEventFilter(this);
}

double EffectGestureDetector::scale() const { return 1 - 0.05 * curves::easeOut.transform(animation_.value()); }

void EffectGestureDetector::setPressed(bool pressed) {
    if (pressed) animation_.forward();
    else animation_.reverse();
}

bool EffectGestureDetector::eventFilter(QObject *watched, QEvent *event) {
    switch (event->type()) {
    case QEvent::MouseButtonPress:
        if (static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton) longPress_.start();
        break;
    case QEvent::MouseButtonRelease:
    case QEvent::Leave:
        // Ending the press early stops the timer, so a short click neither shrinks the child nor
        // calls the callback. The check on the next line keeps such clicks, and a pointer merely
        // leaving, from starting a reverse run with nothing to undo.
        longPress_.stop();
        if (animation_.value() > 0 || animation_.isAnimating()) setPressed(false);
        break;
    default: break;
    }
    return SnapshotBox::eventFilter(watched, event);
}

// ---- CommonExpandIcon ----

CommonExpandIcon::CommonExpandIcon(bool expand, QWidget *parent) : QWidget(parent), animation_(std::chrono::milliseconds(200)) {
    // The initial state is set directly, so an arrow created expanded does not turn on first
    // sight; setExpand() animates.
    animation_.setValue(expand ? 1 : 0);
    animation_.onTick([this] { update(); });
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void CommonExpandIcon::setExpand(bool expand) {
    if (expand) animation_.forward();
    else animation_.reverse();
}

void CommonExpandIcon::setRole(uint32_t ColorScheme::*role) {
    role_ = role;
    update();
}

double CommonExpandIcon::turns() const { return 0.5 * curves::standard.transform(animation_.value()); }

void paintExpandIcon(QPainter &p, const QRectF &rect, double turns, const QColor &color) {
    p.save();
    // Moves the origin to the centre for the rotation and back again, so the icon turns in place.
    // 0.5 turns is 180 degrees.
    p.translate(rect.center());
    p.rotate(turns * 360);
    p.translate(-rect.center());
    paintIcon(p, rect, "expand_more", color, std::min(rect.width(), rect.height()));
    p.restore();
}

void CommonExpandIcon::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    paintExpandIcon(p, rect(), turns(), roleColor(this, role_));
}

// ---- DisabledMask ----

QRgb disabledPixel(QRgb px) {
    const int a = qAlpha(px);
    // The matrix works on straight (not premultiplied) channels.
    const double luma = 0.2126 * qRed(px) + 0.7152 * qGreen(px) + 0.0722 * qBlue(px) + 30;
    // The added 30 lifts black to 30 and would take white to 285, hence the clamp to 255. Pure red
    // gives 54.2 + 30, rounded to 84.
    const int v = std::clamp(static_cast<int>(std::lround(luma)), 0, 255);
    return qRgba(v, v, v, a);
}

void applyDisabledMatrix(QImage &image) {
    // The conversion gives straight alpha and one 32-bit QRgb per pixel, which both the cast below
    // and disabledPixel() rely on. The caller's image changes format as well as colours.
    image = image.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < image.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) line[x] = disabledPixel(line[x]);
    }
}

namespace {
// Draws the source through the disabled matrix; the widgets below stay live.
class GreyscaleEffect : public QGraphicsEffect {
public:
    using QGraphicsEffect::QGraphicsEffect;

protected:
    void draw(QPainter *painter) override {
        QPoint offset;
        // The picture and its offset come in device coordinates, so the painter's transform is
        // reset before drawing; otherwise it would be applied a second time.
        const QPixmap source = sourcePixmap(Qt::DeviceCoordinates, &offset, QGraphicsEffect::NoPad);
        if (source.isNull()) return;
        QImage image = source.toImage();
        applyDisabledMatrix(image);
        painter->save();
        painter->setWorldTransform(QTransform());
        painter->drawImage(offset, image);
        painter->restore();
    }
};
} // namespace

DisabledMask::DisabledMask(QWidget *child, bool disabled, QWidget *parent) : QWidget(parent), child_(child) {
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(child);
    // The effect is installed once and only switched on and off, so it must be in place before
    // setDisabled() uses graphicsEffect().
    auto *effect = new GreyscaleEffect(this);
    effect->setEnabled(false);
    setGraphicsEffect(effect);
    setDisabled(disabled);
}

// Hides the QWidget slot of the same name: called on a DisabledMask it only changes the drawing,
// and the child still takes input. Called through a QWidget pointer it would run Qt's own version
// instead.
void DisabledMask::setDisabled(bool disabled) {
    disabled_ = disabled;
    graphicsEffect()->setEnabled(disabled);
    update();
}

// ---- ActivateBox ----

ActivateBox::ActivateBox(QWidget *child, bool active, QWidget *parent) : QWidget(parent), child_(child) {
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(child);
    setActive(active);
}

void ActivateBox::setActive(bool active) {
    active_ = active;
    // The attribute covers the child and everything inside it, but only for the mouse; keyboard
    // focus and input are not affected.
    child_->setAttribute(Qt::WA_TransparentForMouseEvents, !active);
}

// ---- CommonCircleLoading ----

QPainterPath starPath(const QRectF &box, double points, double innerRatio) {
    // Builds a closed outline of alternating points and valleys from the top of the circle. For
    // 3.5 points the step is about 102.9 degrees, so there are three full points and a fourth at
    // half height, with the remaining 51.4 degrees after it. In a box of 28 the radii are 14 for
    // full points, 11.2 for valleys and 12.6 for the short one.
    QPainterPath path;
    points = std::max(2.0, points);
    // The tolerance keeps rounding noise just above a whole number from adding an extra point.
    const int whole = static_cast<int>(std::ceil(points - 1e-9));
    const double fraction = points - std::floor(points);
    const QPointF c = box.center();
    const double outer = std::min(box.width(), box.height()) / 2;
    // Points lie on the outer circle, valleys on the inner one.
    const double inner = outer * innerRatio;
    const double step = 2 * M_PI / points;
    std::vector<QPointF> vertices;
    for (int i = 0; i < whole; ++i) {
        const double a = -M_PI / 2 + i * step;
        const bool shortPoint = fraction > 1e-9 && i == whole - 1;
        // A new point starts at the valley radius and grows with the fraction, so the star gains
        // and loses points without a jump.
        const double r = shortPoint ? inner + (outer - inner) * fraction : outer;
        vertices.emplace_back(c.x() + r * std::cos(a), c.y() + r * std::sin(a));
        // The last gap ends exactly at the first point, a full circle on from the start, whatever
        // part of a step is left; its valley sits in the middle of that gap.
        const double next = (i == whole - 1) ? 2 * M_PI - M_PI / 2 : a + step;
        const double mid = (a + next) / 2;
        vertices.emplace_back(c.x() + inner * std::cos(mid), c.y() + inner * std::sin(mid));
    }
    // Rounded corners: curves through the midpoints with the vertices as control points.
    const std::size_t n = vertices.size();
    // The index wraps round, so the midpoint of the last vertex joins it to the first. The path
    // starts there, and the final curve returns to it.
    auto midpoint = [&](std::size_t i) { return (vertices[i % n] + vertices[(i + 1) % n]) / 2; };
    path.moveTo(midpoint(n - 1));
    for (std::size_t i = 0; i < n; ++i) path.quadTo(vertices[i], midpoint(i));
    path.closeSubpath();
    return path;
}

void paintCircleLoading(QPainter &p, const QRectF &rect, double turns, double points, const QColor &color) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.translate(rect.center());
    p.rotate(turns * 360);
    p.translate(-rect.center());
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    // The star is drawn in the largest centred square, so a wide rectangle does not stretch it.
    const double side = std::min(rect.width(), rect.height());
    p.drawPath(starPath(QRectF(rect.center() - QPointF(side / 2, side / 2), QSizeF(side, side)), points));
    p.restore();
}

CommonCircleLoading::CommonCircleLoading(QWidget *parent)
    : QWidget(parent), rotation_(std::chrono::milliseconds(3000)), points_(std::chrono::milliseconds(1000)) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    nameFromCatalogue(this, &AppLocalizations::loading);
    rotation_.onTick([this] { update(); });
    points_.onTick([this] { update(); });
    // Muted before they are started, so a widget that has not been shown does not tick. After
    // this, only the show and hide events change the muting.
    rotation_.setMuted(true);
    points_.setMuted(true);
    rotation_.repeat();
    points_.repeat(true);
}

bool CommonCircleLoading::isTicking() const {
    return (rotation_.isAnimating() && !rotation_.muted()) || (points_.isAnimating() && !points_.muted());
}

double CommonCircleLoading::points() const { return 3 + 6 * curves::easeInOut.transform(points_.value()); }
double CommonCircleLoading::turns() const { return rotation_.value(); }

void CommonCircleLoading::showEvent(QShowEvent *) {
    rotation_.setMuted(false);
    points_.setMuted(false);
}

void CommonCircleLoading::hideEvent(QHideEvent *) {
    rotation_.setMuted(true);
    points_.setMuted(true);
}

void CommonCircleLoading::paintEvent(QPaintEvent *) {
    QPainter p(this);
    paintCircleLoading(p, rect(), turns(), points(), roleColor(this, &ColorScheme::primary));
}

// ---- CommonProgressRing ----

CommonProgressRing::CommonProgressRing(uint32_t ColorScheme::*role, QWidget *parent)
    : QWidget(parent), role_(role), turn_(kProgressRingStyle.turn), breath_(kProgressRingStyle.breath) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    nameFromCatalogue(this, &AppLocalizations::loading);
    turn_.onTick([this] { update(); });
    breath_.onTick([this] { update(); });
    turn_.setMuted(true);
    breath_.setMuted(true);
    turn_.repeat();
    breath_.repeat(true);
}

void CommonProgressRing::setColor(const QColor &color) {
    color_ = color;
    update();
}

bool CommonProgressRing::isTicking() const {
    return (turn_.isAnimating() && !turn_.muted()) || (breath_.isAnimating() && !breath_.muted());
}

// The arc length runs between the style's two limits; with 20 and 270 degrees, an eased value of
// 0.5 gives 145.
double CommonProgressRing::sweep() const {
    const auto &s = kProgressRingStyle;
    return s.minSweep + (s.maxSweep - s.minSweep) * curves::easeInOut.transform(breath_.value());
}

// Qt puts 0 degrees at three o'clock, so 90 is the top, and subtracting makes the ring turn
// clockwise: a quarter turn gives 0.
double CommonProgressRing::startAngle() const { return 90 - 360 * turn_.value(); }

void CommonProgressRing::showEvent(QShowEvent *) {
    turn_.setMuted(false);
    breath_.setMuted(false);
}

void CommonProgressRing::hideEvent(QHideEvent *) {
    turn_.setMuted(true);
    breath_.setMuted(true);
}

void CommonProgressRing::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const double stroke = kProgressRingStyle.stroke;
    // The pen is centred on the arc, so the diameter gives up one stroke width to keep the line
    // inside. At 36 wide with a stroke of 3, the diameter is 33 and the margin 1.5.
    const double d = std::min(width(), height()) - stroke;
    const QRectF ring(QRectF(rect()).center() - QPointF(d / 2, d / 2), QSizeF(d, d));
    // A colour given to setColor() wins over the role as long as it is valid; passing an invalid
    // QColor goes back to the role.
    p.setPen(QPen(color_.isValid() ? color_ : roleColor(this, role_), stroke, Qt::SolidLine, Qt::RoundCap));
    p.setBrush(Qt::NoBrush);
    // Qt counts sixteenths of a degree, counter-clockwise; the arc runs clockwise from its start.
    p.drawArc(ring, static_cast<int>(std::lround(startAngle() * 16)), static_cast<int>(std::lround(-sweep() * 16)));
}

} // namespace novarel
