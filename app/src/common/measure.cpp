/*
 * Measures text by laying it out with QTextLayout in a font scaled by the text factor. The height
 * getters go through height(), which measures a sample once and then answers from heightCache_. A
 * Measure therefore keeps its first heights even if the theme context later answers differently.
 */
#include "common/measure.h"

#include <QTextLayout>

#include <algorithm>

namespace novarel {

QFont TextScaler::scale(const QFont &font) const {
    QFont scaled = font;
    // Qt reports a pixel size of -1 for a font set in points, so each font is scaled in the unit
    // it was set in. Pixel sizes are whole: 13 at factor 1.15 gives 14.95, rounded to 15, and
    // never below 1.
    if (font.pixelSize() > 0) {
        scaled.setPixelSize(std::max(1, qRound(font.pixelSize() * factor)));
    } else {
        scaled.setPointSizeF(font.pointSizeF() * factor);
    }
    return scaled;
}

Measure::Measure(ThemeContext context, double textScaleFactor)
    : textScaler_{textScaleFactor}, context_(std::move(context)) {}

Measure Measure::of(ThemeContext context, double textScaleFactor) { return Measure(std::move(context), textScaleFactor); }

QSizeF Measure::computeTextSize(const QString &text, const QFont &style, std::optional<int> maxLines,
                                Qt::LayoutDirection direction) const {
    QString paragraph = text;
    // QTextLayout starts a new line at a line separator, not at '\n', so "a\nb" measures as two
    // lines.
    paragraph.replace(QLatin1Char('\n'), QChar::LineSeparator);
    QTextLayout layout(paragraph, textScaler_.scale(style));
    QTextOption option;
    option.setTextDirection(direction);
    option.setWrapMode(QTextOption::NoWrap); // unlimited width
    layout.setTextOption(option);
    layout.beginLayout();
    double width = 0;
    double height = 0;
    int lines = 0;
    for (;;) {
        // Tested before a line is created, so a maxLines of 0 gives a size of 0 by 0.
        if (maxLines && lines >= *maxLines) break;
        QTextLine line = layout.createLine();
        if (!line.isValid()) break;
        // The width must be set before the line is measured, since this call is what lays out its
        // text.
        line.setLineWidth(1e7); // no wrapping limit
        line.setPosition(QPointF(0, height));
        width = std::max(width, line.naturalTextWidth());
        height += line.height();
        ++lines;
    }
    layout.endLayout();
    return {width, height};
}

double Measure::height(const std::string &key, QFont TextTheme::*style) {
    if (auto it = heightCache_.find(key); it != heightCache_.end()) return it->second;
    const double measured = computeTextSize(QStringLiteral("X"), context_().*style).height();
    heightCache_.emplace(key, measured);
    return measured;
}

// Each getter needs a key of its own: with a shared one, the style measured first would answer for
// both.
double Measure::bodyMediumHeight() { return height("bodyMediumHeight", &TextTheme::bodyMedium); }
double Measure::bodySmallHeight() { return height("bodySmallHeight", &TextTheme::bodySmall); }
double Measure::labelSmallHeight() { return height("labelSmallHeight", &TextTheme::labelSmall); }
double Measure::titleMediumHeight() { return height("titleMediumHeight", &TextTheme::titleMedium); }
double Measure::titleSmallHeight() { return height("titleSmallHeight", &TextTheme::titleSmall); }

} // namespace novarel
