#pragma once
// One broadcast stream per incoming native signal. Packs reach listeners on the UI event
// loop after the dispatcher has returned, in arrival order. Packs that arrive before a
// stream has ever had a listener are held (the newest `heldBound` of them) and handed to
// its first listener; once a stream has had a listener, a pack that arrives while it has
// none reaches nobody.
#include "bridge/wire/binary_codec.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <vector>

namespace novarel {

template <typename T> struct SignalPack {
    T message;
    ByteString binary; // the extra bytes; empty when the library sent none

    bool operator==(const SignalPack &) const = default;
};

namespace bridge_detail {
// Logs an error that a listener raised; delivery goes on with the next listener.
void reportListenerError(const char *what);

// Runs fn on the UI event loop after the current event has been handled.
inline void postToLoop(std::function<void()> fn) {
    QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(fn), Qt::QueuedConnection);
}
} // namespace bridge_detail

// A listener's handle: cancels the listening when cancelled or destroyed.
class SignalSubscription {
public:
    SignalSubscription() = default;
    explicit SignalSubscription(std::function<void()> cancel) : cancel_(std::move(cancel)) {}
    SignalSubscription(SignalSubscription &&other) noexcept : cancel_(std::exchange(other.cancel_, nullptr)) {}
    SignalSubscription &operator=(SignalSubscription &&other) noexcept {
        if (this != &other) {
            cancel();
            cancel_ = std::exchange(other.cancel_, nullptr);
        }
        return *this;
    }
    SignalSubscription(const SignalSubscription &) = delete;
    SignalSubscription &operator=(const SignalSubscription &) = delete;
    ~SignalSubscription() { cancel(); }

    void cancel() {
        if (auto fn = std::exchange(cancel_, nullptr)) fn();
    }

private:
    std::function<void()> cancel_;
};

template <typename T> class SignalStream {
public:
    using Pack = SignalPack<T>;
    using Listener = std::function<void(const Pack &)>;

    // Packs held for a stream that has not had a listener yet; older ones are dropped, so
    // a signal that nobody ever listens to cannot grow without end.
    static constexpr std::size_t heldBound = 64;

    [[nodiscard]] SignalSubscription listen(Listener listener) {
        auto state = state_;
        auto id = state->nextId++;
        state->listeners.emplace(id, std::move(listener));
        if (!state->hadListener) {
            state->hadListener = true;
            if (!state->held.empty()) {
                auto held = std::make_shared<std::deque<std::shared_ptr<const Pack>>>(std::move(state->held));
                state->held.clear();
                bridge_detail::postToLoop([state, id, held] {
                    for (const auto &pack : *held) deliver(state, id, *pack);
                });
            }
        }
        std::weak_ptr<State> weak = state;
        return SignalSubscription([weak, id] {
            if (auto s = weak.lock()) s->listeners.erase(id);
        });
    }

    void add(Pack pack) {
        auto shared = std::make_shared<const Pack>(std::move(pack));
        auto state = state_;
        if (!state->hadListener) {
            state->held.push_back(std::move(shared));
            if (state->held.size() > heldBound) state->held.pop_front();
            return;
        }
        std::vector<std::uint64_t> ids;
        for (const auto &[id, listener] : state->listeners) ids.push_back(id);
        if (ids.empty()) return;
        bridge_detail::postToLoop([state, ids = std::move(ids), shared] {
            for (auto id : ids) deliver(state, id, *shared);
        });
    }

    bool hasListener() const { return !state_->listeners.empty(); }
    std::size_t heldCount() const { return state_->held.size(); }

private:
    struct State {
        std::map<std::uint64_t, Listener> listeners;
        std::uint64_t nextId = 1;
        bool hadListener = false;
        std::deque<std::shared_ptr<const Pack>> held;
    };

    // A listener cancelled before delivery gets nothing; the copy keeps a listener that
    // cancels itself alive until it returns.
    static void deliver(const std::shared_ptr<State> &state, std::uint64_t id, const Pack &pack) {
        auto it = state->listeners.find(id);
        if (it == state->listeners.end()) return;
        Listener listener = it->second;
        // A listener runs inside a Qt event: an error it raises must end here, logged,
        // never unwind through the event loop.
        try {
            listener(pack);
        } catch (const std::exception &e) {
            bridge_detail::reportListenerError(e.what());
        } catch (...) {
            bridge_detail::reportListenerError("unknown error");
        }
    }

    std::shared_ptr<State> state_ = std::make_shared<State>();
};

} // namespace novarel
