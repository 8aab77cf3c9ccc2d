// The colour picker as the user drives it (presses and drags as a table, alpha kept, grey
// start, the ring's colours in screen direction), and the scheme preview boxes.
#include "widgets/card/card.h"
#include "widgets/palette/color_scheme_box.h"
#include "widgets/palette/palette.h"
#include "widgets/palette/primary_color_box.h"
#include "widgets/style/view_context.h"

#include "loop.h"

#include <QApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <optional>
#include <vector>

using namespace novarel;

namespace {

// Drives the picker and the scheme preview boxes through real widgets, with synthetic mouse
// events, and judges them by their state and their painted pixels. In the picker tests a
// ColorHolder supplies the starting colour, gesture sends presses and moves through send, and the
// result is read from both the palette's own HSV and the holder. The preview tests compare grabbed
// pixels and child schemes with previewScheme. ThemeHost and the preview scheme source are shared
// by the whole process, so the tests that use them set them first, and the replaced source is
// taken out again.
void send(QWidget &w, QEvent::Type type, QPointF at) {
    const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent event(type, at, w.mapToGlobal(at), Qt::LeftButton, held, Qt::NoModifier);
    QApplication::sendEvent(&w, &event);
}

// A press, the moves, the release; the points are taken in the palette's box, which lies
// inside the thumbs' overhang.
void gesture(Palette &palette, const std::vector<QPointF> &points) {
    // The points must not be empty. A single point gives a press and a release at the same place
    // with no move between them.
    const QPointF box(kPaletteOverhang, kPaletteOverhang);
    send(palette, QEvent::MouseButtonPress, box + points.front());
    for (size_t i = 1; i < points.size(); ++i) send(palette, QEvent::MouseMove, box + points[i]);
    send(palette, QEvent::MouseButtonRelease, box + points.back());
}

} // namespace

// Each row starts from the same colour with a fresh holder and palette, so no drag or hue carries
// over. The part under the press decides the whole gesture: a drag that began on the square keeps
// changing saturation and value, one that began on the ring keeps changing the hue, and one that
// began on neither changes nothing, wherever it goes.
TEST(PaletteWidget, PickingTable) {
    const double s = (105 - 8) / std::numbers::sqrt2; // the square's half side at 250 x 250
    const QPointF c(125, 125);
    const Hsv start{200, 0.25, 0.75};
    struct Case {
        const char *name;
        std::vector<QPointF> points;
        std::optional<Hsv> expected; // none: nothing changes
    };
    // In the square, half of s to the right and half of s up from the middle gives 0.5 + 0.25 =
    // 0.75 for both saturation and value. On the ring only the angle counts: the offset (-10, -10)
    // points up and left, which is 180 + 45 = 225 clockwise from the right, and the centre itself
    // has no direction and gives hue 0.
    const Case cases[] = {
        {"press at the centre", {c}, Hsv{200, 0.5, 0.5}},
        {"press in the square", {c + QPointF(s / 2, -s / 2)}, Hsv{200, 0.75, 0.75}},
        {"press just past the square's edge", {c + QPointF(s + 1e-3, 0)}, std::nullopt},
        {"press on the ring's inner circle", {c + QPointF(105, 0)}, Hsv{0, 0.25, 0.75}},
        {"press on the ring's outer circle", {c + QPointF(0, 125)}, Hsv{90, 0.25, 0.75}},
        {"press on the ring at the left", {c + QPointF(-115, 0)}, Hsv{180, 0.25, 0.75}},
        {"press on the ring at the top", {c + QPointF(0, -115)}, Hsv{270, 0.25, 0.75}},
        {"press in the hole, drag to the centre", {c + QPointF(85, 0), c}, std::nullopt},
        {"press outside the ring, drag onto it", {QPointF(2, 2), c + QPointF(110, 0)}, std::nullopt},
        {"drag from the square far out", {c, QPointF(900, -600)}, Hsv{200, 1, 1}},
        {"drag from the square down left", {c, QPointF(-40, 700)}, Hsv{200, 0, 0}},
        {"drag on the ring through the centre", {c + QPointF(0, 110), c}, Hsv{0, 0.25, 0.75}},
        {"drag on the ring into the square", {c + QPointF(110, 0), c + QPointF(-10, -10)}, Hsv{225, 0.25, 0.75}},
    };
    for (const auto &k : cases) {
        const QColor initial = colorOf(start);
        ColorHolder holder(initial);
        Palette palette(&holder);
        palette.resize(Palette::sizeFor({250, 250}));
        gesture(palette, k.points);
        EXPECT_EQ(palette.dragging(), PalettePart::none) << k.name;
        // A row without an expectation must leave the HSV that was read from the initial colour.
        const Hsv want = k.expected.value_or(hsvOf(initial));
        // The starting colour went through QColor's 16-bit channels: near, not equal.
        EXPECT_NEAR(palette.hsv().hue, want.hue, 1e-3) << k.name;
        EXPECT_NEAR(palette.hsv().saturation, want.saturation, 1e-3) << k.name;
        EXPECT_NEAR(palette.hsv().value, want.value, 1e-3) << k.name;
        // After a pick the holder must have exactly the colour made from the palette's HSV. After
        // a gesture that hit nothing it must still equal the initial colour, which a needless
        // write through HSV could have altered by rounding.
        if (k.expected)
            EXPECT_EQ(holder.value(), colorOf(palette.hsv())) << k.name;
        else
            EXPECT_EQ(holder.value(), initial) << k.name;
    }
}

