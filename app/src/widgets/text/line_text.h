#pragma once
// One line of text laid out and shaped once and painted from that layout frame after frame:
// rows of live lists paint the same short texts (a level, a time, a host, a chain) on every
// frame, and QPainter::drawText lays each out and shapes it again on every call.
#include <QFont>
#include <QString>

#include <QRectF>

class QPainter;

namespace novarel {

// Paints what p.drawText(rect, flags, text) paints with the painter's font and pen. Texts
// drawText reads specially (line breaks, tabs), flags other than alignment and right-to-left
// painters are handed to drawText itself.
void drawTextLine(QPainter &p, const QRectF &rect, int flags, const QString &text);
inline void drawTextLine(QPainter &p, const QRect &rect, int flags, const QString &text) {
    drawTextLine(p, QRectF(rect), flags, text);
}

// drawTextLine(p, rect, flags, elidedTextLine(p.font(), text, rect.width())), a text that fits
// shaped once.
void drawElidedTextLine(QPainter &p, const QRect &rect, int flags, const QString &text);

// QFontMetrics(font).elidedText(text, Qt::ElideRight, width), remembered.
QString elidedTextLine(const QFont &font, const QString &text, int width);

// QFontMetrics(font).horizontalAdvance(text), remembered.
int textLineAdvance(const QFont &font, const QString &text);

// The height of one line of text in `font` as drawText lays it out: the tallest of the faces
// that draw Latin (with its descenders) and Chinese in it, remembered. QFontMetricsF measures
// only the font's first face, and a style's first face need not be one that draws the text:
// where the interface face's name is an alias that names no face, the isolates' marks face
// comes first, and the CJK face behind it, a line half as tall again, draws the letters. A
// row measured by the first face alone cuts the text's descenders.
double textLineHeight(const QFont &font);

} // namespace novarel
