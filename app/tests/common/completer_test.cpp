#include "common/completer.h"
#include "loop.h"

#include <QThread>
#include <QTimer>
#include <QTest>
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <vector>
#include <string>

namespace novarel {
namespace {

using namespace std::chrono_literals;

TEST(CompleterTest, FirstCompletionWinsAndAllAwaitersSeeIt) {
    Completer<std::string> done;
    int seen = 0;
    std::string first, second;
    auto waiter = [&seen](Completer<std::string> c, std::string *out) -> QCoro::Task<void> {
        auto waiting = c.wait(1s);
        std::optional<std::string> got = co_await std::move(waiting);
        *out = got.value_or("none");
        ++seen;
    };
    waiter(done, &first);
    waiter(done, &second);
    QTimer::singleShot(10ms, [done]() mutable {
        EXPECT_TRUE(done.complete("engine"));
        EXPECT_FALSE(done.complete("late"));
        EXPECT_FALSE(done.safeComplete());
    });
    ASSERT_TRUE(test::waitUntil([&] { return seen == 2; }));
    EXPECT_EQ(first, "engine");
    EXPECT_EQ(second, "engine");
}

TEST(CompleterTest, SafeCompleteGivesNoValue) {
    Completer<int> done;
    EXPECT_TRUE(done.safeComplete());
    EXPECT_TRUE(done.isCompleted());
    EXPECT_FALSE(test::await(done.wait()).has_value());
    EXPECT_FALSE(done.complete(3));
}

TEST(CompleterTest, WaitWithTimeOutGivesNoValueAndLeavesItOpen) {
    Completer<int> done;
    EXPECT_FALSE(test::await(done.wait(20ms)).has_value());
    EXPECT_FALSE(done.isCompleted());
    EXPECT_TRUE(done.complete(5));
    EXPECT_EQ(test::await(done.wait(20ms)), 5);
}

TEST(CompleterTest, ErrorIsRethrownToEveryAwaiter) {
    Completer<int> done;
    done.completeError(std::make_exception_ptr(std::runtime_error("socket done")));
    EXPECT_THROW(test::await(done.wait()), std::runtime_error);
    EXPECT_THROW(test::await(done.wait(10ms)), std::runtime_error);
}

// The one reader of a large value takes it without a copy; other readers each get their own.
TEST(CompleterTest, TakeMovesTheValueOutWhereWaitCopiesIt) {
    struct Counted {
        int *copies = nullptr;
        Counted() = default;
        explicit Counted(int *c) : copies(c) {}
        Counted(const Counted &other) : copies(other.copies) { ++*copies; }
        Counted(Counted &&) noexcept = default;
        Counted &operator=(const Counted &other) {
            copies = other.copies;
            ++*copies;
            return *this;
        }
        Counted &operator=(Counted &&) noexcept = default;
    };
    int copies = 0;
    Completer<Counted> done;
    EXPECT_TRUE(done.complete(Counted(&copies)));
    EXPECT_EQ(copies, 0);
    EXPECT_TRUE(test::await(done.wait()).has_value());
    EXPECT_EQ(copies, 1) << "a waiter reads a copy; the value stays for the others";
    EXPECT_TRUE(test::await(done.take()).has_value());
    EXPECT_EQ(copies, 1) << "the taker gets the value itself";

    Completer<std::string> later;
    std::optional<std::string> taken;
    auto taker = [&taken](Completer<std::string> c) -> QCoro::Task<void> {
        auto taking = c.take(1s);
        taken = co_await std::move(taking);
    };
    taker(later);
    QTimer::singleShot(10ms, [later]() mutable { later.complete(std::string(1 << 20, 'x')); });
    ASSERT_TRUE(test::waitUntil([&] { return taken.has_value(); }));
    EXPECT_EQ(taken->size(), std::size_t(1) << 20);
}

TEST(CompleterTest, AwaiterOutlivesTheCompleterItWasGiven) {
    std::optional<int> got;
    bool finished = false;
    {
        Completer<int> done;
        [](Completer<int> c, std::optional<int> *out, bool *fin) -> QCoro::Task<void> {
            auto waiting = c.wait(30ms);
            std::optional<int> got = co_await std::move(waiting);
            *out = got;
            *fin = true;
        }(done, &got, &finished);
    }
    ASSERT_TRUE(test::waitUntil([&] { return finished; }));
    EXPECT_FALSE(got.has_value());
}

// Counts how often the code after the wait runs, and holds what the wait gave.
struct Resumptions {
    int count = 0;
    std::optional<int> got;
};

// Takes the wait, not the Completer: a coroutine holding a copy of what it waits for could
// never see that completion dropped.
QCoro::Task<void> countResumptions(QCoro::Task<std::optional<int>> waiting, std::shared_ptr<Resumptions> seen) {
    std::optional<int> got = co_await std::move(waiting);
    seen->got = got;
    ++seen->count;
}

// The completion and the time-out become due in the same pass of the loop: both timers expire
// while the loop is kept busy, then one pass runs them back to back, the completion's first
// or the time-out's first. The waiter must run on exactly once either way (this was a
// heap-use-after-free under ASan when the loser of the race still resumed the coroutine).
TEST(CompleterTest, CompletionAndTimeOutInOnePassResumeTheWaiterOnce) {
    for (bool completionFirst : {true, false}) {
        SCOPED_TRACE(completionFirst ? "completion first" : "time-out first");
        Completer<int> done;
        auto seen = std::make_shared<Resumptions>();
        QTimer completion;
        completion.setSingleShot(true);
        QObject::connect(&completion, &QTimer::timeout, [done]() mutable { done.complete(9); });
        completion.start(completionFirst ? 10ms : 14ms);
        countResumptions(done.wait(completionFirst ? 14ms : 10ms), seen);
        QTest::qSleep(40); // both become due while the loop is not running
        QCoreApplication::processEvents();
        ASSERT_TRUE(test::waitUntil([&] { return seen->count > 0; }));
        test::spin(50ms);
        EXPECT_EQ(seen->count, 1);
        EXPECT_TRUE(done.isCompleted());
    }
}

TEST(CompleterTest, ManyWaitersRacingTheirTimeOutsEachRunOnce) {
    Completer<int> done;
    std::vector<std::shared_ptr<Resumptions>> seen;
    for (int i = 0; i < 50; ++i) {
        seen.push_back(std::make_shared<Resumptions>());
        countResumptions(done.wait(std::chrono::milliseconds(i % 5)), seen.back());
    }
    QTest::qSleep(10);
    done.complete(1);
    ASSERT_TRUE(test::waitUntil([&] {
        return std::all_of(seen.begin(), seen.end(), [](const auto &s) { return s->count > 0; });
    }));
    test::spin(30ms);
    for (const auto &s : seen) EXPECT_EQ(s->count, 1);
}

// Nobody can complete a Completer whose copies are all gone: its waits end with no value
// instead of keeping their coroutines (and whoever awaits them) alive for ever.
TEST(CompleterTest, DroppingEveryCopyEndsTheUnboundedWaits) {
    auto seen = std::make_shared<Resumptions>();
    {
        Completer<int> done;
        countResumptions(done.wait(-1ms), seen);
        test::spin(5ms);
        EXPECT_EQ(seen->count, 0);
    }
    ASSERT_TRUE(test::waitUntil([&] { return seen->count == 1; }, 2s));
    EXPECT_FALSE(seen->got.has_value());
}

TEST(CompleterTest, ValueCompletedJustBeforeTheLastCopyGoesStillReachesTheWaiter) {
    auto seen = std::make_shared<Resumptions>();
    {
        Completer<int> done;
        countResumptions(done.wait(1s), seen);
        done.complete(4);
    }
    ASSERT_TRUE(test::waitUntil([&] { return seen->count == 1; }, 2s));
    EXPECT_EQ(seen->got, 4);
}

TEST(CompleterTest, CompleteDoesNotRunTheWaiterInsideTheCall) {
    Completer<int> done;
    auto seen = std::make_shared<Resumptions>();
    countResumptions(done.wait(-1ms), seen);
    done.complete(2);
    EXPECT_EQ(seen->count, 0);
    ASSERT_TRUE(test::waitUntil([&] { return seen->count == 1; }));
}

// Completions of one pass resume their waiters in the order they completed, all from one
// posted call, and a waiter that runs a nested event loop (a modal dialog, a blocking wait)
// still sees the later ones resumed inside it rather than after it returns.
TEST(CompleterTest, OnePassOfCompletionsResumesInOrderAndThroughNestedLoops) {
    std::vector<Completer<int>> done(4);
    std::vector<int> order;
    bool nestedSawTheRest = false;
    auto waiter = [&](Completer<int> c, int index) -> QCoro::Task<void> {
        auto waiting = c.wait(5s);
        co_await waiting;
        order.push_back(index);
        if (index == 0) nestedSawTheRest = test::waitUntil([&] { return order.size() == 4; }, 2s);
    };
    for (int i = 0; i < 4; ++i) waiter(done[i], i);
    for (int i : {0, 1, 2, 3}) done[i].complete(i);
    EXPECT_TRUE(order.empty());
    ASSERT_TRUE(test::waitUntil([&] { return order.size() == 4; }));
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3}));
    EXPECT_TRUE(nestedSawTheRest);
}

// A completion from another thread resumes the waiter on the waiter's own thread.
TEST(CompleterTest, CompletionFromAnotherThreadResumesOnTheWaitersThread) {
    Completer<int> done;
    QThread *resumedOn = nullptr;
    std::optional<int> got;
    auto waiter = [&]() -> QCoro::Task<void> {
        auto waiting = done.wait(5s);
        got = co_await std::move(waiting);
        resumedOn = QThread::currentThread();
    };
    waiter();
    std::unique_ptr<QThread> other(QThread::create([done]() mutable { done.complete(7); }));
    other->start();
    ASSERT_TRUE(other->wait(5000));
    ASSERT_TRUE(test::waitUntil([&] { return got.has_value(); }));
    EXPECT_EQ(*got, 7);
    EXPECT_EQ(resumedOn, QThread::currentThread());
}

} // namespace
} // namespace novarel
