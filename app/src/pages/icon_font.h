#pragma once
// The Material Design icon font that Debian ships, for the start screens and the shell.
#include <QColor>
#include <QIcon>
#include <QString>

namespace novarel {

// The font's family once loaded; empty when the font is missing.
QString materialIconFamily();
// The glyph drawn in `color` on a transparent square of `pixelSize`.
QIcon materialIcon(char32_t codepoint, const QColor &color, int pixelSize = 20);

namespace icon {
inline constexpr char32_t home = 0xe88a;
inline constexpr char32_t shoppingBag = 0xf1cc;
inline constexpr char32_t cardGiftcard = 0xe8f6;
inline constexpr char32_t person = 0xe7fd;
inline constexpr char32_t cloudOff = 0xe2c1;
inline constexpr char32_t contentCopy = 0xe14d;
} // namespace icon

} // namespace novarel
