#include "engine_slot.h"

#include "utf8.h"

#include <string_view>
#include <thread>

namespace novarel::hub {

void readErrorOutput(ErrorPipe &pipe, LogStore &logs) {
    char buffer[8192];
    std::string line;
    while (true) {
        const long n = pipe.read(buffer, sizeof buffer);
        if (n < 0) return;
        if (n == 0) break;
        std::string_view chunk(buffer, static_cast<std::size_t>(n));
        while (!chunk.empty()) {
            const std::size_t lf = chunk.find('\n');
            if (lf == std::string_view::npos) {
                line.append(chunk);
                break;
            }
            line.append(chunk.substr(0, lf));
            chunk.remove_prefix(lf + 1);
            if (!line.empty() && line.back() == '\r') line.pop_back();
            if (!isValidUtf8(line)) return;
            logs.append(std::move(line));
            line.clear();
        }
    }
    if (!line.empty() && isValidUtf8(line)) logs.append(std::move(line));
}

EngineSlot::EngineSlot(ProcessLauncher &launcher, LogStore &logs, ThreadStarter startThread)
    : launcher_(launcher), logs_(logs), startThread_(std::move(startThread)) {}

void EngineSlot::startDetachedThread(std::function<void()> task) { std::thread(std::move(task)).detach(); }

void EngineSlot::stopLocked() {
    std::unique_ptr<ChildProcess> child = std::move(child_);
    if (!child) return;
    child->terminate();
    // A process that does not end within the bound is let go rather than holding every
    // later start and stop.
    child->waitFor(stopBound);
}

std::string EngineSlot::stop() {
    std::lock_guard lock(mutex_);
    stopLocked();
    return {};
}

std::string EngineSlot::start(const StartParams &params) {
    // Stopping the previous engine and storing the new one happen under one lock, so
    // that overlapping starts cannot leave an engine that no slot holds.
    std::lock_guard lock(mutex_);
    stopLocked();
    const auto program = std::filesystem::path(std::u8string(params.path.begin(), params.path.end()));
    auto spawned = launcher_.spawn(program, params.arg);
    if (auto *failure = std::get_if<std::string>(&spawned)) {
        logs_.append(*failure);
        return *failure;
    }
    auto &process = std::get<SpawnedProcess>(spawned);
    std::shared_ptr<ErrorPipe> pipe = std::move(process.errorOutput);
    LogStore &logs = logs_;
    try {
        startThread_([pipe, &logs] { readErrorOutput(*pipe, logs); });
    } catch (const std::exception &e) {
        // Without a reader nobody would drain the pipe: end the new engine and report.
        process.child->terminate();
        process.child->waitFor(stopBound);
        std::string failure = std::string("cannot start the error-output reader: ") + e.what();
        logs_.append(failure);
        return failure;
    }
    child_ = std::move(process.child);
    return {};
}

std::optional<long> EngineSlot::engineId() const {
    std::lock_guard lock(mutex_);
    if (!child_) return std::nullopt;
    return child_->id();
}

} // namespace novarel::hub
