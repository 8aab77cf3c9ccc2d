/*
 * Turns a box size into the picker's measures, and converts between points, hues and colours.
 * Angles are in degrees from the right, clockwise on screen because y grows downwards, and
 * vectorToHue and hueToVector must keep to the same convention.
 */
#include "widgets/palette/palette_geometry.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace novarel {

PaletteGeometry paletteGeometry(QSizeF size) {
    PaletteGeometry g;
    g.m = std::min(size.width(), size.height());
    g.centre = QPointF(size.width() / 2, size.height() / 2);
    g.r = g.m / 2 - 20;
    // Half the square's side, chosen so that its corners stop 8 short of the ring. A box of 250
    // gives r = 105 and s = 97 / 1.414, about 68.6. Below 56 it turns negative, so users check it
    // first.
    g.s = (g.r - 8) / std::numbers::sqrt2;
    return g;
}

PalettePart hitPalette(const PaletteGeometry &g, QPointF p) {
    const QPointF d = p - g.centre;
    if (g.s > 0 && std::abs(d.x()) < g.s && std::abs(d.y()) < g.s) return PalettePart::square;
    const double dist = std::hypot(d.x(), d.y());
    if (dist >= g.r && dist <= g.r + 20) return PalettePart::ring;
    return PalettePart::none;
}

Hsv squareToHsv(const PaletteGeometry &g, QPointF p, double hue) {
    const QPointF d = p - g.centre;
    Hsv hsv;
    hsv.hue = hue;
    if (g.s <= 0) return hsv;
    // Clamping holds a drag outside the square at its nearest edge.
    hsv.saturation = std::clamp(d.x() / (2 * g.s) + 0.5, 0.0, 1.0);
    hsv.value = std::clamp(0.5 - d.y() / (2 * g.s), 0.0, 1.0);
    return hsv;
}

double vectorToHue(QPointF d) {
    const double h = std::fmod(std::atan2(d.y(), d.x()) * 180 / std::numbers::pi + 360, 360);
    return h >= 360 ? 0 : h;
}

QPointF hueToVector(QPointF centre, double angleDegrees, double radius) {
    const double a = angleDegrees * std::numbers::pi / 180;
    return centre + radius * QPointF(std::cos(a), std::sin(a));
}

Hsv hsvOf(const QColor &color) {
    float h = 0, s = 0, v = 0;
    color.toHsv().getHsvF(&h, &s, &v);
    // QColor reports hue -1 for greys, which becomes 0, and a full turn wraps to 0 too.
    return {h < 0 ? 0.0 : std::fmod(static_cast<double>(h) * 360, 360), s, v};
}

QColor colorOf(const Hsv &hsv, int alpha) {
    QColor c = QColor::fromHsvF(static_cast<float>(std::fmod(hsv.hue, 360) / 360), static_cast<float>(hsv.saturation),
                                static_cast<float>(hsv.value));
    // QColor's comparison includes the colour model, so ColorHolder can spot an unchanged colour
    // only if both are RGB.
    c = c.toRgb();
    c.setAlpha(alpha);
    return c;
}

} // namespace novarel
