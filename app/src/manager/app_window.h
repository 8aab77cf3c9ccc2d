#pragma once
// The app's one window: the single-instance lock, its preparation at start-up, and show,
// hide and close. The window's System operations (back, exit) are declared with System.
#include "common/layout_constants.h"
#include "core/helper_service.h"
#include "manager/window_control.h"
#include "models/settings.h"
#include "platform/single_instance_lock.h"

#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QSize>

#include <functional>
#include <memory>
#include <stdexcept>

namespace novarel {

inline constexpr QSize windowMinimumSize{380, 400};

// A start that must not go on and must tell the user why, unlike a second instance, which
// ends without a word: the entry says so on the standard error and on its fallback screen,
// and ends with a non-zero status.
class StartRefused : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Where the window goes at start.
struct WindowPlacement {
    enum class Kind { center, moveTo, leave };
    Kind kind = Kind::center;
    QPoint position;
    bool operator==(const WindowPlacement &) const = default;
};

// Centred when the stored left and top are both 0 or absent; moved to them when some
// display contains the window's top-left or bottom-right corner; else left to the system.
WindowPlacement windowPlacement(const WindowProps &props, const QList<QRect> &displays);
// The stored size, or 680 x 580 when it has no area.
QSize windowStartSize(const WindowProps &props);

class Window {
public:
    static Window &instance();

    // Takes the lock at `lockPath`; without it the process ends at once with exit code 0
    // (through `exitNow`), showing and logging nothing; but when something other than a
    // regular file lies at the lock's name, StartRefused is raised. Then prepares the window
    // hidden.
    void init(const WindowProps &props, WindowControl *control, const QString &lockPath,
              const std::function<void()> &exitNow = {});
    // Takes the lock alone, before start-up reads or writes any stored data; init then finds
    // it held. Without it the process ends as init describes.
    void acquireLock(const QString &lockPath, const std::function<void()> &exitNow = {});

    WindowControl *control() const { return control_; }

    void show();
    // Hides the window; where the system has no tray to bring it back from, it is minimised
    // instead, so it can never be left running out of reach.
    void hide();
    // Closes the window for good; the caller ends the process.
    void close();
    // Hands a resize or move that has not settled yet to its listeners now (the exit saves
    // the settings right after).
    void endPendingResizeAndMove();

    // Whether a tray host is there to hold the app's icon; the system's answer by default.
    void setTrayAvailable(std::function<bool()> available) { trayAvailable_ = std::move(available); }

private:
    Window() = default;
    void prepare(const WindowProps &props);
    // The lock was not taken: raises StartRefused or ends the process as a second instance,
    // which leaves the running instance as it is (a hidden window stays hidden).
    void endStartWithoutLock(const QString &lockPath, const std::function<void()> &exitNow);
    bool trayAvailable() const;

    SingleInstanceLock lock_;
    QPointer<WindowControl> control_;
    std::function<bool()> trayAvailable_;
};

inline Window &appWindow() { return Window::instance(); }

} // namespace novarel
