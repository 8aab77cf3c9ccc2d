#pragma once
// Observable cells: the app's running state, kept in one container and watched by whoever
// shows or uses it. Plain C++ (no Qt); everything runs on the thread that owns the container.
//
// Declaring cells (each declaration is a global constant; its name is its debug name):
//
//     // A writable cell: a class with a build step and its own operations.
//     class Counter : public state::Notifier<int> {
//     public:
//         int build() override { return 0; }
//         int add() { const int before = value(); setValue(before + 1); return before; }
//     };
//     inline const state::NotifierProvider<Counter> counterProvider{"counterProvider", state::kept};
//
//     // A derived cell: a function of the cells it watches, recomputed when they change.
//     inline const state::Provider<bool> isOddProvider{"isOddProvider",
//         [](state::Ref &ref) { return ref.watch(counterProvider) % 2 == 1; }};
//
//     // A selection: recomputed only when the selected part changes.
//     ... ref.watch(state::select(configProvider, [](const Config &c) { return c.mode(); })) ...
//
//     // A family: one cell per argument (arguments compared by value), named "name(arg)".
//     inline const state::ProviderFamily<std::string, int> labelProvider{"labelProvider",
//         [](state::Ref &ref, const int &n) { return std::to_string(n * ref.watch(counterProvider)); }};
//     ... ref.watch(labelProvider(3)) ...
//
//     // An asynchronous cell: loading, data or error; a rebuild keeps the previous data.
//     inline const state::AsyncProvider<int> laterProvider{"laterProvider",
//         [](state::Ref &ref, state::AsyncSink<int> sink) {
//             const int n = ref.watch(counterProvider);
//             ref.post([sink, n] { sink.data(n); });
//         }};
//
// Using them:
//
//     state::Container container({counterProvider.overrideWithValue(5)}, scheduler); // seeds, in order
//     int n = container.read(counterProvider);                   // read once, no watch
//     container.notifier(counterProvider).add();                  // operations of the class
//     container.notifier(counterProvider).update([](int v) { return v * 2; });
//     auto sub = container.listen(isOddProvider,                 // watch; ends with `sub`
//         [](const bool *previous, const bool &next) { ... }, state::fireImmediately);
//
// Rules:
// - A write notifies only when the new value differs by Equality<T>: values by ==, floating
//   point by != (a NaN always counts as a change), and collections that expose sameStorage()
//   by identity (a new collection always counts, a copy of the stored one never does; empty
//   collections have no storage and count as one).
// - Derived cells notify their watchers only when their value differs by the same rule.
//   Changes propagate lowest cell first, so no cell ever computes from a stale input, and
//   listeners run once the whole change has settled.
// - A cell declared without state::kept is released when nothing watches it any more (a
//   cell only read, never watched, is released on the scheduler's next pass); it is built
//   afresh at its next use.
// - Cells are not written while a cell is being computed; a build step that needs something
//   done later posts it through Ref::post.
#include "state/node.h"

#include <concepts>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace novarel::state {

enum class Lifetime { released, kept };
inline constexpr Lifetime kept = Lifetime::kept;
inline constexpr Lifetime released = Lifetime::released;
inline constexpr bool fireImmediately = true;

using Seed = detail::Seed;

// ---- Equality of stored values ------------------------------------------------------------

template <class T>
concept IdentityCompared = requires(const T &a) {
    { a.sameStorage(a) } -> std::convertible_to<bool>;
};

// Whether a write of `next` over `current` leaves the cell unchanged. Specialise for a type
// that compares otherwise.
template <class T> struct Equality {
    static bool same(const T &current, const T &next) {
        if constexpr (IdentityCompared<T>) {
            // An empty collection has no storage, hence no identity of its own: all empty
            // collections count as the same one.
            return current.sameStorage(next);
        } else if constexpr (std::is_floating_point_v<T>) {
            return !(current != next);
        } else {
            return current == next;
        }
    }
};

// ---- Debug text of a family argument ----------------------------------------------------

template <class T> struct ArgText {
    static std::string text(const T &value) {
        if constexpr (std::is_same_v<T, bool>) return value ? "true" : "false";
        else if constexpr (std::is_arithmetic_v<T>) return std::to_string(value);
        else if constexpr (std::is_convertible_v<const T &, std::string_view>) return std::string(std::string_view(value));
        else if constexpr (requires { value.toString(); }) return std::string(value.toString());
        else return "?";
    }
};

template <class T> struct ArgText<std::optional<T>> {
    static std::string text(const std::optional<T> &value) { return value ? ArgText<T>::text(*value) : "null"; }
};

