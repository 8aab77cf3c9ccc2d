/*
 * Checks how EngineSlot replaces, stops and loses engines, mostly with a fake launcher whose
 * children record whether they were terminated and released. The tests compare the reply, which is
 * empty on success, with the slot's engine id and the log text. The last test uses the system
 * launcher instead.
 */
#include "engine_slot.h"
#include "fakes.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>

namespace novarel::hub {
namespace {

using test::FakeLauncher;

// Only arg differs between starts, so an engine can be recognized by the number in its log line.
StartParams params(const std::string &arg) { return StartParams{"/opt/engine", arg, "token"}; }

TEST(EngineSlotTest, AStartStopsTheRunningEngineFirst) {
    FakeLauncher launcher;
    LogStore logs;
    EngineSlot slot(launcher, logs, test::runInline);
    EXPECT_EQ(slot.start(params("1000")), "");
    EXPECT_EQ(slot.engineId(), 1);
    EXPECT_EQ(slot.start(params("2000")), "");
    ASSERT_EQ(launcher.children.size(), 2u);
    EXPECT_TRUE(launcher.children[0]->terminated);
    EXPECT_TRUE(launcher.children[0]->released);
    EXPECT_FALSE(launcher.children[1]->terminated);
    EXPECT_EQ(slot.engineId(), 2);
    // The old engine's lines stay, the new engine's are added.
    EXPECT_EQ(logs.text(), "engine 1000\n\nengine 2000\n");
}

TEST(EngineSlotTest, StopEmptiesTheSlotAndIsHarmlessWhenEmpty) {
    FakeLauncher launcher;
    LogStore logs;
    EngineSlot slot(launcher, logs, test::runInline);
    EXPECT_EQ(slot.stop(), "");
    EXPECT_EQ(slot.engineId(), std::nullopt);
    slot.start(params("1000"));
    EXPECT_EQ(slot.stop(), "");
    EXPECT_TRUE(launcher.children[0]->terminated);
    EXPECT_EQ(slot.engineId(), std::nullopt);
}

TEST(EngineSlotTest, AnEngineThatDoesNotEndIsLetGoAfterTheBound) {
    FakeLauncher launcher;
    // The child stays alive after termination; stop must still reply with success, release it and
    // leave the slot free for the next start.
    launcher.endsWhenTerminated = false;
    LogStore logs;
    EngineSlot slot(launcher, logs, test::runInline);
    slot.start(params("1000"));
    EXPECT_EQ(slot.stop(), "");
    EXPECT_TRUE(launcher.children[0]->released);
    EXPECT_EQ(slot.start(params("2000")), "");
    EXPECT_EQ(slot.engineId(), 2);
}

TEST(EngineSlotTest, AFailedStartIsLoggedAndLeavesTheSlotEmpty) {
    FakeLauncher launcher;
    LogStore logs;
    EngineSlot slot(launcher, logs, test::runInline);
    slot.start(params("1000"));
    // Set after the first engine runs, so only the second start fails. The old engine has been
    // stopped by then and is not brought back.
    launcher.failure = "The system cannot find the file specified. (os error 2)";
    EXPECT_EQ(slot.start(params("2000")), launcher.failure);
    EXPECT_TRUE(launcher.children[0]->terminated);
    EXPECT_EQ(slot.engineId(), std::nullopt);
    EXPECT_EQ(logs.text(), "engine 1000\n\n" + launcher.failure + "\n");
}

TEST(EngineSlotTest, AReaderThatCannotStartEndsTheEngineAndLeavesTheSlotUsable) {
    FakeLauncher launcher;
    LogStore logs;
    bool failThread = true;
    // Throwing from here imitates a thread that cannot be created. The flag is captured by
    // reference, so clearing it later lets the same slot start an engine.
    EngineSlot slot(launcher, logs, [&failThread](std::function<void()> task) {
        if (failThread) throw std::runtime_error("Resource temporarily unavailable");
        task();
    });
    const std::string reply = slot.start(params("1000"));
    EXPECT_EQ(reply, "cannot start the error-output reader: Resource temporarily unavailable");
    EXPECT_TRUE(launcher.children[0]->terminated);
    EXPECT_EQ(slot.engineId(), std::nullopt);
    EXPECT_EQ(logs.text(), reply + "\n");
    failThread = false;
    EXPECT_EQ(slot.start(params("2000")), "");
    EXPECT_EQ(slot.stop(), "");
}

TEST(EngineSlotTest, OverlappingStartsLeaveExactlyOneEngineRunning) {
    FakeLauncher launcher;
    LogStore logs;
    EngineSlot slot(launcher, logs, test::runInline);
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&slot, t] {
            for (int i = 0; i < 25; ++i) {
                // The arguments differ across threads, since each uses its own hundred: thread 7
                // runs from 700 to 724.
                slot.start(params(std::to_string(t * 100 + i)));
                if (i % 5 == 4) slot.stop();
            }
        });
    }
    for (auto &t : threads) t.join();
    // Each thread's last act is a stop, at i = 24, so the slot is empty after the joins. This
    // start supplies the one engine that the count expects.
    slot.start(params("9999"));
    std::size_t running = 0;
    for (const auto &child : launcher.children) {
        if (!child->terminated) {
            ++running;
            // The engine still running must also be the one the slot holds, not one it has lost
            // track of.
            EXPECT_EQ(slot.engineId(), child->id);
        }
    }
    EXPECT_EQ(running, 1u);
}

TEST(EngineSlotTest, AMissingProgramGivesTheSystemMessage) {
    auto launcher = makeSystemLauncher();
    LogStore logs;
    EngineSlot slot(*launcher, logs);
    const std::string reply = slot.start(StartParams{"/nonexistent/novarel/NovarelCore.exe", "1", "t"});
    // Error 2 is ENOENT on POSIX systems, the code for a file that does not exist.
    EXPECT_EQ(reply, osErrorText(2));
    EXPECT_NE(reply.find(" (os error 2)"), std::string::npos);
    EXPECT_EQ(logs.text(), reply + "\n");
    EXPECT_EQ(slot.engineId(), std::nullopt);
}

} // namespace
} // namespace novarel::hub
