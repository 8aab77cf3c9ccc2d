#pragma once
// The small motion pieces: a cross slide between two children, three child switchers, the
// card entrance, press feedback, the expand arrow, the disabled mask, the pointer switch and
// the loading star. Transforms of whole subtrees are drawn from snapshots; the loading star
// and the arrow paint themselves, and each has a paint function for item delegates.
#include "common/color/color_scheme.h"
#include "motion/animation.h"
#include "motion/snapshot.h"

#include <QGraphicsEffect>
#include <QPainterPath>
#include <QPointer>
#include <QTimer>
#include <QWidget>

class QPainter;
class QPainterPath;

namespace novarel {

enum class CrossSlideState { showFirst, showSecond };

// Slides and fades between two children; the child on top gives the size.
class AnimatedCrossSlide : public QWidget {
    Q_OBJECT
public:
    AnimatedCrossSlide(QWidget *first, QWidget *second, CrossSlideState state,
                       std::chrono::milliseconds duration = std::chrono::milliseconds(200), QWidget *parent = nullptr);
    void setState(CrossSlideState state);
    void setDuration(std::chrono::milliseconds duration) { animation_.setDuration(duration), animation_.setReverseDuration(duration); }
    CrossSlideState state() const { return state_; }
    Animation &animation() { return animation_; }
    QSize sizeHint() const override;
    // Opacities and horizontal offsets (fractions of the width) at progress t.
    struct Frame {
        double firstOpacity, secondOpacity, firstOffset, secondOffset;
    };
    static Frame frameAt(double t);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void onTick();
    void onStatus(AnimationStatus status);
    QWidget *top() const;
    QWidget *first_;
    QWidget *second_;
    CrossSlideState state_;
    Animation animation_;
    QPixmap firstShot_, secondShot_;
    QSize fromSize_;
};

// A switcher base: shows one live child; on a new child the outgoing and incoming children
// are drawn from snapshots by the transition until it ends.
class ChildSwitcher : public QWidget {
    Q_OBJECT
public:
    ChildSwitcher(std::chrono::milliseconds duration, Qt::Alignment alignment, QWidget *parent);
    // Replaces the child with an animation (the old one is deleted when it ends).
    void setChild(QWidget *child);
    QWidget *child() const { return child_; }
    Animation &animation() { return animation_; }
    QSize sizeHint() const override;

protected:
    // Transform of the incoming (entering true) or outgoing child at progress t.
    virtual SnapshotTransform transformAt(double t, bool entering) const = 0;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    QRect placed(QSize size) const;
    QPointer<QWidget> child_;
    QPointer<QWidget> outgoing_;
    QPixmap inShot_, outShot_;
    Qt::Alignment alignment_;
    Animation animation_;
};

// The fade-through switch (300 ms): the old child fades out during the first 35 %, the new
// one fades in and grows from 0.92 during the rest.
class FadeThroughBox : public ChildSwitcher {
public:
    explicit FadeThroughBox(QWidget *child = nullptr, Qt::Alignment alignment = Qt::AlignCenter, QWidget *parent = nullptr);
    static constexpr std::chrono::milliseconds duration{300};
    // The same switch for painted items: the outgoing or incoming content at progress t.
    static SnapshotTransform transformFor(double t, bool entering);

protected:
    SnapshotTransform transformAt(double t, bool entering) const override;
};

// A switch with a turn, fade and scale (300 ms, ease-out-back in, ease-in-back out).
class FadeRotationScaleBox : public ChildSwitcher {
public:
    explicit FadeRotationScaleBox(QWidget *child = nullptr, Qt::Alignment alignment = Qt::AlignCenter,
                                  QWidget *parent = nullptr);
    static SnapshotTransform transformFor(double a);

protected:
    SnapshotTransform transformAt(double t, bool entering) const override;
};

// The entrance of cards: once per insertion, 300 ms, fade and grow from 0.7.
class FadeScaleEnterBox : public SnapshotBox {
public:
    explicit FadeScaleEnterBox(QWidget *child, QWidget *parent = nullptr);
    static SnapshotTransform transformFor(double controllerValue);
    Animation &animation() { return animation_; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    Animation animation_;
    bool played_ = false;
};

// Press feedback: a long press shrinks the child to 0.95 until it ends (200 ms, ease-out).
class EffectGestureDetector : public SnapshotBox {
    Q_OBJECT
public:
    EffectGestureDetector(QWidget *child, std::function<void()> onLongPress, QWidget *parent = nullptr);
    double scale() const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void setPressed(bool pressed);
    std::function<void()> onLongPress_;
    QTimer longPress_;
    Animation animation_;
};

// The expand arrow: turned by half a turn when expanded (200 ms, standard easing).
class CommonExpandIcon : public QWidget {
public:
    explicit CommonExpandIcon(bool expand, QWidget *parent = nullptr);
    void setExpand(bool expand);
    // The scheme role the arrow is drawn in (on-surface-variant unless set).
    void setRole(uint32_t ColorScheme::*role);
    double turns() const;
    QSize sizeHint() const override { return {24, 24}; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    Animation animation_;
    uint32_t ColorScheme::*role_ = &ColorScheme::onSurfaceVariant;
};
void paintExpandIcon(QPainter &p, const QRectF &rect, double turns, const QColor &color);

// The luma matrix of the disabled look: each of red, green and blue becomes
// 0.2126 R + 0.7152 G + 0.0722 B + 30 (0..255), alpha kept.
QRgb disabledPixel(QRgb pixel);
void applyDisabledMatrix(QImage &image);

// Draws its child in grey while disabled; the child stays live and keeps its state.
class DisabledMask : public QWidget {
public:
    DisabledMask(QWidget *child, bool disabled, QWidget *parent = nullptr);
    void setDisabled(bool disabled);
    bool disabled() const { return disabled_; }
    QWidget *child() const { return child_; }

private:
    QWidget *child_;
    bool disabled_ = false;
};

// The child takes pointer input only while active; it is drawn the same either way.
class ActivateBox : public QWidget {
public:
    ActivateBox(QWidget *child, bool active, QWidget *parent = nullptr);
    void setActive(bool active);
    bool active() const { return active_; }

private:
    QWidget *child_;
    bool active_ = true;
};

// The loading star: one turn every 3 s, points 3 → 9 → 3 (1 s each way, ease-in-out). Its
// animations stop while it is hidden and while rendering is paused.
class CommonCircleLoading : public QWidget {
public:
    explicit CommonCircleLoading(QWidget *parent = nullptr);
    bool isTicking() const;
    double points() const;
    double turns() const;
    QSize sizeHint() const override { return {28, 28}; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    Animation rotation_;
    Animation points_;
};
// The circular progress ring of the look: an arc that turns and grows and shrinks, in one
// role of the scheme (the primary, or the on-primary inside a filled button).
struct ProgressRingStyle {
    double stroke = 3;
    std::chrono::milliseconds turn{1400};  // one full turn of the ring
    std::chrono::milliseconds breath{1000}; // the arc grows, then shrinks, in twice this
    double minSweep = 20;                   // degrees
    double maxSweep = 270;
};
inline const ProgressRingStyle kProgressRingStyle{};

class CommonProgressRing : public QWidget {
public:
    explicit CommonProgressRing(uint32_t ColorScheme::*role = &ColorScheme::primary, QWidget *parent = nullptr);
    // A fixed colour in place of the role (white on a coloured button).
    void setColor(const QColor &color);
    bool isTicking() const;
    // The arc at this moment: where it starts and how far it reaches, in degrees.
    double startAngle() const;
    double sweep() const;
    QSize sizeHint() const override { return {36, 36}; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    uint32_t ColorScheme::*role_;
    QColor color_;
    Animation turn_;
    Animation breath_;
};

// The star outline for a box: `points` may be fractional (the last point is shorter).
QPainterPath starPath(const QRectF &box, double points, double innerRatio = 0.8);
void paintCircleLoading(QPainter &p, const QRectF &rect, double turns, double points, const QColor &color);

} // namespace novarel
