#pragma once
// The keyboard focus indicator of the self-painted controls, for a widget: drawn only while
// it has the focus. Stock widgets get theirs from the generated style sheet; everything that
// paints itself calls this at the end of its paint so a keyboard user always sees where Tab
// has landed.
#include "widgets/style/paint_kit.h"

class QWidget;

namespace novarel {

// On a filled shape the ring sits this far inside it, in the shape's content colour.
inline constexpr double kFocusRingOnFillInset = 3;

// True while `widget` holds the focus and can be used.
bool showsFocusRing(const QWidget *widget);

// Draws the ring around `shape` (rounded by `radius`) in the scheme's primary colour, when
// `widget` shows focus. `onFill` is the content colour of a filled shape (a filled button):
// the ring is then drawn inside the fill in that colour, where the primary would vanish.
void paintFocusRing(QPainter &p, const QWidget *widget, const QRectF &shape, double radius,
                    const QColor &onFill = QColor());

} // namespace novarel
