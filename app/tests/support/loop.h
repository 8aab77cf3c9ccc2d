#pragma once
// Test helpers for code that runs on the Qt event loop.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTest>
#include <QCoroTask>

#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>

namespace novarel::test {

// Processes events until the condition holds or the bound passes; answers the condition.
inline bool waitUntil(const std::function<bool()> &condition,
                      std::chrono::milliseconds bound = std::chrono::seconds(10)) {
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > bound.count()) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QTest::qSleep(1);
    }
    return true;
}

// Processes events for the given time.
inline void spin(std::chrono::milliseconds duration) {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < duration.count()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QTest::qSleep(1);
    }
}

// Runs a task to completion on the event loop, with a bound (tests only: the app never
// nests loops). An error of the task is rethrown here.
template <typename T>
T await(QCoro::Task<T> task, std::chrono::milliseconds bound = std::chrono::seconds(30)) {
    struct Outcome {
        std::optional<T> value;
        std::exception_ptr error;
        bool done = false;
    };
    auto outcome = std::make_shared<Outcome>();
    [](QCoro::Task<T> t, std::shared_ptr<Outcome> out) -> QCoro::Task<void> {
        try {
            T value = co_await std::move(t);
            out->value.emplace(std::move(value));
        } catch (...) {
            out->error = std::current_exception();
        }
        out->done = true;
    }(std::move(task), outcome);
    if (!waitUntil([&] { return outcome->done; }, bound)) throw std::runtime_error("test await: task did not end");
    if (outcome->error) std::rethrow_exception(outcome->error);
    return std::move(*outcome->value);
}

inline void await(QCoro::Task<void> task, std::chrono::milliseconds bound = std::chrono::seconds(30)) {
    auto wrapped = [](QCoro::Task<void> t) -> QCoro::Task<bool> {
        co_await std::move(t);
        co_return true;
    };
    await<bool>(wrapped(std::move(task)), bound);
}

} // namespace novarel::test
