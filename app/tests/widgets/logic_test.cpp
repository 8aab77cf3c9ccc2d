// The decisions of the shared components, away from widgets.
#include "widgets/animation/effects.h"
#include "widgets/animation/open_container.h"
#include "widgets/dialog/dialogs.h"
#include "widgets/list/list_item.h"
#include "widgets/scaffold/common_scaffold.h"
#include "widgets/scroll/scrolling.h"
#include "widgets/sheet/sheets.h"
#include "widgets/style/view_context.h"
#include "widgets/style/view_env.h"

#include <gtest/gtest.h>

#include <vector>

using namespace novarel;

// The expected sizes fit the view less 40 on both axes, capped at 300 x 500 and never below zero:
// 320 x 300 gives 280 x 260, 340 x 541 gives 300 x 500 because 501 is cut, and 30 x 20 gives an
// empty size.
TEST(DialogSizeTest, ContentAreaFollowsTheViewSize) {
    struct Row {
        QSize view;
        DialogContentSize expected;
    };
    const std::vector<Row> rows{
        {{380, 400}, {300, 360}},  {{380, 1000}, {300, 500}}, {{1000, 540}, {300, 500}},
        {{320, 300}, {280, 260}},  {{30, 20}, {0, 0}},        {{340, 541}, {300, 500}},
    };
    for (const auto &row : rows) EXPECT_EQ(dialogContentSize(row.view), row.expected) << row.view.width() << "x" << row.view.height();
}

// An entry of -1 marks the place of an action and a positive entry is a gap in pixels. The second
// argument changes the gaps between actions but not the closing 8, which is there even with no
// actions.
TEST(GenActionsTest, SpacesBetweenAndEightAtTheEnd) {
    EXPECT_EQ(genActionsWidths(0), (std::vector<int>{8}));
    EXPECT_EQ(genActionsWidths(1), (std::vector<int>{-1, 8}));
    EXPECT_EQ(genActionsWidths(3), (std::vector<int>{-1, 4, -1, 4, -1, 8}));
    EXPECT_EQ(genActionsWidths(2, 12), (std::vector<int>{-1, 12, -1, 8}));
}

// Header and dividers carry the index -1, since they belong to no item. Dividers stand between
// items, never after the last, so n items give 2n entries: 3 items make 1 header, 3 items and 2
// dividers.
TEST(SectionTest, HeaderThenItemsWithDividersAndNothingForNoItems) {
    using E = SectionEntry;
    EXPECT_TRUE(sectionEntries(0).empty());
    EXPECT_EQ(sectionEntries(1), (std::vector<E>{{E::header, -1}, {E::item, 0}}));
    EXPECT_EQ(sectionEntries(3), (std::vector<E>{{E::header, -1}, {E::item, 0}, {E::divider, -1}, {E::item, 1},
                                                 {E::divider, -1}, {E::item, 2}}));
}

TEST(SectionTest, FirstSectionTakesApOfEightOnTop) {
    // listHeaderPadding is fixed at its first use, with the scale of that moment (1.0 here).
    const QMarginsF normal = sectionHeaderPadding(false);
    // The margins read left, top, right, bottom; being the first section changes the top from 24
    // to 8 and leaves the other three.
    EXPECT_EQ(normal, QMarginsF(16, 24, 8, 8));
    EXPECT_EQ(sectionHeaderPadding(true), QMarginsF(16, 8, 8, 8));
    EXPECT_EQ(baseInfoEdgeInsets(), QMarginsF(16, 16, 16, 16));
}

// Actions change the rules of a side sheet and of a bottom sheet, while a page gives the same four
// flags with and without them.
TEST(SheetTest, BarRulesPerPresentation) {
    struct Row {
        SheetType type;
        bool hasActions;
        SheetBarRules expected;
    };
    const std::vector<Row> rows{
        {SheetType::sideSheet, false, {true, false, false, false}},
        {SheetType::sideSheet, true, {false, true, false, false}},
        {SheetType::page, false, {false, true, false, false}},
        {SheetType::page, true, {false, true, false, false}},
        {SheetType::bottomSheet, false, {false, false, true, true}},
        {SheetType::bottomSheet, true, {false, false, false, true}},
    };
    for (const auto &row : rows) EXPECT_EQ(sheetBarRules(row.type, row.hasActions), row.expected) << static_cast<int>(row.type) << row.hasActions;
}

