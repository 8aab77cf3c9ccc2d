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

    // Creates the file when missing (emptying it otherwise), opens it for writing and locks
    // it whole without waiting. False on any failure, also when another process holds it.
    bool acquire(const std::string &utf8Path);
    bool held() const { return handle_ != invalidHandle; }

private:
    static constexpr std::intptr_t invalidHandle = -1;
    std::intptr_t handle_ = invalidHandle;
};

} // namespace novarel
