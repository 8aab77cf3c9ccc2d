// The engine control port under a flood of dials: another account (uid 65534 through setpriv,
// when this runs as root; this account otherwise) dials it from 8 threads, each dial held until
// the app closes it. Figures, while a start waits for its engine and so judges every dial
// (who holds the dialling end), and while no start waits (every dial closed unjudged):
//   dials_per_s       dials the port dealt with per second
//   main_cpu_share    the main thread's processor time over the wall time
//   longest_pause_ms  the longest gap between two runs of a 5 ms timer on the loop
// and, once the engine dials amid the flood, attach_ms: its dial to its attachment.
#include "core/core_controller.h"
#include "core/core_log.h"
#include "core/core_service.h"
#include "loop.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <benchmark/benchmark.h>

#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

using namespace novarel;
using namespace std::chrono_literals;

namespace {

constexpr int kThreads = 8;

// The main thread's processor time so far, in seconds.
double mainThreadCpuSeconds() {
    std::ifstream stat("/proc/self/task/" + std::to_string(::syscall(SYS_gettid)) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const auto after = text.rfind(')');
    if (after == std::string::npos) return 0;
    std::istringstream fields(text.substr(after + 2));
    std::string field;
    double ticks = 0;
    // Fields 14 and 15 of the line: user and system time.
    for (int i = 3; i <= 15 && fields >> field; ++i)
        if (i >= 14) ticks += std::stod(field);
    return ticks / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

// Runs the loop for `duration`, sleeping between events as the app's loop does (the test
// helpers' spin polls, which would count as the main thread's own work).
void runFor(std::chrono::milliseconds duration) {
    const auto end = std::chrono::steady_clock::now() + duration;
    QTimer wake; // wakes the wait now and then to look at the end
    wake.start(20);
    while (std::chrono::steady_clock::now() < end) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

bool asAnotherAccount() { return ::geteuid() == 0; }

// The flood program, under uid 65534 when this runs as root.
class Flood {
public:
    explicit Flood(quint16 port) {
        const QString program = QStringLiteral(NOVAREL_DIAL_FLOOD_PROGRAM);
        const QStringList arguments{QString::number(port), QString::number(kThreads), QStringLiteral("600")};
        if (asAnotherAccount())
            process_.start(QStringLiteral("setpriv"), QStringList{QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"),
                                                                  QStringLiteral("--clear-groups"), QStringLiteral("--"), program}
                                                          << arguments);
        else
            process_.start(program, arguments);
        process_.waitForStarted(5000);
    }
    ~Flood() {
        process_.closeWriteChannel();
        if (!process_.waitForFinished(10000)) process_.kill();
    }

private:
    QProcess process_;
};

// Runs the loop for `duration` under the flood and sets the figures.
void measure(benchmark::State &state, std::chrono::milliseconds duration) {
    const auto dealtBefore = coreService().connectionsDealtWith();
    const double cpuBefore = mainThreadCpuSeconds();
    auto last = std::chrono::steady_clock::now();
    const auto begin = last;
    std::chrono::steady_clock::duration longest{};
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        const auto now = std::chrono::steady_clock::now();
        longest = std::max(longest, now - last);
        last = now;
    });
    tick.start(5);
    runFor(duration);
    tick.stop();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    state.counters["dials_per_s"] = static_cast<double>(coreService().connectionsDealtWith() - dealtBefore) / seconds;
    state.counters["main_cpu_share"] = (mainThreadCpuSeconds() - cpuBefore) / seconds;
    state.counters["longest_pause_ms"] = std::chrono::duration<double, std::milli>(longest).count();
}

void BM_FloodWhileNoStartWaits(benchmark::State &state) {
    for (auto _ : state) {
        Flood flood(coreService().port());
        runFor(500ms);
        measure(state, 3s);
    }
    state.SetLabel(asAnotherAccount() ? "flood from uid 65534" : "flood from this account");
}

void BM_FloodWhileAStartWaitsForItsEngine(benchmark::State &state) {
    QTemporaryDir dir;
    const QString gate = dir.filePath(QStringLiteral("dial"));
    for (auto _ : state) {
        QFile::remove(gate);
        qputenv("NOVAREL_ENGINE_CONNECT_WHEN", gate.toUtf8());
        Flood flood(coreService().port());
        runFor(500ms);
        bool started = false;
        [](bool *done) -> QCoro::Task<void> {
            auto starting = coreController().preload();
            co_await std::move(starting);
            *done = true;
        }(&started);
        runFor(500ms);
        measure(state, 3s);
        // The engine dials once the gate exists; the time to its attachment amid the flood.
        const auto dial = std::chrono::steady_clock::now();
        (void)QFile(gate).open(QIODevice::WriteOnly);
        test::waitUntil([&] { return coreController().isCompleted(); }, 30s);
        state.counters["attach_ms"] =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - dial).count();
        test::waitUntil([&] { return started; }, 30s);
        test::await(coreController().shutdown(true));
    }
    state.SetLabel(asAnotherAccount() ? "flood from uid 65534" : "flood from this account");
}

} // namespace

BENCHMARK(BM_FloodWhileNoStartWaits)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FloodWhileAStartWaitsForItsEngine)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    setCoreLogSink([](CoreLogLevel, const std::string &) {});
    coreService().setEnginePath(QStringLiteral(NOVAREL_ENGINE_PROGRAM));
    coreService().setStartTimeout(60s);
    QTemporaryDir home;
    coreController().setHomeDirPath(home.path());
    test::waitUntil([] { return coreService().port() != 0; });
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    test::await(coreController().shutdown(true));
    return 0;
}
