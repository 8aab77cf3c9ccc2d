// The curve table and animations driven by the frame clock.
#include "motion/animation.h"
#include "motion/curves.h"

#include <QPointF>

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace novarel;
using namespace std::chrono_literals;

namespace {
// A point of the Bézier at parameter m, computed independently of the solver.
QPointF bezierPoint(const Cubic &c, double m) {
    // With the ends fixed at (0,0) and (1,1), the u³ term drops out and the last term is plain m³.
    // For ease at m = 0.5 this gives x = 0.375·0.25 + 0.375·0.25 + 0.125 = 0.3125 and y =
    // 0.375·0.1 + 0.375·1 + 0.125 = 0.5375.
    const double u = 1 - m;
    auto coord = [&](double p1, double p2) { return 3 * p1 * u * u * m + 3 * p2 * u * m * m + m * m * m; };
    return {coord(c.a, c.c), coord(c.b, c.d)};
}
} // namespace

TEST(CurvesTest, EveryBezierOfTheTablePassesThroughItsOwnCurvePoints) {
    for (const auto &spec : curveTable()) {
        const Curve curve(spec.kind);
        EXPECT_DOUBLE_EQ(curve.transform(0), 0) << spec.name;
        EXPECT_DOUBLE_EQ(curve.transform(1), 1) << spec.name;
        // Entries without a Bézier have no meaningful cubic to compare with, so only their two end
        // points are checked.
        if (!spec.bezier) continue;
        for (double m : {0.1, 0.25, 0.5, 0.75, 0.9}) {
            // The parameter m is not the curve's input: transform() takes an x, so it has to find
            // the m belonging to p.x() and return the y there. That is why a tolerance is allowed
            // here, while 0 and 1 must come out exactly.
            const QPointF p = bezierPoint(spec.cubic, m);
            EXPECT_NEAR(curve.transform(p.x()), p.y(), 1e-5) << spec.name << " at m=" << m;
        }
    }
}

TEST(CurvesTest, ControlPointsAndShapesOfTheNamedCurves) {
    struct Row {
        CurveKind kind;
        Cubic cubic;
    };
    const std::vector<Row> rows{
        {CurveKind::ease, {0.25, 0.1, 0.25, 1.0}},         {CurveKind::easeOut, {0.0, 0.0, 0.58, 1.0}},
        {CurveKind::easeInOut, {0.42, 0.0, 0.58, 1.0}},    {CurveKind::easeOutBack, {0.175, 0.885, 0.32, 1.275}},
        {CurveKind::easeInBack, {0.6, -0.28, 0.735, 0.045}}, {CurveKind::standard, {0.4, 0.0, 0.2, 1.0}},
        {CurveKind::standardDecelerate, {0.0, 0.0, 0.0, 1.0}}, {CurveKind::easeInOutBack, {0.68, -0.55, 0.265, 1.55}},
    };
    for (const auto &row : rows) {
        // The enum value serves directly as the index, so the table has to keep the order of
        // CurveKind. The kind check that follows catches an entry inserted or moved in only one of
        // the two.
        const auto &spec = curveTable()[static_cast<std::size_t>(row.kind)];
        EXPECT_EQ(spec.kind, row.kind);
        EXPECT_DOUBLE_EQ(spec.cubic.a, row.cubic.a) << spec.name;
        EXPECT_DOUBLE_EQ(spec.cubic.b, row.cubic.b) << spec.name;
        EXPECT_DOUBLE_EQ(spec.cubic.c, row.cubic.c) << spec.name;
        EXPECT_DOUBLE_EQ(spec.cubic.d, row.cubic.d) << spec.name;
    }
    // Overshoot and pull-back.
    double maxOut = 0, minIn = 1;
    // Dividing by 100.0 keeps the fraction; an integer division would sample 0 a hundred times and
    // then 1. The starting values 0 and 1 lie on the wrong side of both limits, so only real
    // samples can satisfy them.
    for (int i = 0; i <= 100; ++i) {
        maxOut = std::max(maxOut, curves::easeOutBack.transform(i / 100.0));
        minIn = std::min(minIn, curves::easeInBack.transform(i / 100.0));
    }
    EXPECT_GT(maxOut, 1.05);
    EXPECT_LT(minIn, -0.05);
    // Both ways at once: below 0 early, above 1 late.
    double low = 0, high = 1;
    for (int i = 0; i <= 100; ++i) {
        low = std::min(low, curves::easeInOutBack.transform(i / 100.0));
        high = std::max(high, curves::easeInOutBack.transform(i / 100.0));
    }
    EXPECT_LT(low, -0.05);
    EXPECT_GT(high, 1.05);
    // 0.75 is 1 - (1 - 0.5)², the value of a quadratic ease-out at half time.
    EXPECT_NEAR(curves::decelerate.transform(0.5), 0.75, 1e-12);
    EXPECT_DOUBLE_EQ(curves::linear.transform(0.3), 0.3);
    // Input beyond the range is clamped: 1.7 gives the end value 1, even for the linear curve.
    EXPECT_DOUBLE_EQ(curves::linear.transform(1.7), 1.0);
}

