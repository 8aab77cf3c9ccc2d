// Hiding the window: with a tray host it hides and comes back through show; without one it is
// minimised instead, so the app is never left running out of reach.
#include "manager/app_window.h"

#include "loop.h"

#include <QTemporaryDir>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

using namespace novarel;
using namespace std::chrono_literals;

namespace {

WindowProps someProps() { return WindowProps({.width = 640, .height = 480, .top = std::nullopt, .left = std::nullopt}); }

TEST(WindowHideTest, HidingWithATrayHidesAndWithoutOneMinimises) {
    QTemporaryDir dir;
    const QString lockPath = dir.path() + QStringLiteral("/Novarel.lock");
    QWidget widget;
    WindowControl control(&widget);
    bool exited = false;
    bool tray = true;
    appWindow().setTrayAvailable([&] { return tray; });
    appWindow().init(someProps(), &control, lockPath, [&] { exited = true; });
    ASSERT_FALSE(exited);

    appWindow().show();
    appWindow().hide();
    EXPECT_FALSE(widget.isVisible());
    appWindow().show();
    ASSERT_TRUE(test::waitUntil([&] { return widget.isVisible(); }, 5s));
    EXPECT_FALSE(widget.isMinimized());

    // Without a tray host, hiding would leave an app that only a kill can end: it minimises.
    tray = false;
    appWindow().hide();
    EXPECT_TRUE(widget.isVisible());
    EXPECT_TRUE(test::waitUntil([&] { return widget.isMinimized(); }, 2s));
    appWindow().show();
    EXPECT_TRUE(test::waitUntil([&] { return !widget.isMinimized() && widget.isVisible(); }, 5s))
        << "show restores the minimised window";
    appWindow().setTrayAvailable({});
}

} // namespace
