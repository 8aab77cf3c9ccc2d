#include "router/focus_rules.h"

#include "router/overlay.h"
#include "router/page_stack.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QGraphicsView>
#include <QPlainTextEdit>
#include <QPointer>
#include <QScrollArea>
#include <QTextEdit>
#include <QTimer>

namespace novarel {

namespace {

class FocusRules : public QObject {
public:
    FocusRules() {
        connect(qApp, &QApplication::focusChanged, this, [this](QWidget *, QWidget *now) { follow(now); });
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override {
        switch (event->type()) {
        case QEvent::KeyPress: {
            // Whether the focus moves now because the user pressed Tab: the move happens
            // while the press is delivered, before its release.
            const int key = static_cast<QKeyEvent *>(event)->key();
            tabKey_ = key == Qt::Key_Tab || key == Qt::Key_Backtab;
            break;
        }
        case QEvent::KeyRelease:
        case QEvent::MouseButtonPress:
            tabKey_ = false;
            break;
        case QEvent::FocusIn:
            if (tabKey_ && watched->isWidgetType()) enterPage(static_cast<QWidget *>(watched), event);
            break;
        default:
            break;
        }
        if (event->type() == QEvent::Polish && watched->isWidgetType()) {
            auto *widget = static_cast<QWidget *>(watched);
            if (isBareScrollArea(widget) && widget->focusPolicy() == Qt::StrongFocus)
                widget->setFocusPolicy(Qt::NoFocus);
        }
        return QObject::eventFilter(watched, event);
    }

private:
    // Tab from outside a page (the title bar, the navigation) enters it at the first control
    // on its screen, Backtab at the last: the window's own order would pick whichever was
    // made first or last.
    void enterPage(QWidget *now, QEvent *event) {
        const Qt::FocusReason reason = static_cast<QFocusEvent *>(event)->reason();
        if (entering_ || (reason != Qt::TabFocusReason && reason != Qt::BacktabFocusReason)) return;
        PageStack *stack = OverlayRoute::of(now) ? nullptr : PageStack::of(now);
        QWidget *page = stack ? stack->top() : nullptr;
        if (!page || !page->isAncestorOf(now)) return;
        QWidget *before = last_.data();
        if (before && (before == page || page->isAncestorOf(before))) return;
        const std::vector<QWidget *> stops = PageStack::screenOrder(page);
        if (stops.empty()) return;
        QWidget *target = reason == Qt::TabFocusReason ? stops.front() : stops.back();
        if (target == now) return;
        entering_ = true;
        target->setFocus(reason);
        entering_ = false;
    }

    void follow(QWidget *now) {
        last_ = now;
        if (now) {
            // Only pages count: a dialog gives the focus back itself when it closes.
            if (!OverlayRoute::of(now)) {
                if (PageStack *stack = PageStack::of(now)) stack_ = stack;
            }
            return;
        }
        // Nothing has the focus. When the window is still active this was no switch to
        // another window: the focused control was deleted. Looked at once the deletion is
        // over, when what replaced it is in place.
        if (!QApplication::activeWindow() || !stack_) return;
        QTimer::singleShot(0, this, [this] {
            QWidget *window = QApplication::activeWindow();
            if (QApplication::focusWidget() || !window || !stack_ || stack_->window() != window) return;
            if (!stack_->isVisible()) return;
            if (QWidget *page = stack_->top()) page->setFocus(Qt::OtherFocusReason);
        });
    }

    QPointer<PageStack> stack_;
    QPointer<QWidget> last_;
    bool entering_ = false;
    bool tabKey_ = false;
};

} // namespace

namespace {
const char *const listProperty = "novarelPaintedList";
} // namespace

bool isBareScrollArea(const QWidget *widget) {
    return qobject_cast<const QAbstractScrollArea *>(widget) && !qobject_cast<const QAbstractItemView *>(widget) &&
           !qobject_cast<const QTextEdit *>(widget) && !qobject_cast<const QPlainTextEdit *>(widget) &&
           !qobject_cast<const QGraphicsView *>(widget) && !widget->property(listProperty).toBool();
}

void markAsList(QWidget *view) {
    if (view) view->setProperty(listProperty, true);
}

void keepTabOrderInPlace(QWidget *container) {
    if (!container) return;
    const auto stop = [](const QWidget *w) { return (w->focusPolicy() & Qt::TabFocus) == Qt::TabFocus; };
    // The stop before the container (Qt orders stops only), then its own stops after it, in
    // the order the chain has them.
    QWidget *previous = container->previousInFocusChain();
    while (previous && previous != container && (!stop(previous) || container->isAncestorOf(previous)))
        previous = previous->previousInFocusChain();
    if (!previous || previous == container) return;
    QList<QWidget *> inside;
    for (QWidget *w = container->nextInFocusChain(); w && w != container; w = w->nextInFocusChain()) {
        if (container->isAncestorOf(w) && stop(w)) inside.append(w);
    }
    for (QWidget *w : inside) {
        QWidget::setTabOrder(previous, w);
        previous = w;
    }
}

void installFocusRules() {
    static FocusRules *rules = nullptr;
    if (rules || !qApp) return;
    rules = new FocusRules();
    rules->setParent(qApp);
    qApp->installEventFilter(rules);
}

} // namespace novarel
