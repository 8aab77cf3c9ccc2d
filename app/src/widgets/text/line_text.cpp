#include "widgets/text/line_text.h"

#include <QFontMetrics>
#include <QFontMetricsF>
#include <QHash>
#include <QPaintDevice>
#include <QPainter>
#include <QTextLayout>

#include <algorithm>
#include <memory>

namespace novarel {

namespace {

// What a remembered line is known by: its text, the font and, for a layout, the device's
// resolution (a width is a number of the font alone).
struct LineKey {
    QString text;
    QFont font;
    int dpi = 0;
    int width = 0;
    Qt::LayoutDirection direction = Qt::LeftToRight;
    bool operator==(const LineKey &) const = default;
};

size_t qHash(const LineKey &key, size_t seed = 0) {
    return qHashMulti(seed, key.text, key.font, key.dpi, key.width, int(key.direction));
}

// The rows on screen name a few hundred texts at most; a cache that holds more starts over.
// Layouts hold their glyphs, so fewer of them are kept than of widths and elided texts.
constexpr qsizetype kLayoutsKept = 512;
constexpr qsizetype kMeasuresKept = 2048;

template <typename T> T &remembered(QHash<LineKey, T> &cache, qsizetype limit, LineKey key, auto make) {
    auto found = cache.find(key);
    if (found != cache.end()) return *found;
    if (cache.size() >= limit) cache.clear();
    return *cache.insert(std::move(key), make());
}

// A line laid out as drawText lays out a text of one line: no wrapping, the line as wide as
// the text, placed on a whole pixel.
struct LaidOutLine {
    QTextLayout layout;
    qreal width = 0;   // the text's natural width
    qreal height = 0;  // the line's ascent and descent
    qreal advance = 0; // the line's advance, trailing spaces included
};

std::shared_ptr<LaidOutLine> layOut(const QString &text, const QFont &font, const QPaintDevice *device,
                                    Qt::LayoutDirection direction) {
    auto line = std::make_shared<LaidOutLine>();
    line->layout.setText(text);
    line->layout.setFont(device ? QFont(font, device) : font);
    QTextOption option;
    option.setTextDirection(direction);
    option.setAlignment(Qt::AlignLeft);
    line->layout.setTextOption(option);
    line->layout.setCacheEnabled(true);
    line->layout.beginLayout();
    QTextLine l = line->layout.createLine();
    if (l.isValid()) {
        l.setLineWidth(0x01000000);
        l.setPosition(QPointF(0, 0));
        line->height = l.ascent() + l.descent();
        line->width = l.naturalTextWidth();
    }
    line->layout.endLayout();
    if (line->layout.lineCount() > 0) line->advance = line->layout.lineAt(0).horizontalAdvance();
    return line;
}

bool drawTextReadsSpecially(const QString &text) {
    for (const QChar c : text)
        if (c == u'\n' || c == u'\r' || c == u'\t' || c == u'\x9c' || c == QChar::LineSeparator ||
            c == QChar::ParagraphSeparator)
            return true;
    return false;
}

// The kept layout drawTextLine paints `text` from with this painter and flags, or nothing
// where it hands the text to drawText itself.
std::shared_ptr<const LaidOutLine> keptLine(QPainter &p, int flags, const QString &text) {
    const int alignment = Qt::AlignHorizontal_Mask | Qt::AlignVertical_Mask;
    // A painter of no set direction places a text as a left-to-right one does, but a
    // right-to-left text aligned right is moved by its trailing spaces: drawText's own.
    const Qt::LayoutDirection direction = p.layoutDirection();
    const bool rightToLeftText = direction == Qt::LayoutDirectionAuto && text.isRightToLeft();
    if ((flags & ~alignment) != 0 || (flags & Qt::AlignJustify) || direction == Qt::RightToLeft ||
        (rightToLeftText && (flags & Qt::AlignRight)) || drawTextReadsSpecially(text))
        return nullptr;
    static QHash<LineKey, std::shared_ptr<LaidOutLine>> lines;
    const QPaintDevice *device = p.device();
    // A painter of no set direction lays a left-to-right text out as a left-to-right one does
    // (a picture taken of a window paints with one): both share the layout.
    const Qt::LayoutDirection laidOut =
        direction == Qt::LayoutDirectionAuto && !rightToLeftText ? Qt::LeftToRight : direction;
    return remembered(lines, kLayoutsKept, LineKey{text, p.font(), device ? device->logicalDpiY() : 0, 0, laidOut},
                      [&] { return layOut(text, p.font(), device, laidOut); });
}

// Paints `line` in `rect` as drawText places and cuts one line.
void paintLine(QPainter &p, const QRectF &rect, int flags, const LaidOutLine &line) {
    if (line.layout.lineCount() == 0) return;
    const QRectF &r = rect;
    qreal yoff = 0;
    if (flags & Qt::AlignBottom)
        yoff = r.height() - line.height;
    else if (flags & Qt::AlignVCenter)
        yoff = (r.height() - line.height) / 2;
    qreal boundsX = 0;
    if (flags & Qt::AlignRight)
        boundsX = r.width() - line.width;
    else if (flags & Qt::AlignHCenter)
        boundsX = (r.width() - line.width) / 2;
    const bool cut = !r.contains(QRectF(r.x() + boundsX, r.y() + yoff, line.width, line.height));
    qreal xoff = 0;
    if (flags & Qt::AlignRight)
        xoff = r.width() - line.advance;
    else if (flags & Qt::AlignHCenter)
        xoff = (r.width() - line.advance) / 2;
    if (cut) {
        p.save();
        p.setClipRect(r, Qt::IntersectClip);
    }
    line.layout.lineAt(0).draw(&p, QPointF(r.x() + xoff, r.y() + yoff));
    if (cut) p.restore();
}

} // namespace

void drawTextLine(QPainter &p, const QRectF &rect, int flags, const QString &text) {
    if (text.isEmpty() || p.pen().style() == Qt::NoPen) return;
    if (const auto line = keptLine(p, flags, text)) paintLine(p, rect, flags, *line);
    else p.drawText(rect, flags, text);
}

void drawElidedTextLine(QPainter &p, const QRect &rect, int flags, const QString &text) {
    if (text.isEmpty() || p.pen().style() == Qt::NoPen) return;
    // A text that fits is its own elision: the layout that measured it paints it, where
    // eliding first would shape it once more (each new text of a live row, at every change).
    // The elision keeps a text whose advance is at most the width, the layout's own measure.
    const auto line = keptLine(p, flags, text);
    if (line && line->advance <= rect.width()) paintLine(p, QRectF(rect), flags, *line);
    else drawTextLine(p, QRectF(rect), flags, elidedTextLine(p.font(), text, rect.width()));
}

QString elidedTextLine(const QFont &font, const QString &text, int width) {
    static QHash<LineKey, QString> elided;
    return remembered(elided, kMeasuresKept, LineKey{text, font, 0, width},
                      [&] { return QFontMetrics(font).elidedText(text, Qt::ElideRight, width); });
}

double textLineHeight(const QFont &font) {
    static QHash<LineKey, double> heights;
    return remembered(heights, kMeasuresKept, LineKey{QString(), font, 0, 0}, [&] {
        // Capitals and descenders of Latin, and Chinese: what the rows hold.
        QTextLayout layout(QStringLiteral("\u00C5gjpqy \u4E2D\u6587"), font);
        layout.beginLayout();
        QTextLine line = layout.createLine();
        line.setLineWidth(1e6);
        layout.endLayout();
        return std::max(QFontMetricsF(font).height(), line.height());
    });
}

int textLineAdvance(const QFont &font, const QString &text) {
    static QHash<LineKey, int> advances;
    return remembered(advances, kMeasuresKept, LineKey{text, font, 0, 0},
                      [&] { return QFontMetrics(font).horizontalAdvance(text); });
}

} // namespace novarel
