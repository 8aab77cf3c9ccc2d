/*
 * Gives scroll areas a thin painted bar or none, and optionally lets a mouse drag scroll them
 * through QScroller. An application-wide event filter does this when a view is polished, and the
 * options packed into a dynamic property on the view also mark it as handled. Separately, a helper
 * object animates a list to its end: new input arms a pending flag, then a zero timer or a range
 * change of the bar starts the motion. That helper connects to the vertical bar present at its
 * construction, so the scroll behaviour, which may replace that bar, has to be applied first.
 */
#include "widgets/scroll/scrolling.h"

#include "models/design_tokens.h"
#include "motion/curves.h"
#include "widgets/style/paint_kit.h"
#include "widgets/style/view_context.h"

#include <QAbstractScrollArea>
#include <QComboBox>
#include <QCoreApplication>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QScroller>
#include <QScrollerProperties>
#include <QStyleOptionSlider>
#include <QTimer>

#include <cmath>

namespace novarel {

// ---- CommonScrollBar ----

CommonScrollBar::CommonScrollBar(Qt::Orientation orientation, bool thumbVisibility, bool trackVisibility, QWidget *parent)
    : QScrollBar(orientation, parent), thumbVisibility_(thumbVisibility), trackVisibility_(trackVisibility) {
    // Track and thumb are translucent, so Qt has to restore what lies behind the bar before each
    // paint; otherwise old pixels would show through.
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    setMouseTracking(true);
}

QSize CommonScrollBar::sizeHint() const {
    const int t = kScrollBarStyle.thickness;
    return orientation() == Qt::Vertical ? QSize(t, 40) : QSize(40, t);
}

void CommonScrollBar::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const auto &scheme = colorScheme(this);
    // With radius 6 this gives 3.5, just over half the 6 px thickness, so the ends of the thumb
    // come out fully round.
    const double r = kScrollBarStyle.radius / 2.0 + 0.5;
    if (trackVisibility_ || hovered_) {
        QColor track = QColor::fromRgba(scheme.onSurface);
        track.setAlphaF(0.06);
        fillOnThisThread(p, rect(), track);
    }
    // Nothing to scroll: the track may be painted by now, but no thumb is.
    if (maximum() <= minimum()) return;
    QStyleOptionSlider option;
    initStyleOption(&option);
    const double length = orientation() == Qt::Vertical ? height() : width();
    const double total = maximum() - minimum() + pageStep();
    // The thumb takes the page's share of the whole content, at least 24 px so that it stays
    // visible in long lists. A 400 px bar with range 0 to 600 and page 200 has a total of 800 and
    // a thumb of 100.
    const double thumb = std::max(24.0, length * pageStep() / total);
    // The value is spread over the length the thumb leaves free, so the maximum ends flush even
    // with the 24 px minimum. In the example above, value 300 puts the thumb at 300 * 300 / 600 =
    // 150.
    const double pos = (length - thumb) * (value() - minimum()) / std::max(1, maximum() - minimum());
    QColor c = QColor::fromRgba(scheme.onSurface);
    // The thumb is painted in each case; thumbVisibility_ only raises its resting alpha from 0.3
    // to 0.4. A held handle keeps 0.5 even when hovered_ is false.
    c.setAlphaF(hovered_ || isSliderDown() ? 0.5 : thumbVisibility_ ? 0.4 : 0.3);
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    const QRectF thumbRect = orientation() == Qt::Vertical ? QRectF(0, pos, width(), thumb) : QRectF(pos, 0, thumb, height());
    p.drawRoundedRect(thumbRect, r, r);
}

void CommonScrollBar::enterEvent(QEnterEvent *) {
    hovered_ = true;
    update();
}

void CommonScrollBar::leaveEvent(QEvent *) {
    hovered_ = false;
    update();
}

// ---- Behaviour ----

TargetPlatform currentPlatform() {
#if defined(Q_OS_WIN)
    return TargetPlatform::windows;
#elif defined(Q_OS_MACOS)
    return TargetPlatform::macos;
#elif defined(Q_OS_LINUX)
    return TargetPlatform::linux_;
#else
    return TargetPlatform::other;
#endif
}

ScrollBarKind scrollBarFor(Qt::Orientation orientation, TargetPlatform platform) {
    if (orientation != Qt::Vertical) return ScrollBarKind::none;
    return platform == TargetPlatform::windows || platform == TargetPlatform::macos ? ScrollBarKind::common
                                                                                    : ScrollBarKind::none;
}

