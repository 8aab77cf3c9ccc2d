/*
 * Steers one top-level widget and boils its raw Qt events down to a few signals. The constructor
 * installs the same event filter on the window and on the application; eventFilter tries mouse
 * events on the resize edges first, then reads the window's own close, activation, state, resize
 * and move events. Two single-shot timers turn bursts of resize or move events into one signal
 * each. The window is held by a QPointer, so its loss is noticed and calls after that do nothing
 * or answer an empty value. Only the constructor needs a live window without testing for it.
 */
#include "manager/window_control.h"

#include <QApplication>
#include <QCursor>
#include <QMouseEvent>
#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <QWindow>
#include <QWindowStateChangeEvent>

namespace novarel {

namespace {
// How long a size or position must stay unchanged to count as the end of a resize or move.
constexpr int settleMs = 300;
} // namespace

WindowControl::WindowControl(QWidget *window, QObject *parent) : QObject(parent), window_(window) {
    window_->installEventFilter(this);
    for (QTimer *timer : {&resizeEnd_, &moveEnd_}) {
        // start() on a running timer begins its interval again, so resize events at 0, 100 and 250
        // ms lead to a single timeout at about 550 ms.
        timer->setSingleShot(true);
        timer->setInterval(settleMs);
    }
    connect(&resizeEnd_, &QTimer::timeout, this, &WindowControl::resized);
    connect(&moveEnd_, &QTimer::timeout, this, &WindowControl::moved);
    // The edges are covered by the window's children: their pointer events are looked at too.
    qApp->installEventFilter(this);
}

void WindowControl::endPendingResizeAndMove() {
    // An active timer stands for a change not yet reported. It is stopped before the signal so
    // that its timeout cannot report the same change again; with neither timer running the call
    // does nothing.
    if (resizeEnd_.isActive()) {
        resizeEnd_.stop();
        emit resized();
    }
    if (moveEnd_.isActive()) {
        moveEnd_.stop();
        emit moved();
    }
}

Qt::Edges WindowControl::resizeEdgesAt(const QPoint &position) const {
    Qt::Edges edges;
    if (!window_ || window_->isMaximized() || window_->isFullScreen()) return edges;
    // With a system frame the frame itself does the resizing, so the inner border must not react
    // as well.
    if (!window_->windowFlags().testFlag(Qt::FramelessWindowHint)) return edges;
    const QRect area = window_->rect();
    // Without this test a point left of the window, such as x = -20, would pass the left-edge
    // comparison below.
    if (!area.contains(position)) return edges;
    // In a window 800 wide, x from 0 to 5 is the left edge and x from 794 to 799 the right one.
    // The two axes are tested apart, so a corner such as (3, 2) yields left and top together.
    if (position.x() < resizeBorder) edges |= Qt::LeftEdge;
    if (position.x() >= area.width() - resizeBorder) edges |= Qt::RightEdge;
    if (position.y() < resizeBorder) edges |= Qt::TopEdge;
    if (position.y() >= area.height() - resizeBorder) edges |= Qt::BottomEdge;
    return edges;
}

bool WindowControl::handleEdge(QWidget *target, QEvent *event) {
    // The application-wide filter also brings in widgets of other windows, such as dialogs; they
    // must not resize this one. The cast below relies on eventFilter passing only mouse moves and
    // presses.
    if (!window_ || target->window() != window_) return false;
    const auto *mouse = static_cast<QMouseEvent *>(event);
    // The target is often a child with its own coordinates, so the point goes through global
    // coordinates into those of the window.
    const Qt::Edges edges = resizeEdgesAt(window_->mapFromGlobal(mouse->globalPosition().toPoint()));
    if (event->type() == QEvent::MouseMove && mouse->buttons() == Qt::NoButton) {
        Qt::CursorShape shape = Qt::ArrowCursor;
        // Corners are compared as exact pairs before the single-edge tests, because a corner would
        // also satisfy those and get a straight cursor.
        if (edges == (Qt::LeftEdge | Qt::TopEdge) || edges == (Qt::RightEdge | Qt::BottomEdge)) shape = Qt::SizeFDiagCursor;
        else if (edges == (Qt::RightEdge | Qt::TopEdge) || edges == (Qt::LeftEdge | Qt::BottomEdge)) shape = Qt::SizeBDiagCursor;
        else if (edges & (Qt::LeftEdge | Qt::RightEdge)) shape = Qt::SizeHorCursor;
        else if (edges & (Qt::TopEdge | Qt::BottomEdge)) shape = Qt::SizeVerCursor;
        if (edges) {
            window_->setCursor(shape);
            edgeCursor_ = true;
        } else if (edgeCursor_) {
            // Only a cursor set by this method is taken back, once, when the pointer leaves the
            // border.
            window_->unsetCursor();
            edgeCursor_ = false;
        }
        // The move is passed on even at an edge, so the child under the pointer still sees its
        // hover.
        return false;
    }
    if (event->type() == QEvent::MouseButtonPress && mouse->button() == Qt::LeftButton && edges && window_->windowHandle()) {
        // True swallows the press, so the child there gets no click. If the platform cannot start
        // the resize the answer is false and the press goes on as usual.
        return window_->windowHandle()->startSystemResize(edges);
    }
    return false;
}

// An unchanged flag returns early and spares the window a needless hide and show. Visibility is
// read before the change, because afterwards a shown window would already count as hidden.
void WindowControl::changeFlag(Qt::WindowType flag, bool on) {
    if (!window_ || window_->windowFlags().testFlag(flag) == on) return;
    const bool visible = window_->isVisible();
    window_->setWindowFlag(flag, on);
    // Changing flags hides a shown window; show it again as it was.
    if (visible) window_->show();
}

void WindowControl::setTitleBarHidden() { changeFlag(Qt::FramelessWindowHint, true); }

void WindowControl::setMaximizable(bool maximizable) { changeFlag(Qt::WindowMaximizeButtonHint, maximizable); }

void WindowControl::show() {
    if (!window_) return;
    // Only the minimised bit is cleared, so a window that was maximised before comes back
    // maximised; restore() clears both.
    if (window_->isMinimized()) window_->setWindowState(window_->windowState() & ~Qt::WindowMinimized);
    window_->show();
}

void WindowControl::hide() {
    if (window_) window_->hide();
}

void WindowControl::focus() {
    if (!window_) return;
    window_->raise();
    window_->activateWindow();
}

void WindowControl::setSkipTaskbar(bool skip) {
    // A tool window has no taskbar button; the flag is only changed while hidden, where it
    // does not flicker.
    if (!window_) return;
    // To drop the taskbar button the caller hides the window first; on a visible one the request
    // is ignored. Bringing the button back has no such condition.
    if (window_->isVisible() && skip) return;
    changeFlag(Qt::Tool, skip);
}

bool WindowControl::isVisible() const { return window_ && window_->isVisible(); }

bool WindowControl::isAlwaysOnTop() const { return window_ && window_->windowFlags().testFlag(Qt::WindowStaysOnTopHint); }

void WindowControl::setAlwaysOnTop(bool onTop) { changeFlag(Qt::WindowStaysOnTopHint, onTop); }

bool WindowControl::isMaximized() const { return window_ && window_->isMaximized(); }
bool WindowControl::isMinimized() const { return window_ && window_->isMinimized(); }
bool WindowControl::isFullScreen() const { return window_ && window_->isFullScreen(); }

void WindowControl::maximize() {
    if (window_) window_->showMaximized();
}

void WindowControl::unmaximize() {
    // showNormal() would end full screen too, hence the test.
    if (window_ && window_->isMaximized()) window_->showNormal();
}

void WindowControl::minimize() {
    if (window_) window_->showMinimized();
}

void WindowControl::restore() {
    if (!window_) return;
    const Qt::WindowStates state = window_->windowState();
    if (state & (Qt::WindowMinimized | Qt::WindowMaximized))
        window_->setWindowState(state & ~(Qt::WindowMinimized | Qt::WindowMaximized));
}

void WindowControl::setFullScreen(bool fullScreen) {
    if (!window_) return;
    Qt::WindowStates state = window_->windowState();
    // Only the full-screen bit changes, so a maximised window is maximised again afterwards.
    window_->setWindowState(fullScreen ? state | Qt::WindowFullScreen : state & ~Qt::WindowFullScreen);
}

void WindowControl::startDragging() {
    if (window_ && window_->windowHandle()) window_->windowHandle()->startSystemMove();
}

void WindowControl::center() {
    if (!window_) return;
    QScreen *screen = QGuiApplication::screenAt(QCursor::pos());
    if (!screen) screen = QGuiApplication::primaryScreen();
    if (!screen) return;
    const QRect area = screen->availableGeometry();
    const QSize size = window_->frameGeometry().size();
    // The frame counts towards the size, as move() places the frame. An 800 x 600 window in a 1920
    // x 1040 area at (0, 0) lands at (560, 220); adding the area's origin keeps it on the right
    // display.
    window_->move(area.x() + (area.width() - size.width()) / 2, area.y() + (area.height() - size.height()) / 2);
}

QList<QRect> WindowControl::displays() const {
    QList<QRect> out;
    for (const QScreen *screen : QGuiApplication::screens())
        out.append(QRect(screen->availableGeometry().topLeft(), screen->geometry().size()));
    return out;
}

// size() leaves out the frame and pos() includes it, just as resize() and move() expect, so values
// read here can be written back unchanged.
QSize WindowControl::size() const { return window_ ? window_->size() : QSize(); }
QPoint WindowControl::position() const { return window_ ? window_->pos() : QPoint(); }

void WindowControl::setSize(const QSize &size) {
    if (window_) window_->resize(size);
}

void WindowControl::setMinimumSize(const QSize &size) {
    if (window_) window_->setMinimumSize(size);
}

void WindowControl::setPosition(const QPoint &position) {
    if (window_) window_->move(position);
}

void WindowControl::close() {
    if (!window_) return;
    // Set before close(), which delivers the close event to eventFilter at once, and not reset
    // afterwards.
    closing_ = true;
    window_->close();
}

bool WindowControl::eventFilter(QObject *watched, QEvent *event) {
    if ((event->type() == QEvent::MouseMove || event->type() == QEvent::MouseButtonPress) && watched->isWidgetType() &&
        handleEdge(static_cast<QWidget *>(watched), event))
        return true;
    if (watched != window_) return QObject::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::Close:
        if (preventClose_ && !closing_) {
            // ignore() keeps the window open, and returning true keeps the event from the window's
            // own handler.
            event->ignore();
            emit closeRequested();
            return true;
        }
        break;
    case QEvent::ActivationChange:
        // The event comes on gaining and on losing activation; only the gain is reported.
        if (window_->isActiveWindow()) emit focused();
        break;
    case QEvent::WindowStateChange: {
        // State changes also come from maximising and full screen. Comparing with the remembered
        // value limits the signals to real entries into and exits from the minimised state.
        const bool minimizedNow = window_->isMinimized();
        if (minimizedNow && !wasMinimized_) emit minimized();
        else if (!minimizedNow && wasMinimized_) emit restored();
        wasMinimized_ = minimizedNow;
        break;
    }
    case QEvent::Resize:
        resizeEnd_.start();
        break;
    case QEvent::Move:
        moveEnd_.start();
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

} // namespace novarel