TEST(PaletteWidget, AlphaGreyAndSmallSizes) {
    QColor translucent(10, 120, 200, 77);
    ColorHolder holder(translucent);
    Palette palette(&holder);
    palette.resize(Palette::sizeFor({250, 250}));
    gesture(palette, {QPointF(125, 125), QPointF(140, 110)});
    // The second gesture lands on the ring, so both ways of picking have written to the holder
    // before the alpha is checked.
    gesture(palette, {QPointF(125 + 110, 125)});
    EXPECT_EQ(holder.value().alpha(), 77);
    EXPECT_NE(holder.value().rgb(), translucent.rgb());

    ColorHolder grey(QColor(128, 128, 128));
    Palette greyPalette(&grey);
    // Grey has no hue, so the palette starts at 0 rather than at the -1 that Qt reports.
    EXPECT_EQ(greyPalette.hsv().hue, 0);

    // A short side of 56: only the ring answers.
    ColorHolder small(QColor(Qt::blue));
    Palette tiny(&small);
    tiny.resize(Palette::sizeFor({56, 80}));
    // At 56 x 80 the centre is (28, 40). The ring runs from radius 8 to 28 and the square has
    // shrunk to nothing, so a press in the middle is ignored, while one 18 to the right falls in
    // the middle of the band and picks hue 0.
    gesture(tiny, {QPointF(28, 40)});
    EXPECT_EQ(small.value(), QColor(Qt::blue));
    gesture(tiny, {QPointF(28 + 18, 40)});
    EXPECT_NEAR(tiny.hsv().hue, 0, 1e-9);
    EXPECT_NE(small.value(), QColor(Qt::blue));
}

