/*
 * Measures three parts of the helper: routing a ping request, decoding a start request's JSON
 * body, and appending to a log store and reading it back. Each benchmark builds its objects before
 * the timed loop, so setup is not counted, and hands results to DoNotOptimize so the compiler
 * cannot drop the calls.
 */
#include "fakes.h"
#include "routes.h"
#include "start_params.h"

#include <benchmark/benchmark.h>

#include <filesystem>

namespace {

using namespace novarel::hub;

const std::string token = std::string(49, 'k') + "\n" + std::string(38, 'q');

void BM_RoutePing(benchmark::State &state) {
    test::FakeLauncher launcher;
    LogStore logs;
    EngineSlot slot(launcher, logs, test::runInline);
    Routes routes(token, std::filesystem::temp_directory_path() / "NovarelCore.exe", slot, logs);
    const Request request{"GET", "/ping", {{"Host", "127.0.0.1:52369"}, {"Accept", "*/*"}}, "", std::nullopt};
    for (auto _ : state) benchmark::DoNotOptimize(routes.handle(request));
}
BENCHMARK(BM_RoutePing);

void BM_DecodeStartParams(benchmark::State &state) {
    // The body carries the JSON escape, a backslash and an n, where the token constant above holds
    // a real line feed.
    const std::string body = R"({"path":"C:\\Program Files\\Novarel\\NovarelCore.exe","arg":"52431","token":")" +
                             std::string(49, 'k') + "\\n" + std::string(38, 'q') + "\"}";
    for (auto _ : state) benchmark::DoNotOptimize(decodeStartParams(body));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * body.size()));
}
BENCHMARK(BM_DecodeStartParams);

void BM_LogStoreFullAppendAndRead(benchmark::State &state) {
    LogStore logs;
    // Done before timing, so the loop does not start on an empty store.
    for (int i = 0; i < 100; ++i) logs.append(std::string(120, 'x'));
    for (auto _ : state) {
        logs.append(std::string(120, 'y'));
        benchmark::DoNotOptimize(logs.text());
    }
}
BENCHMARK(BM_LogStoreFullAppendAndRead);

} // namespace
BENCHMARK_MAIN();
