#pragma once
// Background workers: a function runs on a thread of the global QThreadPool with copies of
// its inputs, and its result (or the very error it raised) comes back to the awaiting
// coroutine on the loop that awaits it.
#include <QFuture>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>
#include <QCoroFuture>
#include <QCoroTask>

#include <exception>
#include <functional>
#include <optional>
#include <tuple>
#include <type_traits>
#include <utility>

namespace novarel {

namespace detail {

template <typename R> struct WorkerOutcome {
    std::optional<R> value;
    std::exception_ptr error;
};

template <> struct WorkerOutcome<void> {
    std::exception_ptr error;
};

} // namespace detail

// The arguments are taken by value: the worker owns its copies and shares nothing with the
// caller. Pass no pointers or references to live state.
template <typename F, typename... Args>
auto runInWorker(F function, Args... args) -> QCoro::Task<std::invoke_result_t<F, Args...>> {
    using R = std::invoke_result_t<F, Args...>;
    using Outcome = detail::WorkerOutcome<R>;
    QFuture<Outcome> future = QtConcurrent::run(
        QThreadPool::globalInstance(),
        [function = std::move(function), inputs = std::make_tuple(std::move(args)...)]() mutable -> Outcome {
            Outcome outcome;
            try {
                if constexpr (std::is_void_v<R>) {
                    std::apply(function, std::move(inputs));
                } else {
                    outcome.value.emplace(std::apply(function, std::move(inputs)));
                }
            } catch (...) {
                outcome.error = std::current_exception();
            }
            return outcome;
        });
    Outcome outcome = co_await future;
    if (outcome.error) std::rethrow_exception(outcome.error);
    if constexpr (!std::is_void_v<R>) co_return R(std::move(*outcome.value));
}

// Lets `value` go on a worker thread. The last copy of a large list (a thousand records,
// each with texts of its own) frees memory the UI thread has long stopped touching; walking
// it costs a poll more than showing the new list does. Only for values whose destruction
// touches nothing but their own memory.
template <typename T> void releaseInWorker(T value) {
    QThreadPool::globalInstance()->start([held = std::move(value)]() mutable { T gone(std::move(held)); });
}

} // namespace novarel
