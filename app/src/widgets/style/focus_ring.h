#pragma once
// The keyboard focus indicator of the self-painted controls. Stock widgets get theirs from
// the generated style sheet; everything that paints itself calls this at the end of its
// paint so a keyboard user always sees where Tab has landed.
#include <QColor>
#include <QRectF>

class QPainter;
class QWidget;

namespace novarel {

struct FocusRingStyle {
    double width = 2;
    double inset = 1;       // half the pen, so the ring stays inside the widget
    double onFillInset = 3; // on a filled shape the ring sits inside it, in the content colour
};
inline const FocusRingStyle kFocusRingStyle{};

// True while `widget` holds the focus of its active window.
bool showsFocusRing(const QWidget *widget);

// Draws the ring around `shape` (rounded by `radius`) in the scheme's primary colour, when
// `widget` shows focus. `onFill` is the content colour of a filled shape (a filled button):
// the ring is then drawn inside the fill in that colour, where the primary would vanish.
void paintFocusRing(QPainter &p, const QWidget *widget, const QRectF &shape, double radius,
                    const QColor &onFill = QColor());

} // namespace novarel
