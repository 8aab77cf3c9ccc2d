// The cross-fade that blends a change of theme: the old picture fades out linearly over
// 200 ms of the frame clock and goes away at the end.
#include "widgets/animation/cross_fade.h"
#include "motion/animation.h"

#include <QApplication>
#include <QPainter>
#include <QPointer>

#include <gtest/gtest.h>

namespace novarel {
namespace {

using std::chrono::milliseconds;

// Paints one flat colour, read at each paint, so a single pixel of a grab tells whether the host
// or an old picture over it shows.
class Filled : public QWidget {
public:
    QColor colour = Qt::red;

protected:
    void paintEvent(QPaintEvent *) override { QPainter(this).fillRect(rect(), colour); }
};

struct CrossFadeTest : ::testing::Test {
    // With the manual clock, time moves only through advance(), so each opacity can be checked
    // exactly. The Ticker is one shared instance, so TearDown has to hand the clock back.
    void SetUp() override { Ticker::instance().useManualClock(true); }
    void TearDown() override { Ticker::instance().useManualClock(false); }
};

TEST_F(CrossFadeTest, TheOldPictureFadesOutLinearlyOver200msAndGoes) {
    Filled host;
    host.resize(120, 80);
    host.show();
    // The QPointer turns null once the widget is destroyed, which is how the end of the fade is
    // seen.
    QPointer<CrossFade> fade = CrossFade::start(&host);
    ASSERT_NE(fade, nullptr);
    EXPECT_EQ(fade->geometry(), host.rect());
    EXPECT_TRUE(fade->testAttribute(Qt::WA_TransparentForMouseEvents));

    // The change beneath happens at once; what shows is the old picture over it.
    host.colour = Qt::blue;
    host.update();
    EXPECT_EQ(host.grab().toImage().pixelColor(60, 40), QColor(Qt::red));

    struct Step {
        int ms;
        double opacity;
    };
    // The steps add up: after 50, 100 and 150 ms of 200 the opacity is 1 - 50/200 = 0.75, then
    // 0.5, then 0.25.
    for (const Step step : {Step{50, 0.75}, Step{50, 0.5}, Step{50, 0.25}}) {
        Ticker::instance().advance(milliseconds(step.ms));
        ASSERT_NE(fade, nullptr);
        EXPECT_NEAR(fade->opacity(), step.opacity, 1e-9);
    }
    Ticker::instance().advance(milliseconds(50));
    // No event loop runs here, so a deferred deletion takes place only when its event is delivered
    // by hand.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(fade, nullptr) << "gone once it ends";
    EXPECT_EQ(host.grab().toImage().pixelColor(60, 40), QColor(Qt::blue));
}

TEST_F(CrossFadeTest, AHiddenWindowGetsNoneAndANewFadeReplacesARunningOne) {
    Filled hidden;
    hidden.resize(50, 50);
    EXPECT_EQ(CrossFade::start(&hidden), nullptr);

    Filled host;
    host.resize(50, 50);
    host.show();
    QPointer<CrossFade> first = CrossFade::start(&host);
    // Half way through, the first fade would stand at 0.5, so the 1.0 below can only come from a
    // fresh start.
    Ticker::instance().advance(milliseconds(100));
    QPointer<CrossFade> second = CrossFade::start(&host);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_DOUBLE_EQ(second->opacity(), 1.0);
}

} // namespace
} // namespace novarel
