#include "channels/window_ext.h"
#include "platform/window_ext_host.h"

#include "loop.h"

#include <gtest/gtest.h>

#include <csignal>

using namespace novarel;

namespace {

TEST(WindowExtHost, TerminateSignalAsksTheListenersToTerminate) {
    struct Listener : WindowExtListener {
        int calls = 0;
        void onShouldTerminate() override { ++calls; }
    } listener;
    WindowExtHost::install();
    windowExtManager().addListener(&listener);
    ::raise(SIGTERM);
    EXPECT_TRUE(test::waitUntil([&] { return listener.calls == 1; }, std::chrono::seconds(5)));
    ::raise(SIGTERM);
    EXPECT_TRUE(test::waitUntil([&] { return listener.calls == 2; }, std::chrono::seconds(5)));
    windowExtManager().removeListener(&listener);
}

} // namespace