TEST(PaletteWidget, RingHuesRunClockwiseOnScreen) {
    // White has no hue, so the thumb rests at hue 0, clear of the sampled angles.
    ColorHolder holder(QColor(Qt::white));
    Palette palette(&holder);
    palette.resize(Palette::sizeFor({250, 250}));
    const QImage image = palette.grab().toImage();
    // Sample the ring's middle away from the thumb (at hue 0, on the right).
    auto at = [&](double degrees) {
        const double a = degrees * std::numbers::pi / 180;
        // Radius 115 is halfway between the ring's circles at 105 and 125. Screen y grows
        // downwards, so adding the sine makes the angle run clockwise, as the hue does.
        return QColor(image.pixel(QPoint(static_cast<int>(kPaletteOverhang + 125 + 115 * std::cos(a)), static_cast<int>(kPaletteOverhang + 125 + 115 * std::sin(a)))));
    };
    const QColor below = at(90);  // hue about 90: yellow-green
    const QColor left = at(180);  // cyan
    const QColor above = at(270); // violet
    EXPECT_GT(below.green(), 200);
    EXPECT_LT(below.blue(), 60);
    EXPECT_GT(left.green(), 200);
    EXPECT_GT(left.blue(), 200);
    EXPECT_LT(left.red(), 60);
    EXPECT_GT(above.blue(), 200);
    EXPECT_LT(above.green(), 60);
    // The tolerance of 4 degrees leaves room for cutting the point down to a whole pixel and for
    // 8-bit channels.
    EXPECT_NEAR(QColor(at(60)).hsvHue(), 60, 4);
    EXPECT_NEAR(QColor(at(200)).hsvHue(), 200, 4);
}

TEST(PaletteWidget, RedrawsWhenTheHolderChangesButKeepsItsOwnHsv) {
    ColorHolder holder(QColor(Qt::red));
    Palette palette(&holder);
    palette.resize(Palette::sizeFor({250, 250}));
    // Blue would be hue 240. The palette staying at 0 shows that a later change in the holder does
    // not replace its HSV.
    holder.setValue(QColor(Qt::blue));
    EXPECT_NEAR(palette.hsv().hue, 0, 1e-9); // read once, at the start
}

TEST(ColorSchemeBoxTest, PreviewCellsPickerAndSelection) {
    // The second argument selects the light scheme, which is why the expected colours below come
    // from previewScheme with false.
    ThemeHost::set(generateColorScheme(0xFF6750A4u, false, SchemeVariant::tonalSpot), 1.0);
    int pressed = 0;
    const QColor seed(0xFF386A20);
    ColorSchemeBox chosen(seed, true, [&] { ++pressed; });
    chosen.resize(88, 88);
    chosen.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&chosen));
    EXPECT_EQ(chosen.pickerIcon(), nullptr);
    EXPECT_TRUE(chosen.card()->isSelected());
    EXPECT_TRUE(chosen.card()->selectWidget()->isVisible());
    const ColorScheme scheme = previewScheme(seed, false);
    const QImage image = chosen.grab().toImage();
    // The 72 disc sits 8 inside the card: left half primary, right half secondary over tertiary.
    EXPECT_EQ(QColor(image.pixel(8 + 10, 44)).rgb(), QColor::fromRgba(scheme.primary).rgb());
    // The middle of the tile is at 44, so y 30 samples the upper right quarter and y 58 the lower
    // right one.
    EXPECT_EQ(QColor(image.pixel(8 + 60, 30)).rgb(), QColor::fromRgba(scheme.secondary).rgb());
    EXPECT_EQ(QColor(image.pixel(8 + 60, 58)).rgb(), QColor::fromRgba(scheme.tertiary).rgb());
    QTest::mouseClick(chosen.card(), Qt::LeftButton);
    EXPECT_EQ(pressed, 1);

    // Without a seed colour the box shows a picker icon: 20 x 20, starting at 64 and ending at 84,
    // which leaves 4 to the right and below.
    ColorSchemeBox system(std::nullopt, false, [] {});
    system.resize(88, 88);
    system.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&system));
    ASSERT_NE(system.pickerIcon(), nullptr);
    EXPECT_EQ(system.pickerIcon()->geometry(), QRect(88 - 24, 88 - 24, 20, 20));
    EXPECT_FALSE(system.card()->selectWidget()->isVisible());
    EXPECT_EQ(system.heightForWidth(120), 120);
}

