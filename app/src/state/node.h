#pragma once
// The untyped core of the cell container: nodes, the edges between them, change propagation
// and release. Users of cells include cell.h; this header is its plumbing.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace novarel::state {

class Ref;

// Runs a function later on the thread that owns the container (the next loop pass).
using Scheduler = std::function<void(std::function<void()>)>;

namespace detail {

// The argument of a family member, compared by value.
struct ArgBox {
    virtual ~ArgBox() = default;
    virtual bool equals(const ArgBox &other) const = 0;
    virtual std::size_t hash() const = 0;
};

// What identifies a cell inside a container: its declaration, and for a family member the
// argument too.
struct Key {
    const void *decl = nullptr;
    std::shared_ptr<const ArgBox> arg;

    bool operator==(const Key &other) const;
};

struct KeyHash {
    std::size_t operator()(const Key &key) const;
};

struct Node;
struct Core;

// A watch of `dependent` on the node that stores the edge. `changed` answers whether the
// watched part differs from what the dependent saw last (always true for a whole-cell watch).
struct Edge {
    Node *dependent = nullptr;
    std::uint64_t generation = 0;
    std::function<bool()> changed;
};

struct ListenerBase {
    virtual ~ListenerBase() = default;
    virtual void fire() = 0;
    bool active = true;
};

struct Node : std::enable_shared_from_this<Node> {
    Node(Core &core, Key key, std::string name, bool keepAlive);
    virtual ~Node();
    Node(const Node &) = delete;
    Node &operator=(const Node &) = delete;

    // Runs the build step and stores its result; answers whether the value changed.
    virtual bool compute() = 0;

    // Builds the node when it never was, or again when something it watches changed.
    void ensureFresh();
    void rebuild();
    void addDependent(Node &dependent, std::function<bool()> changed);
    void runDisposers();

    Core &core;
    Key key;
    std::string name;
    bool keepAlive = false;
    int depth = 0;
    bool built = false;
    bool building = false;
    bool pending = false;
    bool disposed = false;
    bool releasePosted = false;
    std::uint64_t generation = 0;
    std::vector<Edge> dependents;
    std::vector<std::shared_ptr<Node>> sources;
    std::vector<std::shared_ptr<ListenerBase>> listeners;
    std::vector<std::function<void()>> disposers;
    std::unique_ptr<Ref> ref;
    // Expires when the node is released or its container goes.
    std::shared_ptr<const bool> life = std::make_shared<const bool>(true);
};

struct Seed {
    Key key;
    std::string name;
    std::shared_ptr<const void> build; // a std::function of the cell's build signature
};

struct Core {
    explicit Core(Scheduler scheduler);
    ~Core();

    Node *find(const Key &key) const;
    void insert(std::shared_ptr<Node> node);
    const Seed *seedFor(const Key &key) const;

    // A node's value changed: marks what watches the changed part and queues its listeners.
    void markChanged(Node &node);
    // Rebuilds every marked node, lowest first, then calls the queued listeners.
    void flush();
    void checkWritable() const;
    void maybeRelease(Node &node);
    void release(Node &node);
    void releaseLater(Node &node);
    void post(std::function<void()> work);
    // Runs what was posted while no scheduler was given (tests and tools).
    std::size_t runPosted();

    Scheduler scheduler;
    std::deque<std::function<void()>> posted;
    std::unordered_map<Key, std::shared_ptr<Node>, KeyHash> nodes;
    std::vector<Seed> seeds;
    std::unordered_map<Key, std::size_t, KeyHash> seedIndex;
    std::vector<std::pair<std::pair<int, std::uint64_t>, std::shared_ptr<Node>>> queue; // min-heap by depth
    std::uint64_t queueSequence = 0;
    std::vector<std::weak_ptr<Node>> toNotify;
    bool flushing = false;
    int buildingCount = 0;
    bool destroying = false;
    std::shared_ptr<bool> alive = std::make_shared<bool>(true);
};

} // namespace detail
} // namespace novarel::state