TEST(SheetTest, SideSheetSlidesInFromTheRightEdgePerTick) {
    const QSizeF area(1000, 700);
    struct Row {
        double t;
        double x;
    };
    // x = width - 360 * c, c = cubic (0, 0, 0, 1) of t.
    for (const Row &row : std::vector<Row>{{0, 1000}, {1, 640}}) {
        // At t = 0 the sheet starts at x = 1000, just past the right edge of the area; at t = 1 it
        // rests at 1000 - 360 = 640. Width and height hold still, so the sheet slides without
        // being resized.
        const QRectF r = sideSheetGeometry(area, 360, row.t);
        EXPECT_DOUBLE_EQ(r.x(), row.x);
        EXPECT_EQ(r.width(), 360);
        EXPECT_EQ(r.y(), 0);
        EXPECT_EQ(r.height(), 700);
    }
    double previous = 1000;
    for (int i = 1; i <= 20; ++i) {
        const double t = i / 20.0;
        const QRectF r = sideSheetGeometry(area, 360, t);
        EXPECT_NEAR(r.x(), 1000 - 360 * curves::standardDecelerate.transform(t), 1e-9);
        // The tolerance lets two neighbouring ticks be equal up to rounding where the curve
        // flattens out near its end.
        EXPECT_LT(r.x(), previous + 1e-9);
        previous = r.x();
    }
    // Decelerating: more than half the way after a quarter of the time.
    EXPECT_LT(sideSheetGeometry(area, 360, 0.25).x(), 1000 - 180);
    // Narrower than the sheet: the sheet takes the whole width.
    EXPECT_EQ(sideSheetGeometry(QSizeF(300, 500), 360, 1).x(), 0);
}

// Switching the option on jumps to the end whether or not the content changed. While it stays on,
// only a change asks for a try, and with the option off nothing happens, even in the step that
// turns it off.
TEST(ScrollTest, ScrollToEndDecisions) {
    struct Row {
        bool oldEnable, newEnable, changed;
        ScrollToEndAction expected;
    };
    const std::vector<Row> rows{
        {false, true, false, ScrollToEndAction::fastToEnd}, {false, true, true, ScrollToEndAction::fastToEnd},
        {true, true, true, ScrollToEndAction::tryToEnd},    {true, true, false, ScrollToEndAction::nothing},
        {true, false, true, ScrollToEndAction::nothing},    {false, false, true, ScrollToEndAction::nothing},
    };
    for (const auto &r : rows) EXPECT_EQ(scrollToEndAction(r.oldEnable, r.newEnable, r.changed), r.expected);
}

// Both conditions are needed: a vertical view on Linux and a horizontal one on Windows each get no
// bar.
TEST(ScrollTest, ScrollBarOnlyForVerticalViewsOnWindowsAndMacos) {
    EXPECT_EQ(scrollBarFor(Qt::Vertical, TargetPlatform::windows), ScrollBarKind::common);
    EXPECT_EQ(scrollBarFor(Qt::Vertical, TargetPlatform::macos), ScrollBarKind::common);
    EXPECT_EQ(scrollBarFor(Qt::Vertical, TargetPlatform::linux_), ScrollBarKind::none);
    EXPECT_EQ(scrollBarFor(Qt::Horizontal, TargetPlatform::windows), ScrollBarKind::none);
}

TEST(SnackBarTest, MarginsBelowAndFromSixHundred) {
    EXPECT_EQ(snackBarMargins(599), QMargins(16, 0, 16, 16));
    // From 600 on the right margin takes up the spare width, which leaves the bar 300 wide at the
    // left: 600 - 16 - 284 and 1000 - 16 - 684 are both 300. At 599 the bar still fills the view
    // between two margins of 16.
    EXPECT_EQ(snackBarMargins(600), QMargins(16, 0, 284, 16));
    EXPECT_EQ(snackBarMargins(1000), QMargins(16, 0, 684, 16));
}

