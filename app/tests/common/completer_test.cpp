#include "common/completer.h"
#include "loop.h"

#include <QTimer>
#include <gtest/gtest.h>

#include <stdexcept>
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

} // namespace
} // namespace novarel
