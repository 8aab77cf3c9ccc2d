// The window's start size and position, its events, the title bar and the render pause.
#include "manager/app_window.h"
#include "manager/render.h"
#include "manager/window_manager.h"

#include "loop.h"
#include "motion/animation.h"
#include "widgets/style/view_context.h"

#include <QAccessible>
#include <QGuiApplication>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using namespace novarel;

namespace {

// Takes left before top, while the record declares top before left, so both are set by name. An
// absent position is nullopt, which is not the same as a stored 0.
WindowProps props(double width, double height, std::optional<double> left, std::optional<double> top) {
    return WindowProps({.width = width, .height = height, .top = top, .left = left});
}

TEST(WindowPlacementTest, CentresMovesOrLeavesTheWindow) {
    // Two displays side by side: the first covers x 0 to 1919, the second x 1920 to 3199 and is a
    // little shorter.
    const QList<QRect> displays{QRect(0, 0, 1920, 1080), QRect(1920, 0, 1280, 1024)};
    using K = WindowPlacement::Kind;
    struct Case {
        const char *name;
        WindowProps props;
        WindowPlacement expected;
    };
    // A position is used when the window's top-left or bottom-right corner lies on a display. At
    // -500, -300 with 800 x 600 the far corner is near 300, 300, so the window still moves there.
    // At 100, -5000 it ends near y -4400, so the window is left alone. The 0 x 0 case shows that
    // the default size is applied first: -600 + 680 and -500 + 580 both give 80, which is on the
    // first display.
    const Case cases[] = {
        {"nothing stored", props(0, 0, std::nullopt, std::nullopt), {K::center, {}}},
        {"both 0", props(800, 600, 0.0, 0.0), {K::center, {}}},
        {"only left stored, top absent", props(800, 600, 100.0, std::nullopt), {K::moveTo, {100, 0}}},
        {"on the first display", props(800, 600, 100.0, 50.0), {K::moveTo, {100, 50}}},
        {"on the second display", props(800, 600, 2000.0, 100.0), {K::moveTo, {2000, 100}}},
        {"top-left off, bottom-right on", props(800, 600, -500.0, -300.0), {K::moveTo, {-500, -300}}},
        {"display no longer attached", props(800, 600, 4000.0, 100.0), {K::leave, {}}},
        {"far above every display", props(800, 600, 100.0, -5000.0), {K::leave, {}}},
        {"0 x 0 uses 680 x 580 for the corner", props(0, 0, -600.0, -500.0), {K::moveTo, {-600, -500}}},
    };
    for (const Case &c : cases) EXPECT_EQ(windowPlacement(c.props, displays), c.expected) << c.name;
    EXPECT_EQ(windowPlacement(props(800, 600, 10.0, 10.0), {}).kind, K::leave) << "no displays";
    EXPECT_EQ(windowStartSize(props(0, 0, std::nullopt, std::nullopt)), QSize(680, 580));
    // One unusable dimension discards both: the valid width 900 is dropped along with the height
    // -1. Usable fractions are rounded to the nearest pixel, so 900.4 becomes 900 and 700.6
    // becomes 701.
    EXPECT_EQ(windowStartSize(props(900, -1, std::nullopt, std::nullopt)), QSize(680, 580));
    EXPECT_EQ(windowStartSize(props(900.4, 700.6, std::nullopt, std::nullopt)), QSize(900, 701));
}

// widget is declared before control because control is built from its address and must be
// destroyed first. The lock file lives in a temporary directory of the test's own.
struct WindowFixture : ::testing::Test {
    QTemporaryDir dir;
    QWidget widget;
    WindowControl control{&widget};
    QString lockPath() const { return dir.path() + QStringLiteral("/Novarel.lock"); }
};

TEST_F(WindowFixture, InitPreparesAHiddenFramelessWindowOfTheStoredSize) {
    bool exited = false;
    // The last argument is the exit callback. exited staying false shows that init ran through
    // without asking the app to quit.
    Window::instance().init(props(0, 0, std::nullopt, std::nullopt), &control, lockPath(), [&] { exited = true; });
    ASSERT_FALSE(exited);
    EXPECT_FALSE(widget.isVisible());
    EXPECT_EQ(widget.size(), QSize(680, 580));
    EXPECT_EQ(widget.minimumSize(), QSize(380, 400));
    EXPECT_TRUE(widget.windowFlags().testFlag(Qt::FramelessWindowHint));
    EXPECT_FALSE(widget.windowFlags().testFlag(Qt::WindowMaximizeButtonHint));
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    // QRect::center works in whole pixels, so an even size can put the centre one pixel to either
    // side.
    EXPECT_NEAR(widget.frameGeometry().center().x(), area.center().x(), 1) << "centred";
    EXPECT_NEAR(widget.frameGeometry().center().y(), area.center().y(), 1);

    // Closing only reports; the app decides.
    int closes = 0;
    QObject::connect(&control, &WindowControl::closeRequested, [&] { ++closes; });
    widget.show();
    // A close that comes through the widget, as from the window system, is held back and only
    // raises closeRequested. control.close() below is the way to really close the window.
    widget.close();
    EXPECT_EQ(closes, 1);
    EXPECT_TRUE(widget.isVisible());
    control.close();
    EXPECT_FALSE(widget.isVisible());
}

TEST_F(WindowFixture, AStoredPositionOffEveryDisplayIsIgnored) {
    QWidget other;
    WindowControl otherControl(&other);
    other.move(33, 44);
    // 90000, 90000 touches no display, so the window stays where it was put, at 33, 44. The stored
    // size is still applied: size and position are decided separately.
    Window::instance().init(props(500, 450, 90000.0, 90000.0), &otherControl, lockPath(), [] {});
    EXPECT_EQ(other.pos(), QPoint(33, 44));
    EXPECT_EQ(other.size(), QSize(500, 450));
    Window::instance().init(props(500, 450, 20.0, 30.0), &otherControl, lockPath(), [] {});
    EXPECT_EQ(other.pos(), QPoint(20, 30));
}

// stored plays the saved settings: the layer reads it through one hook and replaces it through the
// other, so each step below starts from what the previous one wrote.
TEST_F(WindowFixture, TheLayerStoresSizeAndPositionAtTheEndOfAResizeOrMove) {
    WindowProps stored = props(700, 500, 10.0, 20.0);
    int writes = 0;
    QStringList lines;
    int backOrExit = 0;
    WindowManagerHooks hooks;
    hooks.readWindowProps = [&] { return stored; };
    hooks.writeWindowProps = [&](const WindowProps &next) {
        stored = next;
        ++writes;
    };
    hooks.handleBackOrExit = [&] { ++backOrExit; };
    hooks.log = [&](const QString &line) { lines.append(line); };
    // init is not called in this test, so the control has to be told here to hold closes back.
    // Otherwise the close further down would shut the window instead of only reaching
    // handleBackOrExit.
    control.setPreventClose(true);
    WindowManager layer(new QWidget, &control, hooks);
    widget.move(10, 20);
    widget.show();
    // Lets the move and the show settle, so that the waits below see the effect of the resize and
    // not of the set-up.
    test::spin(std::chrono::milliseconds(400));
    // Two resizes in a row stand for a drag of the edge. The write comes later, from the event
    // loop, so the test waits for the final width of 660 instead of checking at once.
    widget.resize(640, 480);
    widget.resize(660, 490);
    ASSERT_TRUE(test::waitUntil([&] { return stored.width() == 660.0; }, std::chrono::seconds(3)));
    EXPECT_EQ(stored.height(), 490.0);
    EXPECT_EQ(stored.left(), std::optional<double>(10.0)) << "the position is kept";
    widget.move(120, 140);
    ASSERT_TRUE(test::waitUntil([&] { return stored.left() == std::optional<double>(120.0); }, std::chrono::seconds(3)));
    EXPECT_EQ(stored.top(), std::optional<double>(140.0));
    EXPECT_EQ(stored.width(), 660.0) << "the size is kept";

    widget.close();
    EXPECT_EQ(backOrExit, 1) << "closing goes through the back-or-exit decision";
    // The earlier moves and resizes may have logged lines of their own; only the three events that
    // follow are compared.
    lines.clear();
    emit control.minimized();
    emit control.restored();
    emit control.focused();
    EXPECT_EQ(lines, (QStringList{"minimize", "restore", "focus"}));
}

TEST_F(WindowFixture, TheTitleBarMaximisesPinsAndCloses) {
    int backOrExit = 0;
    widget.resize(800, 600);
    widget.show();
    WindowHeader header(&control, [&] { ++backOrExit; });
    EXPECT_EQ(header.height(), kHeaderHeight);
    EXPECT_FALSE(header.isMaximized());
    EXPECT_EQ(header.maximizeButton()->accessibleName(), "Maximize");

    // A double click on the bar toggles maximised, and the header's own flag and the button's
    // glyph must follow the window. The button then offers the opposite action, restore.
    QTest::mouseDClick(&header, Qt::LeftButton, {}, QPoint(20, 20));
    EXPECT_TRUE(widget.isMaximized());
    EXPECT_TRUE(header.isMaximized());
    EXPECT_EQ(header.maximizeButton()->glyph(), WindowHeaderButton::Glyph::restore);
    header.maximizeButton()->click();
    EXPECT_FALSE(widget.isMaximized());
    EXPECT_EQ(header.maximizeButton()->glyph(), WindowHeaderButton::Glyph::maximize);

    // Reads the state as assistive technology would see it, not from the glyph. The query can
    // return null, so that is tested before state() is called.
    const auto pressed = [&] {
        QAccessibleInterface *pin = QAccessible::queryAccessibleInterface(header.pinButton());
        return pin && pin->state().checkable && pin->state().checked;
    };
    EXPECT_FALSE(pressed());
    header.pinButton()->click();
    EXPECT_TRUE(widget.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_EQ(header.pinButton()->glyph(), WindowHeaderButton::Glyph::pinFilled);
    EXPECT_TRUE(pressed()) << "a pinned window's button reads as pressed";
    header.pinButton()->click();
    EXPECT_FALSE(control.isAlwaysOnTop());
    EXPECT_FALSE(pressed());

    for (QAbstractButton *button : header.findChildren<QAbstractButton *>()) {
        EXPECT_FALSE(button->accessibleName().isEmpty());
        // The Close button is found by its tooltip. Clicking it runs the callback given to the
        // header, so the back-or-exit decision is made there.
        if (button->toolTip() == QStringLiteral("Close")) button->click();
    }
    EXPECT_EQ(backOrExit, 1);
}

TEST_F(WindowFixture, TheTitleBarIsWashedWithTheSchemesSecondaryColour) {
    // ThemeHost is shared by the process, so the scheme is saved here and put back as soon as the
    // pixel has been read.
    const ColorScheme saved = ThemeHost::current().scheme;
    ColorScheme scheme = saved;
    scheme.primary = 0xFFFF0000;
    scheme.secondary = 0xFF0000FF;
    ThemeHost::set(scheme, ThemeHost::textScale());
    QPalette palette;
    palette.setColor(QPalette::Window, Qt::white);
    // The highlight and the primary colour are both red, so a wash made from either of them would
    // keep red at 255 and fail the check below.
    palette.setColor(QPalette::Highlight, Qt::red);
    WindowHeader header(&control, [] {});
    header.setPalette(palette);
    header.setAutoFillBackground(true);
    header.resize(400, kHeaderHeight);
    const QColor seen = header.grab().toImage().pixelColor(200, 2);
    ThemeHost::set(saved, ThemeHost::textScale());
    // Blue at alpha 38 over white.
    EXPECT_EQ(seen.blue(), 255);
    // With alpha 38 of 255, white keeps 217 of its red and green, while blue stays at 255. The
    // tolerance of 2 allows for rounding in the blend.
    EXPECT_NEAR(seen.red(), 255 - 38, 2);
    EXPECT_NEAR(seen.green(), 255 - 38, 2);
}

TEST_F(WindowFixture, TheEdgesOfTheFramelessWindowResizeIt) {
    widget.resize(400, 300);
    EXPECT_EQ(control.resizeEdgesAt(QPoint(2, 2)), Qt::Edges()) << "a window with the system frame has its own borders";
    control.setTitleBarHidden();
    widget.show();
    struct Case {
        QPoint at;
        Qt::Edges edges;
    };
    // The window is 400 x 300, so its last pixel is 399, 299 and x = 400 is already outside. x = 2
    // and x = 397 are within the border, x = 6 is not. A corner reports both of its edges.
    for (const Case &c : {Case{{2, 2}, Qt::LeftEdge | Qt::TopEdge}, Case{{200, 0}, Qt::TopEdge}, Case{{397, 150}, Qt::RightEdge},
                          Case{{399, 299}, Qt::RightEdge | Qt::BottomEdge}, Case{{200, 150}, {}}, Case{{6, 150}, {}},
                          Case{{400, 150}, {}}}) {
        EXPECT_EQ(control.resizeEdgesAt(c.at), c.edges) << c.at.x() << "," << c.at.y();
    }
    control.maximize();
    EXPECT_EQ(control.resizeEdgesAt(QPoint(2, 2)), Qt::Edges()) << "a maximised window does not resize at its edges";
    control.unmaximize();
}

TEST(RenderTest, PausesFiveSecondsAfterTheFirstRequestUnlessResumed) {
    QWidget window;
    window.show();
    Render &render = Render::instance();
    QStringList lines;
    render.setLogger([&](const QString &line) { lines.append(line); });
    render.attach(&window);

    render.pause();
    test::spin(std::chrono::milliseconds(2000));
    render.resume();
    // 2000 + 3500 ms is past the 5 s mark of the request, so a pause that had not been cancelled
    // would have shown by now.
    test::spin(std::chrono::milliseconds(3500));
    EXPECT_FALSE(render.paused()) << "a resume within the 5 s cancels the pause";
    EXPECT_TRUE(lines.isEmpty());

    render.pause();
    test::spin(std::chrono::milliseconds(2000));
    render.pause(); // ignored: the first request decides the moment
    // 2000 + 3600 ms ends at 5.6 s after the first request. Had the second request restarted the
    // delay, the pause would only come at 7 s and this wait would fail.
    ASSERT_TRUE(test::waitUntil([&] { return render.paused(); }, std::chrono::milliseconds(3600)));
    EXPECT_FALSE(window.updatesEnabled());
    EXPECT_TRUE(Ticker::instance().paused()) << "the components' animations stand still too";
    EXPECT_EQ(lines, QStringList{"pause"});

    // active() ends a pause at once and turns both the window's updates and the shared ticker back
    // on.
    render.active();
    EXPECT_FALSE(render.paused());
    EXPECT_TRUE(window.updatesEnabled());
    EXPECT_FALSE(Ticker::instance().paused());
    EXPECT_EQ(lines, (QStringList{"pause", "resume"}));
    // The instance outlives the test, so no pause may be left pending and the logger, which refers
    // to the local lines, has to go.
    render.resume();
    render.setLogger({});
}

} // namespace
