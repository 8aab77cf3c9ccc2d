/*
 * Runs the debouncer, throttler, retry and time-out helpers on a real event loop with short real
 * delays. Timers fire only while the loop turns, so the tests spin it for a set time, wait for a
 * condition or await a coroutine. Lower bounds on elapsed time sit a few milliseconds under the
 * nominal delay, and extra spinning afterwards gives unwanted second runs a chance to show.
 * Operations capture locals by reference, so a test has to see them finish or be cancelled before
 * it returns.
 */
#include "common/debouncer.h"
#include "common/future_ext.h"
#include "loop.h"

#include <QCoreApplication>
#include <QCoroTimer>
#include <QEvent>
#include <QElapsedTimer>
#include <QTimer>
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <vector>

namespace novarel {
namespace {

using namespace std::chrono_literals;
using test::spin;
using test::waitUntil;

TEST(DebouncerTest, OnlyTheNewestCallOfABurstRunsWithItsArguments) {
    Debouncer debounce;
    std::vector<int> runs;
    QElapsedTimer sinceLast;
    qint64 ranAfter = -1;
    // The three calls come about 20 ms apart, well inside the 80 ms delay, so each new one
    // replaces the one still waiting.
    for (int arg : {1, 2, 3}) {
        debounce.call(FunctionTag::savePreferences, [&, arg] {
            runs.push_back(arg);
            ranAfter = sinceLast.elapsed();
        }, 80ms);
        // Restarted after each call, so at the end it measures from the newest one. It starts just
        // after the call returns and can therefore read slightly less than the full delay, which
        // the bound of 75 allows for.
        sinceLast.start();
        spin(20ms);
    }
    ASSERT_TRUE(waitUntil([&] { return !runs.empty(); }));
    // Longer than the delay, so a replaced call that was still alive would have run by now.
    spin(120ms);
    EXPECT_EQ(runs, std::vector<int>{3});
    EXPECT_GE(ranAfter, 75);
    EXPECT_FALSE(debounce.isPending(FunctionTag::savePreferences));
}

TEST(DebouncerTest, DifferentTagsDoNotCancelEachOther) {
    Debouncer debounce;
    int applied = 0, saved = 0;
    debounce.call(FunctionTag::applyProfile, [&] { ++applied; }, 30ms);
    debounce.call(FunctionTag::savePreferences, [&] { ++saved; }, 30ms);
    ASSERT_TRUE(waitUntil([&] { return applied == 1 && saved == 1; }));
}

TEST(DebouncerTest, OperationMayScheduleItsOwnTagAgain) {
    Debouncer debounce;
    int runs = 0;
    // A named std::function, because the lambda has to refer to itself. It is captured by
    // reference and must stay in scope until the third run, which schedules nothing more.
    std::function<void()> again = [&] {
        if (++runs < 3) debounce.call(FunctionTag::updateGroups, again, 10ms);
    };
    debounce.call(FunctionTag::updateGroups, again, 10ms);
    ASSERT_TRUE(waitUntil([&] { return runs == 3; }));
    spin(40ms);
    EXPECT_EQ(runs, 3);
}

TEST(DebouncerTest, DefaultDurationIs600Milliseconds) {
    Debouncer debounce;
    bool ran = false;
    QElapsedTimer clock;
    clock.start();
    debounce.call(FunctionTag::updateConfig, [&] { ran = true; });
    ASSERT_TRUE(waitUntil([&] { return ran; }, 3s));
    // No duration was passed, so this measures the default of 600 ms less a small tolerance.
    EXPECT_GE(clock.elapsed(), 595);
}

TEST(ThrottlerTest, TrailingWindowRunsTheAcceptedOperationOnce) {
    Throttler throttle;
    int first = 0, dropped = 0;
    // The return value tells whether the call was dropped: false means accepted, true means the
    // tag's window is still open.
    EXPECT_FALSE(throttle.call(FunctionTag::logs, [&] { ++first; }, 60ms));
    EXPECT_TRUE(throttle.call(FunctionTag::logs, [&] { ++dropped; }, 60ms));
    spin(20ms);
    // A dropped call does not replace the waiting operation, unlike with the debouncer.
    EXPECT_TRUE(throttle.call(FunctionTag::logs, [&] { ++dropped; }, 60ms));
    EXPECT_EQ(first, 0); // trailing: nothing during the call
    ASSERT_TRUE(waitUntil([&] { return first == 1; }));
    spin(80ms);
    EXPECT_EQ(first, 1);
    EXPECT_EQ(dropped, 0);
    // Accepted again, since the window ended when the operation ran.
    EXPECT_FALSE(throttle.call(FunctionTag::logs, [&] { ++first; }, 20ms));
    ASSERT_TRUE(waitUntil([&] { return first == 2; }));
}

TEST(ThrottlerTest, FireRunsDuringTheCallAndNothingWhenTheWindowEnds) {
    Throttler throttle;
    int runs = 0;
    // With the last argument true the operation runs inside the call, and the window then serves
    // only to turn later calls away.
    EXPECT_FALSE(throttle.call(FunctionTag::logs, [&] { ++runs; }, 40ms, true));
    EXPECT_EQ(runs, 1);
    EXPECT_TRUE(throttle.call(FunctionTag::logs, [&] { ++runs; }, 40ms, true));
    spin(80ms);
    EXPECT_EQ(runs, 1);
    EXPECT_FALSE(throttle.call(FunctionTag::logs, [&] { ++runs; }, 40ms, true));
    EXPECT_EQ(runs, 2);
}

TEST(ThrottlerTest, CancelStopsAPendingRenderPauseAndFreesTheTag) {
    Throttler throttle;
    int paused = 0;
    EXPECT_FALSE(throttle.call(FunctionTag::renderPause, [&] { ++paused; }, 40ms));
    throttle.cancel();
    // Twice the window, so an operation that survived the cancel would have counted.
    spin(80ms);
    EXPECT_EQ(paused, 0);
    EXPECT_FALSE(throttle.call(FunctionTag::renderPause, [&] { ++paused; }, 20ms));
    ASSERT_TRUE(waitUntil([&] { return paused == 1; }));
}

TEST(ThrottlerTest, DebouncerAndThrottlerTablesAreSeparate) {
    int debounced = 0;
    debouncer().call(FunctionTag::logs, [&] { ++debounced; }, 10ms);
    // Accepted although the shared debouncer has the same tag pending. The operation captures
    // nothing, as its window may still be open when the test returns.
    EXPECT_FALSE(throttler().call(FunctionTag::logs, [] {}, 10ms));
    ASSERT_TRUE(waitUntil([&] { return debounced == 1; }));
}

QCoro::Task<int> valueAfter(int value, std::chrono::milliseconds delay) {
    // The timer lives in the coroutine's frame, so it lasts across the suspension and goes when
    // the coroutine ends.
    QTimer timer;
    timer.setSingleShot(true);
    timer.start(delay);
    co_await timer;
    co_return value;
}

TEST(RetryTest, AlwaysRetryingRunsMaxAttemptsThenFails) {
    int calls = 0;
    // A coroutine lambda reads its captures through the closure object, so the closure is kept in
    // a local that outlives the awaited retry.
    auto task = [&]() -> QCoro::Task<int> {
        ++calls;
        co_return calls;
    };
    try {
        test::await(retry<int>(task, [](const int &) { return true; }));
        FAIL() << "retry should fail";
    } catch (const std::runtime_error &error) {
        EXPECT_STREQ(error.what(), "retry error");
    }
    // No attempt count was passed, so three is the default.
    EXPECT_EQ(calls, 3);
}

TEST(RetryTest, ZeroAttemptsFailsWithoutRunningTheTask) {
    int calls = 0;
    auto task = [&]() -> QCoro::Task<int> {
        ++calls;
        co_return 0;
    };
    EXPECT_THROW(test::await(retry<int>(task, [](const int &) { return true; }, 0)), std::runtime_error);
    EXPECT_EQ(calls, 0);
}

TEST(RetryTest, StopsAtTheFirstResultThatNeedsNoRetry) {
    int calls = 0;
    auto task = [&]() -> QCoro::Task<int> {
        // The result equals the attempt number: 1 is below 2 and is retried, 2 is accepted, and
        // the remaining three attempts are not used.
        auto later = valueAfter(++calls, 5ms);
        int value = co_await std::move(later);
        co_return value;
    };
    EXPECT_EQ(test::await(retry<int>(task, [](const int &v) { return v < 2; }, 5)), 2);
    EXPECT_EQ(calls, 2);
}

TEST(RetryTest, TaskErrorEndsTheLoopAtOnce) {
    int calls = 0;
    auto task = [&]() -> QCoro::Task<int> {
        ++calls;
        throw std::logic_error("boom");
        // Not reached, but the keyword makes the lambda a coroutine, so the exception arrives
        // through the task and not from the call itself.
        co_return 0;
    };
    EXPECT_THROW(test::await(retry<int>(task, [](const int &) { return true; }, 5)), std::logic_error);
    EXPECT_EQ(calls, 1);
}

// Sets its flag when the coroutine frame that holds it is destroyed.
struct FrameEndMark {
    // Shared with the test, so the flag can still be read after the frame is gone.
    std::shared_ptr<bool> ended;
    ~FrameEndMark() { *ended = true; }
};

QCoro::Task<int> valueOrMinusOne(QCoro::Task<std::optional<int>> waiting, std::shared_ptr<bool> ended) {
    // A local of the frame: it is destroyed when the coroutine finishes or when its suspended
    // frame is torn down.
    FrameEndMark mark{std::move(ended)};
    std::optional<int> got = co_await std::move(waiting);
    co_return got.value_or(-1);
}

TEST(WithTimeoutTest, NeverCompletingOperationYieldsOnTimeoutResultThenLateCallback) {
    // Kept in an optional so that the test can destroy it later while the operation is still
    // waiting on it.
    std::optional<Completer<int>> never(std::in_place);
    auto frameEnded = std::make_shared<bool>(false);
    QElapsedTimer clock;
    clock.start();
    qint64 lateAt = -1;
    const int result = test::await(withTimeout<int>(valueOrMinusOne(never->wait(), frameEnded), 50ms,
                                                    []() -> QCoro::Task<int> { co_return 42; },
                                                    [&] { lateAt = clock.elapsed(); }));
    const qint64 resultAt = clock.elapsed();
    EXPECT_EQ(result, 42);
    EXPECT_GE(resultAt, 45);
    // The caller gets the fallback result first; the late callback has not run yet.
    EXPECT_EQ(lateAt, -1);
    ASSERT_TRUE(waitUntil([&] { return lateAt >= 0; }));
    // The late callback is expected some 300 ms after the time-out: 50 + 300 less 5 of tolerance.
    EXPECT_GE(lateAt, 345);

    // The abandoned operation still waits; once what it waits for is gone it ends, and its
    // frames with it (nothing of it is left behind for the leak checker).
    EXPECT_FALSE(*frameEnded);
    never.reset();
    ASSERT_TRUE(waitUntil([&] { return *frameEnded; }, 2s));
}

TEST(WithTimeoutTest, OperationEndingAfterTheTimeOutLeavesNothingRunning) {
    Completer<int> late;
    auto frameEnded = std::make_shared<bool>(false);
    // The time-out must pass before the completion below, so that the result arrives with nobody
    // waiting.
    EXPECT_THROW(test::await(withTimeout<int>(valueOrMinusOne(late.wait(), frameEnded), 10ms)), TimeoutError);
    late.complete(3); // the result nobody waits for any more is dropped quietly
    ASSERT_TRUE(waitUntil([&] { return *frameEnded; }, 2s));
}

TEST(WithTimeoutTest, QuickOperationYieldsItsResultAndStillRunsTheLateCallback) {
    bool late = false;
    QElapsedTimer clock;
    clock.start();
    // The empty third argument means no fallback. The late callback runs even though the operation
    // took about 1 ms, and its delay counts from the 40 ms limit.
    const int result = test::await(withTimeout<int>(valueAfter(7, 1ms), 40ms, {}, [&] { late = true; }));
    EXPECT_EQ(result, 7);
    EXPECT_FALSE(late);
    ASSERT_TRUE(waitUntil([&] { return late; }));
    EXPECT_GE(clock.elapsed(), 335);
}

// Counts the timer events of every QTimer of the loop's thread that runs at one interval.
class TimerFirings : public QObject {
public:
    explicit TimerFirings(std::chrono::milliseconds interval) : interval_(interval) {
        // A filter on the application object sees events before their receivers do. Qt drops the
        // filter when this object is destroyed.
        QCoreApplication::instance()->installEventFilter(this);
    }
    int count() const { return count_; }

protected:
    bool eventFilter(QObject *receiver, QEvent *event) override {
        if (event->type() == QEvent::Timer)
            if (auto *timer = qobject_cast<QTimer *>(receiver); timer && timer->intervalAsDuration() == interval_) ++count_;
        // Lets the event go on to its receiver; returning true would swallow it and stop the
        // loop's timers from working.
        return false;
    }

private:
    std::chrono::milliseconds interval_;
    int count_ = 0;
};

TEST(WithTimeoutTest, AnOperationEndingInTimeLeavesNoTimeOutRunning) {
    // The interval identifies the timers under test: both time-outs below use 70 ms, while the 1
    // ms timer that completes the value is not counted.
    TimerFirings firings(70ms);
    Completer<int> soon;
    // The lambda completes its own copy, which must end the wait begun on the original, so copies
    // share one state.
    QTimer::singleShot(1ms, [soon]() mutable { soon.complete(9); });
    const int result = test::await(withTimeout<int>(valueOrMinusOne(soon.wait(70ms), std::make_shared<bool>(false)), 70ms));
    EXPECT_EQ(result, 9);
    // More than three times 70 ms, long enough for a time-out left running to fire and be counted.
    test::spin(250ms);
    EXPECT_EQ(firings.count(), 0) << "the time-outs of the operation's wait and of withTimeout's ended with it";
}

TEST(WithTimeoutTest, OperationErrorReachesTheCaller) {
    auto failing = []() -> QCoro::Task<int> {
        auto later = valueAfter(0, 1ms);
        co_await std::move(later);
        throw std::invalid_argument("bad");
    };
    // The error arrives long before the limit of one second and keeps its type instead of turning
    // into a time-out.
    EXPECT_THROW(test::await(withTimeout<int>(failing(), 1s)), std::invalid_argument);
}

QCoro::Task<int> slowValue(int value, std::chrono::milliseconds delay, std::shared_ptr<bool> ended) {
    FrameEndMark mark{std::move(ended)};
    auto later = valueAfter(value, delay);
    int got = co_await std::move(later);
    co_return got;
}

TEST(WithTimeoutTest, NoOnTimeoutCallbackFailsWithTimeoutError) {
    auto ended = std::make_shared<bool>(false);
    EXPECT_THROW(test::await(withTimeout<int>(slowValue(1, 200ms, ended), 20ms)), TimeoutError);
    // The time-out at 20 ms ends only the caller's wait; the operation's frame lives on until its
    // 200 ms have passed.
    EXPECT_FALSE(*ended);
    ASSERT_TRUE(waitUntil([&] { return *ended; })); // runs on to its end, unobserved
}

TEST(WithTimeoutTest, VoidOperationsAreBoundedToo) {
    auto fallback = std::make_shared<bool>(false);
    auto ended = std::make_shared<bool>(false);
    // The flag is a parameter and not a capture, because parameters are moved into the coroutine's
    // frame and stay valid while it is suspended.
    auto slow = [](std::shared_ptr<bool> ended) -> QCoro::Task<void> {
        auto later = slowValue(0, 300ms, std::move(ended));
        co_await std::move(later);
    };
    test::await(withTimeout(slow(ended), 20ms, [fallback]() -> QCoro::Task<void> {
        *fallback = true;
        co_return;
    }));
    EXPECT_TRUE(*fallback);
    ASSERT_TRUE(waitUntil([&] { return *ended; }));
}

} // namespace
} // namespace novarel