TEST(OpenContainerTest, OpacitySequencesAndTheirFlip) {
    // Opening is transparent until 0.2, rises in a straight line to 1 at 0.4 and then stays
    // opaque, so 0.3 is halfway up.
    const auto &open = openOpacityTween();
    struct Row {
        double t, value;
    };
    for (const Row &r : std::vector<Row>{{0, 0}, {0.1, 0}, {0.2, 0}, {0.3, 0.5}, {0.4, 1}, {0.7, 1}, {1, 1}})
        EXPECT_NEAR(open.at(r.t), r.value, 1e-9) << r.t;
    // Closing runs t from 1 down to 0, so the flip reverses the order of the segment lengths but
    // not the values: the page must still be opaque at t = 1.
    const auto &flipped = flippedOpenOpacityTween();
    // Weights 0.6, 0.2, 0.2 over the same segments: 0 until 0.6, rising to 1 at 0.8.
    for (const Row &r : std::vector<Row>{{0.5, 0}, {0.6, 0}, {0.7, 0.5}, {0.8, 1}, {1, 1}})
        EXPECT_NEAR(flipped.at(r.t), r.value, 1e-9) << r.t;
    for (double t : {0.0, 0.3, 1.0}) EXPECT_EQ(closedOpacityTween().at(t), 1);
}

TEST(OpenContainerTest, FramesRunAlongTheCurveAndReverseKeepsTheForwardOpacitiesWhenInterrupted) {
    const QRectF begin(10, 100, 300, 56), end(0, 0, 400, 800);
    const auto start = containerFrame(begin, end, 0, AnimationStatus::forward, false);
    EXPECT_EQ(start.rect, begin);
    const auto done = containerFrame(begin, end, 1, AnimationStatus::forward, false);
    EXPECT_EQ(done.rect, end);
    const auto mid = containerFrame(begin, end, 0.5, AnimationStatus::forward, false);
    const double c = curves::standard.transform(0.5);
    // The width goes from 300 to 400, so the curve's value c adds 100 * c to the starting width.
    EXPECT_NEAR(mid.rect.width(), 300 + 100 * c, 1e-9);
    // Closing normally: the page stays opaque for the first 20 % of the closing (t 1 → 0.8).
    EXPECT_NEAR(containerFrame(begin, end, 0.85, AnimationStatus::reverse, false).openOpacity, 1, 1e-9);
    // The fade lies between 0.8 and 0.6, and 0.7 is its middle; from 0.6 down the page is fully
    // transparent.
    EXPECT_NEAR(containerFrame(begin, end, 0.7, AnimationStatus::reverse, false).openOpacity, 0.5, 1e-9);
    EXPECT_NEAR(containerFrame(begin, end, 0.5, AnimationStatus::reverse, false).openOpacity, 0, 1e-9);
    // A closing that was not interrupted takes its rectangle from the flipped curve, so the
    // expected width needs that curve at the same t.
    const double flippedC = curves::standard.flipped().transform(0.5);
    EXPECT_NEAR(containerFrame(begin, end, 0.5, AnimationStatus::reverse, false).rect.width(), 300 + 100 * flippedC, 1e-9);
    // Interrupted: the same curve and the forward opacities.
    const auto interrupted = containerFrame(begin, end, 0.3, AnimationStatus::reverse, true);
    // The flipped sequence would give 0 at t = 0.3 where the opening had reached 0.5, so switching
    // sequences in the middle would make the page jump.
    EXPECT_NEAR(interrupted.openOpacity, 0.5, 1e-9);
    EXPECT_NEAR(interrupted.rect.width(), 300 + 100 * curves::standard.transform(0.3), 1e-9);
}

