#pragma once
// Control of the app's one top-level window: size, position, state, taskbar presence, drag,
// the displays, and the window events the app reacts to.
#include <QList>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QTimer>

#include <QWidget>

namespace novarel {

class WindowControl : public QObject {
    Q_OBJECT
public:
    explicit WindowControl(QWidget *window, QObject *parent = nullptr);

    QWidget *widget() const { return window_; }

    // No system title bar: the app draws its own; resizing at the edges stays with the system.
    void setTitleBarHidden();
    // Without it the system offers no maximise of its own; the app's title bar still can.
    void setMaximizable(bool maximizable);
    // While set, closing only reports closeRequested().
    void setPreventClose(bool prevent) { preventClose_ = prevent; }

    void show();
    void hide();
    void focus();
    void setSkipTaskbar(bool skip);
    bool isVisible() const;

    bool isAlwaysOnTop() const;
    void setAlwaysOnTop(bool onTop);
    bool isMaximized() const;
    bool isMinimized() const;
    bool isFullScreen() const;
    void maximize();
    void unmaximize();
    void minimize();
    void restore();
    void setFullScreen(bool fullScreen);

    // Hands a drag that the user started to the system's window move.
    void startDragging();
    // The edges a point (in window coordinates) lies on, within the resize border; none
    // while maximised or full screen.
    Qt::Edges resizeEdgesAt(const QPoint &position) const;
    static constexpr int resizeBorder = 6;
    // Centres the window in the visible area of the display under the pointer, or of the
    // primary display.
    void center();
    // Each display as its visible top-left with its full size.
    QList<QRect> displays() const;

    QSize size() const;
    QPoint position() const;
    void setSize(const QSize &size);
    void setMinimumSize(const QSize &size);
    void setPosition(const QPoint &position);

    // Closes the window for good, past the prevent-close flag.
    void close();

    // A resize or move still waiting out its settle time is reported now, so that an exit
    // that saves the settings right after it does not lose it.
    void endPendingResizeAndMove();

signals:
    void closeRequested();
    void focused();
    void minimized();
    void restored();
    // The end of a resize or a move: no further change for a short while.
    void resized();
    void moved();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void changeFlag(Qt::WindowType flag, bool on);
    // Without the system frame, the window's edges still resize it through the system.
    bool handleEdge(QWidget *target, QEvent *event);

    QPointer<QWidget> window_;
    bool preventClose_ = false;
    bool closing_ = false;
    bool wasMinimized_ = false;
    QTimer resizeEnd_;
    QTimer moveEnd_;
    bool edgeCursor_ = false;
};

} // namespace novarel