template <class T> struct ArgHash {
    std::size_t operator()(const T &value) const {
        if constexpr (std::is_enum_v<T>) return std::hash<long long>{}(static_cast<long long>(value));
        else if constexpr (requires { std::hash<T>{}(value); }) return std::hash<T>{}(value);
        else return value.hash();
    }
};

template <class T> struct ArgHash<std::optional<T>> {
    std::size_t operator()(const std::optional<T> &value) const { return value ? ArgHash<T>{}(*value) * 31 + 1 : 0; }
};

// ---- Asynchronous values ----------------------------------------------------------------

template <class T> class AsyncValue {
public:
    static AsyncValue loading() { return AsyncValue(nullptr, nullptr, true); }
    static AsyncValue data(T value) { return AsyncValue(std::make_shared<const T>(std::move(value)), nullptr, false); }
    static AsyncValue error(std::exception_ptr error, std::shared_ptr<const T> previous = nullptr) {
        return AsyncValue(std::move(previous), std::move(error), false);
    }

    bool isLoading() const { return loading_; }
    bool hasValue() const { return data_ != nullptr; }
    bool hasError() const { return error_ != nullptr; }
    // The data, also the previous data while loading again or after an error; null when none.
    const T *valueOrNull() const { return data_.get(); }
    const T &requireValue() const {
        if (error_) std::rethrow_exception(error_);
        if (!data_) throw std::logic_error("the cell has no data yet");
        return *data_;
    }
    std::exception_ptr error() const { return error_; }
    std::string errorText() const {
        if (!error_) return {};
        try {
            std::rethrow_exception(error_);
        } catch (const std::exception &e) {
            return e.what();
        } catch (...) {
            return "unknown error";
        }
    }
    // The same data, marked as loading again.
    AsyncValue asLoading() const { return AsyncValue(data_, nullptr, true); }
    const std::shared_ptr<const T> &dataPointer() const { return data_; }

    bool sameAs(const AsyncValue &other) const {
        if (loading_ != other.loading_ || error_ != other.error_) return false;
        if (!data_ || !other.data_) return !data_ && !other.data_;
        return data_ == other.data_ || Equality<T>::same(*data_, *other.data_);
    }

private:
    AsyncValue(std::shared_ptr<const T> data, std::exception_ptr error, bool loading)
        : data_(std::move(data)), error_(std::move(error)), loading_(loading) {}
    std::shared_ptr<const T> data_;
    std::exception_ptr error_;
    bool loading_ = true;
};

template <class T> struct Equality<AsyncValue<T>> {
    static bool same(const AsyncValue<T> &a, const AsyncValue<T> &b) { return a.sameAs(b); }
};

template <class P, class F> struct Selection;
template <class N> class NotifierProvider;
namespace detail {
template <class N> struct NotifierNodeAccess;
}
template <class N> class AsyncNotifierProvider;

// ---- Typed nodes ---------------------------------------------------------------------------

namespace detail {

template <class T> struct ValueNode : Node {
    using Node::Node;

    const T &get() {
        ensureFresh();
        if (error) std::rethrow_exception(error);
        return *current;
    }

    bool store(T value) {
        if (current && !error && Equality<T>::same(*current, value)) return false;
        current = std::make_shared<const T>(std::move(value));
        error = nullptr;
        return true;
    }

    bool fail(std::exception_ptr e) {
        error = std::move(e);
        return true;
    }

    void write(T value) {
        core.checkWritable();
        ensureFresh();
        if (store(std::move(value))) {
            core.markChanged(*this);
            core.flush();
        }
    }

    std::shared_ptr<const T> current;
    std::exception_ptr error;
};

template <class T> struct FnNode : ValueNode<T> {
    using ValueNode<T>::ValueNode;
    bool compute() override {
        try {
            return this->store(build(*this->ref));
        } catch (...) {
            return this->fail(std::current_exception());
        }
    }
    std::function<T(Ref &)> build;
};

template <class T> struct AsyncNode : ValueNode<AsyncValue<T>> {
    using ValueNode<AsyncValue<T>>::ValueNode;

    bool compute() override {
        ++deliveryGeneration;
        buildChanged = this->store(this->current ? this->current->asLoading() : AsyncValue<T>::loading());
        try {
            start(*this->ref, sinkTarget());
        } catch (...) {
            buildChanged |= this->store(AsyncValue<T>::error(std::current_exception(),
                                                             this->current ? this->current->dataPointer() : nullptr));
        }
        return buildChanged;
    }

    void deliver(std::uint64_t generation, AsyncValue<T> value) {
        if (this->disposed || generation != deliveryGeneration) return; // a newer build or write won
        if (this->building) {
            buildChanged |= this->store(std::move(value));
            return;
        }
        this->write(std::move(value));
    }

    // A write by an operation wins over a delivery still under way.
    void writeNow(AsyncValue<T> value) {
        this->ensureFresh();
        ++deliveryGeneration;
        this->write(std::move(value));
    }

    struct SinkTarget {
        std::weak_ptr<Node> node;
        std::uint64_t generation;
    };
    SinkTarget sinkTarget() { return SinkTarget{this->weak_from_this(), deliveryGeneration}; }

    virtual void start(Ref &ref, SinkTarget sink) = 0;

    std::uint64_t deliveryGeneration = 0;
    bool buildChanged = false;
};

} // namespace detail

