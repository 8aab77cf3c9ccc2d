// Process start to the first drawn frame of the main window, beside a bare Qt Widgets window
// started the same way (offscreen, Fusion, the app's fonts), and the resident memory of each
// at that moment; a first start on a fresh home and a later start on a home already set up.
// The app reports its first frame when NOVAREL_REPORT_FIRST_FRAME is set; a mirror that does
// not answer keeps it on its splash screen.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <map>
#include <string>
#include <optional>

namespace {

long residentKb(qint64 pid) {
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ').value(0).toLong();
    return -1;
}

// One start of the program on `home`: the time to its first frame and the resident memory
// then; no value when it drew nothing within 10 s.
struct Start {
    double seconds = 0;
    long rssKb = 0;
};

std::optional<Start> startOnce(const char *program, const QString &home) {
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("XDG_DATA_HOME"), home);
    env.insert(QStringLiteral("NOVAREL_MIRRORS"), QStringLiteral("https://127.0.0.1:9/novarel_v1.json"));
    env.insert(QStringLiteral("NOVAREL_KEY_FILE"), home + QStringLiteral("/hub.key"));
    env.insert(QStringLiteral("NOVAREL_REPORT_FIRST_FRAME"), QStringLiteral("1"));
    process.setProcessEnvironment(env);
    QElapsedTimer clock;
    clock.start();
    process.start(QString::fromUtf8(program), {});
    bool drawn = false;
    while (!drawn && process.waitForReadyRead(10000)) drawn = process.readAllStandardOutput().contains("first-frame");
    const double seconds = clock.nsecsElapsed() / 1e9;
    const long rss = residentKb(process.processId());
    ::kill(static_cast<pid_t>(process.processId()), SIGTERM);
    if (!process.waitForFinished(5000)) process.kill();
    if (!drawn) return std::nullopt;
    return Start{seconds, rss};
}

// A first start runs on a fresh home each time (the app then writes its preference store);
// a later start on a home that one start has already set up, as every start after the
// first one finds it.
// Each benchmark's mean time and last resident memory, for the ratios printed at the end.
std::map<std::string, Start> &figures() {
    static std::map<std::string, Start> map;
    return map;
}

void startToFirstFrame(benchmark::State &state, const char *program, bool laterStart, const char *key) {
    QTemporaryDir kept;
    if (laterStart && !startOnce(program, kept.path())) {
        state.SkipWithError("no first frame within 10 s");
        return;
    }
    long rss = 0;
    double total = 0;
    int count = 0;
    for (auto _ : state) {
        QTemporaryDir fresh;
        const auto start = startOnce(program, laterStart ? kept.path() : fresh.path());
        if (!start) {
            state.SkipWithError("no first frame within 10 s");
            break;
        }
        state.SetIterationTime(start->seconds);
        rss = start->rssKb;
        total += start->seconds;
        ++count;
    }
    state.counters["rss_kB"] = static_cast<double>(rss);
    if (count > 0) figures()[key] = Start{total / count, rss};
}

void printRatio(const char *what, const std::string &app, const std::string &bare) {
    const auto a = figures().find(app);
    const auto b = figures().find(bare);
    if (a == figures().end() || b == figures().end() || b->second.seconds <= 0 || b->second.rssKb <= 0) return;
    std::printf("%s: app / bare window: time to first frame %.2fx (%.1f ms / %.1f ms), resident memory %.2fx "
                "(%ld kB / %ld kB); target at most 1.3x each\n",
                what, a->second.seconds / b->second.seconds, a->second.seconds * 1e3, b->second.seconds * 1e3,
                static_cast<double>(a->second.rssKb) / static_cast<double>(b->second.rssKb), a->second.rssKb,
                b->second.rssKb);
}

void BM_AppStartToFirstFrame(benchmark::State &state) { startToFirstFrame(state, NOVAREL_APP_PROGRAM, false, "app first"); }
void BM_BareWindowStartToFirstFrame(benchmark::State &state) { startToFirstFrame(state, NOVAREL_BARE_PROGRAM, false, "bare first"); }
void BM_AppLaterStartToFirstFrame(benchmark::State &state) { startToFirstFrame(state, NOVAREL_APP_PROGRAM, true, "app later"); }
void BM_BareWindowLaterStartToFirstFrame(benchmark::State &state) { startToFirstFrame(state, NOVAREL_BARE_PROGRAM, true, "bare later"); }

BENCHMARK(BM_AppStartToFirstFrame)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_BareWindowStartToFirstFrame)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_AppLaterStartToFirstFrame)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_BareWindowLaterStartToFirstFrame)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    std::string load;
    if (QFile file(QStringLiteral("/proc/loadavg")); file.open(QIODevice::ReadOnly))
        load = file.readAll().split(' ').mid(0, 3).join(' ').toStdString();
    std::printf("the machine's load: %s\n", load.c_str());
    printRatio("first start", "app first", "bare first");
    printRatio("later start", "app later", "bare later");
    benchmark::Shutdown();
    return 0;
}
