#pragma once
// Retry and time-out helpers for coroutines on the Qt event loop.
#include "common/completer.h"

#include <QTimer>
#include <QCoroTask>

#include <chrono>
#include <functional>
#include <stdexcept>
#include <variant>

namespace novarel {

using namespace std::chrono_literals;

// Thrown by withTimeout when the time-out passes and no on-time-out callback was given.
class TimeoutError : public std::runtime_error {
public:
    TimeoutError() : std::runtime_error("TimeoutException") {}
};

// Runs the task until the condition is false for its result, at most maxAttempts times,
// with no pause between attempts; fails with "retry error" when every attempt wanted a retry.
// Errors of the task or the condition end the loop at once.
template <typename T>
QCoro::Task<T> retry(std::function<QCoro::Task<T>()> task, std::function<bool(const T &)> retryIf,
                     int maxAttempts = 3) {
    for (int attempt = 0; attempt < maxAttempts; ++attempt) {
        auto attemptTask = task();
        T result = co_await std::move(attemptTask);
        if (!retryIf(result)) co_return result;
    }
    throw std::runtime_error("retry error");
}

namespace detail {

template <typename T> QCoro::Task<void> forward(QCoro::Task<T> operation, Completer<T> done) {
    try {
        T value = co_await std::move(operation);
        done.complete(std::move(value));
    } catch (...) {
        done.completeError(std::current_exception());
    }
}

inline QCoro::Task<void> forward(QCoro::Task<void> operation, Completer<std::monostate> done) {
    try {
        co_await std::move(operation);
        done.complete(std::monostate{});
    } catch (...) {
        done.completeError(std::current_exception());
    }
}

inline void scheduleLate(std::chrono::milliseconds timeout, std::function<void()> onLate) {
    // Never cancelled: the late clean-up runs even when the operation ended in time.
    if (onLate) QTimer::singleShot(timeout + 300ms, std::move(onLate));
}

} // namespace detail

// The operation's result (or error) when it completes within the time-out; otherwise the
// result of onTimeout. onLate runs at time-out + 300 ms in every case.
template <typename T>
QCoro::Task<T> withTimeout(QCoro::Task<T> operation, std::chrono::milliseconds timeout = 180s,
                           std::function<QCoro::Task<T>()> onTimeout = {}, std::function<void()> onLate = {}) {
    detail::scheduleLate(timeout, std::move(onLate));
    Completer<T> done;
    detail::forward(std::move(operation), done);
    auto waiting = done.wait(timeout);
    std::optional<T> result = co_await std::move(waiting);
    if (done.isCompleted() && result) co_return T(std::move(*result));
    if (!onTimeout) throw TimeoutError();
    auto fallback = onTimeout();
    T fallbackResult = co_await std::move(fallback);
    co_return fallbackResult;
}

inline QCoro::Task<void> withTimeout(QCoro::Task<void> operation, std::chrono::milliseconds timeout = 180s,
                                     std::function<QCoro::Task<void>()> onTimeout = {},
                                     std::function<void()> onLate = {}) {
    detail::scheduleLate(timeout, std::move(onLate));
    Completer<std::monostate> done;
    detail::forward(std::move(operation), done);
    auto waiting = done.wait(timeout);
    co_await std::move(waiting);
    if (done.isCompleted()) co_return;
    if (!onTimeout) throw TimeoutError();
    auto fallback = onTimeout();
    co_await std::move(fallback);
}

} // namespace novarel
