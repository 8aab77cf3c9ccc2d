/*
 * Loads the icon font on first use and draws single glyphs from it into icons.
 */
#include "pages/icon_font.h"

#include <QFontDatabase>
#include <QGuiApplication>
#include <QPainter>
#include <QPixmap>

namespace novarel {

QString materialIconFamily() {
    // Runs once per process, so a failed load is remembered as an empty name and not tried again.
    static const QString family = [] {
        const int id = QFontDatabase::addApplicationFont(
            QStringLiteral("/usr/share/fonts/truetype/material-design-icons-iconfont/MaterialIcons-Regular.ttf"));
        const QStringList families = id >= 0 ? QFontDatabase::applicationFontFamilies(id) : QStringList();
        return families.isEmpty() ? QString() : families.front();
    }();
    return family;
}

QIcon materialIcon(char32_t codepoint, const QColor &color, int pixelSize) {
    const QString family = materialIconFamily();
    if (family.isEmpty()) return {};
    const qreal ratio = qApp ? qApp->devicePixelRatio() : 1.0;
    // Sized in device pixels: 20 at a ratio of 2 gives a 40 by 40 pixmap, while the painter below
    // still works in 0..20.
    QPixmap pixmap(QSize(pixelSize, pixelSize) * ratio);
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    QFont font(family);
    font.setPixelSize(pixelSize);
    p.setFont(font);
    p.setPen(color);
    p.drawText(QRect(0, 0, pixelSize, pixelSize), Qt::AlignCenter, QString::fromUcs4(&codepoint, 1));
    return QIcon(pixmap);
}

} // namespace novarel
