// The colour picker's hit testing and its HSV round trips.
#include "widgets/palette/palette_geometry.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace novarel;

// Checks the picker's arithmetic without building a widget. paletteGeometry turns a size into the
// measures that hitPalette uses to name the part under a point and that squareToHsv uses to turn a
// point into saturation and value. The hue and colour conversions are then run there and back,
// with fixed expectations for the inputs that have no hue of their own.
TEST(PaletteHit, Table) {
    const PaletteGeometry g = paletteGeometry({250, 250}); // r = 105, s = 97/sqrt2
    const double s = g.s;
    struct Case {
        const char *name;
        QPointF p;
        PalettePart expected;
    };
    // The square's corners lie 97 from the centre, 8 short of the ring, whose band runs from
    // radius 105 to 125 with both circles included.
    const Case cases[] = {
        {"centre", {125, 125}, PalettePart::square},
        {"inside the square", {125 + s - 0.5, 125 - s + 0.5}, PalettePart::square},
        {"just past the square's edge", {125 + s + 1e-9, 125}, PalettePart::none},
        {"hole between square and ring", {125, 125 + 100}, PalettePart::none},
        {"ring's inner circle", {125 + 105, 125}, PalettePart::ring},
        {"ring's outer circle", {125, 125 - 125}, PalettePart::ring},
        {"outside the ring", {125 + 126, 125}, PalettePart::none},
        {"corner of the box", {0, 0}, PalettePart::none},
    };
    for (const auto &c : cases) EXPECT_EQ(hitPalette(g, c.p), c.expected) << c.name;
    // With a short side of 56 or less there is no square.
    EXPECT_EQ(hitPalette(paletteGeometry({56, 56}), {28, 28}), PalettePart::none);
}

TEST(PaletteSquare, ClampsOutsideAndMapsCorners) {
    const PaletteGeometry g = paletteGeometry({250, 250});
    const Hsv topRight = squareToHsv(g, g.centre + QPointF(g.s, -g.s), 10);
    EXPECT_DOUBLE_EQ(topRight.saturation, 1);
    EXPECT_DOUBLE_EQ(topRight.value, 1);
    // Each coordinate is clamped by itself: far left gives saturation 0, far below gives value 0,
    // and the hue passed in is returned untouched.
    const Hsv far = squareToHsv(g, {-500, 900}, 10);
    EXPECT_EQ(far.saturation, 0);
    EXPECT_EQ(far.value, 0);
    EXPECT_EQ(far.hue, 10);
}

TEST(PaletteHue, AnglesRunClockwise) {
    EXPECT_DOUBLE_EQ(vectorToHue({1, 0}), 0);
    EXPECT_DOUBLE_EQ(vectorToHue({0, 1}), 90); // downwards on screen
    EXPECT_DOUBLE_EQ(vectorToHue({-1, 0}), 180);
    EXPECT_DOUBLE_EQ(vectorToHue({0, -1}), 270);
    EXPECT_DOUBLE_EQ(vectorToHue({0, 0}), 0);
    // At 359 the vector points slightly upwards, where a signed angle would come out as -1
    // instead.
    for (double hue : {0.0, 45.0, 123.0, 359.0}) {
        const QPointF v = hueToVector({0, 0}, hue, 50);
        EXPECT_NEAR(vectorToHue(v), hue, 1e-9);
    }
}

TEST(PaletteHsv, RoundTripsAndGrey) {
    for (QRgb rgb : {0xFF6750A4u, 0xFF00FF00u, 0xFFB3261Eu, 0xFF123456u}) {
        const QColor c = QColor::fromRgba(rgb);
        const QColor back = colorOf(hsvOf(c));
        // Each 8-bit channel may move by one step through rounding.
        EXPECT_NEAR(back.red(), c.red(), 1);
        EXPECT_NEAR(back.green(), c.green(), 1);
        EXPECT_NEAR(back.blue(), c.blue(), 1);
    }
    EXPECT_EQ(hsvOf(QColor(128, 128, 128)).hue, 0); // Qt reports -1 for grey
    EXPECT_EQ(colorOf({0, 0, 1}, 77).alpha(), 77);
}
