#include "widgets/style/icons.h"

#include <QPainter>

namespace novarel {

void paintIcon(QPainter &p, const QRectF &rect, std::string_view name, const QColor &color, double size) {
    if (name.empty()) return;
    // The icon font draws an icon for its name through its ligatures.
    QFont font(QStringLiteral("Material Icons"));
    font.setPixelSize(std::max(1, static_cast<int>(std::lround(size))));
    font.setStyleStrategy(QFont::NoFontMerging);
    p.save();
    p.setFont(font);
    p.setPen(color);
    p.drawText(rect, Qt::AlignCenter, QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size())));
    p.restore();
}

} // namespace novarel