TEST(CurvesTest, FlippedCurveIsOneMinusTheCurveOfOneMinusT) {
    for (const auto &spec : curveTable()) {
        const Curve c(spec.kind);
        const Curve f = c.flipped();
        EXPECT_TRUE(f.isFlipped());
        EXPECT_EQ(f.flipped(), c);
        // At t = 0.2, for example, the flipped curve must equal 1 - c(0.8), so a curve that starts
        // slowly ends slowly once flipped.
        for (double t : {0.0, 0.2, 0.5, 0.8, 1.0}) EXPECT_NEAR(f.transform(t), 1 - c.transform(1 - t), 1e-12) << spec.name;
    }
}

class AnimationTest : public ::testing::Test {
protected:
    // The ticker is shared by all animations of the process. On the manual clock the tests move
    // time with advance(), so values can be compared exactly; TearDown hands the real clock back
    // to whatever runs next.
    void SetUp() override { Ticker::instance().useManualClock(true); }
    void TearDown() override { Ticker::instance().useManualClock(false); }
};

TEST_F(AnimationTest, RunsForwardAndBackOverItsDurationsWithStatuses) {
    // The second duration applies to the way back, hence 150 of 300 ms and later 100 of 200 ms
    // both stand at 0.5.
    Animation a(300ms, 200ms);
    std::vector<AnimationStatus> statuses;
    a.onStatus([&](AnimationStatus s) { statuses.push_back(s); });
    a.forward();
    EXPECT_EQ(a.status(), AnimationStatus::forward);
    Ticker::instance().advance(150ms);
    EXPECT_NEAR(a.value(), 0.5, 1e-9);
    Ticker::instance().advance(150ms);
    EXPECT_EQ(a.value(), 1);
    EXPECT_EQ(a.status(), AnimationStatus::completed);
    a.reverse();
    Ticker::instance().advance(100ms);
    EXPECT_NEAR(a.value(), 0.5, 1e-9);
    Ticker::instance().advance(100ms);
    EXPECT_EQ(a.value(), 0);
    // Each change is reported once and in order, including the starts, and the frames in between
    // add nothing.
    EXPECT_EQ(statuses, (std::vector<AnimationStatus>{AnimationStatus::forward, AnimationStatus::completed,
                                                      AnimationStatus::reverse, AnimationStatus::dismissed}));
    // A finished animation must leave the ticker, or frames would go on being requested for
    // nothing.
    EXPECT_EQ(Ticker::instance().activeCount(), 0u);
}

TEST_F(AnimationTest, ReversingMidwayTakesOnlyItsShareOfTheDuration) {
    Animation a(300ms);
    a.forward();
    Ticker::instance().advance(150ms);
    // From 0.5 the way back takes 0.5 · 300 = 150 ms. After 75 ms the value is 0.5 - 75/300 =
    // 0.25, and 75 ms more end at 0.
    a.reverse();
    EXPECT_EQ(a.status(), AnimationStatus::reverse);
    Ticker::instance().advance(75ms);
    EXPECT_NEAR(a.value(), 0.25, 1e-9);
    Ticker::instance().advance(75ms);
    EXPECT_EQ(a.status(), AnimationStatus::dismissed);
}

TEST_F(AnimationTest, MutedAnimationTakesNoFramesAndGoesOnFromWhereItStood) {
    Animation a(100ms);
    a.repeat();
    Ticker::instance().advance(50ms);
    const double before = a.value();
    a.setMuted(true);
    // Muting takes the animation off the ticker without stopping it; unmuting registers it again
    // and continues from the kept value.
    EXPECT_EQ(Ticker::instance().activeCount(), 0u);
    Ticker::instance().advance(1000ms);
    EXPECT_EQ(a.value(), before);
    a.setMuted(false);
    EXPECT_EQ(Ticker::instance().activeCount(), 1u);
    Ticker::instance().advance(25ms);
    // 25 of 100 ms add 0.25, from 0.5 to 0.75, which stays short of the wrap at the end of the
    // cycle.
    EXPECT_NEAR(a.value(), before + 0.25, 1e-9);
}

TEST_F(AnimationTest, PingPongRepeatRunsUpAndDownForever) {
    Animation a(100ms);
    a.repeat(true);
    Ticker::instance().advance(100ms);
    EXPECT_EQ(a.value(), 1);
    // At the turning point the status passes straight to reverse, without resting at completed,
    // and the value is still exactly 1.
    EXPECT_EQ(a.status(), AnimationStatus::reverse);
    Ticker::instance().advance(50ms);
    EXPECT_NEAR(a.value(), 0.5, 1e-9);
    Ticker::instance().advance(50ms);
    EXPECT_EQ(a.value(), 0);
    EXPECT_TRUE(a.isAnimating());
}

TEST_F(AnimationTest, PausedRenderingStopsTheFrameTimer) {
    // Undoes the fixture's manual clock, because the real frame timer is what is examined here. No
    // event loop runs, so the checks see only the immediate effect of each call.
    Ticker::instance().useManualClock(false);
    Animation a(1000ms);
    a.forward();
    EXPECT_TRUE(Ticker::instance().isTicking());
    Ticker::instance().setPaused(true);
    EXPECT_FALSE(Ticker::instance().isTicking());
    // Resuming restarts the timer because the animation is still active; it also leaves the shared
    // ticker unpaused for the tests that follow.
    Ticker::instance().setPaused(false);
    EXPECT_TRUE(Ticker::instance().isTicking());
    a.stop();
    EXPECT_FALSE(Ticker::instance().isTicking());
}
