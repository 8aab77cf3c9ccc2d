#pragma once
// Drawing a Material Design icon by name, for widgets and item delegates alike.
#include <QColor>
#include <QRectF>
#include <string_view>

class QPainter;

namespace novarel {

// Draws the icon centred in `rect` at `size` logical pixels; unknown names draw nothing.
void paintIcon(QPainter &p, const QRectF &rect, std::string_view name, const QColor &color, double size = 24);

} // namespace novarel
