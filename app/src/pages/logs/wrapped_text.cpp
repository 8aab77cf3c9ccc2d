#include "pages/logs/wrapped_text.h"

#include <QFontMetricsF>
#include <QPaintDevice>
#include <QPainter>
#include <QRect>
#include <QtMath>

namespace novarel {

namespace {

// The characters drawText turns into others before it lays a text out.
QString asDrawTextLaysOut(QString text) {
    for (QChar &c : text) {
        if (c == u'\r' || c == u'\t') c = u' ';
        else if (c == u'\n') c = QChar::LineSeparator;
    }
    return text;
}

} // namespace

WrappedText::WrappedText(const QString &text, const QFont &font, int width, int maxHeight, const QPaintDevice *device,
                         Qt::LayoutDirection direction)
    : layout_(asDrawTextLaysOut(text), font, const_cast<QPaintDevice *>(device)),
      dpi_(device ? device->logicalDpiY() : 0) {
    if (text.isEmpty()) {
        whole_ = 0;
        return;
    }
    QTextOption option;
    option.setTextDirection(direction);
    option.setAlignment(Qt::AlignLeft);
    option.setWrapMode(QTextOption::WrapAnywhere);
    layout_.setTextOption(option);
    layout_.setCacheEnabled(true);
    // Lines sit on whole pixels, a leading apart, as drawText places them.
    const qreal leading = QFontMetricsF(layout_.font()).leading();
    qreal height = -leading;
    bool ended = true;
    layout_.beginLayout();
    for (;;) {
        QTextLine line = layout_.createLine();
        if (!line.isValid()) break;
        line.setLineWidth(qMax<qreal>(0, width));
        height = qCeil(height + leading);
        line.setPosition(QPointF(0, height));
        height += line.ascent() + line.descent();
        if (height >= maxHeight) {
            ended = line.textStart() + line.textLength() >= layout_.text().size();
            break;
        }
    }
    layout_.endLayout();
    // boundingRect places the lines as above over the whole text and gives the rectangle
    // from 0 to that height, aligned outwards to whole pixels.
    if (ended) whole_ = qCeil(qMax<qreal>(0, height));
}

void WrappedText::paint(QPainter &p, const QRect &rect) const {
    // drawText lays lines out until one reaches the rectangle's foot, and cuts at its edges
    // only when those lines do not fit inside it.
    const QRectF area(rect);
    int count = 0;
    qreal width = 0, bottom = 0;
    while (count < layout_.lineCount()) {
        const QTextLine line = layout_.lineAt(count++);
        width = qMax(width, line.naturalTextWidth());
        bottom = line.y() + line.ascent() + line.descent();
        if (bottom >= area.height()) break;
    }
    if (count == 0) return;
    const bool cut = !area.contains(QRectF(area.x(), area.y(), width, bottom));
    if (cut) {
        p.save();
        p.setClipRect(area, Qt::IntersectClip);
    }
    for (int i = 0; i < count; ++i) layout_.lineAt(i).draw(&p, area.topLeft());
    if (cut) p.restore();
}

} // namespace novarel