namespace {

const char *const kBehaviorProperty = "novarelScrollBehavior";

// Bit 1 is set for each combination, so the stored number is never 0. appliedScrollBehavior reads
// the same bits back; drag plus clamping, for example, is 1 + 2 + 8 = 11.
int packed(ScrollBehaviorOptions o) { return 1 | (o.dragScroll ? 2 : 0) | (o.hiddenBar ? 4 : 0) | (o.clamping ? 8 : 0); }

// A pop-up list of a combo box lives in a container of the toolkit's own.
bool popupList(const QAbstractScrollArea *area) {
    // The container class is private to Qt and can't be cast to, so it is matched by its class
    // name.
    for (const QObject *o = area->parent(); o; o = o->parent())
        if (qobject_cast<const QComboBox *>(o) || o->inherits("QComboBoxPrivateContainer")) return true;
    return false;
}

class AppScrollBehavior : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override {
        // Polish comes after the widget's constructors have run, so the casts below see its final
        // class.
        if (event->type() == QEvent::Polish && watched->isWidgetType()) {
            if (auto *area = qobject_cast<QAbstractScrollArea *>(watched); area && !appliedScrollBehavior(area)) {
                const bool text = qobject_cast<QTextEdit *>(area) || qobject_cast<QPlainTextEdit *>(area);
                applyBaseScrollBehavior(area, {.dragScroll = !text && !popupList(area)});
            }
        }
        return QObject::eventFilter(watched, event);
    }
};

} // namespace

void installAppScrollBehavior() {
    // The pointer clears itself when the application deletes the filter, its child. Until then
    // further calls do nothing; a call made before the application exists leaves a later one free
    // to install.
    static QPointer<AppScrollBehavior> installed;
    if (installed || !QCoreApplication::instance()) return;
    installed = new AppScrollBehavior(QCoreApplication::instance());
    QCoreApplication::instance()->installEventFilter(installed);
}

std::optional<ScrollBehaviorOptions> appliedScrollBehavior(const QAbstractScrollArea *area) {
    const QVariant value = area->property(kBehaviorProperty);
    // A property never set is invalid, which tells an untouched view from one whose options are
    // all off.
    if (!value.isValid()) return std::nullopt;
    const int bits = value.toInt();
    return ScrollBehaviorOptions{.dragScroll = (bits & 2) != 0, .hiddenBar = (bits & 4) != 0, .clamping = (bits & 8) != 0};
}

void applyBaseScrollBehavior(QAbstractScrollArea *area, ScrollBehaviorOptions options) {
    area->setProperty(kBehaviorProperty, packed(options));
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // setVerticalScrollBar hands the new bar to the area and deletes the former one, so pointers
    // to the old bar and connections with it end here.
    if (options.hiddenBar) {
        // The list draws its own bar: the thin one, thumb and track always shown.
        area->setVerticalScrollBar(new CommonScrollBar(Qt::Vertical, true, true));
        area->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    } else if (scrollBarFor(Qt::Vertical, currentPlatform()) == ScrollBarKind::common) {
        area->setVerticalScrollBar(new CommonScrollBar(Qt::Vertical));
        area->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    } else {
        area->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    }
    // Clamping is a setting of the viewport's QScroller, so it takes effect only together with
    // dragScroll.
    if (options.dragScroll) {
        QScroller::grabGesture(area->viewport(), QScroller::LeftMouseButtonGesture);
        auto *scroller = QScroller::scroller(area->viewport());
        QScrollerProperties props = scroller->scrollerProperties();
        if (options.clamping) {
            // No overscroll at all: a list is never beyond its edge, so it never springs back.
            props.setScrollMetric(QScrollerProperties::OvershootDragResistanceFactor, 0.0);
            props.setScrollMetric(QScrollerProperties::OvershootScrollDistanceFactor, 0.0);
            props.setScrollMetric(QScrollerProperties::OvershootDragDistanceFactor, 0.0);
            props.setScrollMetric(QScrollerProperties::VerticalOvershootPolicy, QVariant::fromValue(QScrollerProperties::OvershootAlwaysOff));
            props.setScrollMetric(QScrollerProperties::HorizontalOvershootPolicy, QVariant::fromValue(QScrollerProperties::OvershootAlwaysOff));
        }
        // The metrics were changed on a copy, so the scroller takes them up only here.
        scroller->setScrollerProperties(props);
    }
}

// ---- ScrollToEndBox ----

ScrollToEndAction scrollToEndAction(bool oldEnable, bool newEnable, bool dataChanged) {
    if (!newEnable) return ScrollToEndAction::nothing;
    // Just switched on: go to the end whether or not the data changed. While it stays on, only
    // changed data moves the list.
    if (!oldEnable) return ScrollToEndAction::fastToEnd;
    return dataChanged ? ScrollToEndAction::tryToEnd : ScrollToEndAction::nothing;
}

