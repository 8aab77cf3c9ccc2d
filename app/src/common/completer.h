#pragma once
// A one-shot completion that several parties may try to finish and several may await.
// The first complete(), completeError() or safeComplete() wins; later ones change nothing.
// Every co_await in these helpers stands alone in its statement on a named operand: GCC 12
// destroys temporaries inside a larger co_await expression twice.
//
// A Completer and its waits belong to one thread (the app's loop). Each wait is resumed
// exactly once, by whichever comes first of: the completion, its time-out, or the end of
// the completion itself (every copy of the Completer gone, so nobody can complete it any
// more). Resumption always runs from a posted call on the waiting thread, never inside
// complete() and never inside a timer's own signal, so no party ever resumes a coroutine
// that another one already resumed or that has ended.
#include <QMetaObject>
#include <QObject>
#include <QTimer>
#include <QCoroTask>

#include <algorithm>
#include <chrono>
#include <coroutine>
#include <exception>
#include <memory>
#include <optional>
#include <vector>

namespace novarel {

namespace detail {

// The object every resumption of this thread is posted to. It lives as long as the thread,
// so a resumption never runs on an object the resumed coroutine could destroy.
QObject *completerResumer();

struct CompleterWaiter {
    std::coroutine_handle<> handle;
    QObject *resumer = nullptr;
    bool resumed = false;
    std::shared_ptr<void> outcome; // the completed state, held until the waiter has read it
    std::unique_ptr<QTimer> timer;
};

// Resumes the waiter once, later, on its own thread; a waiter already resumed or gone is
// left alone. `outcome` is the completed state for a completion, null otherwise. Every
// resumption due on a thread runs from one posted call (see completer.cpp).
void resumeWaiterLater(const std::weak_ptr<CompleterWaiter> &weak, std::shared_ptr<void> outcome);

using CompleterWaiters = std::vector<std::weak_ptr<CompleterWaiter>>;

// Suspends until resumeWaiterLater runs for it; the time-out, when not negative, posts
// that resumption itself.
class CompleterAwait {
public:
    CompleterAwait(CompleterWaiters &waiters, std::chrono::milliseconds timeout)
        : waiters_(&waiters), timeout_(timeout) {}

    bool await_ready() const noexcept { return false; }

    void await_suspend(std::coroutine_handle<> handle) {
        waiter_ = std::make_shared<CompleterWaiter>();
        waiter_->handle = handle;
        waiter_->resumer = completerResumer();
        std::erase_if(*waiters_, [](const std::weak_ptr<CompleterWaiter> &w) { return w.expired(); });
        waiters_->push_back(waiter_);
        waiters_ = nullptr; // the list belongs to the completion, which may end while we wait
        if (timeout_.count() < 0) return;
        waiter_->timer = std::make_unique<QTimer>();
        waiter_->timer->setSingleShot(true);
        std::weak_ptr<CompleterWaiter> weak = waiter_;
        QObject::connect(waiter_->timer.get(), &QTimer::timeout, waiter_->timer.get(),
                         [weak] { resumeWaiterLater(weak, nullptr); });
        waiter_->timer->start(timeout_);
    }

    void await_resume() const noexcept {}

    // The completed state when a completion resumed this wait; null after a time-out or
    // when the completion ended without completing.
    std::shared_ptr<void> outcome() const { return waiter_ ? waiter_->outcome : nullptr; }

private:
    CompleterWaiters *waiters_;
    std::chrono::milliseconds timeout_;
    std::shared_ptr<CompleterWaiter> waiter_;
};

} // namespace detail

template <typename T> class Completer {
public:
    Completer() = default;

    bool isCompleted() const { return state_->done; }

    bool complete(T value) {
        if (state_->done) return false;
        state_->value = std::move(value);
        return finish();
    }

    bool completeError(std::exception_ptr error) {
        if (state_->done) return false;
        state_->error = std::move(error);
        return finish();
    }

    // Completes with no value unless already completed; never fails.
    bool safeComplete() {
        if (state_->done) return false;
        return finish();
    }

    // The outcome once completed: the value, no value (safeComplete), or the error rethrown.
    // With a time-out, no value also when the time-out passes first; no value too when every
    // copy of this Completer is gone before it completed (nobody can complete it any more).
    QCoro::Task<std::optional<T>> wait(std::chrono::milliseconds timeout = std::chrono::milliseconds(-1)) const {
        return waitFor(state_, timeout, false);
    }

    // As wait(), for the one party that reads the outcome: the value is moved out to it
    // rather than copied (a large reply would otherwise be held twice). Any other wait on
    // this completion then reads a moved-from value.
    QCoro::Task<std::optional<T>> take(std::chrono::milliseconds timeout = std::chrono::milliseconds(-1)) const {
        return waitFor(state_, timeout, true);
    }

private:
    struct State;

    static QCoro::Task<std::optional<T>> waitFor(std::shared_ptr<State> state, std::chrono::milliseconds timeout,
                                                 bool moveOut) {
        // The wait holds the state only weakly while suspended, so that dropping the last
        // Completer ends its waits instead of keeping them (and their callers) forever.
        if (!state->done) {
            detail::CompleterAwait awaiting(state->waiters, timeout);
            std::weak_ptr<State> weak = state;
            state.reset();
            co_await awaiting;
            state = std::static_pointer_cast<State>(awaiting.outcome());
            if (!state) state = weak.lock();
        }
        if (!state || !state->done) co_return std::nullopt;
        if (state->error) std::rethrow_exception(state->error);
        if (moveOut) co_return std::move(state->value);
        co_return std::optional<T>(state->value); // a copy: QCoro moves from lvalues it returns
    }

    struct State {
        bool done = false;
        std::optional<T> value;
        std::exception_ptr error;
        detail::CompleterWaiters waiters;

        ~State() {
            for (auto &waiter : waiters) detail::resumeWaiterLater(waiter, nullptr);
        }
    };

    bool finish() {
        state_->done = true;
        auto waiters = std::move(state_->waiters);
        state_->waiters.clear();
        for (auto &waiter : waiters) detail::resumeWaiterLater(waiter, state_);
        return true;
    }

    std::shared_ptr<State> state_ = std::make_shared<State>();
};

} // namespace novarel
