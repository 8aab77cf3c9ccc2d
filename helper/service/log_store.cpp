/*
 * Keeps recent messages in a bounded queue under one mutex, dropping the oldest when full.
 */
#include "log_store.h"

namespace novarel::hub {

void LogStore::append(std::string message) {
    message.push_back('\n');
    std::lock_guard lock(mutex_);
    if (entries_.size() >= capacity) entries_.pop_front();
    entries_.push_back(std::move(message));
}

std::string LogStore::text() const {
    std::lock_guard lock(mutex_);
    std::string out;
    for (std::size_t i = 0; i < entries_.size(); ++i) {
        // Entries already end in a line feed, so "a" and "b" give "a\n\nb\n".
        if (i > 0) out.push_back('\n');
        out += entries_[i];
    }
    return out;
}

} // namespace novarel::hub
