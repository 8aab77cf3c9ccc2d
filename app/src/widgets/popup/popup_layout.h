#pragma once
// Where a popup menu stands: its top-right corner at a target point beside its anchor, kept
// inside the window.
#include <QPointF>
#include <QRectF>
#include <QSizeF>

namespace novarel {

// The menu's target point for an anchor whose top-left corner is at `anchorTopLeft` (in the
// window), moved by the opening's `offset`: 48 to the right and 8 up, so that a 48-wide
// icon button's right edge lines up with the menu's.
QPointF popupTargetPoint(QPointF anchorTopLeft, QPointF offset = {});

// The menu of size `menu` in an area of size `area` for the target point `target`: right edge
// on target.x, top on target.y, never closer than 16 to the right or bottom edge and never
// over the left or top edge. A menu too large for the area keeps its left and top edges
// visible.
QRectF popupPlacement(QSizeF area, QSizeF menu, QPointF target);

} // namespace novarel
