#pragma once

#include "log_store.h"
#include "child_process.h"
#include "start_params.h"

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace novarel::hub {

// Reads a child's error output line by line into the log store until the stream ends,
// a read fails or a line is not valid UTF-8.
void readErrorOutput(ErrorPipe &pipe, LogStore &logs);

// The one engine process that the service keeps.
class EngineSlot {
public:
    // Runs a task on a new detached thread; throws when no thread can be created.
    using ThreadStarter = std::function<void(std::function<void()>)>;

    static constexpr std::chrono::milliseconds stopBound{5000};

    EngineSlot(ProcessLauncher &launcher, LogStore &logs, ThreadStarter startThread = startDetachedThread);

    // Stops the current engine, then starts the program with its one argument. Empty on
    // success, else the failure description (which also goes to the log store).
    std::string start(const StartParams &params);
    // Ends the engine in the slot, if any. Always the empty text.
    std::string stop();

    std::optional<long> engineId() const;

    static void startDetachedThread(std::function<void()> task);

private:
    void stopLocked();

    ProcessLauncher &launcher_;
    LogStore &logs_;
    ThreadStarter startThread_;
    mutable std::mutex mutex_;
    std::unique_ptr<ChildProcess> child_;
};

} // namespace novarel::hub
