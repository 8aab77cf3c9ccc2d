/*
 * Sends each log line to the installed sink or, while that is empty, to the app's logger, which
 * alone is drained.
 */
#include "core/core_log.h"

#include "common/common_print.h"

namespace novarel {

namespace {

CoreLogSink &sink() {
    static CoreLogSink current;
    return current;
}

} // namespace

void setCoreLogSink(CoreLogSink newSink) { sink() = std::move(newSink); }

void coreLog(CoreLogLevel level, const std::string &text) {
    if (sink()) {
        sink()(level, text);
        return;
    }
    // Indexed by the enum's value, so the order must match CoreLogLevel: warning is 2.
    static constexpr LogLevel levels[] = {LogLevel::debug, LogLevel::info, LogLevel::warning, LogLevel::error};
    commonPrint().log(QString::fromStdString(text), LogOptions{.logLevel = levels[static_cast<int>(level)]});
}

void drainCoreLog(std::chrono::milliseconds bound) {
    if (!sink()) commonPrint().drain(bound);
}

} // namespace novarel
