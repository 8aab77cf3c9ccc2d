// The costs the state cells must keep flat: an append to a bounded list at its cap, one
// write heard by many watchers, and the derived group cells over a large profile.
#include "providers/app.h"
#include "providers/config.h"
#include "providers/state.h"
#include "state/cell.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

namespace novarel {
namespace {

std::vector<state::Seed> seeds() {
    std::vector<state::Seed> all = buildAppStateOverrides(AppState::atStartUp(Brightness::light, 10));
    for (auto &seed : buildConfigOverrides(Config::defaults())) all.push_back(std::move(seed));
    return all;
}

// Logs.addLog with the list at its cap of `range(0)` entries; the cost must not grow with it.
void BM_AddLogAtCap(benchmark::State &bench) {
    const auto cap = bench.range(0);
    state::Container cells({logsProvider.overrideWithValue(FixedList<Log>(cap))});
    auto watch = cells.listen(logsProvider, [](const FixedList<Log> &) {});
    auto &logs = cells.notifier(logsProvider);
    const Log line({.logLevel = LogLevel::info, .payload = "a log line of ordinary length", .dateTime = std::string("t")});
    for (std::int64_t i = 0; i < cap; ++i) logs.addLog(line);
    for (auto _ : bench) logs.addLog(line);
    bench.counters["cap"] = static_cast<double>(cap);
}
BENCHMARK(BM_AddLogAtCap)->Arg(100)->Arg(1000)->Arg(10000)->Arg(100000);

// One write of a settings record heard by `range(0)` listeners of a selection of it.
void BM_WriteHeardByWatchers(benchmark::State &bench) {
    state::Container cells(seeds());
    std::vector<state::Subscription> watchers;
    std::int64_t heard = 0;
    for (std::int64_t i = 0; i < bench.range(0); ++i)
        watchers.push_back(cells.listen(
            state::select(patchClashConfigProvider, [](const ClashConfig &c) { return c.mixedPort(); }),
            [&heard](const std::int64_t &) { ++heard; }));
    auto &patch = cells.notifier(patchClashConfigProvider);
    std::int64_t port = 7000;
    for (auto _ : bench) patch.update([&](const ClashConfig &c) { return c.copyWith({.mixedPort = ++port}); });
    benchmark::DoNotOptimize(heard);
    bench.counters["watchers"] = static_cast<double>(bench.range(0));
}
BENCHMARK(BM_WriteHeardByWatchers)->Arg(1)->Arg(1000);

List<Group> largeGroups(int proxies, const std::string &chosen) {
    std::vector<Proxy> members;
    members.reserve(static_cast<std::size_t>(proxies));
    for (int i = 0; i < proxies; ++i) members.push_back(Proxy({.name = "node-" + std::to_string(i), .type = "Trojan"}));
    const List<Proxy> all(std::move(members));
    std::vector<Group> groups;
    for (const char *name : {"Proxy", "Auto", "Streaming", "Fallback", "GLOBAL"})
        groups.push_back(Group({.type = GroupType::Selector, .all = all, .now = chosen, .hidden = false, .name = name}));
    return List<Group>(std::move(groups));
}

// A new group list from the engine (5 groups over 5,000 proxies) recomputes the current
// groups and the proxies list layout; here only a group's choice moved, so nothing notifies.
void BM_DerivedGroupsOf5000Proxies(benchmark::State &bench) {
    state::Container cells(seeds());
    auto watch = cells.listen(proxiesListStateProvider, [](const ProxiesListState &) {});
    auto tray = cells.listen(trayStateProvider, [](const TrayState &) {});
    const List<Group> first = largeGroups(5000, "node-1");
    const List<Group> second = largeGroups(5000, "node-2");
    auto &groups = cells.notifier(groupsProvider);
    bool flip = false;
    for (auto _ : bench) {
        groups.setValue((flip = !flip) ? second : first);
        benchmark::DoNotOptimize(cells.read(currentGroupsStateProvider));
    }
}
BENCHMARK(BM_DerivedGroupsOf5000Proxies)->Unit(benchmark::kMillisecond);

// The search over the same groups.
void BM_FilterGroupsOf5000Proxies(benchmark::State &bench) {
    state::Container cells(seeds());
    cells.notifier(groupsProvider).setValue(largeGroups(5000, "node-1"));
    auto &query = cells.notifier(queryProvider(QueryTag::proxies));
    auto watch = cells.listen(proxiesListStateProvider, [](const ProxiesListState &) {});
    bool flip = false;
    for (auto _ : bench) query.setValue((flip = !flip) ? "node-4" : "node-3");
}
BENCHMARK(BM_FilterGroupsOf5000Proxies)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace novarel

BENCHMARK_MAIN();