// Where an asynchronous build step delivers its outcome. Copies share the target; a delivery
// made after a newer build started, or after the cell was released, is dropped.
template <class T> class AsyncSink {
public:
    AsyncSink(typename detail::AsyncNode<T>::SinkTarget target) : target_(std::move(target)) {} // NOLINT
    void data(T value) const { deliver(AsyncValue<T>::data(std::move(value))); }
    void error(std::exception_ptr error) const {
        auto node = lock();
        if (!node) return;
        node->deliver(target_.generation,
                      AsyncValue<T>::error(std::move(error), node->current ? node->current->dataPointer() : nullptr));
    }
    // Whether a delivery would still be taken.
    bool current() const {
        auto node = lock();
        return node && node->deliveryGeneration == target_.generation;
    }

private:
    std::shared_ptr<detail::AsyncNode<T>> lock() const {
        auto node = target_.node.lock();
        if (!node || node->disposed) return nullptr;
        return std::static_pointer_cast<detail::AsyncNode<T>>(node);
    }
    void deliver(AsyncValue<T> value) const {
        if (auto node = lock()) node->deliver(target_.generation, std::move(value));
    }
    typename detail::AsyncNode<T>::SinkTarget target_;
};

// ---- What a build step sees -------------------------------------------------------------

class Ref {
public:
    explicit Ref(detail::Node &node) : node_(node) {}

    // The value of a cell, recomputing this cell whenever it changes. Only inside a build step.
    template <class P> const typename P::Value &watch(const P &provider);
    // A part of a cell, recomputing this cell only when that part changes.
    template <class P, class F> typename Selection<P, F>::Value watch(const Selection<P, F> &selection);
    // The value of a cell, without watching it.
    template <class P> const typename P::Value &read(const P &provider);
    template <class N> N &notifier(const NotifierProvider<N> &provider);

    // Runs when this cell is rebuilt or released.
    void onDispose(std::function<void()> disposer) { node_.disposers.push_back(std::move(disposer)); }
    // Runs work on the container's scheduler (the next loop pass).
    void post(std::function<void()> work) { node_.core.post(std::move(work)); }
    const std::string &debugName() const { return node_.name; }
    // Expires once this cell is released or its container is gone: work that runs later
    // checks it before it touches the cell or its Ref.
    std::weak_ptr<const bool> lifeToken() const { return node_.life; }

private:
    detail::Node &node_;
};

// ---- Writable cells ---------------------------------------------------------------------

template <class T> class Notifier {
public:
    using Value = T;
    virtual ~Notifier() = default;

    // The current value (built first when needed).
    const T &value() const { return node_->get(); }
    // Stores a whole new value; watchers hear of it only when it differs (Equality<T>).
    void setValue(T next) { node_->write(std::move(next)); }
    // Stores fn(current value).
    template <class F> void update(F &&fn) {
        T next = std::forward<F>(fn)(value());
        setValue(std::move(next));
    }
    const std::string &debugName() const { return node_->name; }

    // The start value; a seed given to the container replaces it.
    virtual T build() = 0;

protected:
    Ref &ref() const { return *node_->ref; }

private:
    template <class> friend struct detail::NotifierNodeAccess;
    detail::ValueNode<T> *node_ = nullptr;
};

// A writable cell of a family: its build step receives the argument.
template <class T, class Arg> class FamilyNotifier : public Notifier<T> {
public:
    const Arg &arg() const { return *arg_; }
    virtual T buildFor(const Arg &arg) = 0;
    T build() final { return buildFor(*arg_); }

private:
    template <class> friend struct detail::NotifierNodeAccess;
    std::shared_ptr<const Arg> arg_;
};