TEST(EffectsTest, DisabledMatrixIsLumaPlusThirtyKeepingAlpha) {
    EXPECT_EQ(disabledPixel(qRgba(0, 0, 0, 255)), qRgba(30, 30, 30, 255));
    // White would come to 255 + 30 and is held at 255; the alpha of 128 passes through unchanged.
    EXPECT_EQ(disabledPixel(qRgba(255, 255, 255, 128)), qRgba(255, 255, 255, 128));
    EXPECT_EQ(disabledPixel(qRgba(255, 0, 0, 200)), qRgba(84, 84, 84, 200)); // 0.2126 * 255 + 30 = 84.2
    // Green weighs the most: 0.7152 * 255 + 30 = 212.4, which becomes 212.
    EXPECT_EQ(disabledPixel(qRgba(0, 255, 0, 255)), qRgba(212, 212, 212, 255));
}

TEST(EffectsTest, SwitcherAndCrossSlideFrames) {
    const auto atZero = FadeRotationScaleBox::transformFor(0);
    EXPECT_DOUBLE_EQ(atZero.turns, 0.8);
    EXPECT_DOUBLE_EQ(atZero.opacity, 0.6);
    EXPECT_DOUBLE_EQ(atZero.scale, 0);
    // At 1 the box must show its child untouched: a whole turn looks like none, and opacity and
    // scale are both 1.
    const auto atOne = FadeRotationScaleBox::transformFor(1);
    EXPECT_DOUBLE_EQ(atOne.turns, 1.0);
    EXPECT_DOUBLE_EQ(atOne.opacity, 1.0);
    EXPECT_DOUBLE_EQ(atOne.scale, 1.0);
    const auto slide = AnimatedCrossSlide::frameAt(0.5);
    EXPECT_DOUBLE_EQ(slide.firstOpacity, 0.5);
    EXPECT_DOUBLE_EQ(slide.firstOffset, -0.5);
    // The first child moves evenly with t, while the second follows the easeOut curve, its offset
    // being whatever its opacity still lacks to 1.
    EXPECT_NEAR(slide.secondOpacity, curves::easeOut.transform(0.5), 1e-12);
    EXPECT_NEAR(slide.secondOffset, 1 - slide.secondOpacity, 1e-12);
    const auto enter0 = FadeScaleEnterBox::transformFor(0);
    EXPECT_DOUBLE_EQ(enter0.opacity, 0);
    EXPECT_DOUBLE_EQ(enter0.scale, 0.7);
    const auto enter1 = FadeScaleEnterBox::transformFor(1);
    EXPECT_DOUBLE_EQ(enter1.opacity, 1);
    EXPECT_DOUBLE_EQ(enter1.scale, 1);
}

TEST(LoadingTest, FractionalStarAddsOneShorterPoint) {
    const QRectF box(0, 0, 100, 100);
    const auto five = starPath(box, 5);
    const auto fiveAndHalf = starPath(box, 5.5);
    EXPECT_FALSE(five.isEmpty());
    // A fractional count keeps the full points and adds a shorter one: one more point.
    EXPECT_GT(fiveAndHalf.elementCount(), five.elementCount());
    // The box is widened by one pixel on each side, so small overshoots of the outline pass but a
    // star drawn outside its box does not.
    EXPECT_TRUE(box.adjusted(-1, -1, 1, 1).contains(fiveAndHalf.boundingRect()));
}

TEST(SectionTest, LargeTextScaleGrowsTheFirstGapOnly) {
    // Read before the scale changes: if the first use came at 1.4, the fixed padding would be
    // fixed at that scale.
    const QMarginsF before = sectionHeaderPadding(false);
    // The text scale is shared by the whole process, so this test has to put it back for those
    // that follow.
    ViewEnv::setTextScale(1.4);
    // A scale of 1.4 raises the gap by 1.2, half of the extra 0.4, which makes 9.6 out of 8.
    EXPECT_NEAR(sectionHeaderPadding(true).top(), 8 * 1.2, 1e-9);
    EXPECT_EQ(sectionHeaderPadding(false), before); // fixed at its first use
    // The two helpers part ways here: at a larger text scale ap grows, while mAp stays at or below
    // its argument.
    EXPECT_LE(mAp(24), 24);
    EXPECT_GT(ap(24), 24);
    // The checks above are EXPECT and not ASSERT, so a failing one still lets this line run.
    ViewEnv::setTextScale(1.0);
}
