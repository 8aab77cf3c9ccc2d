#pragma once

#include <cstddef>
#include <deque>
#include <mutex>
#include <string>

namespace novarel::hub {

// The engines' recent error output: at most `capacity` messages, oldest first, each
// stored with its trailing line feed.
class LogStore {
public:
    static constexpr std::size_t capacity = 100;

    void append(std::string message);
    // Entries joined with one line feed between neighbours.
    std::string text() const;

private:
    mutable std::mutex mutex_;
    std::deque<std::string> entries_;
};

} // namespace novarel::hub
