#pragma once
// Pausing and resuming the drawing of the window: while paused the window is not repainted
// and the animations (all on the one frame clock) stand still; views with timers of their
// own follow pausedChanged().
#include <QObject>
#include <QPointer>

#include <functional>

class QWidget;

namespace novarel {

class Render : public QObject {
    Q_OBJECT
public:
    static Render &instance();

    void attach(QWidget *window);
    bool paused() const { return paused_; }

    // Pauses 5 s from the first request; further requests while one is pending are ignored.
    void pause();
    // Cancels a pending pause; when paused, draws again and logs "resume".
    void resume();
    // Draws now and pauses again 5 s later.
    void active();

    // Where the lines "pause" and "resume" go; the app's logger unless replaced (tests).
    void setLogger(std::function<void(const QString &)> logger) { logger_ = std::move(logger); }

signals:
    void pausedChanged(bool paused);

private:
    Render() = default;
    void actualPause();
    void log(const QString &line);

    QPointer<QWidget> window_;
    bool paused_ = false;
    std::function<void(const QString &)> logger_;
};

inline Render &render() { return Render::instance(); }

} // namespace novarel
