#include "hub.h"

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/post.hpp>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <stdexcept>
#include <thread>

namespace novarel::hub {
namespace {

using namespace std::chrono_literals;

// Both ways of waiting: sleeping at once, and looking again for a while first.
class RunLoopTest : public testing::TestWithParam<std::chrono::microseconds> {};

// A handler that throws costs only itself; work posted from another thread after the loop
// went to sleep wakes it; a stop ends it even with work still guarded.
TEST_P(RunLoopTest, SurvivesAThrowWakesForLaterWorkAndEndsOnStop) {
    // Shared with the loop's thread, which a failing run may leave behind.
    auto context = std::make_shared<boost::asio::io_context>(1);
    auto ran = std::make_shared<std::atomic<int>>(0);
    auto guard = boost::asio::make_work_guard(*context);
    boost::asio::post(*context, [] { throw std::runtime_error("one connection's failure"); });
    boost::asio::post(*context, [ran] { ++*ran; });
    std::promise<void> ended;
    auto done = ended.get_future();
    std::thread loop([context, lookAgainFor = GetParam(), ended = std::move(ended)]() mutable {
        run_loop(*context, lookAgainFor);
        ended.set_value();
    });

    for (int i = 0; i < 500 && ran->load() < 1; ++i)
        std::this_thread::sleep_for(2ms);
    EXPECT_EQ(ran->load(), 1);
    // Well past the look: the thread sleeps in the loop by now.
    std::this_thread::sleep_for(20ms);
    boost::asio::post(*context, [ran] { ++*ran; });
    for (int i = 0; i < 500 && ran->load() < 2; ++i)
        std::this_thread::sleep_for(2ms);
    EXPECT_EQ(ran->load(), 2);

    context->stop();
    const bool stopped = done.wait_for(10s) == std::future_status::ready;
    // A loop that did not end is left behind rather than waited for without end.
    stopped ? loop.join() : loop.detach();
    EXPECT_TRUE(stopped);
}

INSTANTIATE_TEST_SUITE_P(Waits, RunLoopTest, testing::Values(0us, 100us));

} // namespace
} // namespace novarel::hub