ScrollToEndBox::ScrollToEndBox(QAbstractScrollArea *area, std::function<void()> onCancelToEnd, QObject *parent)
    : QObject(parent ? parent : area), area_(area), onCancelToEnd_(std::move(onCancelToEnd)),
      animation_(tokens::duration::short4) {
    // Both objects are watched because mouse presses arrive at the viewport and key presses at the
    // area.
    area->viewport()->installEventFilter(this);
    area->installEventFilter(this);
    // Only the user's own actions on the bar: a click, a drag of the handle, its keys, and the
    // wheel, over the bar or handed on to it by the rows.
    connect(area->verticalScrollBar(), &QAbstractSlider::actionTriggered, this, [this] { userScrolled(); });
    // The end is read anew on each tick, so the motion follows a list that is still growing: from
    // 100 towards 500 at half way gives 300, and 400 once the end has moved to 700. setValue()
    // doesn't emit actionTriggered, so these steps don't count as the user's.
    animation_.onTick([this] {
        if (!area_) return;
        auto *bar = area_->verticalScrollBar();
        const double e = curves::easeOut.transform(animation_.value());
        bar->setValue(from_ + static_cast<int>(std::lround((endValue() - from_) * e)));
    });
    // If pending_ is set again by now, newer data is waiting, and running_ is left for that round
    // to clear.
    animation_.onStatus([this](AnimationStatus s) {
        if (s == AnimationStatus::completed && !pending_) running_ = false;
    });
    connect(area->verticalScrollBar(), &QScrollBar::rangeChanged, this, [this] { animateToEnd(); });
}

void ScrollToEndBox::update(bool enable, bool dataChanged) {
    const auto action = scrollToEndAction(enable_, enable, dataChanged);
    enable_ = enable;
    if (action == ScrollToEndAction::fastToEnd) fastToEnd();
    else if (action == ScrollToEndAction::tryToEnd) tryToEnd();
}

void ScrollToEndBox::tryToEnd() {
    // After the current frame: the list may lay its new items out only then, so a range
    // change shortly after still counts.
    pending_ = true;
    QPointer<ScrollToEndBox> self(this);
    QTimer::singleShot(0, this, [self] {
        if (self) self->animateToEnd();
    });
    // Closes the waiting time, so that a later range change, such as one from a resize, doesn't
    // move the list. running_ stays set while a motion is still under way.
    QTimer::singleShot(100, this, [self] {
        if (self && self->pending_) {
            self->pending_ = false;
            if (!self->animation_.isAnimating()) self->running_ = false;
        }
    });
}

void ScrollToEndBox::animateToEnd() {
    if (!area_ || !pending_) return;
    auto *bar = area_->verticalScrollBar();
    // Already at the end: pending_ stays set, so new items that extend the range within the
    // waiting time still start the motion.
    if (bar->value() == endValue()) return;
    pending_ = false;
    // Starting from the bar's present place lets a restart in the middle of a motion go on without
    // a jump.
    from_ = bar->value();
    animation_.setValue(0);
    animation_.forward();
}

// Moves with the same animation as tryToEnd; the difference is that running() is true until the
// motion completes, is cancelled or turns out not to be needed.
void ScrollToEndBox::fastToEnd() {
    running_ = true;
    tryToEnd();
}

int ScrollToEndBox::endValue() const {
    const auto *bar = area_->verticalScrollBar();
    return endAtTop_ ? bar->minimum() : bar->maximum();
}

// The state is cleared before the callback runs, so a callback that calls update() starts afresh.
// The cancel is reported even when no motion was under way.
void ScrollToEndBox::userScrolled() {
    animation_.stop();
    pending_ = false;
    running_ = false;
    if (onCancelToEnd_) onCancelToEnd_();
}

// Only watches: the event goes on to the list in each case.
bool ScrollToEndBox::eventFilter(QObject *watched, QEvent *event) {
    if (!area_) return QObject::eventFilter(watched, event);
    const auto type = event->type();
    QWidget *viewport = area_->viewport();
    // A press starts a drag only where the rows are drag-scrolled.
    if (watched == viewport && type == QEvent::MouseButtonPress && QScroller::hasScroller(viewport)) userScrolled();
    if (watched == area_ && type == QEvent::KeyPress) {
        switch (static_cast<QKeyEvent *>(event)->key()) {
        case Qt::Key_Up:
        case Qt::Key_Down:
        case Qt::Key_PageUp:
        case Qt::Key_PageDown:
        case Qt::Key_Home:
        case Qt::Key_End: userScrolled(); break;
        default: break;
        }
    }
    return QObject::eventFilter(watched, event);
}

} // namespace novarel
