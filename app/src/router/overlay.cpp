#include "router/overlay.h"

#include "router/overlay_navigation.h"
#include "router/page_stack.h"
#include "motion/snapshot.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <vector>

namespace novarel {

namespace {

constexpr const char *kHostProperty = "novarelOverlayHost";

// One pass of a box blur of the given radius along rows (horizontal) or columns.
void boxBlur(const QImage &src, QImage &dst, int radius, bool horizontal) {
    const int w = src.width(), h = src.height();
    const int outer = horizontal ? h : w;
    const int inner = horizontal ? w : h;
    const int window = 2 * radius + 1;
    std::vector<int> sum(4);
    for (int o = 0; o < outer; ++o) {
        auto at = [&](int i) -> const uchar * {
            i = std::clamp(i, 0, inner - 1);
            return horizontal ? src.constScanLine(o) + i * 4 : src.constScanLine(i) + o * 4;
        };
        std::fill(sum.begin(), sum.end(), 0);
        for (int i = -radius; i <= radius; ++i) {
            const uchar *px = at(i);
            for (int c = 0; c < 4; ++c) sum[c] += px[c];
        }
        for (int i = 0; i < inner; ++i) {
            uchar *out = horizontal ? dst.scanLine(o) + i * 4 : dst.scanLine(i) + o * 4;
            for (int c = 0; c < 4; ++c) out[c] = static_cast<uchar>(sum[c] / window);
            const uchar *add = at(i + radius + 1);
            const uchar *drop = at(i - radius);
            for (int c = 0; c < 4; ++c) sum[c] += add[c] - drop[c];
        }
    }
}

double clamp01(double v) { return std::clamp(v, 0.0, 1.0); }

// The controls inside `content` that Tab stops at, in the order Tab visits them.
std::vector<QWidget *> tabStops(QWidget *content) {
    std::vector<QWidget *> stops;
    QWidget *w = content;
    do {
        const bool inside = w == content || content->isAncestorOf(w);
        if (inside && w->isVisibleTo(content) && w->isEnabled() && !w->focusProxy() &&
            (w->focusPolicy() & Qt::TabFocus) == Qt::TabFocus) {
            stops.push_back(w);
        }
        w = w->nextInFocusChain();
    } while (w && w != content);
    return stops;
}

constexpr const char *kStartProperty = "novarelStartsHere";

// The control inside `content` named to start on, when one is shown and can take the keyboard.
QWidget *namedStart(QWidget *content) {
    for (QWidget *w : content->findChildren<QWidget *>()) {
        if (w->property(kStartProperty).toBool() && w->isVisibleTo(content) && w->isEnabled() &&
            w->focusPolicy() != Qt::NoFocus)
            return w;
    }
    return nullptr;
}

// The first or last control inside `content` that Tab stops at.
QWidget *tabStop(QWidget *content, bool first) {
    const auto stops = tabStops(content);
    if (stops.empty()) return nullptr;
    return first ? stops.front() : stops.back();
}

// The barrier as a reader meets it: a button over the route's whole area, beneath the
// content, named for what a press on it does. The route stays the unnamed holder of the
// barrier and the content, so a reader entering a sheet hears the sheet, not "Close". The
// mouse goes through it to the route, which knows where the content lies.
class OverlayBarrier : public QAbstractButton {
public:
    OverlayBarrier(LocalText label, QWidget *route) : QAbstractButton(route), label_(std::move(label)) {
        setObjectName(QStringLiteral("overlayBarrier"));
        setFocusPolicy(Qt::NoFocus);
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
        retext();
    }

protected:
    void paintEvent(QPaintEvent *) override {}
    void changeEvent(QEvent *event) override {
        if (event->type() == QEvent::LanguageChange) retext();
        QAbstractButton::changeEvent(event);
    }

private:
    void retext() { setAccessibleName(label_.text()); }
    LocalText label_;
};

} // namespace


QImage blurImage(const QImage &image, double sigma) {
    if (image.isNull() || sigma <= 0) return image;
    // Three box passes approximate a Gaussian; blur at half size, where it is four times
    // cheaper and the difference cannot be seen.
    QImage small = image.convertToFormat(QImage::Format_ARGB32_Premultiplied)
                       .scaled(std::max(1, image.width() / 2), std::max(1, image.height() / 2),
                               Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    const double s = sigma / 2;
    const int radius = std::max(1, static_cast<int>(std::lround(std::sqrt(12 * s * s / 3 + 1) / 2)));
    QImage tmp(small.size(), small.format());
    for (int pass = 0; pass < 3; ++pass) {
        boxBlur(small, tmp, radius, true);
        boxBlur(tmp, small, radius, false);
    }
    QImage out = small.scaled(image.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    out.setDevicePixelRatio(image.devicePixelRatio());
    return out;
}

// ---- OverlayRoute ----

OverlayRoute::OverlayRoute(QWidget *content, OverlayOptions options, QWidget *host, OverlayLayer *layer,
                           ContentLayout layout)
    : QWidget(layer), content_(content), host_(host), layer_(layer), options_(std::move(options)),
      animation_(options_.enterDuration, options_.exitDuration), layout_(std::move(layout)) {
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
    if (options_.barrierDismissible) {
        auto *barrier = new OverlayBarrier(options_.barrierLabel, this);
        connect(barrier, &QAbstractButton::clicked, this, [this] { pop(); });
        barrier_ = barrier;
    }
    content->setParent(this);
    animation_.onTick([this] { onTick(); });
    animation_.onStatus([this](AnimationStatus s) { onStatus(s); });
    if (host_) {
        host_->installEventFilter(this);
        // A route does not outlive the page stack it covers.
        connect(host_, &QObject::destroyed, this, [this] {
            pop();
            hide();
            QTimer::singleShot(0, layer_, [route = QPointer<OverlayRoute>(this)] { delete route.data(); });
        });
    }
    previousFocus_ = QApplication::focusWidget();
    syncGeometry();
    if (options_.blurSigma > 0) grabBehind();
    show();
    raise();
    content->show();
    placeContent();
    if (options_.transition == OverlayTransition::fadeScale || options_.transition == OverlayTransition::fade) {
        contentSnapshot_ = grabAtDevicePixelRatio(content, content->size());
        content->hide();
    }
    // The keyboard starts on the first control Tab would stop at (a dialog's first field, so
    // that what the user types reaches it), never on a part that takes no Tab; content that
    // names where it starts (its focus proxy, or a control marked by startFocusHere) starts
    // there.
    content->setFocus(Qt::PopupFocusReason);
    QWidget *first = nullptr;
    if (!content->focusProxy()) {
        first = namedStart(content);
        if (!first) first = tabStop(content, true);
    }
    if (first && first != content) first->setFocus(Qt::PopupFocusReason);
    animation_.forward();
    // Opened over a page stack that is out of sight (from a tab not shown): it waits with it.
    followHost();
}

OverlayRoute::~OverlayRoute() {
    completer_.safeComplete();
    // A popped route gave the focus back when it was popped; since then another route may
    // have taken it (a menu item that opens a sheet), and that one keeps it.
    if (!popped_ && holdsFocus()) restoreFocus();
}

bool OverlayRoute::holdsFocus() const {
    QWidget *focus = QApplication::focusWidget();
    return !focus || isAncestorOf(focus);
}

void OverlayRoute::restoreFocus() {
    // The widget that had the keyboard before this route may since have gone with a route
    // popped beneath this one: the keyboard then goes where that route would have sent it.
    QWidget *target = previousFocus_;
    for (OverlayRoute *gone = target ? of(target) : nullptr; gone && gone != this && gone->popped_;
         gone = target ? of(target) : nullptr) {
        target = gone->previousFocus_;
    }
    if (target && target->isVisible() && target->isEnabled()) {
        target->setFocus();
        return;
    }
    // The opener is still there but waiting (a button disabled while the dialog's work runs):
    // its page holds the keyboard and gives it back to the opener when the wait ends.
    if (target && !target->isHidden() && !target->isEnabled() && PageStack::restOnPage(target)) return;
    // Nothing of that is left on screen (its page was replaced): the topmost open route's
    // first control, or else the first control of the page this route covered, so that the
    // keyboard is never left on a hidden widget.
    OverlayRoute *open = layer_ ? layer_->top() : nullptr;
    QWidget *area = open && open != this ? open->content() : host_.data();
    if (QWidget *stop = area ? tabStop(area, true) : nullptr) stop->setFocus(Qt::OtherFocusReason);
}

bool OverlayRoute::trapsFocus() const {
    return !popped_ && content_ && layer_ && options_.barrierColor.alpha() > 0 && layer_->top() == this;
}

bool OverlayRoute::focusNextPrevChild(bool next) {
    // The keyboard stays in the topmost open dialog or sheet (a route with a barrier), as in
    // a modal window: Tab and Backtab go round its own controls. A page shown on a route
    // leaves the rest of the window within reach, as any page does.
    if (!trapsFocus()) return QWidget::focusNextPrevChild(next);
    const auto stops = tabStops(content_);
    if (stops.empty()) return true;
    const auto n = static_cast<std::ptrdiff_t>(stops.size());
    const auto at = std::find(stops.begin(), stops.end(), QApplication::focusWidget()) - stops.begin();
    const auto step = at == n ? (next ? 0 : n - 1) : (at + (next ? 1 : n - 1)) % n;
    stops[static_cast<std::size_t>(step)]->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    return true;
}

OverlayRoute *OverlayRoute::of(const QWidget *widget) {
    for (auto *w = const_cast<QWidget *>(widget); w; w = w->parentWidget()) {
        if (auto *route = qobject_cast<OverlayRoute *>(w)) return route;
    }
    return nullptr;
}

void startFocusHere(QWidget *control) {
    if (control) control->setProperty(kStartProperty, true);
}

void OverlayRoute::setContentLayout(ContentLayout layout) {
    layout_ = std::move(layout);
    placeContent();
}

void OverlayRoute::pop(std::optional<QVariant> result) {
    if (popped_) return;
    popped_ = true;
    // Taken before the content hides, which would pass the focus on by itself.
    const bool hadFocus = holdsFocus();
    if (result) {
        completer_.complete(std::move(*result));
    } else {
        completer_.safeComplete();
    }
    emit popped();
    if (content_ && content_->isVisible() &&
        (options_.transition == OverlayTransition::fadeScale || options_.transition == OverlayTransition::fade)) {
        contentSnapshot_ = grabAtDevicePixelRatio(content_, content_->size());
        content_->hide();
    }
    // Input below is free again as soon as the route is popped, while it animates out.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    if (layer_) layer_->updateMask();
    if (hadFocus) restoreFocus();
    animation_.reverse();
}

QCoro::Task<std::optional<QVariant>> OverlayRoute::result() const { return completer_.wait(); }

void OverlayRoute::syncGeometry() {
    if (!layer_) return;
    QRect area = layer_->rect();
    if (host_ && host_ != layer_->parentWidget()) area = QRect(host_->mapTo(layer_->parentWidget(), QPoint()), host_->size());
    if (geometry() != area) setGeometry(area);
    layer_->updateMask();
}

bool OverlayRoute::event(QEvent *event) {
    // The content asks for another size (a message appears under a dialog's field): place it
    // again, or it would be cut.
    if (event->type() == QEvent::LayoutRequest) placeContent();
    return QWidget::event(event);
}

void OverlayRoute::resizeEvent(QResizeEvent *) {
    if (barrier_) barrier_->setGeometry(rect());
    placeContent();
    if (options_.blurSigma > 0 && !popped_ && behind_.deviceIndependentSize().toSize() != size()) grabBehind();
}

bool OverlayRoute::eventFilter(QObject *watched, QEvent *event) {
    if (watched == host_ && (event->type() == QEvent::Resize || event->type() == QEvent::Move)) syncGeometry();
    if (watched == host_ && (event->type() == QEvent::Show || event->type() == QEvent::Hide) && !event->spontaneous())
        followHost();
    return QWidget::eventFilter(watched, event);
}

void OverlayRoute::followHost() {
    QWidget *window = layer_ ? layer_->parentWidget() : nullptr;
    const bool hidden = host_ && window && host_ != window && !host_->isVisibleTo(window);
    if (hidden == hostHidden_) return;
    hostHidden_ = hidden;
    // Hidden before it leaves the layer's mask: the keyboard leaves it as it would a page of
    // the stack that went out of sight.
    setVisible(!hidden && !(popped_ && animation_.status() == AnimationStatus::dismissed));
    if (layer_) layer_->updateMask();
}

bool OverlayRoute::covers(const QWidget *widget) const {
    if (!widget || !isShownOverHost() || !layer_) return false;
    QWidget *area = host_ ? host_.data() : layer_->parentWidget();
    if (!area) return false;
    if (!layer_->isAncestorOf(widget)) return widget == area || area->isAncestorOf(widget);
    // On another route: covered when that route lies below this one, over the same area or
    // a part of it.
    const OverlayRoute *other = of(widget);
    if (!other || other == this) return false;
    const auto all = layer_->routes();
    if (all.indexOf(const_cast<OverlayRoute *>(other)) > all.indexOf(const_cast<OverlayRoute *>(this))) return false;
    QWidget *otherArea = other->host() ? other->host() : layer_->parentWidget();
    return otherArea == area || area->isAncestorOf(otherArea);
}

void OverlayRoute::grabBehind() {
    QWidget *window = layer_ ? layer_->parentWidget() : nullptr;
    // Rendering sends pending resize events, which would ask for another grab.
    if (!window || width() <= 0 || height() <= 0 || grabbing_) return;
    grabbing_ = true;
    // What lies behind: the window with the routes below this one, without this one and
    // the routes above it.
    std::vector<QWidget *> hidden;
    bool above = false;
    for (auto *route : layer_->routes()) {
        if (route == this) above = true;
        if (above && route->isVisible()) {
            route->setVisible(false);
            hidden.push_back(route);
        }
    }
    const qreal dpr = window->devicePixelRatioF();
    QImage image(size() * dpr, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(dpr);
    image.fill(Qt::transparent);
    window->render(&image, QPoint(), QRegion(geometry()), QWidget::DrawWindowBackground | QWidget::DrawChildren);
    for (auto *w : hidden) w->setVisible(true);
    behind_ = blurImage(image, options_.blurSigma * dpr);
    grabbing_ = false;
}

void OverlayRoute::placeContent() {
    if (!content_) return;
    const double t = animation_.value();
    QRect r;
    if (layout_) {
        r = layout_(size(), content_, t);
    } else {
        QSize s = content_->sizeHint();
        if (!s.isValid()) s = content_->size();
        s = s.expandedTo(content_->minimumSize()).boundedTo(content_->maximumSize()).boundedTo(size());
        if (content_->hasHeightForWidth()) s.setHeight(std::min(height(), content_->heightForWidth(s.width())));
        r = QRect(QPoint((width() - s.width()) / 2, (height() - s.height()) / 2), s);
    }
    if (content_->geometry() != r) content_->setGeometry(r);
}

void OverlayRoute::onTick() {
    if (layout_) placeContent();
    update();
}

void OverlayRoute::onStatus(AnimationStatus status) {
    if (status == AnimationStatus::completed && content_ && !contentSnapshot_.isNull()) {
        contentSnapshot_ = QPixmap();
        content_->show();
        update();
    }
    if (status == AnimationStatus::dismissed && popped_) {
        hide();
        deleteLater();
        if (layer_) QTimer::singleShot(0, layer_, [layer = layer_] { if (layer) layer->routeGone(); });
    }
}

void OverlayRoute::paintEvent(QPaintEvent *) {
    QPainter p(this);
    const double t = animation_.value();
    const double barrier = clamp01(options_.barrierCurve.transform(t));
    if (!behind_.isNull()) {
        p.setOpacity(barrier);
        p.drawImage(rect(), behind_);
        p.setOpacity(1);
    }
    if (options_.barrierColor.alpha() > 0) {
        QColor c = options_.barrierColor;
        c.setAlphaF(c.alphaF() * barrier);
        p.fillRect(rect(), c);
    }
    if (!contentSnapshot_.isNull() && content_) {
        SnapshotTransform transform;
        const bool entering = animation_.status() != AnimationStatus::reverse && !popped_;
        if (options_.transition == OverlayTransition::fadeScale) {
            // In: fade over the first 30 % while the content grows from 0.8; out: fade only.
            transform.opacity = entering ? clamp01(t / 0.3) : t;
            transform.scale = entering ? 0.8 + 0.2 * curves::decelerate.transform(t) : 1.0;
        } else {
            transform.opacity = t;
        }
        const QRectF r = content_->geometry();
        paintSnapshot(p, contentSnapshot_, r, transform, QPointF(r.width() / 2, r.height() / 2));
    }
}

void OverlayRoute::mousePressEvent(QMouseEvent *event) {
    event->accept();
    if (popped_ || !options_.barrierDismissible) return;
    if (content_ && content_->geometry().contains(event->position().toPoint())) return;
    pop();
}

// ---- OverlayLayer ----

OverlayLayer::OverlayLayer(QWidget *window) : QWidget(window) {
    setObjectName(QStringLiteral("overlayLayer"));
    setAttribute(Qt::WA_NoSystemBackground);
    setGeometry(window->rect());
    window->installEventFilter(this);
    hide();
    BackRequestFilter::install();
    // Only focus changes are looked at, not every event of the application, and only while
    // a route is open.
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget *, QWidget *now) { keepFocusUncovered(now); });
}

void OverlayLayer::keepFocusUncovered(QWidget *now) {
    // The keyboard never rests on a widget a route covers (Tab from outside the covered page,
    // a page below that takes the focus itself, a page of a route beneath): it goes into the
    // route over it. Tab out of a page shown on a route (one without a barrier) goes on past
    // what it covers, to the rest of the window, as it would from any page.
    if (redirecting_ || !now || now != QApplication::focusWidget() || now->window() != window()) return;
    OverlayRoute *route = isVisible() ? coveringRoute(now) : nullptr;
    // Where the keyboard was before: a page below may have passed it on once already (to its
    // first control) before it is looked at here.
    QWidget *from = lastUncovered_;
    if (!route || !route->content()) {
        lastUncovered_ = now;
        return;
    }
    const bool backwards = QGuiApplication::keyboardModifiers().testFlag(Qt::ShiftModifier);
    QWidget *target = nullptr;
    if (!route->trapsFocus() && from && route->isAncestorOf(from)) {
        for (QWidget *w = backwards ? now->previousInFocusChain() : now->nextInFocusChain(); w && w != now;
             w = backwards ? w->previousInFocusChain() : w->nextInFocusChain()) {
            if (route->isAncestorOf(w)) break; // round the window and back: start the route again
            if (w->isVisible() && w->isEnabled() && (w->focusPolicy() & Qt::TabFocus) == Qt::TabFocus &&
                !w->focusProxy() && !coveringRoute(w)) {
                target = w;
                break;
            }
        }
    }
    if (!target) target = tabStop(route->content(), !backwards);
    redirecting_ = true;
    if (target) target->setFocus(backwards ? Qt::BacktabFocusReason : Qt::TabFocusReason);
    else route->content()->setFocus(Qt::PopupFocusReason);
    redirecting_ = false;
    lastUncovered_ = QApplication::focusWidget();
}

OverlayRoute *OverlayLayer::coveringRoute(const QWidget *widget) const {
    const auto all = routes();
    for (auto it = all.rbegin(); it != all.rend(); ++it) {
        if ((*it)->covers(widget)) return *it;
    }
    return nullptr;
}

OverlayLayer *OverlayLayer::of(QWidget *context) {
    QWidget *window = context ? context->window() : nullptr;
    if (!window) return nullptr;
    for (auto *child : window->children()) {
        if (auto *layer = qobject_cast<OverlayLayer *>(child)) return layer;
    }
    return new OverlayLayer(window);
}

void OverlayLayer::markHost(QWidget *host) { host->setProperty(kHostProperty, true); }

QWidget *OverlayLayer::hostOf(QWidget *context) {
    for (auto *w = context; w; w = w->parentWidget()) {
        if (qobject_cast<OverlayLayer *>(w)) break;
        if (w->property(kHostProperty).toBool() || qobject_cast<PageStack *>(w)) return w;
        if (w->isWindow()) return w;
    }
    // A widget on a route belongs to the page stack that route covers.
    if (auto *route = OverlayRoute::of(context); route && route->host()) return route->host();
    return context ? context->window() : nullptr;
}

OverlayRoute *OverlayLayer::push(QWidget *context, QWidget *content, OverlayOptions options,
                                 OverlayRoute::ContentLayout layout) {
    setGeometry(parentWidget()->rect());
    show();
    raise();
    return new OverlayRoute(content, std::move(options), hostOf(context), this, std::move(layout));
}

QRect fillLayout(const QSize &area, QWidget *, double) { return QRect(QPoint(), area); }

QList<OverlayRoute *> OverlayLayer::routes() const {
    QList<OverlayRoute *> out;
    for (auto *child : children()) {
        if (auto *route = qobject_cast<OverlayRoute *>(child)) out.push_back(route);
    }
    return out;
}

OverlayRoute *OverlayLayer::top() const {
    const auto all = routes();
    for (auto it = all.rbegin(); it != all.rend(); ++it) {
        if ((*it)->isShownOverHost()) return *it;
    }
    return nullptr;
}

void OverlayLayer::routeGone() {
    if (routes().isEmpty()) hide();
    updateMask();
}

void OverlayLayer::updateMask() {
    QRegion region;
    for (auto *route : routes()) {
        if (route->isShownOverHost()) region += route->geometry();
    }
    // An empty mask would mean "no mask"; a layer without open routes takes no input at all.
    setAttribute(Qt::WA_TransparentForMouseEvents, region.isEmpty());
    if (region.isEmpty()) clearMask();
    else setMask(region);
}

bool OverlayLayer::eventFilter(QObject *watched, QEvent *event) {
    if (watched == parentWidget()) {
        if (event->type() == QEvent::Resize) {
            setGeometry(parentWidget()->rect());
            for (auto *route : routes()) route->syncGeometry();
        } else if (event->type() == QEvent::ChildAdded && isVisible()) {
            // Pages added to the window later must not cover the open routes.
            QTimer::singleShot(0, this, [this] { raise(); });
        }
    }
    return QWidget::eventFilter(watched, event);
}

QCoro::Task<std::optional<QVariant>> showOverlay(QWidget *context, QWidget *content, OverlayOptions options,
                                                 OverlayRoute::ContentLayout layout) {
    auto *layer = OverlayLayer::of(context);
    if (!layer) {
        delete content;
        co_return std::nullopt;
    }
    auto *route = layer->push(context, content, std::move(options), std::move(layout));
    auto wait = route->result();
    auto result = co_await wait;
    co_return result;
}

bool popOverlay(const QWidget *inside, std::optional<QVariant> result) {
    auto *route = OverlayRoute::of(inside);
    if (!route) return false;
    route->pop(std::move(result));
    return true;
}

} // namespace novarel
