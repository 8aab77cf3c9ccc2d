#pragma once
// The geometry and colour arithmetic of the colour picker: a hue ring 20 wide around a
// saturation/value square, 8 apart. Angles run clockwise on screen from the positive x axis.
#include <QColor>
#include <QPointF>
#include <QSizeF>

namespace novarel {

struct PaletteGeometry {
    QPointF centre;
    double m = 0; // the shorter side
    double r = 0; // the ring's inner radius, m/2 - 20
    double s = 0; // the square's half side, (r - 8)/sqrt(2); not positive: no square
};
PaletteGeometry paletteGeometry(QSizeF size);

enum class PalettePart { none, square, ring };
// Which part a press at `p` works on: the square strictly inside its edges, the ring from its
// inner to its outer circle inclusive, else none.
PalettePart hitPalette(const PaletteGeometry &g, QPointF p);

struct Hsv {
    double hue = 0;        // degrees, 0 <= hue < 360
    double saturation = 0; // 0..1
    double value = 0;      // 0..1
};
// Saturation and value for a point, each limited to 0..1 (hue left unchanged).
Hsv squareToHsv(const PaletteGeometry &g, QPointF p, double hue);
// The hue of the direction from the centre: (atan2 in degrees + 360) mod 360; 0 at the centre.
double vectorToHue(QPointF d);
QPointF hueToVector(QPointF centre, double angleDegrees, double radius);
// Standard conversions; a grey (whose hue Qt reports as -1) gets hue 0.
Hsv hsvOf(const QColor &color);
QColor colorOf(const Hsv &hsv, int alpha = 255);

} // namespace novarel
