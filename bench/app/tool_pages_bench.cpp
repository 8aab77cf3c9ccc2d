// The logs and connections screens under load. Logs: 1,000 entries a second arrive while the
// page is shown; each iteration is one 16 ms frame's share (16 entries added, pending events
// run, the window rendered), and the CPU share of one core over a simulated second is
// printed. Connections: one poll of 1,000 connections (the fetch's answer stored, the rows
// replaced, the window rendered). The resident memory with both lists full is printed beside
// the process before either page existed.
#include "common/color/color_scheme.h"
#include "l10n/app_localizations.h"
#include "pages/connections/connections_page.h"
#include "pages/connections/connections_poller.h"
#include "pages/logs/logs_feed.h"
#include "pages/logs/logs_page.h"
#include "providers/app.h"
#include "providers/container.h"
#include "widgets/style/view_context.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <QImage>
#include <QListView>
#include <QPainter>

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <fstream>
#include <memory>
#include <string>

using namespace novarel;

namespace {

double residentMegabytes() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
    return 0;
}

double cpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

double baselineMegabytes = 0;

Log line(int i) {
    static const LogLevel levels[] = {LogLevel::info, LogLevel::debug, LogLevel::warning, LogLevel::error};
    return Log({.logLevel = levels[i % 4],
                .payload = QStringLiteral("[TCP] 127.0.0.1:%1 --> proxy-%2.example.com:443 match DomainSuffix(example.com) using Proxy")
                               .arg(40000 + i % 20000)
                               .arg(i)
                               .toStdString(),
                .dateTime = "2026-01-01 10:00:00"});
}

List<TrackerInfo> connections(int count, int round) {
    std::vector<TrackerInfo> list;
    list.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        const std::string n = std::to_string(i);
        std::string id = "conn-";
        id += n;
        std::string node = "node-";
        node += std::to_string(i % 40);
        std::string host = "host-";
        host += n;
        host += ".example.com";
        list.push_back(TrackerInfo::fromJson(Json{
            {"id", id},
            {"upload", 1000 * (i + round)},
            {"download", 5000 * (i + round)},
            {"start", "2026-01-01T00:00:00Z"},
            {"chains", Json::array({"Proxy", node})},
            {"rule", "DomainSuffix"},
            {"rulePayload", "example.com"},
            {"metadata",
             {{"network", "tcp"}, {"host", host}, {"destinationIP", "10.0.0.1"},
              {"destinationPort", "443"}, {"process", "browser.exe"}, {"uid", 0}}}}));
    }
    return List<TrackerInfo>(std::move(list));
}

void render(QWidget &window, QImage &frame) {
    QPainter p(&frame);
    window.render(&p);
    p.end();
    benchmark::DoNotOptimize(frame.constBits());
}

void BM_LogsPageFrameAt1000PerSecond(benchmark::State &state) {
    state::Container cells({}, qtScheduler());
    for (int i = 0; i < 1000; ++i) cells.notifier(logsProvider).addLog(line(i));
    ToolPageEnv env;
    env.cells = &cells;
    LogsPage page(env);
    page.resize(1000, 760);
    page.show();
    QApplication::processEvents();
    QImage frame(page.size(), QImage::Format_ARGB32_Premultiplied);
    int next = 1000;
    for (auto _ : state) {
        for (int i = 0; i < 16; ++i) cells.notifier(logsProvider).addLog(line(next++));
        QApplication::processEvents();
        render(page, frame);
    }

    // A second of arrivals in real time: a timer adds the entries of each 16 ms and renders a
    // frame, the loop sleeps in between, and the process's CPU time over the wall time is the
    // share of one core the page takes (its 300 ms window's updates included). The loop above
    // adds entries thirty times as fast: the page first catches up with the list as it stands
    // at 1,000 a second, for longer than one window, and only then is the second measured.
    QTimer tick;
    tick.setInterval(16);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        for (int i = 0; i < 16; ++i) cells.notifier(logsProvider).addLog(line(next++));
        render(page, frame);
    });
    tick.start();
    const auto runFor = [](int milliseconds) {
        QEventLoop loop;
        QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
        loop.exec();
    };
    runFor(2 * static_cast<int>(LogsFeed::window.count()));
    QElapsedTimer wall;
    const double cpuBefore = cpuSeconds();
    wall.start();
    runFor(1000);
    tick.stop();
    const double cpu = cpuSeconds() - cpuBefore;
    state.counters["cpu_share_of_one_core"] = cpu / (static_cast<double>(wall.elapsed()) / 1000.0);
    state.counters["rows"] = page.list()->model()->rowCount();
}

void BM_ConnectionsPollOf1000(benchmark::State &state) {
    state::Container cells({}, qtScheduler());
    int round = 0;
    auto answer = std::make_shared<List<TrackerInfo>>(connections(1000, round));
    ToolPageEnv env;
    env.cells = &cells;
    // The fetch answers at once with the list made before the iteration (the engine's reply
    // is read by the engine channel, measured in its own benchmark); the page's own one-second
    // chain is held off so that the iterations run the polls.
    env.hooks.getConnections = [answer]() -> QCoro::Task<List<TrackerInfo>> { co_return List<TrackerInfo>(*answer); };
    env.hooks.oneShot = [](std::chrono::milliseconds, std::function<void()>) -> std::function<void()> { return [] {}; };
    ConnectionsPage page(env);
    page.resize(1000, 760);
    page.show();
    QApplication::processEvents();
    QImage frame(page.size(), QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        state.PauseTiming();
        *answer = connections(1000, ++round); // every connection's traffic grew
        state.ResumeTiming();
        auto polling = page.poller()->updateConnections();
        QApplication::processEvents();
        render(page, frame);
    }
    state.counters["rows"] = page.list()->model()->rowCount();
}

void BM_ResidentMemoryWithBothListsFull(benchmark::State &state) {
    state::Container cells({}, qtScheduler());
    for (int i = 0; i < 1000; ++i) cells.notifier(logsProvider).addLog(line(i));
    ToolPageEnv env;
    env.cells = &cells;
    env.hooks.getConnections = []() -> QCoro::Task<List<TrackerInfo>> { co_return connections(1000, 1); };
    env.hooks.oneShot = [](std::chrono::milliseconds, std::function<void()>) -> std::function<void()> { return [] {}; };
    LogsPage logs(env);
    ConnectionsPage connectionsPage(env);
    logs.resize(1000, 760);
    connectionsPage.resize(1000, 760);
    logs.show();
    connectionsPage.show();
    auto first = connectionsPage.poller()->updateConnections();
    QApplication::processEvents();
    QImage frame(logs.size(), QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        render(logs, frame);
        render(connectionsPage, frame);
    }
    state.counters["resident_MB"] = residentMegabytes();
    state.counters["resident_MB_before_pages"] = baselineMegabytes;
}

} // namespace

BENCHMARK(BM_LogsPageFrameAt1000PerSecond)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ConnectionsPollOf1000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ResidentMemoryWithBothListsFull)->Unit(benchmark::kMillisecond)->Iterations(5);

int main(int argc, char **argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    AppLocalizations::load(Locale{QStringLiteral("en"), std::nullopt, std::nullopt});
    ThemeHost::set(generateColorScheme(0xFF6750A4u, false, SchemeVariant::tonalSpot), 1.0);
    baselineMegabytes = residentMegabytes();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