TEST(ColorSchemeBoxTest, NarrowTilesShrinkTheDiscInsteadOfCuttingIt) {
    ThemeHost::set(generateColorScheme(0xFF6750A4u, false, SchemeVariant::tonalSpot), 1.0);
    const QColor seed(0xFF386A20);
    const ColorScheme scheme = previewScheme(seed, false);
    // Tile sides of a five- and a six-column grid at 480 logical pixels, and the full size.
    for (int side : {56, 64, 80, 88}) {
        SCOPED_TRACE(side);
        ColorSchemeBox box(seed, false, [] {});
        box.resize(side, side);
        box.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&box));
        const QImage image = box.grab().toImage();
        // The disc leaves 8 on each side until it reaches 72. A side of 56 gives 40, so it runs
        // from 8 to 48; a side of 88 gives 72, from 8 to 80.
        const int disc = std::min(72, side - 16);
        // The whole disc stays inside the card: primary just inside its left edge, secondary
        // and tertiary just inside its right edge, and the card's own colour beyond them.
        const int left = (side - disc) / 2;
        const int right = left + disc;
        // The probes stay a few pixels off the disc's edge and off the line between the right
        // quarters, where blended pixels would match neither colour.
        EXPECT_EQ(QColor(image.pixel(left + 3, side / 2)).rgb(), QColor::fromRgba(scheme.primary).rgb());
        EXPECT_EQ(QColor(image.pixel(right - 4, side / 2 - 2)).rgb(), QColor::fromRgba(scheme.secondary).rgb());
        EXPECT_EQ(QColor(image.pixel(right - 4, side / 2 + 2)).rgb(), QColor::fromRgba(scheme.tertiary).rgb());
        EXPECT_NE(QColor(image.pixel(right + 2, side / 2 + 2)).rgb(), QColor::fromRgba(scheme.tertiary).rgb());
        EXPECT_NE(QColor(image.pixel(left - 2, side / 2)).rgb(), QColor::fromRgba(scheme.primary).rgb());
    }
}

TEST(PrimaryColorBoxTest, ChildTakesTheGeneratedSchemeAtTheCurrentBrightness) {
    ThemeHost::set(generateColorScheme(0xFF6750A4u, false, SchemeVariant::tonalSpot), 1.0);
    auto *child = new QLabel(QStringLiteral("preview"));
    PrimaryColorBox box(QColor(0xFFB3261E), child);
    EXPECT_EQ(colorScheme(child), previewScheme(QColor(0xFFB3261E), false));
    EXPECT_NE(colorScheme(child), ThemeHost::current().scheme);
    // Only the theme's brightness changes here. The child must move to the dark scheme of the same
    // primary colour without a call to the box.
    ThemeHost::set(generateColorScheme(0xFF6750A4u, true, SchemeVariant::tonalSpot), 1.0);
    EXPECT_EQ(colorScheme(child), previewScheme(QColor(0xFFB3261E), true));
    box.setPrimaryColor(std::nullopt);
    EXPECT_EQ(colorScheme(child), previewScheme(std::nullopt, true));

    // The app's own source decides the scheme once it is plugged in.
    int asked = 0;
    // The source ignores the colour it is given and returns a green monochrome scheme, so the red
    // set below cannot explain a match.
    setPreviewSchemeSource([&](std::optional<QColor>, bool dark) {
        ++asked;
        return generateColorScheme(0xFF00FF00u, dark, SchemeVariant::monochrome);
    });
    box.setPrimaryColor(QColor(Qt::red));
    // The source refers to the local counter and must be removed before this test returns. The
    // child keeps the scheme it received.
    setPreviewSchemeSource({});
    EXPECT_GT(asked, 0);
    EXPECT_EQ(colorScheme(child), generateColorScheme(0xFF00FF00u, true, SchemeVariant::monochrome));
    // The light theme is put back so that the dark one does not reach tests that run later in the
    // process.
    ThemeHost::set(generateColorScheme(0xFF6750A4u, false, SchemeVariant::tonalSpot), 1.0);
}
