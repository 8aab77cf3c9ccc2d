// Process start to the first drawn frame of the main window, beside a bare Qt Widgets window
// started the same way (offscreen, Fusion, the app's fonts), and the resident memory of each
// at that moment; a first start on a fresh home and a later start on a home already set up,
// the two programs started in turn.
// The app reports its first frame when NOVAREL_REPORT_FIRST_FRAME is set; a mirror that does
// not answer keeps it on its splash screen.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <map>
#include <optional>
#include <string>
#include <vector>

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

// Each program's starts, taken in pairs: the app and the bare window one after the other,
// the order alternating, so that a slow spell of the machine falls on both alike. A first
// start runs on a fresh home each time (the app then writes its preference store); a later
// start on a home that one start has already set up, as every start after the first one
// finds it.
struct Samples {
    std::vector<double> app;
    std::vector<double> bare;
    long appRssKb = 0;
    long bareRssKb = 0;
};

std::map<std::string, Samples> &samples() {
    static std::map<std::string, Samples> map;
    return map;
}

double mean(const std::vector<double> &values) {
    double total = 0;
    for (double v : values)
        total += v;
    return values.empty() ? 0 : total / static_cast<double>(values.size());
}

double median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

void startPairs(benchmark::State &state, bool laterStart, const char *key) {
    QTemporaryDir appKept;
    QTemporaryDir bareKept;
    if (laterStart && (!startOnce(NOVAREL_APP_PROGRAM, appKept.path()) ||
                       !startOnce(NOVAREL_BARE_PROGRAM, bareKept.path()))) {
        state.SkipWithError("no first frame within 10 s");
        return;
    }
    Samples taken;
    for (auto _ : state) {
        QTemporaryDir appFresh;
        QTemporaryDir bareFresh;
        const QString appHome = laterStart ? appKept.path() : appFresh.path();
        const QString bareHome = laterStart ? bareKept.path() : bareFresh.path();
        std::optional<Start> app;
        std::optional<Start> bare;
        if (taken.app.size() % 2 == 0) {
            app = startOnce(NOVAREL_APP_PROGRAM, appHome);
            bare = startOnce(NOVAREL_BARE_PROGRAM, bareHome);
        } else {
            bare = startOnce(NOVAREL_BARE_PROGRAM, bareHome);
            app = startOnce(NOVAREL_APP_PROGRAM, appHome);
        }
        if (!app || !bare) {
            state.SkipWithError("no first frame within 10 s");
            return;
        }
        state.SetIterationTime(app->seconds);
        taken.app.push_back(app->seconds);
        taken.bare.push_back(bare->seconds);
        taken.appRssKb = app->rssKb;
        taken.bareRssKb = bare->rssKb;
    }
    state.counters["bare_ms"] = mean(taken.bare) * 1e3;
    state.counters["rss_kB"] = static_cast<double>(taken.appRssKb);
    state.counters["bare_rss_kB"] = static_cast<double>(taken.bareRssKb);
    samples()[key] = std::move(taken);
}

void printRatio(const char *what, const std::string &key) {
    const auto found = samples().find(key);
    if (found == samples().end() || found->second.bare.empty() || found->second.bareRssKb <= 0) return;
    const Samples &s = found->second;
    const double appMean = mean(s.app), bareMean = mean(s.bare);
    const double appMedian = median(s.app), bareMedian = median(s.bare);
    std::printf(
        "%s: app / bare window over %zu interleaved pairs: time to first frame %.2fx by the mean (%.1f ms / "
        "%.1f ms), %.2fx by the median (%.1f ms / %.1f ms), resident memory %.2fx (%ld kB / %ld kB); target "
        "at most 1.3x each\n",
        what, s.app.size(), appMean / bareMean, appMean * 1e3, bareMean * 1e3, appMedian / bareMedian,
        appMedian * 1e3, bareMedian * 1e3, static_cast<double>(s.appRssKb) / static_cast<double>(s.bareRssKb),
        s.appRssKb, s.bareRssKb);
}

void BM_FirstStartToFirstFrame(benchmark::State &state) {
    startPairs(state, false, "first");
}
void BM_LaterStartToFirstFrame(benchmark::State &state) {
    startPairs(state, true, "later");
}

// The time shown is the app's; the bare window's mean is the counter beside it.
BENCHMARK(BM_FirstStartToFirstFrame)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(15);
BENCHMARK(BM_LaterStartToFirstFrame)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(15);

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    std::string load;
    if (QFile file(QStringLiteral("/proc/loadavg")); file.open(QIODevice::ReadOnly))
        load = file.readAll().split(' ').mid(0, 3).join(' ').toStdString();
    std::printf("the machine's load: %s\n", load.c_str());
    printRatio("first start", "first");
    printRatio("later start", "later");
    benchmark::Shutdown();
    return 0;
}
