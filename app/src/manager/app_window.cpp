/*
 * Controls the main window through a WindowControl, from the single-instance lock to showing,
 * hiding and closing. The lock comes first: acquireLock can take it early, and init takes it only
 * if it is not yet held, then keeps the control and applies the stored size and position. Before
 * init there is no control, so show and hide change only the rendering state, and close does
 * nothing.
 */
#include "manager/app_window.h"

#include "manager/render.h"

#include <QCoreApplication>
#include <QDir>
#include <QSystemTrayIcon>
#include <QWidget>

#include <cmath>
#include <cstdlib>

namespace novarel {

WindowPlacement windowPlacement(const WindowProps &props, const QList<QRect> &displays) {
    const double left = props.left().value_or(0.0);
    const double top = props.top().value_or(0.0);
    // A missing coordinate counts as 0, and only both at 0 mean that no position is stored: left 0
    // with top 50 is still a position.
    if (left == 0.0 && top == 0.0) return {WindowPlacement::Kind::center, {}};
    const QSize size = windowStartSize(props);
    const QPoint topLeft(static_cast<int>(std::lround(left)), static_cast<int>(std::lround(top)));
    const QPoint bottomRight(static_cast<int>(std::lround(left + size.width())), static_cast<int>(std::lround(top + size.height())));
    for (const QRect &display : displays) {
        // One of these two corners on a display is enough. With one display of 1920x1080 at the
        // origin and a size of 800x600, a window at (1900, 100) is moved there, and so is one at
        // (-100, 100), whose other corner is (700, 700). At (2000, 100) both corners are off, so
        // the position is left alone.
        if (display.contains(topLeft) || display.contains(bottomRight)) return {WindowPlacement::Kind::moveTo, topLeft};
    }
    return {WindowPlacement::Kind::leave, {}};
}

QSize windowStartSize(const WindowProps &props) {
    const auto [width, height] = props.size();
    return {static_cast<int>(std::lround(width)), static_cast<int>(std::lround(height))};
}

Window &Window::instance() {
    static Window window;
    return window;
}

void Window::init(const WindowProps &props, WindowControl *control, const QString &lockPath,
                  const std::function<void()> &exitNow) {
    // If the lock is refused and exitNow returns, control_ stays unset and the window is not
    // prepared.
    if (!lock_.held() && !lock_.acquire(lockPath.toStdString())) {
        endStartWithoutLock(lockPath, exitNow);
        return;
    }
    control_ = control;
    prepare(props);
}

void Window::acquireLock(const QString &lockPath, const std::function<void()> &exitNow) {
    if (lock_.held() || lock_.acquire(lockPath.toStdString())) return;
    endStartWithoutLock(lockPath, exitNow);
}

void Window::endStartWithoutLock(const QString &lockPath, const std::function<void()> &exitNow) {
    // A planted link or a folder at the name never goes away by itself: ending quietly would
    // leave every later start ending the same way, with no window and no word.
    if (lock_.refusal() == SingleInstanceLock::Refusal::notRegularFile) {
        throw StartRefused(QStringLiteral("Novarel cannot start: %1 is not a regular file. Remove it and start Novarel again.")
                               .arg(QDir::toNativeSeparators(lockPath))
                               .toStdString());
    }
    // The other refusals end the start without a message. With no exitNow given, _Exit leaves at
    // once and runs no exit handlers.
    if (exitNow) exitNow();
    else std::_Exit(0);
}

bool Window::trayAvailable() const {
    return trayAvailable_ ? trayAvailable_() : QSystemTrayIcon::isSystemTrayAvailable();
}

void Window::prepare(const WindowProps &props) {
    control_->setTitleBarHidden();
    control_->setMaximizable(false);
    // The size first: centring and the corner test both use it.
    const QSize size = windowStartSize(props);
    control_->setSize(size);
    const WindowPlacement placement = windowPlacement(props, control_->displays());
    if (placement.kind == WindowPlacement::Kind::center) control_->center();
    else if (placement.kind == WindowPlacement::Kind::moveTo) control_->setPosition(placement.position);
    if (control_->isFullScreen()) control_->setFullScreen(false);
    control_->restore();
    // Set again after leaving full screen and restoring, so that the stored size holds whatever
    // size those steps brought back.
    control_->setSize(size);
    control_->setMinimumSize(windowMinimumSize);
    control_->setPreventClose(true);
}

void Window::show() {
    render().resume();
    if (!control_) return;
    control_->setSkipTaskbar(false);
    control_->show();
    control_->focus();
}

void Window::hide() {
    // Without a tray there would be no icon to bring a hidden window back, so it is minimised and
    // keeps its taskbar entry.
    if (control_ && !trayAvailable()) {
        // Restored from the taskbar, not through show(): the rendering keeps running.
        control_->minimize();
        return;
    }
    render().pause();
    if (!control_) return;
    control_->hide();
    control_->setSkipTaskbar(true);
}

void Window::close() {
    if (control_) control_->close();
}

void Window::endPendingResizeAndMove() {
    if (control_) control_->endPendingResizeAndMove();
}

void System::back() { appWindow().hide(); }

void System::exit() {
    // The window is closed while the event loop still runs; exit(0) then makes that loop return 0.
    appWindow().close();
    QCoreApplication::exit(0);
}

} // namespace novarel
