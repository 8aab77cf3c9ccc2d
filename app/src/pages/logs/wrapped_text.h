#pragma once
// A text wrapped at any character into a width, laid out and shaped once and then painted
// as often as a row is: the pixels QPainter::drawText(rect, Qt::TextWordWrap |
// Qt::TextWrapAnywhere | Qt::AlignLeft | Qt::AlignTop, text) paints, which lays the text
// out and shapes it again on every call.
#include <QFont>
#include <QString>
#include <QTextLayout>

#include <optional>

class QPaintDevice;
class QPainter;
class QRect;

namespace novarel {

class WrappedText {
public:
    // Lays the text out in lines of `width` until they reach `maxHeight`.
    WrappedText(const QString &text, const QFont &font, int width, int maxHeight, const QPaintDevice *device,
                Qt::LayoutDirection direction);
    WrappedText(const WrappedText &) = delete;
    WrappedText &operator=(const WrappedText &) = delete;

    // Paints into `rect` (of the width laid out), cut at its edges as drawText cuts.
    void paint(QPainter &p, const QRect &rect) const;
    int logicalDpi() const { return dpi_; }
    // The height of QFontMetrics::boundingRect over the whole text in the same flags, when
    // every line was laid out before `maxHeight` stopped it; none when the text goes on.
    std::optional<int> wholeHeight() const { return whole_; }

private:
    QTextLayout layout_;
    int dpi_ = 0;
    std::optional<int> whole_;
};

} // namespace novarel
