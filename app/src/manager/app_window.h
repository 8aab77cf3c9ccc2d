#pragma once
// The app's one window: the single-instance lock, its preparation at start-up, and show,
// hide and close. The window's System operations (back, exit) are declared with System.
#include "core/helper_service.h"
#include "models/settings.h"
#include "platform/single_instance_lock.h"
#include "platform/window_control.h"

#include <QPoint>
#include <QRect>
#include <QSize>

#include <functional>
#include <memory>

namespace novarel {

inline constexpr QSize windowMinimumSize{380, 400};
inline constexpr int kHeaderHeight = 40;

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
    // (through `exitNow`), showing and logging nothing. Then prepares the window hidden.
    void init(const WindowProps &props, WindowControl *control, const QString &lockPath,
              const std::function<void()> &exitNow = {});
    // Takes the lock alone, before start-up reads or writes any stored data; init then finds
    // it held. Without it the process ends as init describes.
    void acquireLock(const QString &lockPath, const std::function<void()> &exitNow = {});

    WindowControl *control() const { return control_; }

    void show();
    void hide();
    // Closes the window for good; the caller ends the process.
    void close();

private:
    Window() = default;
    void prepare(const WindowProps &props);

    SingleInstanceLock lock_;
    WindowControl *control_ = nullptr;
};

inline Window &appWindow() { return Window::instance(); }

} // namespace novarel
