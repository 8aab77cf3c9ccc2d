/*
 * Derives shades from a given colour and supplies the text forms and log-level colours built on
 * them. The opacity functions replace alpha through one helper, while darkening goes from RGB to
 * HSL, lowers the lightness and converts back channel by channel. Nothing here keeps state.
 */
#include "common/colors.h"

#include <algorithm>
#include <cmath>

namespace novarel {

namespace {

QColor withAlpha(const QColor &color, int alpha) {
    return QColor::fromRgba(qRgba(qRed(color.rgba()), qGreen(color.rgba()), qBlue(color.rgba()), alpha));
}

// One RGB channel from HSL, where p and q are the lowest and highest channel values. The caller
// shifts the hue by a third at most, so t stays within one turn of 0 to 1 and a single wrap is
// enough.
double hueToChannel(double p, double q, double t) {
    if (t < 0) t += 1;
    if (t > 1) t -= 1;
    if (t < 1.0 / 6) return p + (q - p) * 6 * t;
    if (t < 1.0 / 2) return q;
    if (t < 2.0 / 3) return p + (q - p) * (2.0 / 3 - t) * 6;
    return p;
}

int toByte(double channel) { return std::clamp(static_cast<int>(std::lround(channel * 255.0)), 0, 255); }

} // namespace

QColor opacity0(const QColor &color) { return withAlpha(color, 0); }
QColor opacity10(const QColor &color) { return withAlpha(color, 15); }
QColor opacity15(const QColor &color) { return withAlpha(color, 38); }
// 30 % of 255 is 76.5, rounded up to 77.
QColor opacity30(const QColor &color) { return withAlpha(color, 77); }
QColor opacity60(const QColor &color) { return withAlpha(color, 153); }
QColor opacity80(const QColor &color) { return withAlpha(color, 204); }

QColor darken(const QColor &color, int amount) {
    if (amount < 1) return color;
    if (amount > 100) return QColor::fromRgba(tokens::color::black);
    const QRgb argb = color.rgba();
    const double r = qRed(argb) / 255.0;
    const double g = qGreen(argb) / 255.0;
    const double b = qBlue(argb) / 255.0;
    const double maxC = std::max({r, g, b});
    const double minC = std::min({r, g, b});
    double hue = 0;
    double saturation = 0;
    double lightness = (maxC + minC) / 2;
    const double delta = maxC - minC;
    if (delta > 0) {
        saturation = lightness > 0.5 ? delta / (2 - maxC - minC) : delta / (maxC + minC);
        // Adding 6 when green is below blue keeps the hue from going negative.
        if (maxC == r) hue = (g - b) / delta + (g < b ? 6 : 0);
        else if (maxC == g) hue = (b - r) / delta + 2;
        else hue = (r - g) / delta + 4;
        hue /= 6;
    }
    // An amount above the current lightness ends at black, here with the original alpha kept.
    lightness = std::clamp(lightness - amount / 100.0, 0.0, 1.0);
    double red = lightness;
    double green = lightness;
    double blue = lightness;
    // Greys skip this and keep all three channels equal to the lightness.
    if (saturation > 0) {
        const double q = lightness < 0.5 ? lightness * (1 + saturation) : lightness + saturation - lightness * saturation;
        const double p = 2 * lightness - q;
        red = hueToChannel(p, q, hue + 1.0 / 3);
        green = hueToChannel(p, q, hue);
        blue = hueToChannel(p, q, hue - 1.0 / 3);
    }
    return QColor::fromRgba(qRgba(toByte(red), toByte(green), toByte(blue), qAlpha(argb)));
}

QString hex(const QColor &color) {
    const QRgb argb = color.rgba();
    return QString::asprintf("#%02X%02X%02X", qRed(argb), qGreen(argb), qBlue(argb));
}

std::optional<QColor> LogLevelExt::color(LogLevel level) {
    switch (level) {
    case LogLevel::debug: return QColor::fromRgba(tokens::color::grey400);
    case LogLevel::info: return std::nullopt;
    // The default amount of 10 lowers the lightness from about 0.625 to 0.525, turning #FFAB40
    // into #FF950D.
    case LogLevel::warning: return darken(QColor::fromRgba(tokens::color::orangeAccent));
    case LogLevel::error: return QColor::fromRgba(tokens::color::redAccent);
    case LogLevel::silent: return QColor::fromRgba(tokens::color::grey700);
    }
    // Reached only by a value outside the listed levels, which then gets the default text colour
    // like info.
    return std::nullopt;
}

} // namespace novarel
