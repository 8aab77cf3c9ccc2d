/*
 * Checks the colour helpers and a few layout constants against exact values. Colours are built
 * from 32-bit ARGB numbers and compared in the same form, so a change in a single channel shows.
 * The log level colours rest on the darkening helper's result for the orange accent.
 */
#include "common/colors.h"
#include "common/layout_constants.h"

#include <gtest/gtest.h>

using namespace novarel;

TEST(ThemeHelpersTest, OpacitySetsOnlyAlpha) {
    const QColor base = QColor::fromRgba(0xFF1A2B3Cu);
    struct Case {
        QColor (*op)(const QColor &);
        int alpha;
    };
    // The alpha is a rounded share of 255: opacity30 gives 0.30 × 255 = 76.5, hence 77.
    const Case cases[] = {{opacity0, 0},    {opacity10, 15},  {opacity15, 38},
                          {opacity30, 77},  {opacity60, 153}, {opacity80, 204}};
    for (const auto &c : cases) {
        const QRgb result = c.op(base).rgba();
        EXPECT_EQ(qAlpha(result), c.alpha);
        // Masks the alpha out, so red, green and blue must come through unchanged.
        EXPECT_EQ(result & 0x00FFFFFFu, 0x001A2B3Cu);
    }
}

TEST(ThemeHelpersTest, DarkenLowersHslLightness) {
    struct Case {
        QRgb color;
        int amount;
        QRgb expected;
    };
    // The amount is taken off the HSL lightness in percentage points. White at lightness 1.0 less
    // 0.5 is mid grey, 127.5 rounded to 0x80.
    const Case cases[] = {
        {0xFFFFAB40u, 10, 0xFFFF950Du},  // the orange accent of warning lines
        {0xFF2196F3u, 0, 0xFF2196F3u},   // below 1: unchanged
        {0x802196F3u, -5, 0x802196F3u},
        {0xFF2196F3u, 101, 0xFF000000u}, // above 100: opaque black
        {0x802196F3u, 100, 0x80000000u}, // lightness 0 keeps alpha
        {0xFFFFFFFFu, 50, 0xFF808080u},  // grey has no hue
        {0x00000000u, 10, 0x00000000u},  // already black: clamped at 0
    };
    for (const auto &c : cases)
        EXPECT_EQ(darken(QColor::fromRgba(c.color), c.amount).rgba(), c.expected)
            << std::hex << c.color << " by " << std::dec << c.amount;
    EXPECT_EQ(darken(QColor::fromRgba(0xFFFFAB40u)).rgba(), 0xFFFF950Du); // default amount 10
}

TEST(ThemeHelpersTest, HexLeavesAlphaOut) {
    EXPECT_EQ(hex(QColor::fromRgba(0xFFFFFFFFu)), QStringLiteral("#FFFFFF"));
    EXPECT_EQ(hex(QColor::fromRgba(0x80FFFFFFu)), QStringLiteral("#FFFFFF"));
    EXPECT_EQ(hex(QColor::fromRgba(0x801A2B3Cu)), QStringLiteral("#1A2B3C"));
    EXPECT_EQ(hex(QColor::fromRgba(0xFF000a0bu)), QStringLiteral("#000A0B"));
}

TEST(ThemeHelpersTest, LogLevelColours) {
    EXPECT_EQ(LogLevelExt::color(LogLevel::debug)->rgba(), 0xFFBDBDBDu);
    // Info lines have no colour of their own, so callers must handle the empty optional before
    // reading it.
    EXPECT_FALSE(LogLevelExt::color(LogLevel::info).has_value());
    EXPECT_EQ(LogLevelExt::color(LogLevel::warning)->rgba(), 0xFFFF950Du);
    EXPECT_EQ(LogLevelExt::color(LogLevel::error)->rgba(), 0xFFFF5252u);
    EXPECT_EQ(LogLevelExt::color(LogLevel::silent)->rgba(), 0xFF616161u);
}

TEST(ThemeHelpersTest, Constants) {
    EXPECT_EQ(kHeaderHeight, 40);
    EXPECT_GE(defaultTextScaleFactor(), 1.0);
    // Repeated calls must agree, whatever value the first one gave.
    EXPECT_EQ(defaultTextScaleFactor(), defaultTextScaleFactor());
}
