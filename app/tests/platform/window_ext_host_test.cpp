#include "channels/window_ext.h"
#include "platform/window_ext_host.h"

#include "loop.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <memory>
#include <thread>

using namespace novarel;

namespace {

// These tests hold the loop on purpose while signals come (the flood below), and are not about
// the bound on a held loop (see window_ext_watchdog_test): far longer than they take.
constexpr std::chrono::milliseconds kHeldLoopBound = std::chrono::minutes(10);

struct CountingListener : WindowExtListener {
    int calls = 0;
    void onShouldTerminate() override { ++calls; }
};

TEST(WindowExtHost, TerminateSignalAsksTheListenersToTerminate) {
    CountingListener listener;
    WindowExtHost::install(kHeldLoopBound);
    windowExtManager().addListener(&listener);
    ::raise(SIGTERM);
    EXPECT_TRUE(test::waitUntil([&] { return listener.calls == 1; }, std::chrono::seconds(5)));
    ::raise(SIGTERM);
    EXPECT_TRUE(test::waitUntil([&] { return listener.calls == 2; }, std::chrono::seconds(5)));
    windowExtManager().removeListener(&listener);
}

// A burst of signals while the loop is busy elsewhere fills the socket pair; the handler must
// return all the same (a blocking write would hang whichever thread took the signal), and
// the request to end still comes through, once per read rather than once per signal.
TEST(WindowExtHost, AFloodOfTerminateSignalsNeitherHangsNorFloodsTheListeners) {
    CountingListener listener;
    WindowExtHost::install(kHeldLoopBound);
    windowExtManager().addListener(&listener);

    constexpr int burst = 100000;
    auto raised = std::make_shared<std::atomic<int>>(0);
    // Raised on a thread of its own, which also takes the signals, while the loop stays idle:
    // nothing reads the pair until the flood is over.
    std::thread flood([raised] {
        for (int i = 0; i < burst; ++i) {
            ::raise(SIGTERM);
            ++*raised;
        }
    });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (*raised < burst && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (*raised < burst) {
        flood.detach(); // blocked in the handler for good
        windowExtManager().removeListener(&listener);
        FAIL() << "the signal handler blocked on a full socket pair after " << *raised << " signals";
    }
    flood.join();
    EXPECT_TRUE(test::waitUntil([&] { return listener.calls >= 1; }, std::chrono::seconds(10)));

    // The pair still wakes the loop for the next signal.
    const int before = listener.calls;
    ::raise(SIGTERM);
    EXPECT_TRUE(test::waitUntil([&] { return listener.calls > before; }, std::chrono::seconds(10)));
    EXPECT_LT(listener.calls, burst / 100);
    windowExtManager().removeListener(&listener);
}

} // namespace
