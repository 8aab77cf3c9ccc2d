#pragma once
// Colour shades and texts used by the screens. Colours are 32-bit ARGB values.
#include "enum/enums.h"

#include <QColor>
#include <QString>

#include <optional>

namespace novarel {

// The red, green and blue channels stay; only alpha is set.
QColor opacity0(const QColor &color);
QColor opacity10(const QColor &color); // alpha 15, not 26
QColor opacity15(const QColor &color);
QColor opacity30(const QColor &color);
QColor opacity60(const QColor &color);
QColor opacity80(const QColor &color);

// Lowers the HSL lightness by amount / 100, keeping alpha. Below 1 the colour is returned
// unchanged; above 100 the result is opaque black.
QColor darken(const QColor &color, int amount = 10);

// "#RRGGBB", upper case; alpha is left out.
QString hex(const QColor &color);

// The colour of a log line on the logs screen; none means the default text colour.
struct LogLevelExt {
    static std::optional<QColor> color(LogLevel level);
};

} // namespace novarel
