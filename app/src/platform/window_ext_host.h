#pragma once
// The native side of the "window_ext" channel: turns the system's end-of-session and
// terminate requests (and on Windows a new taskbar) into calls on the channel.
#include <chrono>

namespace novarel {

class WindowExtHost {
public:
    // Starts listening to the platform's events; once per process (the first call's bound
    // holds). A terminate signal that the loop has not taken within `endBound`, because the
    // main thread is held up, ends the process from a thread of its own, with exit code 1
    // and one warning line saying the orderly exit was skipped.
    static void install(std::chrono::milliseconds endBound = std::chrono::seconds(3));
};

} // namespace novarel
