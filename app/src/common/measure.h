#pragma once
// Text measuring with the app's text scale factor; the height of one line per text style is
// measured once per Measure and then remembered.
#include <QFont>
#include <QSizeF>
#include <QString>

#include <functional>
#include <map>
#include <optional>
#include <string>

namespace novarel {

// The text styles of the current theme that the height getters measure.
struct TextTheme {
    QFont bodyMedium;
    QFont bodySmall;
    QFont labelSmall;
    QFont titleMedium;
    QFont titleSmall;
};

// Linear text scaling: font sizes are multiplied by the factor.
struct TextScaler {
    double factor = 1.0;
    QFont scale(const QFont &font) const;
};

class Measure {
public:
    // The context answers the current theme's text styles when a height is first measured.
    using ThemeContext = std::function<TextTheme()>;

    static Measure of(ThemeContext context, double textScaleFactor);

    // The size of the text laid out as one paragraph with this Measure's scaler (any scaling
    // of the style itself is replaced), unlimited width, at most maxLines lines.
    QSizeF computeTextSize(const QString &text, const QFont &style, std::optional<int> maxLines = std::nullopt,
                           Qt::LayoutDirection direction = Qt::LeftToRight) const;

    // The height of "X" in one style of the theme, cached under the getter's own name.
    double bodyMediumHeight();
    double bodySmallHeight();
    double labelSmallHeight();
    double titleMediumHeight();
    double titleSmallHeight();

    const TextScaler &textScaler() const { return textScaler_; }

private:
    Measure(ThemeContext context, double textScaleFactor);
    double height(const std::string &key, QFont TextTheme::*style);

    TextScaler textScaler_;
    ThemeContext context_;
    std::map<std::string, double> heightCache_;
};

} // namespace novarel