// A writable asynchronous cell (loading, data, error).
template <class T> class AsyncNotifier {
public:
    using Value = AsyncValue<T>;
    using Data = T;
    virtual ~AsyncNotifier() = default;

    const AsyncValue<T> &state() const { return node_->get(); }
    // Stores data at once; a delivery of the build step still under way is dropped.
    void setData(T value) { node_->writeNow(AsyncValue<T>::data(std::move(value))); }
    void setError(std::exception_ptr error) {
        node_->writeNow(AsyncValue<T>::error(std::move(error), node_->current ? node_->current->dataPointer() : nullptr));
    }
    const std::string &debugName() const { return node_->name; }

    virtual void build(AsyncSink<T> sink) = 0;

protected:
    Ref &ref() const { return *node_->ref; }

private:
    template <class> friend struct detail::NotifierNodeAccess;
    detail::AsyncNode<T> *node_ = nullptr;
};

namespace detail {

template <class N> struct NotifierNodeAccess {
    template <class Node> static void attach(N &instance, Node *node) { instance.node_ = node; }
    template <class Arg> static void setArg(N &instance, std::shared_ptr<const Arg> arg) { instance.arg_ = std::move(arg); }
};

template <class N> struct NotifierNode : ValueNode<typename N::Value> {
    using T = typename N::Value;
    using ValueNode<T>::ValueNode;
    bool compute() override {
        try {
            return this->store(seedBuild ? seedBuild(*this->ref) : instance->build());
        } catch (...) {
            return this->fail(std::current_exception());
        }
    }
    std::unique_ptr<N> instance;
    std::function<T(Ref &)> seedBuild;
};

template <class T> struct AsyncFnNode : AsyncNode<T> {
    using AsyncNode<T>::AsyncNode;
    void start(Ref &ref, typename AsyncNode<T>::SinkTarget sink) override { build(ref, AsyncSink<T>(sink)); }
    std::function<void(Ref &, AsyncSink<T>)> build;
};

template <class N> struct AsyncNotifierNode : AsyncNode<typename N::Data> {
    using T = typename N::Data;
    using AsyncNode<T>::AsyncNode;
    void start(Ref &ref, typename AsyncNode<T>::SinkTarget sink) override {
        if (seedBuild) seedBuild(ref, AsyncSink<T>(sink));
        else instance->build(AsyncSink<T>(sink));
    }
    std::unique_ptr<N> instance;
    std::function<void(Ref &, AsyncSink<T>)> seedBuild;
};

template <class Arg> struct ArgBoxOf : ArgBox {
    explicit ArgBoxOf(Arg v) : value(std::make_shared<const Arg>(std::move(v))) {}
    bool equals(const ArgBox &other) const override {
        auto *same = dynamic_cast<const ArgBoxOf *>(&other);
        return same && *same->value == *value;
    }
    std::size_t hash() const override { return ArgHash<Arg>{}(*value); }
    std::shared_ptr<const Arg> value;
};

struct Identity {};

// What every declaration has: the key of its cell, its debug name and its lifetime.
class Declaration {
public:
    const Key &key() const { return key_; }
    // The debug name: the declared name, and for a family member the argument in parentheses.
    std::string name() const { return argText_ ? name_ + "(" + argText_() + ")" : name_; }
    Lifetime lifetime() const { return lifetime_; }

protected:
    Declaration(std::string name, Lifetime lifetime)
        : name_(std::move(name)), lifetime_(lifetime), identity_(std::make_shared<const Identity>()) {
        key_.decl = identity_.get();
    }
    Declaration(std::string family, Lifetime lifetime, std::shared_ptr<const Identity> identity,
                std::shared_ptr<const ArgBox> arg, std::function<std::string()> argText)
        : name_(std::move(family)), lifetime_(lifetime), identity_(std::move(identity)), argText_(std::move(argText)) {
        key_.decl = identity_.get();
        key_.arg = std::move(arg);
    }
    template <class Fn> Seed makeSeed(Fn fn) const {
        return Seed{key_, name(), std::make_shared<const Fn>(std::move(fn))};
    }
    template <class Fn> static const Fn *seedOf(Core &core, const Key &key) {
        const Seed *seed = core.seedFor(key);
        return seed ? static_cast<const Fn *>(seed->build.get()) : nullptr;
    }

    std::string name_;
    Lifetime lifetime_;
    std::shared_ptr<const Identity> identity_;
    std::function<std::string()> argText_;
    Key key_;
};

struct MemberTag {};

} // namespace detail

// ---- Declarations ---------------------------------------------------------------------------

