// Appending to a full bounded list the way a state holder publishes a change: a new
// wrapper over the shared items, then one append that drops the oldest item.
#include "models/fixed_list.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

void BM_FixedListPublishAppend(benchmark::State &state) {
    const auto capacity = state.range(0);
    novarel::FixedList<std::string> current(capacity);
    for (std::int64_t i = 0; i < capacity; ++i) current.add("line " + std::to_string(i));
    for (auto _ : state) {
        auto next = current.copyWith();
        next.add("a log line of typical length from the engine");
        current = next;
        benchmark::DoNotOptimize(current.length());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FixedListPublishAppend)->Arg(30)->Arg(500)->Arg(1000);

void BM_FixedListSnapshot(benchmark::State &state) {
    novarel::FixedList<std::string> list(1000);
    for (int i = 0; i < 1000; ++i) list.add("line " + std::to_string(i));
    for (auto _ : state) benchmark::DoNotOptimize(list.list());
}
BENCHMARK(BM_FixedListSnapshot);

} // namespace

BENCHMARK_MAIN();
