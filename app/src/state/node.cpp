/*
 * Keeps a graph of computed cells up to date. A build records an edge from each source it reads,
 * and a changed source uses those edges to mark and queue its dependents. Flushing rebuilds the
 * queue in depth order, then fires listeners once the queue is empty. Reading through ensureFresh
 * can rebuild a node earlier, which leaves a stale queue entry for the flush to skip. Nodes left
 * without listeners or dependents are released unless kept alive, and this can cascade to their
 * sources.
 */
#include "state/node.h"

#include "state/cell.h"

#include <algorithm>
#include <stdexcept>

namespace novarel::state::detail {

bool Key::operator==(const Key &other) const {
    if (decl != other.decl) return false;
    // Two absent arguments match, while one absent and one present do not.
    if (!arg || !other.arg) return !arg && !other.arg;
    return arg->equals(*other.arg);
}

std::size_t KeyHash::operator()(const Key &key) const {
    const std::size_t h = std::hash<const void *>{}(key.decl);
    return key.arg ? h ^ (key.arg->hash() + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2)) : h;
}

Node::Node(Core &c, Key k, std::string n, bool kept)
    : core(c), key(std::move(k)), name(std::move(n)), keepAlive(kept), ref(std::make_unique<Ref>(*this)) {}

Node::~Node() = default;

// Re-entry during compute means the cell reached itself through its sources. A pending node is
// rebuilt here without waiting for the flush.
void Node::ensureFresh() {
    if (building) throw std::logic_error("cell " + name + " depends on itself");
    if (!built || pending) rebuild();
}

void Node::runDisposers() {
    // The list is moved out first, so a disposer registered while these run lands in the emptied
    // list and cannot disturb the loop.
    auto run = std::move(disposers);
    disposers.clear();
    for (auto &disposer : run) disposer();
}

void Node::rebuild() {
    const bool firstBuild = !built;
    // Cleared before computing, so a build that throws is not retried on the next read; the node
    // must be marked again first.
    pending = false;
    runDisposers();
    auto previousSources = std::move(sources);
    sources.clear();
    // Edges made during compute carry the new number. If a source was read in builds 4 and 5, its
    // edge stamped 4 is dropped below and the one stamped 5 stays.
    ++generation;
    building = true;
    ++core.buildingCount;
    bool changed = false;
    try {
        changed = compute();
    } catch (...) {
        building = false;
        --core.buildingCount;
        built = true;
        throw;
    }
    building = false;
    --core.buildingCount;
    built = true;

    // Edges of earlier builds go; the sources this build no longer watches may be released.
    for (auto &source : previousSources) {
        auto &edges = source->dependents;
        edges.erase(std::remove_if(edges.begin(), edges.end(),
                                   [&](const Edge &e) { return e.dependent == this && e.generation != generation; }),
                    edges.end());
    }
    depth = 0;
    // A node sits one level above its deepest source: sources at depths 0 and 2 give 3, and no
    // sources give 0.
    for (auto &source : sources) depth = std::max(depth, source->depth + 1);
    // Must follow the edge removal, because maybeRelease keeps a node that still has dependents.
    for (auto &source : previousSources) core.maybeRelease(*source);
    if (changed && !firstBuild) core.markChanged(*this);
}

// The dependent owns its source, but the edge back is a raw pointer, so edges must be removed
// before the dependent is destroyed.
void Node::addDependent(Node &dependent, std::function<bool()> changed) {
    dependents.push_back(Edge{&dependent, dependent.generation, std::move(changed)});
    dependent.sources.push_back(shared_from_this());
}

Core::Core(Scheduler s) : scheduler(std::move(s)) {}

Core::~Core() {
    destroying = true;
    *alive = false;
    // With the map emptied, lookups made by disposers find nothing, while the local copy keeps the
    // nodes alive until both loops finish. Links are cut after the last disposer has run.
    auto all = std::move(nodes);
    nodes.clear();
    queue.clear();
    for (auto &[key, node] : all) {
        node->disposed = true;
        node->life.reset();
        node->runDisposers();
    }
    for (auto &[key, node] : all) {
        node->sources.clear();
        node->dependents.clear();
        node->listeners.clear();
    }
}

Node *Core::find(const Key &key) const {
    auto found = nodes.find(key);
    return found == nodes.end() ? nullptr : found->second.get();
}

void Core::insert(std::shared_ptr<Node> node) {
    auto key = node->key;
    nodes[std::move(key)] = std::move(node);
}

const Seed *Core::seedFor(const Key &key) const {
    auto found = seedIndex.find(key);
    return found == seedIndex.end() ? nullptr : &seeds[found->second];
}