namespace detail {

// A declaration whose cell runs a build step: its own, or the seed given to the container.
template <class NodeT, class BuildT> class BuiltDeclaration : public Declaration {
public:
    using NodeType = NodeT;
    using Build = BuildT;

    Seed overrideWith(Build build) const { return makeSeed(std::move(build)); }

    std::shared_ptr<NodeType> create(Core &core) const {
        auto node = std::make_shared<NodeType>(core, key_, name(), lifetime_ == kept);
        const Build *seed = seedOf<Build>(core, key_);
        node->build = seed ? *seed : build_;
        return node;
    }

protected:
    BuiltDeclaration(std::string name, Build build, Lifetime lifetime)
        : Declaration(std::move(name), lifetime), build_(std::move(build)) {}
    BuiltDeclaration(std::string family, Lifetime lifetime, std::shared_ptr<const Identity> id,
                     std::shared_ptr<const ArgBox> arg, std::function<std::string()> argText, Build build)
        : Declaration(std::move(family), lifetime, std::move(id), std::move(arg), std::move(argText)),
          build_(std::move(build)) {}

private:
    Build build_;
};

} // namespace detail

// A derived (or plain value) cell: its value is the result of its build step.
template <class T> class Provider : public detail::BuiltDeclaration<detail::FnNode<T>, std::function<T(Ref &)>> {
    using Base = detail::BuiltDeclaration<detail::FnNode<T>, std::function<T(Ref &)>>;

public:
    using Value = T;
    using typename Base::Build;

    Provider(std::string name, Build build, Lifetime lifetime = released)
        : Base(std::move(name), std::move(build), lifetime) {}
    // A cell without a build step of its own: it holds its seed, or T{} without one.
    explicit Provider(std::string name, Lifetime lifetime = released)
        : Provider(std::move(name), [](Ref &) { return T{}; }, lifetime) {}
    Provider(detail::MemberTag, std::string family, Lifetime lifetime, std::shared_ptr<const detail::Identity> id,
             std::shared_ptr<const detail::ArgBox> arg, std::function<std::string()> argText, Build build)
        : Base(std::move(family), lifetime, std::move(id), std::move(arg), std::move(argText), std::move(build)) {}

    Seed overrideWithValue(T value) const {
        return this->overrideWith(Build([value = std::move(value)](Ref &) { return value; }));
    }
};

// A writable cell whose class N (derived from Notifier<T>) gives its build step and operations.
template <class N> class NotifierProvider : public detail::Declaration {
public:
    using Value = typename N::Value;
    using NodeType = detail::NotifierNode<N>;
    using Build = std::function<Value(Ref &)>;

    explicit NotifierProvider(std::string name, Lifetime lifetime = released)
        : Declaration(std::move(name), lifetime), factory_([] { return std::make_unique<N>(); }) {}
    NotifierProvider(detail::MemberTag, std::string family, Lifetime lifetime, std::shared_ptr<const detail::Identity> id,
                     std::shared_ptr<const detail::ArgBox> arg, std::function<std::string()> argText,
                     std::function<std::unique_ptr<N>()> factory)
        : Declaration(std::move(family), lifetime, std::move(id), std::move(arg), std::move(argText)),
          factory_(std::move(factory)) {}

    // A seed: the container builds the cell with this step instead of the class's own.
    Seed overrideWithBuild(Build build) const { return makeSeed(std::move(build)); }
    Seed overrideWithValue(Value value) const {
        return makeSeed(Build([value = std::move(value)](Ref &) { return value; }));
    }

    std::shared_ptr<NodeType> create(detail::Core &core) const {
        auto node = std::make_shared<NodeType>(core, key_, name(), lifetime_ == kept);
        node->instance = factory_();
        detail::NotifierNodeAccess<Notifier<Value>>::attach(*node->instance, static_cast<detail::ValueNode<Value> *>(node.get()));
        if (const Build *seed = seedOf<Build>(core, key_)) node->seedBuild = *seed;
        return node;
    }

private:
    std::function<std::unique_ptr<N>()> factory_;
};

// An asynchronous cell whose build step delivers through an AsyncSink.
template <class T>
class AsyncProvider : public detail::BuiltDeclaration<detail::AsyncFnNode<T>, std::function<void(Ref &, AsyncSink<T>)>> {
    using Base = detail::BuiltDeclaration<detail::AsyncFnNode<T>, std::function<void(Ref &, AsyncSink<T>)>>;

public:
    using Value = AsyncValue<T>;
    using typename Base::Build;

    AsyncProvider(std::string name, Build build, Lifetime lifetime = released)
        : Base(std::move(name), std::move(build), lifetime) {}
    AsyncProvider(detail::MemberTag, std::string family, Lifetime lifetime, std::shared_ptr<const detail::Identity> id,
                  std::shared_ptr<const detail::ArgBox> arg, std::function<std::string()> argText, Build build)
        : Base(std::move(family), lifetime, std::move(id), std::move(arg), std::move(argText), std::move(build)) {}
};

