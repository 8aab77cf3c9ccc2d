#include "widgets/popup/popup_layout.h"

#include <algorithm>

namespace novarel {

QPointF popupTargetPoint(QPointF anchorTopLeft, QPointF offset) { return anchorTopLeft + offset + QPointF(48, -8); }

QRectF popupPlacement(QSizeF area, QSizeF menu, QPointF target) {
    // Limit to the far edge first, then to the near one: when the two limits cross (the menu
    // does not fit) the near edge wins rather than the result being undefined.
    const double x = std::max(0.0, std::min(target.x() - menu.width(), area.width() - 16 - menu.width()));
    const double y = std::max(0.0, std::min(target.y(), area.height() - 16 - menu.height()));
    return {QPointF(x, y), menu};
}

} // namespace novarel
