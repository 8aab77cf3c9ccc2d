/*
 * Pushes a page onto the nearest page stack, with a transition chosen by the window's width, and
 * waits for the value it closes with.
 */
#include "router/base_navigator.h"

#include "models/design_tokens.h"
#include "router/page_stack.h"

#include <QPalette>
#include <QWidget>

namespace novarel {

PageTransition BaseNavigator::transitionFor(bool mobileView, const QColor &surface) {
    if (mobileView) return {PageTransition::Kind::sharedAxisHorizontal, tokens::motion::page.duration, surface};
    return {PageTransition::Kind::fade, tokens::motion::fade.duration, Qt::transparent};
}

// Measures the top-level window, not the widget itself: 600 counts as mobile, 601 does not. A null
// context counts as wide.
bool BaseNavigator::isMobileView(const QWidget *context) {
    const QWidget *window = context ? context->window() : nullptr;
    return window && window->width() <= 600;
}

QCoro::Task<std::optional<QVariant>> BaseNavigator::push(QWidget *context, QWidget *page) {
    PageStack *stack = PageStack::of(context);
    if (!stack) {
        // The page is deleted here, so the caller must not use it after a push without a stack.
        delete page;
        co_return std::nullopt;
    }
    const QColor surface = stack->palette().color(QPalette::Window);
    auto pushed = stack->push(page, transitionFor(isMobileView(context), surface));
    auto value = co_await pushed;
    co_return value;
}

} // namespace novarel
