#pragma once
// The container transform: a closed view grows into the page it opens, over the nearest page
// stack, and shrinks back onto the closed view when the page closes. The frames are drawn
// from snapshots (the closed view and the page, grabbed at the device pixel ratio); the live
// page is shown once the transform has completed.
#include "router/overlay.h"
#include "motion/animation.h"
#include "motion/curves.h"

#include <QColor>
#include <QPixmap>
#include <QPointer>
#include <QWidget>
#include <QCoroTask>

#include <QVariant>
#include <functional>
#include <optional>
#include <vector>

namespace novarel {

// A sequence of segments with relative weights over the progress 0..1; each segment runs
// linearly from its begin to its end value.
class TweenSequence {
public:
    struct Segment {
        double weight;
        double begin;
        double end;
    };
    explicit TweenSequence(std::vector<Segment> segments);
    double at(double t) const;
    // The segments in the same order, segment i taking the weight of segment n - 1 - i.
    TweenSequence flipped() const;
    const std::vector<Segment> &segments() const { return segments_; }

private:
    std::vector<Segment> segments_;
};

// The opacity sequences of the transform.
const TweenSequence &closedOpacityTween();
const TweenSequence &openOpacityTween();
const TweenSequence &flippedClosedOpacityTween();
const TweenSequence &flippedOpenOpacityTween();

// What one frame of the transform draws, from the animation's state.
struct ContainerFrame {
    QRectF rect;          // the container, in the page stack's coordinates
    double closedOpacity; // the closed view's snapshot
    double openOpacity;   // the page
};
ContainerFrame containerFrame(const QRectF &begin, const QRectF &end, double t, AnimationStatus status,
                              bool interrupted);

struct OpenContainerStyle {
    std::chrono::milliseconds duration{300};
};
inline const OpenContainerStyle kOpenContainerStyle{};

// The drawing surface of one transform; lives on an overlay route over the page stack.
class ContainerTransition : public QWidget {
    Q_OBJECT
public:
    ContainerTransition(QWidget *closed, QWidget *page);
    ~ContainerTransition() override;
    Animation &animation() { return animation_; }
    QWidget *page() const { return page_; }
    bool interrupted() const { return interrupted_; }
    // Draws the frame at the animation's current value into the painter (for benchmarks).
    void paintFrame(QPainter &p);
    void setBeginRect(const QRectF &rect) { begin_ = rect; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void onStatus(AnimationStatus status);
    QRectF endRect() const { return QRectF(rect()); }

    QPointer<QWidget> closed_;
    QPointer<QWidget> page_;
    QPixmap closedSnapshot_;
    QPixmap pageSnapshot_;
    QRectF begin_;
    Animation animation_;
    AnimationStatus previous_ = AnimationStatus::dismissed;
    bool interrupted_ = false;
};

// Opens `page` from `closed` with the container transform; resolves with the page's result
// (none when closed without one). While open, the closed view keeps its place but is not
// painted and takes no input.
QCoro::Task<std::optional<QVariant>> openContainer(QWidget *closed, QWidget *page);

// A closed component that opens its page on a tap.
class OpenContainer : public QWidget {
    Q_OBJECT
public:
    using ClosedBuilder = std::function<QWidget *(std::function<void()> open)>;
    using OpenBuilder = std::function<QWidget *(std::function<void(std::optional<QVariant>)> close)>;
    OpenContainer(ClosedBuilder closed, OpenBuilder open, std::function<void(std::optional<QVariant>)> onClosed = {},
                  QWidget *parent = nullptr);
    void open();
    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    QWidget *child_;
    OpenBuilder openBuilder_;
    std::function<void(std::optional<QVariant>)> onClosed_;
};

} // namespace novarel