// A writable asynchronous cell whose class N derives from AsyncNotifier<T>.
template <class N> class AsyncNotifierProvider : public detail::Declaration {
public:
    using Value = typename N::Value;
    using Data = typename N::Data;
    using NodeType = detail::AsyncNotifierNode<N>;
    using Build = std::function<void(Ref &, AsyncSink<Data>)>;

    explicit AsyncNotifierProvider(std::string name, Lifetime lifetime = released)
        : Declaration(std::move(name), lifetime) {}

    Seed overrideWith(Build build) const { return makeSeed(std::move(build)); }

    std::shared_ptr<NodeType> create(detail::Core &core) const {
        auto node = std::make_shared<NodeType>(core, key_, name(), lifetime_ == kept);
        node->instance = std::make_unique<N>();
        detail::NotifierNodeAccess<AsyncNotifier<Data>>::attach(*node->instance,
                                                                static_cast<detail::AsyncNode<Data> *>(node.get()));
        if (const Build *seed = seedOf<Build>(core, key_)) node->seedBuild = *seed;
        return node;
    }
};

// ---- Families -------------------------------------------------------------------------------

namespace detail {

template <class Arg> class FamilyBase {
public:
    const std::string &name() const { return name_; }
    const void *id() const { return identity_.get(); }

protected:
    FamilyBase(std::string name, Lifetime lifetime)
        : name_(std::move(name)), lifetime_(lifetime), identity_(std::make_shared<const Identity>()) {}
    struct Member {
        std::shared_ptr<const ArgBoxOf<Arg>> box;
        std::function<std::string()> text;
    };
    static Member member(Arg arg) {
        auto box = std::make_shared<const ArgBoxOf<Arg>>(std::move(arg));
        auto value = box->value;
        return Member{box, [value] { return ArgText<Arg>::text(*value); }};
    }
    std::string name_;
    Lifetime lifetime_;
    std::shared_ptr<const Identity> identity_;
};

} // namespace detail

namespace detail {

// A family whose members run one build step with their argument.
template <class Arg, class Member, class FamilyBuild> class BuiltFamily : public FamilyBase<Arg> {
public:
    using Build = FamilyBuild;
    using ArgType = Arg;

    Member operator()(Arg arg) const {
        auto m = this->member(std::move(arg));
        auto value = m.box->value;
        auto build = build_;
        return Member(MemberTag{}, this->name_, this->lifetime_, this->identity_, m.box, m.text,
                      [build, value](Ref &ref, auto &&...rest) {
                          return (*build)(ref, *value, std::forward<decltype(rest)>(rest)...);
                      });
    }

protected:
    BuiltFamily(std::string name, Build build, Lifetime lifetime)
        : FamilyBase<Arg>(std::move(name), lifetime), build_(std::make_shared<const Build>(std::move(build))) {}

private:
    std::shared_ptr<const Build> build_;
};

} // namespace detail

template <class T, class Arg>
class ProviderFamily : public detail::BuiltFamily<Arg, Provider<T>, std::function<T(Ref &, const Arg &)>> {
    using Base = detail::BuiltFamily<Arg, Provider<T>, std::function<T(Ref &, const Arg &)>>;

public:
    ProviderFamily(std::string name, typename Base::Build build, Lifetime lifetime = released)
        : Base(std::move(name), std::move(build), lifetime) {}
};

// N derives from FamilyNotifier<T, Arg>.
template <class N, class Arg> class NotifierFamily : public detail::FamilyBase<Arg> {
public:
    using ArgType = Arg;
    explicit NotifierFamily(std::string name, Lifetime lifetime = released)
        : detail::FamilyBase<Arg>(std::move(name), lifetime) {}

    NotifierProvider<N> operator()(Arg arg) const {
        auto m = this->member(std::move(arg));
        std::shared_ptr<const Arg> value = m.box->value;
        return NotifierProvider<N>(detail::MemberTag{}, this->name_, this->lifetime_, this->identity_, m.box, m.text,
                                   [value] {
                                       auto instance = std::make_unique<N>();
                                       detail::NotifierNodeAccess<FamilyNotifier<typename N::Value, Arg>>::setArg(
                                           *instance, value);
                                       return instance;
                                   });
    }
};

template <class T, class Arg>
class AsyncProviderFamily
    : public detail::BuiltFamily<Arg, AsyncProvider<T>, std::function<void(Ref &, const Arg &, AsyncSink<T>)>> {
    using Base = detail::BuiltFamily<Arg, AsyncProvider<T>, std::function<void(Ref &, const Arg &, AsyncSink<T>)>>;

public:
    AsyncProviderFamily(std::string name, typename Base::Build build, Lifetime lifetime = released)
        : Base(std::move(name), std::move(build), lifetime) {}
};

