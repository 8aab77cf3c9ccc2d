#pragma once
// Painting helpers built on the design-token table: state layers, disabled colours and the
// focus ring, so that every painted component mixes its states the same way.
#include "common/color/color_scheme.h"
#include "models/design_tokens.h"

#include <QColor>
#include <QPixmap>
#include <QPointF>
#include <QSizeF>
#include <QRect>
#include <QRectF>

#include <cstdint>
#include <functional>

class QBrush;
class QPainter;

namespace novarel {

// The interaction state of a painted row or control.
struct RowState {
    bool hovered = false;
    bool pressed = false;
    bool selected = false;
    bool focused = false;
    bool enabled = true;
};

QColor withOpacity(QColor color, double opacity);
QColor withOpacity(std::uint32_t argb, double opacity);

// The state layer's opacity: pressed wins over hover and keyboard focus; 0 when idle or
// disabled.
double stateLayerOpacity(const RowState &state);
// `content` at the state layer's opacity (transparent when idle).
QColor stateLayer(QColor content, const RowState &state);
QColor stateLayer(std::uint32_t content, const RowState &state);
// Fills `rect` (rounded by `radius`) with the state layer of `content`; nothing when idle.
void paintStateLayer(QPainter &p, const QRectF &rect, double radius, QColor content, const RowState &state);

QColor disabledContent(std::uint32_t argb);
QColor disabledContainer(std::uint32_t argb);

// The ring a painted control draws around itself while it has keyboard focus.
struct FocusRingStyle {
    double width = 2;
    double inset = 1;
};
inline constexpr FocusRingStyle kFocusRingStyle{};
void paintFocusRing(QPainter &p, const QRectF &rect, double radius, const ColorScheme &scheme);

// The divider at the foot of a list row: the antialiased one-pixel line along the row's last
// pixel row, pixel for pixel, from a strip drawn once per width and colour. The raster
// engine blends an antialiased line pixel by pixel across its length, which took a fifth of
// a long list's frame; a painter turned or scaled gets the line itself.
void paintRowDivider(QPainter &p, const QRect &rect, QColor colour);

// Fills `rect` with a blended brush (a gradient, a translucent colour) as QPainter::fillRect
// does, pixel for pixel, but on the calling thread. Qt's raster engine hands a blended fill
// of more than about a hundred rows to its GUI thread pool, and the first such fill starts
// that pool's threads: on the first frame that cost milliseconds of waiting. Bands of fewer
// rows stay below its threshold; the brush's coordinates are the painter's, so they meet
// without a seam.
void fillOnThisThread(QPainter &p, const QRect &rect, const QBrush &brush);

// A picture drawn once and copied where it would have been drawn: a point in the painter's
// coordinates lands on `whole` device pixels plus `fraction` of one. Drawn into its picture at
// that fraction, the copy shows the same edges as drawing it there directly.
struct DevicePlace {
    QPointF whole;
    QPointF fraction;
    double ratio = 1;
};
DevicePlace devicePlace(const QPainter &p, QPointF at);
// A transparent picture of `size` (logical) for `place`; `draw` gets its painter and the
// logical point the drawing starts at.
QPixmap keptPicture(QSizeF size, const DevicePlace &place, const std::function<void(QPainter &, QPointF)> &draw);
// Copies the picture to its place.
void drawKeptPicture(QPainter &p, const QPixmap &picture, const DevicePlace &place);

} // namespace novarel
