#pragma once
// Keyed debouncing and throttling on the Qt event loop.
#include "enum/function_tag.h"

#include <chrono>
#include <functional>
#include <map>
#include <memory>

class QTimer;

namespace novarel {

// Runs only the newest operation of a burst, one duration after the newest call.
class Debouncer {
public:
    Debouncer();
    ~Debouncer();
    Debouncer(const Debouncer &) = delete;
    Debouncer &operator=(const Debouncer &) = delete;

    // The operation carries its arguments; a later call with the same tag replaces both.
    void call(FunctionTag tag, std::function<void()> operation,
              std::chrono::milliseconds duration = std::chrono::milliseconds(600));
    bool isPending(FunctionTag tag) const;
    // Drops the pending operation of the tag, if any.
    void cancel(FunctionTag tag);

private:
    std::map<FunctionTag, std::unique_ptr<QTimer>> timers_;
};

// Lets one operation through per window and drops the calls made during it.
class Throttler {
public:
    Throttler();
    ~Throttler();
    Throttler(const Throttler &) = delete;
    Throttler &operator=(const Throttler &) = delete;

    // Answers true when the call was dropped. With fire the operation runs at once and the
    // window only frees the tag; otherwise it runs when the window ends.
    bool call(FunctionTag tag, std::function<void()> operation, std::chrono::milliseconds duration,
              bool fire = false);
    // Cancels a pending render pause and frees its tag.
    void cancel();

private:
    void release(FunctionTag tag);
    std::map<FunctionTag, std::unique_ptr<QTimer>> timers_;
};

// Process-wide instances, created at first use on the event loop's thread.
Debouncer &debouncer();
Throttler &throttler();

} // namespace novarel
