/*
 * Paints an icon as a single glyph of the icon font, centred in the rectangle, and leaves the
 * painter's state as it was.
 */
#include "widgets/style/icons.h"

#include "widgets/text/line_text.h"
#include "widgets/theme/material_icons.h"

#include <QPainter>

#include <cmath>

namespace novarel {

void paintIcon(QPainter &p, const QRectF &rect, std::string_view name, const QColor &color, double size) {
    const QString glyph = MaterialIcons::glyph(name);
    if (glyph.isEmpty()) return;
    p.save();
    // A size of 0.4 rounds to 0 and is raised to 1, as a font's pixel size must be positive.
    p.setFont(MaterialIcons::font(std::max(1, static_cast<int>(std::lround(size)))));
    p.setPen(color);
    drawTextLine(p, rect, Qt::AlignCenter, glyph); // icons are painted frame after frame: shaped once
    p.restore();
}

} // namespace novarel