// ---- Selections -----------------------------------------------------------------------------

template <class P, class F> struct Selection {
    using Value = std::decay_t<std::invoke_result_t<const F &, const typename P::Value &>>;
    P provider;
    F select;
};

// Watches only fn(value of the cell); a watcher hears of a change only when that differs.
template <class P, class F> Selection<P, F> select(const P &provider, F fn) { return Selection<P, F>{provider, std::move(fn)}; }

// ---- Watching from outside ----------------------------------------------------------------

// Ends the watch it stands for when closed or destroyed.
class Subscription {
public:
    Subscription() = default;
    Subscription(std::weak_ptr<detail::Node> node, std::weak_ptr<detail::ListenerBase> listener)
        : node_(std::move(node)), listener_(std::move(listener)) {}
    Subscription(Subscription &&other) noexcept { *this = std::move(other); }
    Subscription &operator=(Subscription &&other) noexcept {
        if (this != &other) {
            close();
            node_ = std::move(other.node_);
            listener_ = std::move(other.listener_);
            other.node_.reset();
            other.listener_.reset();
        }
        return *this;
    }
    Subscription(const Subscription &) = delete;
    Subscription &operator=(const Subscription &) = delete;
    ~Subscription() { close(); }

    void close();
    bool active() const { return !listener_.expired(); }

private:
    std::weak_ptr<detail::Node> node_;
    std::weak_ptr<detail::ListenerBase> listener_;
};

namespace detail {

template <class P> std::shared_ptr<typename P::NodeType> obtain(Core &core, const P &provider) {
    if (Node *found = core.find(provider.key()))
        return std::static_pointer_cast<typename P::NodeType>(found->shared_from_this());
    auto node = provider.create(core);
    core.insert(node);
    return node;
}

template <class V, class Cb> void invokeListener(Cb &callback, const V *previous, const V &next) {
    if constexpr (std::is_invocable_v<Cb &, const V *, const V &>) callback(previous, next);
    else callback(next);
}

template <class T, class Cb> struct WholeListener : ListenerBase {
    WholeListener(ValueNode<T> &n, Cb cb) : node(n), callback(std::move(cb)), last(n.current) {}
    void fire() override {
        if (node.error || !node.current || node.current == last) return;
        auto previous = std::move(last);
        last = node.current;
        if (previous && Equality<T>::same(*previous, *last)) return;
        invokeListener<T>(callback, previous.get(), *last);
    }
    ValueNode<T> &node;
    Cb callback;
    std::shared_ptr<const T> last;
};

template <class T, class V, class F, class Cb> struct SelectListener : ListenerBase {
    SelectListener(ValueNode<T> &n, F f, Cb cb, std::optional<V> first)
        : node(n), select(std::move(f)), callback(std::move(cb)), last(std::move(first)) {}
    void fire() override {
        if (node.error || !node.current) return;
        V next = select(*node.current);
        if (last && Equality<V>::same(*last, next)) return;
        std::optional<V> previous = std::exchange(last, std::move(next));
        invokeListener<V>(callback, previous ? &*previous : nullptr, *last);
    }
    ValueNode<T> &node;
    F select;
    Cb callback;
    std::optional<V> last;
};

} // namespace detail

// ---- The container --------------------------------------------------------------------------

class Container {
public:
    // Seeds replace the build steps of their cells; they are kept in the given order. Without
    // a scheduler, posted work waits for runPosted().
    explicit Container(std::vector<Seed> seeds = {}, Scheduler scheduler = {});
    ~Container();
    Container(const Container &) = delete;
    Container &operator=(const Container &) = delete;

    template <class P> typename P::Value read(const P &provider) {
        auto node = detail::obtain(core_, provider);
        const auto &value = node->get();
        core_.releaseLater(*node);
        return value;
    }
    template <class P, class F> typename Selection<P, F>::Value read(const Selection<P, F> &selection) {
        return selection.select(read(selection.provider));
    }

    template <class N> N &notifier(const NotifierProvider<N> &provider) {
        auto node = detail::obtain(core_, provider);
        node->ensureFresh();
        core_.releaseLater(*node);
        return *node->instance;
    }
    template <class N> N &notifier(const AsyncNotifierProvider<N> &provider) {
        auto node = detail::obtain(core_, provider);
        node->ensureFresh();
        core_.releaseLater(*node);
        return *node->instance;
    }

