#include "widgets/style/text_theme.h"

#include "common/app_fonts.h"
#include "common/formatting.h"
#include "widgets/style/view_env.h"

#include <QGuiApplication>
#include <QStringList>

namespace novarel {

namespace {

QFont style(double size, int weight, double letterSpacing, double scale) {
    QFont font = QGuiApplication::font();
    QStringList families = font.families();
    if (families.isEmpty()) families << font.family();
    // Chinese text comes from the CJK face when the main face has no such glyphs. The marks
    // face stands before it: the isolates around outside text are found there without loading
    // a CJK face (megabytes) for them, as an English screen never needs one.
    for (const char *fallback : {marksFamily, "Noto Sans CJK SC", "Microsoft YaHei", "PingFang SC"}) {
        if (!families.contains(QLatin1String(fallback))) families << QLatin1String(fallback);
    }
    font.setFamilies(families);
    font.setPixelSize(std::max(1, static_cast<int>(std::lround(size * scale))));
    font.setWeight(static_cast<QFont::Weight>(weight));
    if (letterSpacing != 0) font.setLetterSpacing(QFont::AbsoluteSpacing, letterSpacing);
    return font;
}

} // namespace

TextStyles TextStyles::make(double s) {
    TextStyles t;
    t.displayLarge = style(57, 400, -0.25, s);
    t.displayMedium = style(45, 400, 0, s);
    t.displaySmall = style(36, 400, 0, s);
    t.headlineLarge = style(32, 400, 0, s);
    t.headlineMedium = style(28, 400, 0, s);
    t.headlineSmall = style(24, 400, 0, s);
    t.titleLarge = style(22, 400, 0, s);
    t.titleMedium = style(16, 500, 0.15, s);
    t.titleSmall = style(14, 500, 0.1, s);
    t.bodyLarge = style(16, 400, 0.5, s);
    t.bodyMedium = style(14, 400, 0.25, s);
    t.bodySmall = style(12, 400, 0.4, s);
    t.labelLarge = style(14, 500, 0.1, s);
    t.labelMedium = style(12, 500, 0.5, s);
    t.labelSmall = style(11, 500, 0.5, s);
    return t;
}

double currentTextScale() { return ViewEnv::textScale(); }
double ap(double size) { return novarel::ap(size, currentTextScale()); }
double mAp(double size) { return novarel::mAp(size, currentTextScale()); }

} // namespace novarel
