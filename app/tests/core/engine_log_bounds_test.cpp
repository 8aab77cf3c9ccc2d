// A burst of long log lines from the stand-in engine through the engine channel and the engine
// event consumer into the app's log list: every entry is kept cut to the bound with its line's
// whole length said, what the process holds while the burst arrives stays bounded, and what
// the burst took goes back to the system after it.
#include "engine_fixture.h"

#include "common/memory_release.h"
#include "manager/core_manager.h"
#include "models/log_payload.h"
#include "providers/app.h"
#include "providers/container.h"
#include "resident_memory.h"

#include <set>

namespace novarel::test {
namespace {

using EngineLogBounds = EngineTest;

TEST_F(EngineLogBounds, ABurstOfLongLinesIsKeptCutAndTheProcessStaysSmall) {
    constexpr int kBurst = 200;
    constexpr std::size_t kLineBytes = 1024 * 1024; // 200 MiB in all
    // As the app's start does.
    returnLargeBlocksWhenFreed();
    limitAllocatorArenas();

    // The log list as the application state holds it, fed as the root view's consumer feeds it.
    state::Container cells(std::vector<state::Seed>{}, qtScheduler());
    cells.notifier(logsProvider).setValue(FixedList<Log>(1000));
    CoreManagerHooks hooks;
    hooks.appendLog = [&cells](const Log &log) { cells.notifier(logsProvider).addLog(log); };
    CoreManager consumer(nullptr, std::move(hooks));

    setSwitch("NOVAREL_ENGINE_BURST", QByteArray::number(kBurst));
    setSwitch("NOVAREL_ENGINE_BURST_BYTES", QByteArray::number(static_cast<qulonglong>(kLineBytes)));
    startEngine();
    releaseFreedMemory();
    spin(100ms);
    const long before = statusKb("VmRSS");
    const bool peakKnown = resetPeak();

    coreController().startLog();
    const auto burstEntries = [&cells] {
        std::vector<Log> entries;
        const auto logs = cells.read(logsProvider).list();
        for (const Log &log : *logs)
            if (log.payload().rfind("burst ", 0) == 0) entries.push_back(log);
        return entries;
    };
    ASSERT_TRUE(waitUntil([&] { return burstEntries().size() >= kBurst; }, 120s)) << burstEntries().size();
    const long peak = statusKb("VmHWM");

    const std::string said = "… (1,048,576 bytes)";
    std::set<int> numbers;
    for (const Log &log : burstEntries()) {
        const std::string &text = log.payload();
        ASSERT_LE(text.size(), kMaxLogPayloadBytes);
        ASSERT_GE(text.size(), kMaxLogPayloadBytes - 4) << "cut at the bound, not shorter";
        ASSERT_EQ(text.substr(text.size() - said.size()), said);
        const auto space = text.find(' ', 6);
        numbers.insert(std::stoi(text.substr(6, space - 6)));
        EXPECT_EQ(text.find_first_not_of('x', space + 1), text.size() - said.size()) << "the line's own start is kept";
    }
    EXPECT_EQ(numbers.size(), static_cast<std::size_t>(kBurst));

    if (kMemoryMeasurable) {
        if (peakKnown) {
            EXPECT_LT(peak - before, 64 * kMiB) << "grew by " << (peak - before) / kMiB << " MiB during the burst";
        }
        // The list keeps 200 entries of 16 KiB; what reading the lines took goes back.
        long after = 0;
        EXPECT_TRUE(waitUntil([&] { return (after = statusKb("VmRSS")) - before < 16 * kMiB; }, 10s))
            << "stayed larger by " << (after - before) / kMiB << " MiB";
    }
}

} // namespace
} // namespace novarel::test
