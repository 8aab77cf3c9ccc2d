// Page transitions run on the frame clock: they step with it, stand still while rendering
// is paused, and leave nothing behind when they end.
#include "router/page_stack.h"
#include "motion/animation.h"

#include <QLabel>
#include <QTest>

#include <gtest/gtest.h>

#include <chrono>

namespace novarel {
namespace {

using std::chrono::milliseconds;

// Ticker is reached through one shared instance, so its settings would carry over into later
// tests. The destructor undoes both, even when a failed ASSERT returns early. Declare the clock
// before the stack, so that it is destroyed after it.
struct ManualClock {
    ManualClock() { Ticker::instance().useManualClock(true); }
    ~ManualClock() {
        Ticker::instance().setPaused(false);
        Ticker::instance().useManualClock(false);
    }
};

QWidget *transitionOf(PageStack &stack) { return stack.findChild<QWidget *>(QStringLiteral("pageTransition")); }

TEST(PageTransition, StepsWithTheFrameClockAndPausesWithRendering) {
    ManualClock clock;
    PageStack stack;
    stack.resize(240, 320);
    stack.pushPage(new QLabel(QStringLiteral("first")));
    stack.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&stack));

    stack.pushPage(new QLabel(QStringLiteral("second")),
                   PageTransition{PageTransition::Kind::fade, milliseconds(200), Qt::transparent});
    // A QPointer becomes null when its widget is destroyed, so the checks below can ask whether
    // the painter still exists without touching freed memory.
    QPointer<QWidget> painter = transitionOf(stack);
    ASSERT_NE(painter, nullptr);
    EXPECT_EQ(Ticker::instance().activeCount(), 1u);

    Ticker::instance().advance(milliseconds(100));
    QCoreApplication::processEvents();
    EXPECT_NE(painter, nullptr);

    // Paused rendering: time passes, the transition does not move on.
    Ticker::instance().setPaused(true);
    Ticker::instance().advance(milliseconds(1000));
    // Delivers any pending deleteLater at once. Without this, a painter already marked for
    // deletion would still look alive.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_NE(painter, nullptr);
    EXPECT_EQ(Ticker::instance().activeCount(), 1u);

    Ticker::instance().setPaused(false);
    // The 1000 ms spent paused do not count: 100 + 99 = 199 of 200 ms, so the painter must still
    // be there. The next 2 ms reach 201 and end it.
    Ticker::instance().advance(milliseconds(99));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_NE(painter, nullptr);
    Ticker::instance().advance(milliseconds(2));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(painter, nullptr);
    EXPECT_EQ(Ticker::instance().activeCount(), 0u);
}

TEST(PageTransition, AStackGoneMidwayLeavesNoAnimationRunning) {
    ManualClock clock;
    {
        PageStack stack;
        stack.resize(240, 320);
        stack.pushPage(new QLabel(QStringLiteral("first")));
        stack.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&stack));
        stack.pushPage(new QLabel(QStringLiteral("second")),
                       PageTransition{PageTransition::Kind::sharedAxisHorizontal, milliseconds(300), Qt::white});
        ASSERT_NE(transitionOf(stack), nullptr);
        // 50 of 300 ms have run when the scope closes, so the stack is destroyed in the middle of
        // its transition.
        Ticker::instance().advance(milliseconds(50));
    }
    EXPECT_EQ(Ticker::instance().activeCount(), 0u);
    // Runs the clock past the 250 ms that were left. An animation still registered would now step
    // against the destroyed stack.
    Ticker::instance().advance(milliseconds(500));
}

} // namespace
} // namespace novarel
