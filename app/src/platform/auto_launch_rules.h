#pragma once
// Start at login on Windows: a text value "Novarel" under the current user's Run key holding
// the executable's path, and beside it an approval value under StartupApproved\Run whose
// first byte's bit 0 the system sets when the user disables the entry in its start-up list.
// Qt-free: the Windows build and the tests share it; the tests give a fake store.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace novarel {

// The two registry values, UTF-8 on this side.
class AutoLaunchStore {
public:
    virtual ~AutoLaunchStore() = default;
    virtual std::optional<std::string> readRunValue() = 0;
    virtual bool writeRunValue(const std::string &data) = 0;
    // A missing value is no error.
    virtual bool deleteRunValue() = 0;
    virtual std::optional<std::vector<std::uint8_t>> readApprovedValue() = 0;
    virtual bool writeApprovedValue(const std::vector<std::uint8_t> &data) = 0;
    virtual bool deleteApprovedValue() = 0;
};

namespace auto_launch {

inline constexpr const char *valueName = "Novarel";
inline constexpr const char *runKey = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";
inline constexpr const char *approvedKey = "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\StartupApproved\\Run";

// The Run value we write: the path in double quotes, so that a path with spaces names one
// program rather than the first of several candidates.
std::string runValueFor(const std::string &executablePath);
// The entry starts this executable: the value is the path, quoted or bare, exactly.
bool runValueMatches(const std::optional<std::string> &value, const std::string &executablePath);
// Enabled in the system's start-up list: no approval value, one shorter than 2 bytes, or
// bit 0 of its first byte clear.
bool approvedAllowsStart(const std::optional<std::vector<std::uint8_t>> &value);
// 12 bytes: the first 2, the rest 0.
std::vector<std::uint8_t> enabledApprovedValue();

} // namespace auto_launch

// The rules over a store.
class AutoLaunchEntry {
public:
    AutoLaunchEntry(AutoLaunchStore &store, std::string executablePath)
        : store_(store), executablePath_(std::move(executablePath)) {}

    bool isEnable();
    // Writes both values; false when a write failed.
    bool enable();
    // Deletes both values; false when a deletion failed.
    bool disable();

private:
    AutoLaunchStore &store_;
    std::string executablePath_;
};

} // namespace novarel
