#pragma once
// Confines the engine's file operations to its home directory.
#include <filesystem>
#include <optional>
#include <string>

namespace novarel::engine {

class HomeGuard {
public:
    // An empty guard refuses everything (the home directory is not known yet).
    HomeGuard() = default;
    explicit HomeGuard(std::filesystem::path home);

    bool isSet() const { return !home_.empty(); }
    const std::filesystem::path &home() const { return home_; }

    // The resolved path when it lies strictly inside the home directory (symbolic links
    // and ".." followed), otherwise none.
    std::optional<std::filesystem::path> inside(const std::string &path) const;

    // A file the app wrote for validation: "temp" followed by an id, directly in the system's
    // temporary directory (read only; never written or deleted by the engine).
    static std::optional<std::filesystem::path> temporaryFile(const std::string &path);

private:
    std::filesystem::path home_;
};

// True when `path` (already resolved) lies strictly below `root` (resolved).
bool isBelow(const std::filesystem::path &path, const std::filesystem::path &root);

} // namespace novarel::engine
