#pragma once
// The Material Design icon font, with icons looked up by their names ("search",
// "arrow_back", …) as the font's codepoints table lists them.
#include <QColor>
#include <QFont>
#include <QIcon>
#include <QString>

#include <optional>
#include <string_view>

namespace novarel {

class MaterialIcons {
public:
    // The icon font's family, loaded into the application's font database at first use;
    // empty when the font could not be loaded.
    static QString family();
    // The icon font at `pixelSize`.
    static QFont font(int pixelSize);
    // The codepoint of the icon `name`, or none when the font has no icon of that name.
    static std::optional<char32_t> codepoint(std::string_view name);
    // The text that draws the icon `name` in `font()`; empty for an unknown name.
    static QString glyph(std::string_view name);
    // The icon drawn in `color` on a transparent square of `pixelSize` (device independent
    // pixels; the pixmap is made for the screen's device pixel ratio).
    static QIcon icon(std::string_view name, const QColor &color, int pixelSize = 24);
};

} // namespace novarel
