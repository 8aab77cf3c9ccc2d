#include "manager/app_window.h"

#include "manager/render.h"

#include <QCoreApplication>
#include <QWidget>

#include <cmath>
#include <cstdlib>

namespace novarel {

WindowPlacement windowPlacement(const WindowProps &props, const QList<QRect> &displays) {
    const double left = props.left().value_or(0.0);
    const double top = props.top().value_or(0.0);
    if (left == 0.0 && top == 0.0) return {WindowPlacement::Kind::center, {}};
    const QSize size = windowStartSize(props);
    const QPoint topLeft(static_cast<int>(std::lround(left)), static_cast<int>(std::lround(top)));
    const QPoint bottomRight(static_cast<int>(std::lround(left + size.width())), static_cast<int>(std::lround(top + size.height())));
    for (const QRect &display : displays) {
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
    if (!lock_.held() && !lock_.acquire(lockPath.toStdString())) {
        if (exitNow) exitNow();
        else std::_Exit(0);
        return;
    }
    control_ = control;
    prepare(props);
}

void Window::acquireLock(const QString &lockPath, const std::function<void()> &exitNow) {
    if (lock_.held() || lock_.acquire(lockPath.toStdString())) return;
    if (exitNow) exitNow();
    else std::_Exit(0);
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
    render().pause();
    if (!control_) return;
    control_->hide();
    control_->setSkipTaskbar(true);
}

void Window::close() {
    if (control_) control_->close();
}

void System::back() { appWindow().hide(); }

void System::exit() {
    appWindow().close();
    QCoreApplication::exit(0);
}

} // namespace novarel
