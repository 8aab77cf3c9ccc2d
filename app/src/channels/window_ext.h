#pragma once
// The "window_ext" channel: the native side tells the app that the taskbar was created
// and asks it to terminate.
#include <vector>

namespace novarel {

class WindowExtListener {
public:
    virtual ~WindowExtListener() = default;
    virtual void onShouldTerminate() {}
};

class WindowExtManager {
public:
    static constexpr const char *channelName = "window_ext";

    static WindowExtManager &instance();

    void addListener(WindowExtListener *listener);
    void removeListener(WindowExtListener *listener);

    WindowExtManager(const WindowExtManager &) = delete;
    WindowExtManager &operator=(const WindowExtManager &) = delete;

private:
    WindowExtManager();
    void notifyShouldTerminate();

    std::vector<WindowExtListener *> listeners_;
};

WindowExtManager &windowExtManager();

} // namespace novarel
