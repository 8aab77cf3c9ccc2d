#pragma once
// Opening a page outside the routes, on the page stack nearest to a widget.
#include "router/page_transition.h"

#include <QCoroTask>
#include <QVariant>

#include <optional>

class QWidget;

namespace novarel {

class BaseNavigator {
public:
    // The mobile view (width at most 600) slides the page in along the horizontal axis for
    // 300 ms over the surface colour; wider views fade it in for 200 ms.
    static PageTransition transitionFor(bool mobileView, const QColor &surface);
    static bool isMobileView(const QWidget *context);
    // Pushes the page onto the stack nearest to the context and answers the value it is
    // closed with. Without a stack the page is discarded and the answer is no value.
    static QCoro::Task<std::optional<QVariant>> push(QWidget *context, QWidget *page);
};

} // namespace novarel
