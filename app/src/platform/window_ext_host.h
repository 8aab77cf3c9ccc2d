#pragma once
// The native side of the "window_ext" channel: turns the system's end-of-session and
// terminate requests (and on Windows a new taskbar) into calls on the channel.
namespace novarel {

class WindowExtHost {
public:
    // Starts listening to the platform's events; once per process.
    static void install();
};

} // namespace novarel
