/*
 * Works out what a back request, a page push or a page pop acts on for a given widget, and carries
 * it out. An application-wide event filter turns Escape and the mouse back button into one call,
 * which tries the topmost open overlay route first, then a registered target outside the overlays,
 * then the nearest page. Targets sit in one shared map from widget to handler, and the deepest
 * visible one wins. Pages go to a page stack when there is one and otherwise onto an opaque
 * overlay route, so the pop functions check for both forms.
 */
#include "router/overlay_navigation.h"

#include "router/base_navigator.h"
#include "router/overlay.h"
#include "router/page_stack.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWidget>

#include <map>

namespace novarel {

namespace {

// An overlay route is a child of the layer, not of the stack it covers, so walking up the parents
// from a widget on it would miss that stack. The search therefore starts again from the route's
// host.
PageStack *stackOf(const QWidget *from) {
    if (auto *route = OverlayRoute::of(from); route && route->host()) return PageStack::of(route->host());
    return PageStack::of(from);
}

// The page shown as an opaque overlay route when no page stack is plugged in.
class FallbackPage : public QWidget {
public:
    // The wrapper becomes the page's parent, so the page is destroyed with it.
    explicit FallbackPage(QWidget *page) {
        setAutoFillBackground(true);
        page->setParent(this);
    }

protected:
    void resizeEvent(QResizeEvent *) override {
        if (auto *page = findChild<QWidget *>(QString(), Qt::FindDirectChildrenOnly)) page->setGeometry(rect());
    }
};

std::map<const QWidget *, BackRequestTarget *> &targets() {
    static std::map<const QWidget *, BackRequestTarget *> map;
    return map;
}

int depthOf(const QWidget *w) {
    int depth = 0;
    for (; w; w = w->parentWidget()) ++depth;
    return depth;
}

// The innermost visible target in the window, on the given overlay route (none: outside the
// overlay layer).
QWidget *innermostTarget(QWidget *window, const OverlayRoute *on = nullptr) {
    QWidget *best = nullptr;
    int bestDepth = -1;
    // A target on a route other than the requested one is skipped, so a lower dialog's handler
    // never answers for the one above it. With depths 4 and 7 the target at 7 wins; on a tie the
    // first in map order stays.
    for (const auto &[widget, target] : targets()) {
        auto *w = const_cast<QWidget *>(widget);
        if (w->window() != window || !w->isVisible()) continue;
        if (OverlayRoute::of(w) != on) continue;
        const int depth = depthOf(w);
        if (depth > bestDepth) {
            best = w;
            bestDepth = depth;
        }
    }
    return best;
}

} // namespace

BackRequestTarget *asBackRequestTarget(QWidget *widget) {
    auto it = targets().find(widget);
    return it == targets().end() ? nullptr : it->second;
}

void registerBackRequestTarget(QWidget *widget, BackRequestTarget *target) {
    targets()[widget] = target;
    // The entry goes when the widget is destroyed, so the map holds no dangling keys. The pointer
    // is used only as a key here, as the widget is already being torn down.
    QObject::connect(widget, &QObject::destroyed, [widget] { targets().erase(widget); });
}

bool popNearestPage(QWidget *from, std::optional<QVariant> result) {
    if (auto *stack = stackOf(from)) return stack->maybePop(std::move(result));
    auto *route = OverlayRoute::of(from);
    if (!route || !dynamic_cast<FallbackPage *>(route->content())) return false;
    route->pop(std::move(result));
    return true;
}

bool canPopNearestPage(const QWidget *from) {
    if (auto *stack = stackOf(from)) return stack->canPop();
    auto *route = OverlayRoute::of(from);
    return route && dynamic_cast<FallbackPage *>(route->content());
}

QCoro::Task<std::optional<QVariant>> pushPage(QWidget *context, QWidget *page) {
    if (PageStack::of(context)) {
        auto pushed = BaseNavigator::push(context, page);
        auto result = co_await pushed;
        co_return result;
    }
    // A fully transparent barrier also means the route does not trap Tab, so the rest of the
    // window stays reachable as it is from an ordinary page.
    OverlayOptions options;
    options.barrierColor = Qt::transparent;
    options.barrierDismissible = false;
    options.transition = OverlayTransition::fade;
    options.enterDuration = std::chrono::milliseconds(200);
    options.exitDuration = std::chrono::milliseconds(200);
    auto *layer = OverlayLayer::of(context);
    if (!layer) {
        // No route will take ownership of the page, so it is deleted here and the caller gets the
        // same empty result as for a dismissal.
        delete page;
        co_return std::nullopt;
    }
    auto *route = layer->push(context, new FallbackPage(page), options, fillLayout);
    auto wait = route->result();
    auto result = co_await wait;
    co_return result;
}

bool popRoute(QWidget *inside, std::optional<QVariant> result) {
    // A route made by pushPage counts as a page, not a dialog, and is left to popNearestPage.
    if (auto *route = OverlayRoute::of(inside); route && !dynamic_cast<FallbackPage *>(route->content())) {
        route->pop(std::move(result));
        return true;
    }
    return popNearestPage(inside, std::move(result));
}

bool requestBack(QWidget *from) {
    QWidget *window = from ? from->window() : nullptr;
    if (!window) return false;
    if (auto *layer = OverlayLayer::of(window); layer) {
        // A route already popped but still animating out is not returned by top(), so a second
        // Escape during the exit reaches what lies beneath.
        if (auto *route = layer->top()) {
            // A page shown on a route (the container transform) keeps its own back rule.
            if (auto *scope = innermostTarget(window, route)) asBackRequestTarget(scope)->handleBackRequest();
            else route->handleBack();
            return true;
        }
    }
    if (auto *scope = innermostTarget(window)) {
        asBackRequestTarget(scope)->handleBackRequest();
        return true;
    }
    return popNearestPage(from);
}

void BackRequestFilter::install() {
    static auto *filter = new BackRequestFilter();
    static bool installed = false;
    // Without an application the flag stays unset, so a later call can still install the filter.
    if (installed || !qApp) return;
    installed = true;
    qApp->installEventFilter(filter);
}

bool BackRequestFilter::eventFilter(QObject *watched, QEvent *event) {
    if (event->type() == QEvent::MouseButtonPress) {
        auto *e = static_cast<QMouseEvent *>(event);
        // Only widgets pass, which the cast below relies on: an application filter sees events for
        // other objects too, such as native window handles.
        if (e->button() == Qt::BackButton && watched->isWidgetType()) {
            requestBack(static_cast<QWidget *>(watched));
            return true;
        }
    } else if (event->type() == QEvent::KeyPress) {
        auto *e = static_cast<QKeyEvent *>(event);
        // Only the focus widget's own delivery counts; parents see the same event again.
        // The first widget that sees the key takes it (the focus widget, or the window when
        // nothing has focus); consuming it keeps the parents from seeing it again.
        if (e->key() == Qt::Key_Escape && e->modifiers() == Qt::NoModifier && watched->isWidgetType() &&
            !QApplication::activePopupWidget()) {
            requestBack(static_cast<QWidget *>(watched));
            return true;
        }
    }
    return QObject::eventFilter(watched, event);
}

} // namespace novarel
