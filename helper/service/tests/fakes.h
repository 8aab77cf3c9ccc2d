/*
 * Replaces real child processes and their error pipes with in-memory objects, so a test can start
 * and stop engines without running a program. Each successful spawn makes a child and a pipe
 * holding one line, and the launcher keeps a shared handle to the child's state. The child notes
 * its termination and its destruction in that state, which a test can still read after the child
 * is gone.
 */
#pragma once

#include "child_process.h"

#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace novarel::hub::test {

// An error pipe that hands out prepared chunks and remembers how far it was read.
class FakePipe final : public ErrorPipe {
public:
    explicit FakePipe(std::deque<std::string> chunks, bool failAtEnd = false)
        : chunks_(std::move(chunks)), failAtEnd_(failAtEnd) {}
    // Serves at most one chunk per call, so chunk borders become read borders: with size 2,
    // "hello" comes as "he", "ll", "o" and only then leaves the queue.
    long read(char *buffer, std::size_t size) override {
        if (chunks_.empty()) return failAtEnd_ ? -1 : 0;
        std::string &front = chunks_.front();
        const std::size_t n = std::min(size, front.size());
        front.copy(buffer, n);
        front.erase(0, n);
        if (front.empty()) chunks_.pop_front();
        return static_cast<long>(n);
    }
    // A partly read chunk still counts, since a chunk leaves the queue only with its last byte.
    std::size_t unread() const { return chunks_.size(); }

private:
    std::deque<std::string> chunks_;
    bool failAtEnd_;
};

struct FakeChildState {
    long id = 0;
    std::atomic<bool> terminated{false};
    std::atomic<bool> released{false};
    bool endsWhenTerminated = true;
};

class FakeChild final : public ChildProcess {
public:
    explicit FakeChild(std::shared_ptr<FakeChildState> state) : state_(std::move(state)) {}
    ~FakeChild() override { state_->released = true; }
    void terminate() override { state_->terminated = true; }
    // Answers at once whatever the timeout, so a child that will not end costs a test no waiting.
    bool waitFor(std::chrono::milliseconds) override { return state_->terminated && state_->endsWhenTerminated; }
    long id() const override { return state_->id; }

private:
    std::shared_ptr<FakeChildState> state_;
};

// Records every spawn; fails with `failure` when it is set.
class FakeLauncher final : public ProcessLauncher {
public:
    std::variant<SpawnedProcess, std::string> spawn(const std::filesystem::path &program,
                                                   const std::string &arg) override {
        std::lock_guard lock(mutex);
        calls.push_back(program.string() + " " + arg);
        // A failed spawn is listed in `calls` but adds no child, so ids run 1, 2, 3 over the
        // successful ones.
        if (!failure.empty()) return failure;
        auto state = std::make_shared<FakeChildState>();
        state->id = static_cast<long>(children.size() + 1);
        state->endsWhenTerminated = endsWhenTerminated;
        children.push_back(state);
        return SpawnedProcess{std::make_unique<FakeChild>(state),
                              std::make_unique<FakePipe>(std::deque<std::string>{"engine " + arg + "\n"})};
    }

    std::mutex mutex;
    std::vector<std::string> calls;
    std::vector<std::shared_ptr<FakeChildState>> children;
    std::string failure;
    // Copied into each child at its spawn; a later change reaches only children spawned after it.
    bool endsWhenTerminated = true;
};

// Runs reader tasks at once on the calling thread, so tests see their lines immediately.
inline void runInline(std::function<void()> task) { task(); }

} // namespace novarel::hub::test
