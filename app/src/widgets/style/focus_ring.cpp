/*
 * Draws the focus ring for a focused, enabled widget: without a valid fill colour it hands over to
 * the scheme's ring, otherwise it strokes its own ring inside the fill.
 */
#include "widgets/style/focus_ring.h"

#include "widgets/style/view_context.h"

#include <QPainter>
#include <QWidget>

#include <algorithm>

namespace novarel {

bool showsFocusRing(const QWidget *widget) { return widget && widget->hasFocus() && widget->isEnabled(); }

void paintFocusRing(QPainter &p, const QWidget *widget, const QRectF &shape, double radius, const QColor &onFill) {
    if (!showsFocusRing(widget)) return;
    if (!onFill.isValid()) {
        paintFocusRing(p, shape, radius, colorScheme(widget));
        return;
    }
    const auto &s = kFocusRingStyle;
    const double inset = kFocusRingOnFillInset;
    const QRectF ring = shape.adjusted(inset, inset, -inset, -inset);
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(onFill, s.width));
    p.setBrush(Qt::NoBrush);
    // The corner shrinks with the inset to stay parallel to the shape: radius 12 gives 9, while
    // radius 2 would give -1 and becomes 0.
    const double r = std::max(0.0, std::min({radius - inset, ring.width() / 2, ring.height() / 2}));
    p.drawRoundedRect(ring, r, r);
    p.restore();
}

} // namespace novarel
