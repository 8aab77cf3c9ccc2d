#pragma once
// The app's text styles (the Material type scale) at the current text scale, and the gaps
// that grow with it (`ap`, `mAp`).
#include <QFont>

namespace novarel {

struct TextStyles {
    QFont displayLarge, displayMedium, displaySmall;
    QFont headlineLarge, headlineMedium, headlineSmall;
    QFont titleLarge, titleMedium, titleSmall;
    QFont bodyLarge, bodyMedium, bodySmall;
    QFont labelLarge, labelMedium, labelSmall;

    // The styles with font sizes multiplied by the text scale factor.
    static TextStyles make(double textScaleFactor);
};

// The current text scale factor (0.8 to 1.4) as the theme host last set it.
double currentTextScale();
// A gap scaled with the current text scale: ap grows and shrinks, mAp never grows past size.
double ap(double size);
double mAp(double size);

} // namespace novarel
