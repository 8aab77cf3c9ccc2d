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
    // The icon drawn in `color` at whatever size it is shown (sharp at any device pixel
    // ratio; at 38 % of the colour's opacity when disabled). `pixelSize` is the size it
    // offers by default. A null icon for an unknown name.
    static QIcon icon(std::string_view name, const QColor &color, int pixelSize = 24);
};

} // namespace novarel
