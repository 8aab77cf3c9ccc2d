/*
 * Decides which paths the engine may touch by resolving symbolic links and ".." first and
 * comparing afterwards, one path component at a time. Text that is empty, relative, contains a NUL
 * or fails to resolve yields no path, and so does inside() while the home directory is unset.
 */
#include "home_guard.h"

#include <algorithm>
#include <system_error>

namespace novarel::engine {

namespace fs = std::filesystem;

namespace {

std::optional<fs::path> resolve(const std::string &path) {
    if (path.empty() || path.find('\0') != std::string::npos) return std::nullopt;
    fs::path p(path);
    if (!p.is_absolute()) return std::nullopt;
    std::error_code ec;
    // The weak form also accepts a path whose last parts do not exist yet, so a file about to be
    // created can be checked.
    auto resolved = fs::weakly_canonical(p, ec);
    if (ec) return std::nullopt;
    return resolved;
}

} // namespace

bool isBelow(const fs::path &path, const fs::path &root) {
    auto p = path.begin();
    for (auto r = root.begin(); r != root.end(); ++r, ++p) {
        if (r->empty()) continue; // a trailing separator of the root
        if (p == path.end() || *p != *r) return false;
    }
    // Strictly below: at least one more non-empty component.
    return std::any_of(p, path.end(), [](const fs::path &part) { return !part.empty(); });
}

HomeGuard::HomeGuard(fs::path home) {
    std::error_code ec;
    auto resolved = fs::weakly_canonical(home, ec);
    // A home that cannot be resolved leaves the guard unset, so inside() refuses every path.
    home_ = ec ? fs::path() : resolved;
}

std::optional<fs::path> HomeGuard::inside(const std::string &path) const {
    if (!isSet()) return std::nullopt;
    auto resolved = resolve(path);
    if (!resolved || !isBelow(*resolved, home_)) return std::nullopt;
    return resolved;
}

std::optional<fs::path> HomeGuard::temporaryFile(const std::string &path) {
    auto resolved = resolve(path);
    if (!resolved) return std::nullopt;
    std::error_code ec;
    auto temp = fs::weakly_canonical(fs::temp_directory_path(ec), ec);
    if (ec) return std::nullopt;
    if (resolved->parent_path() != temp) return std::nullopt;
    auto name = resolved->filename().string();
    // "temp1" passes this test, "temp" alone does not.
    if (name.size() <= 4 || name.compare(0, 4, "temp") != 0) return std::nullopt;
    if (!fs::is_regular_file(*resolved, ec)) return std::nullopt;
    return resolved;
}

} // namespace novarel::engine
