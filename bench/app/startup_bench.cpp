// Process start to the first drawn frame of the main window, beside a bare Qt Widgets window
// started the same way (offscreen, Fusion, the app's fonts), and the resident memory of each
// at that moment. The app reports its first frame when NOVAREL_REPORT_FIRST_FRAME is set; it
// runs on a fresh home each time with a mirror that does not answer.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <chrono>
#include <csignal>

namespace {

long residentKb(qint64 pid) {
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ').value(0).toLong();
    return -1;
}

void startToFirstFrame(benchmark::State &state, const char *program) {
    long rss = 0;
    for (auto _ : state) {
        QTemporaryDir home;
        QProcess process;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("XDG_DATA_HOME"), home.path());
        env.insert(QStringLiteral("NOVAREL_MIRRORS"), QStringLiteral("https://127.0.0.1:9/novarel_v1.json"));
        env.insert(QStringLiteral("NOVAREL_KEY_FILE"), home.path() + QStringLiteral("/hub.key"));
        env.insert(QStringLiteral("NOVAREL_REPORT_FIRST_FRAME"), QStringLiteral("1"));
        process.setProcessEnvironment(env);
        QElapsedTimer clock;
        clock.start();
        process.start(QString::fromUtf8(program), {});
        bool drawn = false;
        while (!drawn && process.waitForReadyRead(10000)) drawn = process.readAllStandardOutput().contains("first-frame");
        const double seconds = clock.nsecsElapsed() / 1e9;
        if (!drawn) {
            state.SkipWithError("no first frame within 10 s");
            break;
        }
        state.SetIterationTime(seconds);
        rss = residentKb(process.processId());
        ::kill(static_cast<pid_t>(process.processId()), SIGTERM);
        if (!process.waitForFinished(5000)) process.kill();
    }
    state.counters["rss_kB"] = static_cast<double>(rss);
}

void BM_AppStartToFirstFrame(benchmark::State &state) { startToFirstFrame(state, NOVAREL_APP_PROGRAM); }
void BM_BareWindowStartToFirstFrame(benchmark::State &state) { startToFirstFrame(state, NOVAREL_BARE_PROGRAM); }

BENCHMARK(BM_AppStartToFirstFrame)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_BareWindowStartToFirstFrame)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
