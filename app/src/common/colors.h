#pragma once
// Colour shades and texts used by the screens. Colours are 32-bit ARGB values.
#include "enum/enums.h"

#include <QColor>
#include <QString>

#include <optional>

#include <cstdint>

namespace novarel {

// The fixed colours of the design tokens (ARGB), the same in light and dark: the status, delay
// and log-level colours the screens share and the barriers behind dialogs and sheets. Every other colour
// comes from the colour scheme.
namespace tokens::color {
inline constexpr std::uint32_t black = 0xFF000000u;
inline constexpr std::uint32_t white = 0xFFFFFFFFu;
inline constexpr std::uint32_t grey400 = 0xFFBDBDBDu;
inline constexpr std::uint32_t grey700 = 0xFF616161u;
inline constexpr std::uint32_t grey900 = 0xFF212121u;
inline constexpr std::uint32_t green = 0xFF4CAF50u;
inline constexpr std::uint32_t green700 = 0xFF388E3Cu;
inline constexpr std::uint32_t green800 = 0xFF2E7D32u;
inline constexpr std::uint32_t greenAccent = 0xFF00C853u;
inline constexpr std::uint32_t amber = 0xFFC57F0Au; // a slow but answering proxy
inline constexpr std::uint32_t orange = 0xFFFF9800u;
inline constexpr std::uint32_t orangeAccent = 0xFFFFAB40u;
inline constexpr std::uint32_t red = 0xFFF44336u;
inline constexpr std::uint32_t redAccent = 0xFFFF5252u;
inline constexpr std::uint32_t barrier = 0x61000000u;      // black at 38 %
inline constexpr std::uint32_t sheetBarrier = 0x8A000000u; // black at 54 %, behind sheets
} // namespace tokens::color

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
