#pragma once
// Where the engine channel's log lines go. The app's logger is plugged in at start-up;
// tests may capture the lines.
#include <chrono>
#include <functional>
#include <string>

namespace novarel {

enum class CoreLogLevel { debug, info, warning, error };

using CoreLogSink = std::function<void(CoreLogLevel, const std::string &)>;

// Replaces the sink; an empty function restores the default (the app's logger).
void setCoreLogSink(CoreLogSink sink);
void coreLog(CoreLogLevel level, const std::string &text);
// Waits (bounded) until the lines logged so far are written, before the process exits.
void drainCoreLog(std::chrono::milliseconds bound);

} // namespace novarel
