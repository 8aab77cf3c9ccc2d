#pragma once
// The colour part of the look, for Qt widgets: roles as QColor, the pure-black dark look and
// the lighter text colour.
#include "common/color/color_scheme.h"

#include <QColor>

#include <optional>

namespace novarel {

// A 32-bit ARGB role value as a QColor (alpha kept).
inline QColor qcolor(uint32_t argb) { return QColor::fromRgba(argb); }
// The role of `scheme` as a QColor: `color(scheme, &ColorScheme::primary)`.
inline QColor color(const ColorScheme &scheme, uint32_t ColorScheme::*role) {
    return qcolor(scheme.*role);
}

// Unchanged when `on` is false; else surface (and the surface-derived `background`) opaque
// black and the surface container darkened by 5 points of HSL lightness.
ColorScheme toPureBlack(const ColorScheme &scheme, bool on);

// A text colour made lighter: the same colour at alpha 204; no colour stays no colour.
std::optional<QColor> toLight(const std::optional<QColor> &textColor);

} // namespace novarel
