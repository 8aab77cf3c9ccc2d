/*
 * Grows a closed widget into the page it opens and shrinks it back, by painting snapshots on an
 * overlay widget. A tap reaches openContainer, which pushes a ContainerTransition onto the overlay
 * layer and then starts its animation. Status changes decide when rectangles are measured,
 * snapshots taken and the live page shown or hidden, while ticks only repaint. Each repaint asks
 * containerFrame, a function of its arguments alone, for the rectangle and the two opacities. The
 * closed widget is hidden from the forward status until the dismissed status or the destructor.
 */
#include "widgets/animation/open_container.h"

#include "router/overlay_navigation.h"
#include "router/page_stack.h"
#include "motion/snapshot.h"
#include "widgets/style/view_context.h"
#include "common/detach.h"

#include <QGraphicsEffect>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>
#include <QVBoxLayout>

#include <numeric>

namespace novarel {

// ---- TweenSequence ----

TweenSequence::TweenSequence(std::vector<Segment> segments) : segments_(std::move(segments)) {}

double TweenSequence::at(double t) const {
    t = std::clamp(t, 0.0, 1.0);
    const double total = std::accumulate(segments_.begin(), segments_.end(), 0.0,
                                         [](double sum, const Segment &s) { return sum + s.weight; });
    double start = 0;
    for (std::size_t i = 0; i < segments_.size(); ++i) {
        const auto &s = segments_[i];
        const double end = start + s.weight / total;
        // The last segment takes whatever is left, since rounding in the summed weights can leave
        // its end just below 1.
        if (t <= end || i + 1 == segments_.size()) {
            // A segment without weight has end equal to start; jumping to its end value avoids
            // dividing by zero.
            const double local = s.weight > 0 ? std::clamp((t - start) / (end - start), 0.0, 1.0) : 1.0;
            return s.begin + (s.end - s.begin) * local;
        }
        start = end;
    }
    // Reached only when there are no segments.
    return 0;
}

// Only the weights are mirrored, the values keep their order. The open sequence becomes 0.6, 0.2,
// 0.2: while t falls from 1 the page stays opaque down to 0.8, fades until 0.6 and is gone below
// that.
TweenSequence TweenSequence::flipped() const {
    std::vector<Segment> out = segments_;
    const std::size_t n = segments_.size();
    for (std::size_t i = 0; i < n; ++i) out[i].weight = segments_[n - 1 - i].weight;
    return TweenSequence(std::move(out));
}

const TweenSequence &closedOpacityTween() {
    // Constant 1: the closed snapshot does not fade, the page fades in on top of it.
    static const TweenSequence t({{1, 1, 1}});
    return t;
}
const TweenSequence &openOpacityTween() {
    static const TweenSequence t({{0.2, 0, 0}, {0.2, 0, 1}, {0.6, 1, 1}});
    return t;
}
const TweenSequence &flippedClosedOpacityTween() {
    static const TweenSequence t = closedOpacityTween().flipped();
    return t;
}
const TweenSequence &flippedOpenOpacityTween() {
    static const TweenSequence t = openOpacityTween().flipped();
    return t;
}

// The rectangle follows the curved progress, the opacities the raw t. A reverse run that broke
// into a running forward one keeps the forward curve and sequences, so the picture does not jump
// at the turn: at t = 0.3 the page has opacity 0.5 going forward, but 0 in the flipped sequence.
ContainerFrame containerFrame(const QRectF &begin, const QRectF &end, double t, AnimationStatus status, bool interrupted) {
    const bool reverse = status == AnimationStatus::reverse;
    const Curve curve = reverse && !interrupted ? curves::standard.flipped() : curves::standard;
    const double c = curve.transform(t);
    const bool flippedSeq = reverse && !interrupted;
    const auto &closed = flippedSeq ? flippedClosedOpacityTween() : closedOpacityTween();
    const auto &open = flippedSeq ? flippedOpenOpacityTween() : openOpacityTween();
    auto lerp = [c](double a, double b) { return a + (b - a) * c; };
    const QRectF rect(QPointF(lerp(begin.left(), end.left()), lerp(begin.top(), end.top())),
                      QSizeF(lerp(begin.width(), end.width()), lerp(begin.height(), end.height())));
    return {rect, closed.at(t), open.at(t)};
}

// ---- ContainerTransition ----

namespace {
// Marks the closed view while its page is open: kept in place, not painted, no input.
void setClosedHidden(QWidget *closed, bool hidden) {
    if (!closed) return;
    closed->setAttribute(Qt::WA_TransparentForMouseEvents, hidden);
    closed->setProperty("novarelContainerOpen", hidden);
    auto *effect = closed->graphicsEffect();
    if (effect && effect->objectName() != QLatin1String("containerHidden")) return; // another effect owns it
    if (!effect && hidden) {
        // An opacity of 0 instead of hide() keeps the widget's place in its layout. The effect
        // stays installed afterwards and is only switched on and off; its object name tells it
        // from a foreign one.
        auto *invisible = new QGraphicsOpacityEffect(closed);
        invisible->setObjectName(QStringLiteral("containerHidden"));
        invisible->setOpacity(0);
        closed->setGraphicsEffect(invisible);
    } else if (effect) {
        effect->setEnabled(hidden);
    }
    closed->update();
}
} // namespace

// Takes over the page, which must not be null; closed may be.
ContainerTransition::ContainerTransition(QWidget *closed, QWidget *page)
    : closed_(closed), page_(page), animation_(kOpenContainerStyle.duration, kOpenContainerStyle.duration) {
    setAttribute(Qt::WA_NoSystemBackground);
    // Grabbed here, before the forward status makes the closed view invisible.
    if (closed) closedSnapshot_ = grabAtDevicePixelRatio(closed);
    page->setParent(this);
    // Qt shows children along with their parent unless they were hidden explicitly, so without
    // this the live page would appear during the transform.
    page->hide();
    animation_.onTick([this] { update(); });
    animation_.onStatus([this](AnimationStatus s) { onStatus(s); });
}

// Restores the closed view also when the overlay goes away before the animation reached dismissed.
ContainerTransition::~ContainerTransition() { setClosedHidden(closed_, false); }

void ContainerTransition::resizeEvent(QResizeEvent *) {
    if (page_) page_->setGeometry(rect());
    // The first resize supplies the page snapshot for opening, as the constructor takes none. Once
    // the live page is visible no snapshot is drawn, and reverse grabs a new one.
    if (page_ && !page_->isVisible()) pageSnapshot_ = grabAtDevicePixelRatio(page_, size());
}

void ContainerTransition::onStatus(AnimationStatus status) {
    // True only when one run turns straight into another, as in forward then reverse; forward,
    // completed, reverse gives false. It has to be computed before previous_ is overwritten.
    interrupted_ = isRunning(status) && isRunning(previous_);
    previous_ = status;
    if (status == AnimationStatus::forward) {
        // Both positions are mapped to the window and subtracted, which needs the two widgets in
        // the same window. A closed view at (40, 300) with this widget at (0, 60) gives (40, 240).
        // Without a parent or closed view, begin_ keeps its former value.
        if (auto *host = parentWidget(); host && closed_) {
            // Measure now: the closed view's rectangle in the page stack's coordinates.
            begin_ = QRectF(closed_->mapTo(window(), QPoint()) - mapTo(window(), QPoint()), QSizeF(closed_->size()));
        }
        setClosedHidden(closed_, true);
    }
    if (status == AnimationStatus::completed && page_) {
        page_->setGeometry(rect());
        page_->show();
        page_->setFocus();
        update();
    }
    if (status == AnimationStatus::reverse && page_) {
        // Grabbed again because the page may have changed while it was open.
        pageSnapshot_ = grabAtDevicePixelRatio(page_, size());
        page_->hide();
        // The page below may have moved: measure the closed view again after one frame.
        QPointer<ContainerTransition> self(this);
        // Frames painted before this runs still use the rectangle measured on opening.
        QTimer::singleShot(0, this, [self] {
            if (!self || !self->closed_) return;
            self->begin_ = QRectF(self->closed_->mapTo(self->window(), QPoint()) - self->mapTo(self->window(), QPoint()),
                                  QSizeF(self->closed_->size()));
        });
    }
    if (status == AnimationStatus::dismissed) setClosedHidden(closed_, false);
}

void ContainerTransition::paintFrame(QPainter &p) {
    const auto frame = containerFrame(begin_, endRect(), animation_.value(), animation_.status(), interrupted_);
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    QPainterPath clip;
    clip.addRect(frame.rect);
    p.setClipPath(clip);
    // The opaque surface lies beneath both snapshots and shows where the scaled closed view does
    // not cover the container.
    p.fillRect(frame.rect, roleColor(this, &ColorScheme::surface));
    if (!closedSnapshot_.isNull() && frame.closedOpacity > 0 && begin_.width() > 0) {
        // The closed view, laid out at its own size and scaled to the container's width.
        const double scale = frame.rect.width() / begin_.width();
        p.setOpacity(frame.closedOpacity);
        p.drawPixmap(QRectF(frame.rect.topLeft(), begin_.size() * scale), closedSnapshot_, QRectF(closedSnapshot_.rect()));
    }
    if (!pageSnapshot_.isNull() && frame.openOpacity > 0) {
        // The page at its full size from the container's top-left, clipped, not scaled.
        p.setOpacity(frame.openOpacity);
        p.drawPixmap(QRectF(frame.rect.topLeft(), QSizeF(size())), pageSnapshot_, QRectF(pageSnapshot_.rect()));
    }
    p.restore();
}

void ContainerTransition::paintEvent(QPaintEvent *) {
    // The live page is a child and paints itself over this plain background.
    if (animation_.status() == AnimationStatus::completed) {
        QPainter p(this);
        p.fillRect(rect(), roleColor(this, &ColorScheme::surface));
        return;
    }
    QPainter p(this);
    paintFrame(p);
}

// Owns the page from the call on: it is deleted when there is no overlay layer, otherwise the
// transition becomes its parent.
QCoro::Task<std::optional<QVariant>> openContainer(QWidget *closed, QWidget *page) {
    auto *layer = OverlayLayer::of(closed);
    if (!layer) {
        delete page;
        co_return std::nullopt;
    }
    OverlayOptions options;
    options.barrierColor = Qt::transparent;
    options.barrierDismissible = false;
    // The route adds no effect of its own, but its durations equal the transition's, so both take
    // the same time.
    options.transition = OverlayTransition::none;
    options.enterDuration = kOpenContainerStyle.duration;
    options.exitDuration = kOpenContainerStyle.duration;
    // The opened page stands over the content as a page of its own, read as its title.
    markRouteScope(page);
    auto *transition = new ContainerTransition(closed, page);
    auto *route = layer->push(closed, transition, options, fillLayout);
    // The route's own animation drives the transform.
    QObject::connect(route, &OverlayRoute::popped, transition, [transition] { transition->animation().reverse(); });
    // Started after the push, because the forward status measures against the parent and window
    // the transition has by then.
    transition->animation().forward();
    auto wait = route->result();
    auto result = co_await wait;
    co_return result;
}

// ---- OpenContainer ----

OpenContainer::OpenContainer(ClosedBuilder closed, OpenBuilder open, std::function<void(std::optional<QVariant>)> onClosed,
                             QWidget *parent)
    : QWidget(parent), openBuilder_(std::move(open)), onClosed_(std::move(onClosed)) {
    QPointer<OpenContainer> self(this);
    // The builder must return a widget. The callback it receives may outlive this container and
    // then does nothing.
    child_ = closed([self] {
        if (self) self->open();
    });
    child_->setParent(this);
    setCursor(Qt::PointingHandCursor);
}

void OpenContainer::open() {
    detach(this, [container = this](OwnerGuard alive) -> QCoro::Task<void> {
        auto *holder = new QWidget();
        // The close callback is needed before the page exists, so it refers to the holder instead,
        // and does nothing once that is deleted.
        QPointer<QWidget> pageHolder(holder);
        auto *page = container->openBuilder_([pageHolder](std::optional<QVariant> value) {
            if (pageHolder) popOverlay(pageHolder, std::move(value));
        });
        auto *layout = new QVBoxLayout(holder);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(page);
        auto opened = openContainer(container, holder);
        auto result = co_await opened;
        // The container may have been destroyed during the wait, so the guard is tested before any
        // member is touched.
        if (alive && container->onClosed_) container->onClosed_(result);
    });
}

QSize OpenContainer::sizeHint() const { return child_ ? child_->sizeHint() : QSize(); }

void OpenContainer::resizeEvent(QResizeEvent *) {
    // There is no layout, so the child is sized by hand here.
    if (child_) child_->setGeometry(rect());
}

// Opens on release, so a press dragged off the container before letting go is dropped. A child
// that accepts the mouse events itself keeps them from arriving here.
void OpenContainer::mouseReleaseEvent(QMouseEvent *event) {
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) open();
}

} // namespace novarel
