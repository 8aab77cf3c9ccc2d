#pragma once
// The single-instance lock: an empty file in the application home directory, locked
// exclusively for the life of the process. The operating system releases it with the process.
#include <cstdint>
#include <string>

namespace novarel {

class SingleInstanceLock {
public:
    SingleInstanceLock() = default;
    ~SingleInstanceLock();
    SingleInstanceLock(const SingleInstanceLock &) = delete;
    SingleInstanceLock &operator=(const SingleInstanceLock &) = delete;

    // Why the last acquire failed.
    enum class Refusal {
        none,
        // Another process holds the lock.
        heldElsewhere,
        // Something other than a regular file lies at the name (a link, a folder, a pipe);
        // it is neither followed nor replaced.
        notRegularFile,
        // The file could not be created, opened or locked.
        failed,
    };

    // Creates the file when missing (emptying it otherwise), opens it for writing and locks
    // it whole without waiting. False on any failure, also when another process holds it;
    // refusal() then tells which.
    bool acquire(const std::string &utf8Path);
    bool held() const { return handle_ != invalidHandle; }
    Refusal refusal() const { return refusal_; }

private:
    static constexpr std::intptr_t invalidHandle = -1;
    std::intptr_t handle_ = invalidHandle;
    Refusal refusal_ = Refusal::none;
};

} // namespace novarel