void Core::markChanged(Node &node) {
    for (auto &edge : node.dependents) {
        Node *dependent = edge.dependent;
        if (dependent->building || dependent->disposed) continue;
        bool changed = true;
        // An edge without a predicate treats every change as relevant.
        if (edge.changed) {
            try {
                changed = edge.changed();
            } catch (...) {
                changed = true; // the dependent's own build reports the failure
            }
        }
        if (!changed) continue;
        if (!dependent->pending) {
            dependent->pending = true;
            // The sequence number breaks ties between equal depths. Entries (2,0), (1,1), (1,2)
            // come out as (1,1), (1,2), (2,0), so shallower nodes rebuild first.
            queue.emplace_back(std::make_pair(dependent->depth, queueSequence++), dependent->shared_from_this());
            std::push_heap(queue.begin(), queue.end(), [](const auto &a, const auto &b) { return a.first > b.first; });
        }
    }
    if (!node.listeners.empty()) toNotify.push_back(node.weak_from_this());
}

void Core::flush() {
    // A nested call returns at once; the outer loop picks up whatever was queued meanwhile.
    if (flushing || destroying) return;
    flushing = true;
    try {
        while (!queue.empty()) {
            std::pop_heap(queue.begin(), queue.end(), [](const auto &a, const auto &b) { return a.first > b.first; });
            auto node = std::move(queue.back().second);
            queue.pop_back();
            if (node->disposed || !node->pending) continue;
            try {
                node->rebuild();
            } catch (...) {
                // A failing build keeps its error in the node; readers see it.
            }
        }
    } catch (...) {
        flushing = false;
        throw;
    }
    // Reset before notifying, so a listener that triggers another flush gets a full one.
    flushing = false;
    while (!toNotify.empty()) {
        auto batch = std::move(toNotify);
        toNotify.clear();
        for (auto &weak : batch) {
            auto node = weak.lock();
            if (!node || node->disposed) continue;
            // Iterating over a copy lets listeners be added or removed while firing; the active
            // check skips those switched off midway.
            auto listeners = node->listeners;
            for (auto &listener : listeners)
                if (listener->active) listener->fire();
        }
    }
}

void Core::checkWritable() const {
    if (buildingCount > 0) throw std::logic_error("a cell cannot be written while a cell is being computed");
}

void Core::maybeRelease(Node &node) {
    if (destroying || node.disposed || node.keepAlive || !node.listeners.empty() || !node.dependents.empty()) return;
    if (node.building) return;
    release(node);
}

void Core::release(Node &node) {
    // Holds the node through this function, since erasing it from the map may drop the last other
    // owner.
    auto self = node.shared_from_this();
    node.disposed = true;
    node.life.reset();
    node.runDisposers();
    auto found = nodes.find(node.key);
    // The key may already map to a newer node, which must stay.
    if (found != nodes.end() && found->second.get() == &node) nodes.erase(found);
    auto sources = std::move(node.sources);
    node.sources.clear();
    for (auto &source : sources) {
        auto &edges = source->dependents;
        edges.erase(std::remove_if(edges.begin(), edges.end(), [&](const Edge &e) { return e.dependent == &node; }),
                    edges.end());
    }
    // Runs after the edges are gone, so a source watched by nothing else is released in turn, and
    // so on down the chain.
    for (auto &source : sources) maybeRelease(*source);
}

// Defers the decision: maybeRelease repeats the checks when the work runs, so a cell that gained a
// listener or dependent in the meantime survives.
void Core::releaseLater(Node &node) {
    // Only a cell nobody watches needs the check, and one pending check per cell is enough.
    if (node.keepAlive || node.disposed || node.releasePosted || !node.listeners.empty() || !node.dependents.empty())
        return;
    node.releasePosted = true;
    std::weak_ptr<Node> weak = node.weak_from_this();
    std::weak_ptr<bool> coreAlive = alive;
    post([weak, coreAlive] {
        if (coreAlive.expired()) return;
        auto n = weak.lock();
        if (!n) return;
        n->releasePosted = false;
        n->core.maybeRelease(*n);
    });
}

void Core::post(std::function<void()> work) {
    // Without a scheduler, work waits until runPosted is called.
    if (scheduler) scheduler(std::move(work));
    else posted.push_back(std::move(work));
}

std::size_t Core::runPosted() {
    std::size_t count = 0;
    while (!posted.empty()) {
        // Taken off the queue before it runs, so work may post more; that also runs in this call
        // and is counted.
        auto work = std::move(posted.front());
        posted.pop_front();
        work();
        ++count;
    }
    return count;
}

} // namespace novarel::state::detail
