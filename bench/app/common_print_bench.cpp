// 100,000 lines through the logger: the time for the calls themselves (what the UI loop
// pays) and the time until every line is on the disk.
#include "common/common_print.h"

#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <chrono>

using namespace novarel;

namespace {

constexpr int kLines = 100000;

void silentConsole(QtMsgType, const QMessageLogContext &, const QString &) {}

void BM_CommonPrintLines(benchmark::State &state) {
    // The handler is process-wide. It swallows Qt's messages so that console output does not enter
    // the times, and the nullptr at the end restores the default.
    qInstallMessageHandler(silentConsole);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("app.log"));
    const QString message = QStringLiteral("[GET request] 200 (direct) a typical line of about sixty chars");
    double callSeconds = 0;
    for (auto _ : state) {
        CommonPrint print([path] { return path; });
        print.lockAcquired();
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < kLines; ++i) print.log(message, {.writeToAppLog = false});
        // Stops before drain, so this sum holds the calls alone, while the benchmark's own time
        // includes the wait. A sum of 0.2 s over one iteration gives 2 us per line.
        callSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (!print.drain(std::chrono::minutes(5))) state.SkipWithError("the queue did not drain");
    }
    state.SetItemsProcessed(state.iterations() * kLines);
    state.counters["call_us_per_line"] = benchmark::Counter(callSeconds * 1e6 / (double(state.iterations()) * kLines));
    qInstallMessageHandler(nullptr);
}

} // namespace

// Wall-clock time is needed because the processor time of this thread would miss what it spends
// waiting in drain.
BENCHMARK(BM_CommonPrintLines)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
