// A later start of the app brings the running window to the front, and hiding a window with
// no tray to come back from minimises it instead; both through the one window of the app.
#include "manager/app_window.h"

#include "loop.h"

#include <QLocalServer>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

using namespace novarel;
using namespace std::chrono_literals;

namespace {

WindowProps someProps() { return WindowProps({.width = 640, .height = 480, .top = std::nullopt, .left = std::nullopt}); }

TEST(LaterStartTest, ALaterStartShowsTheHiddenWindowAndHidingWithoutATrayMinimises) {
    QTemporaryDir dir;
    const QString lockPath = dir.path() + QStringLiteral("/Novarel.lock");
    EXPECT_FALSE(askRunningInstanceToShow(lockPath, 200)) << "nobody answers before an instance runs";

    QWidget widget;
    WindowControl control(&widget);
    bool exited = false;
    bool tray = true;
    appWindow().setTrayAvailable([&] { return tray; });
    appWindow().init(someProps(), &control, lockPath, [&] { exited = true; });
    ASSERT_FALSE(exited);

    // With a tray, hiding hides; a later start (another process in real life: it cannot
    // take the lock) knocks and the window comes back.
    appWindow().show();
    appWindow().hide();
    ASSERT_FALSE(widget.isVisible());
    bool heard = false;
    // The knock waits for the answer: run it while this loop serves the running side.
    QTimer::singleShot(0, [&] { heard = askRunningInstanceToShow(lockPath, 3000); });
    ASSERT_TRUE(test::waitUntil([&] { return widget.isVisible(); }, 5s)) << "shown by the later start";
    EXPECT_TRUE(heard);
    EXPECT_FALSE(widget.isMinimized());

    // Without a tray host, hiding would leave an app that only a kill can end: it minimises.
    tray = false;
    appWindow().hide();
    EXPECT_TRUE(widget.isVisible());
    EXPECT_TRUE(test::waitUntil([&] { return widget.isMinimized(); }, 2s));
    QTimer::singleShot(0, [&] { askRunningInstanceToShow(lockPath, 3000); });
    EXPECT_TRUE(test::waitUntil([&] { return !widget.isMinimized() && widget.isVisible(); }, 5s))
        << "a later start restores the minimised window too";
    appWindow().setTrayAvailable({});
}

} // namespace