    // Calls back after every change of the cell (callback(previous, next) or callback(next));
    // with fireImmediately once at once, with no previous value.
    template <class P, class Cb> Subscription listen(const P &provider, Cb callback, bool immediately = false) {
        using T = typename P::Value;
        auto node = detail::obtain(core_, provider);
        node->ensureFresh(); // a failing build is watched too; the callback hears of its recovery
        auto listener = std::make_shared<detail::WholeListener<T, Cb>>(*node, std::move(callback));
        node->listeners.push_back(listener);
        Subscription subscription(node, listener);
        if (immediately && !node->error) detail::invokeListener<T>(listener->callback, nullptr, *node->current);
        return subscription;
    }
    template <class P, class F, class Cb>
    Subscription listen(const Selection<P, F> &selection, Cb callback, bool immediately = false) {
        using T = typename P::Value;
        using V = typename Selection<P, F>::Value;
        auto node = detail::obtain(core_, selection.provider);
        node->ensureFresh();
        std::optional<V> first;
        if (!node->error) first.emplace(selection.select(*node->current));
        auto listener = std::make_shared<detail::SelectListener<T, V, F, Cb>>(*node, selection.select,
                                                                             std::move(callback), std::move(first));
        node->listeners.push_back(listener);
        Subscription subscription(node, listener);
        if (immediately && listener->last) detail::invokeListener<V>(listener->callback, nullptr, *listener->last);
        return subscription;
    }

    // Whether the cell is alive in this container.
    template <class P> bool exists(const P &provider) const { return core_.find(provider.key()) != nullptr; }

    // Builds the cell again at its next use (at once when it is watched).
    template <class P> void invalidate(const P &provider) {
        core_.checkWritable();
        detail::Node *node = core_.find(provider.key());
        if (!node) return;
        if (node->dependents.empty() && node->listeners.empty()) {
            node->pending = true;
            return;
        }
        auto shared = node->shared_from_this();
        node->rebuild();
        core_.flush();
    }

    // Releases the members of a family whose argument `keep` refuses, unless a listener or
    // another cell still watches them.
    template <class Family, class Keep> std::size_t prune(const Family &family, Keep keep) {
        using Arg = typename Family::ArgType;
        std::vector<std::shared_ptr<detail::Node>> doomed;
        for (auto &[key, node] : core_.nodes) {
            if (key.decl != family.id() || !key.arg) continue;
            auto *box = static_cast<const detail::ArgBoxOf<Arg> *>(key.arg.get());
            if (!keep(*box->value) && node->listeners.empty() && node->dependents.empty()) doomed.push_back(node);
        }
        for (auto &node : doomed)
            if (!node->disposed) core_.release(*node);
        return doomed.size();
    }

    // Debug names of the seeds in the order given.
    std::vector<std::string> seedNames() const;
    // Debug names of the cells alive now.
    std::vector<std::string> liveNames() const;
    std::size_t liveCount() const { return core_.nodes.size(); }
    // Expires when the container is destroyed: work that runs later checks it first.
    std::weak_ptr<const bool> lifeToken() const { return core_.alive; }
    std::size_t runPosted() { return core_.runPosted(); }

private:
    detail::Core core_;
};

// ---- Ref members ------------------------------------------------------------------------------

template <class P> const typename P::Value &Ref::watch(const P &provider) {
    if (!node_.building) throw std::logic_error("watch is only allowed while " + node_.name + " is being computed");
    auto source = detail::obtain(node_.core, provider);
    const auto &value = source->get();
    source->addDependent(node_, {});
    return value;
}

template <class P, class F> typename Selection<P, F>::Value Ref::watch(const Selection<P, F> &selection) {
    using V = typename Selection<P, F>::Value;
    if (!node_.building) throw std::logic_error("watch is only allowed while " + node_.name + " is being computed");
    auto source = detail::obtain(node_.core, selection.provider);
    V selected = selection.select(source->get());
    auto *raw = source.get();
    auto last = std::make_shared<V>(selected);
    source->addDependent(node_, [raw, pick = selection.select, last]() -> bool {
        if (raw->error || !raw->current) return true;
        V now = pick(*raw->current);
        if (Equality<V>::same(*last, now)) return false;
        *last = std::move(now);
        return true;
    });
    return selected;
}

template <class P> const typename P::Value &Ref::read(const P &provider) {
    auto source = detail::obtain(node_.core, provider);
    const auto &value = source->get();
    node_.core.releaseLater(*source);
    return value;
}

template <class N> N &Ref::notifier(const NotifierProvider<N> &provider) {
    auto source = detail::obtain(node_.core, provider);
    source->ensureFresh();
    node_.core.releaseLater(*source);
    return *source->instance;
}

} // namespace novarel::state
