#pragma once
// How a page enters a page stack.
#include "models/design_tokens.h"

#include <QColor>

#include <chrono>

namespace novarel {

struct PageTransition {
    enum class Kind {
        none,
        // The new page slides in from the right while the page below slides out to the left,
        // each fading, over a fill colour (transparent for the router's own routes).
        sharedAxisHorizontal,
        // The new page fades in over the page below.
        fade,
    };
    Kind kind = Kind::none;
    std::chrono::milliseconds duration{0};
    QColor fill = Qt::transparent;

    static PageTransition none() { return {}; }
    // The rule of the router's own routes: shared axis with a transparent fill.
    static PageTransition routerDefault() { return {Kind::sharedAxisHorizontal, tokens::motion::page.duration, Qt::transparent}; }
    bool operator==(const PageTransition &) const = default;
};

} // namespace novarel
