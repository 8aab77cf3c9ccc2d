/*
 * Holds the container's non-template parts: ending a watch, which may release the watched cell,
 * indexing seeds by cell key and listing debug names.
 */
#include "state/cell.h"

#include <algorithm>
#include <stdexcept>

namespace novarel::state {

void Subscription::close() {
    auto listener = listener_.lock();
    auto node = node_.lock();
    // Both links are cleared first, so a second close, or the destructor after it, finds nothing
    // to do.
    listener_.reset();
    node_.reset();
    if (!listener || !node) return;
    // Marked before removal, so whoever still holds the listener can see that it has ended.
    listener->active = false;
    if (node->disposed) return;
    auto &listeners = node->listeners;
    listeners.erase(std::remove(listeners.begin(), listeners.end(), listener), listeners.end());
    node->core.maybeRelease(*node);
}

Container::Container(std::vector<Seed> seeds, Scheduler scheduler) : core_(std::move(scheduler)) {
    core_.seeds = std::move(seeds);
    for (std::size_t i = 0; i < core_.seeds.size(); ++i) {
        // emplace refuses a key it already has, so two seeds for one cell throw instead of one
        // silently winning.
        if (!core_.seedIndex.emplace(core_.seeds[i].key, i).second)
            throw std::invalid_argument("cell " + core_.seeds[i].name + " is seeded twice");
    }
}

Container::~Container() = default;

std::vector<std::string> Container::seedNames() const {
    std::vector<std::string> names;
    names.reserve(core_.seeds.size());
    for (const auto &seed : core_.seeds) names.push_back(seed.name);
    return names;
}

std::vector<std::string> Container::liveNames() const {
    std::vector<std::string> names;
    names.reserve(core_.nodes.size());
    for (const auto &[key, node] : core_.nodes) names.push_back(node->name);
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace novarel::state
