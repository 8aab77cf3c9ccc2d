// The engine channel: event lines read and delivered to a listener per second, and command
// round trips per second (one at a time and pipelined) against the stand-in engine and
// against an engine that answers at once, with each side's CPU time per round trip, beside
// nlohmann's raw parse rate of the very same lines.
//
// The event lines travel the whole reading path: this program starts a copy of itself as the
// engine (NOVAREL_BENCH_FAKE_ENGINE set), which connects to the control port like the real
// one and answers each startLog command with the burst of event lines in one write; the app
// side reads them from its socket, splits, decodes and delivers them to a listener.
#include "core/core_controller.h"
#include "core/core_event_manager.h"
#include "core/core_log.h"
#include "core/core_service.h"
#include "core/incoming.h"
#include "core/line_json.h"
#include "loop.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using namespace novarel;

namespace {

std::vector<std::string> eventLines() {
    std::vector<std::string> lines;
    for (int i = 0; i < 1000; ++i) {
        switch (i % 3) {
        case 0:
            lines.push_back(R"({"method":"message","data":{"type":"log","data":{"LogLevel":"info","Payload":"[TCP] 127.0.0.1:)" +
                            std::to_string(40000 + i) + R"( --> example.com:443 match DomainSuffix(example.com) using Proxy"}},"id":""})");
            break;
        case 1:
            lines.push_back(R"({"method":"message","data":{"type":"delay","data":{"name":"proxy-)" + std::to_string(i) +
                            R"(","url":"http://www.gstatic.com/generate_204","value":)" + std::to_string(i % 400) + R"(}},"id":""})");
            break;
        default:
            lines.push_back(R"({"method":"message","data":{"type":"request","data":{"id":"conn-)" + std::to_string(i) +
                            R"(","upload":1024,"download":4096,"start":"2026-12-14T10:00:00.123456789Z","metadata":{"network":"tcp","type":"HTTP","sourceIP":"127.0.0.1","sourcePort":"5000","destinationIP":"93.184.216.34","destinationPort":"443","host":"example.com","dnsMode":"normal","process":"","processPath":"","uid":0},"chains":["proxy-1","Proxy"],"rule":"DomainSuffix","rulePayload":"example.com"}},"id":""})");
        }
    }
    return lines;
}

// Runs the event loop until the condition holds, without the test helpers' pauses. The loop
// sleeps between events as the app's own does: processEvents with a time bound never waits
// (it polls until the time is up), which cost this side a spinning processor and made its
// CPU per round trip mostly the spin.
bool runUntil(const std::function<bool()> &condition, std::chrono::seconds bound = std::chrono::seconds(30)) {
    auto deadline = std::chrono::steady_clock::now() + bound;
    QTimer tick; // wakes the wait now and then to look at the deadline
    tick.start(50);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
}

struct CountingListener : CoreEventListener {
    std::size_t delivered = 0;
    void onLog(const Log &) override { ++delivered; }
    void onDelay(const Delay &) override { ++delivered; }
    void onRequest(const TrackerInfo &) override { ++delivered; }
};

constexpr const char *kFakeEngineVariable = "NOVAREL_BENCH_FAKE_ENGINE";

bool writeAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        auto written = ::write(fd, bytes.data(), bytes.size());
        if (written <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

// The app's own reader of a line's JSON, beside the raw parse above.
void BM_EventLinesLineJsonParse(benchmark::State &state) {
    auto lines = eventLines();
    for (auto _ : state)
        for (const auto &line : lines) benchmark::DoNotOptimize(parseLineJson(line));
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * lines.size()));
}

// The text of a string member in a compact JSON line, cut out without parsing (the benchmark
// engine's own commands carry no escapes in their method names and ids).
std::string_view textMember(std::string_view line, std::string_view opening) {
    const auto at = line.find(opening);
    if (at == std::string_view::npos) return {};
    const auto from = at + opening.size();
    const auto to = line.find('"', from);
    return to == std::string_view::npos ? std::string_view() : line.substr(from, to - from);
}

// The engine side of the event benchmark and of the instant round trips: connects to the
// control port, answers startLog with every event line in one write and any other command
// with true at once; ends with the socket.
int runFakeEngine(const char *portText) {
    std::string burst;
    for (const auto &line : eventLines()) burst += line + "\n";
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(std::atoi(portText)));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) return 1;
    std::string pending;
    char buffer[65536];
    for (;;) {
        auto got = ::read(fd, buffer, sizeof buffer);
        if (got <= 0) break;
        pending.append(buffer, static_cast<std::size_t>(got));
        // Every command read so far is answered in one write. The app writes its commands
        // compactly with "method" first and "id" last, so both are cut out of the line as
        // they are rather than parsed: this engine's cost per command is next to nothing.
        std::string replies;
        bool burstAsked = false;
        std::size_t start = 0;
        for (auto end = pending.find('\n'); end != std::string::npos; end = pending.find('\n', start)) {
            const std::string_view line(pending.data() + start, end - start);
            start = end + 1;
            const auto method = textMember(line, "\"method\":\"");
            if (method == "startLog") {
                burstAsked = true;
                continue;
            }
            replies += R"({"method":")";
            replies += method;
            replies += R"(","data":true,"id":")";
            replies += textMember(line, "\"id\":\"");
            replies += "\",\"code\":0}\n";
        }
        pending.erase(0, start);
        if (!replies.empty() && !writeAll(fd, replies)) break;
        if (burstAsked && !writeAll(fd, burst)) break;
    }
    ::close(fd);
    return 0;
}

// The engine the running benchmark needs; switching stops the other one first.
enum class EngineKind { none, fake, standIn };

bool useEngine(EngineKind kind) {
    static EngineKind running = EngineKind::none;
    static QTemporaryDir home;
    if (running == kind) return true;
    try {
        if (running != EngineKind::none) test::await(coreController().shutdown(true));
        running = EngineKind::none;
        qputenv("NOVAREL_KEY_FILE", home.filePath("hub.key").toUtf8());
        coreController().setHomeDirPath(home.filePath("home"));
        if (kind == EngineKind::fake) {
            qputenv(kFakeEngineVariable, "1");
            coreService().setEnginePath(QCoreApplication::applicationFilePath());
            auto started = test::await(coreController().preload());
            qunsetenv(kFakeEngineVariable);
            if (!started.isEmpty()) return false;
        } else {
            coreService().setEnginePath(QStringLiteral(NOVAREL_ENGINE_PROGRAM));
            auto started = test::await(coreController().preload());
            if (!started.isEmpty() || !test::await(coreController().init(10))) return false;
        }
        running = kind;
        return true;
    } catch (const std::exception &) {
        return false;
    }
}

void BM_EventLinesReadAndDelivered(benchmark::State &state) {
    if (!useEngine(EngineKind::fake)) {
        state.SkipWithError("the benchmark's own engine did not start");
        return;
    }
    const auto count = eventLines().size();
    CountingListener listener;
    coreEventManager().addListener(&listener);
    for (auto _ : state) {
        listener.delivered = 0;
        coreController().startLog();
        if (!runUntil([&] { return listener.delivered == count; })) state.SkipWithError("events were not delivered");
    }
    coreEventManager().removeListener(&listener);
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * count));
}

void BM_EventLinesRawParse(benchmark::State &state) {
    auto lines = eventLines();
    for (auto _ : state)
        for (const auto &line : lines) benchmark::DoNotOptimize(Json::parse(line));
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * lines.size()));
}

QCoro::Task<void> roundTrips(int count, std::shared_ptr<int> answered) {
    for (int i = 0; i < count; ++i) {
        auto asking = coreController().isInit();
        const bool ready = co_await std::move(asking);
        if (ready) ++*answered;
    }
}

// CPU time, in nanoseconds, that a process has used so far: every thread of it, from the
// kernel's per-task run-time accounting.
std::int64_t processCpuNanos(pid_t pid) {
    std::int64_t total = 0;
    const QDir tasks(QStringLiteral("/proc/%1/task").arg(pid));
    for (const QString &task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile stat(tasks.filePath(task) + QStringLiteral("/schedstat"));
        if (stat.open(QIODevice::ReadOnly)) total += stat.readAll().split(' ').value(0).toLongLong();
    }
    return total;
}

// Times the threads of a process have gone to sleep waiting (voluntary context switches):
// unlike the processor time, a count that the machine's load leaves alone, and each reply or
// command that is not batched with others costs the side that waits for it one of them.
std::int64_t processWakeUps(pid_t pid) {
    std::int64_t total = 0;
    const QDir tasks(QStringLiteral("/proc/%1/task").arg(pid));
    for (const QString &task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile status(tasks.filePath(task) + QStringLiteral("/status"));
        if (!status.open(QIODevice::ReadOnly)) continue;
        for (const QByteArray &line : status.readAll().split('\n'))
            if (line.startsWith("voluntary_ctxt_switches:")) total += line.mid(24).trimmed().toLongLong();
    }
    return total;
}

// The engine this program started: its one child process.
pid_t engineProcessId() {
    const QDir tasks(QStringLiteral("/proc/self/task"));
    for (const QString &task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile children(tasks.filePath(task) + QStringLiteral("/children"));
        if (!children.open(QIODevice::ReadOnly)) continue;
        const auto ids = children.readAll().trimmed().split(' ');
        if (!ids.value(0).isEmpty()) return static_cast<pid_t>(ids.value(0).toInt());
    }
    return 0;
}

// Round trips of getIsInit, `depth` of them in flight at a time (1: each waits for the
// previous reply; more: pipelined, as the line protocol allows since replies carry the
// command's id). Reports each side's CPU time and wake-ups per round trip: this
// process (the app's side of the channel) and the engine process.
void commandRoundTrips(benchmark::State &state, EngineKind kind) {
    if (!useEngine(kind)) {
        state.SkipWithError("the engine did not start");
        return;
    }
    const int depth = static_cast<int>(state.range(0));
    constexpr int kBatch = 2000;
    const pid_t engine = engineProcessId();
    const pid_t self = ::getpid();
    const std::int64_t appBefore = processCpuNanos(self);
    const std::int64_t engineBefore = engine ? processCpuNanos(engine) : 0;
    const std::int64_t appWakeUpsBefore = processWakeUps(self);
    const std::int64_t engineWakeUpsBefore = engine ? processWakeUps(engine) : 0;
    for (auto _ : state) {
        auto answered = std::make_shared<int>(0);
        for (int lane = 0; lane < depth; ++lane) roundTrips(kBatch / depth, answered);
        if (!runUntil([&] { return *answered == kBatch / depth * depth; })) state.SkipWithError("round trips did not finish");
    }
    const double trips = static_cast<double>(state.iterations()) * (kBatch / depth * depth);
    state.SetItemsProcessed(static_cast<std::int64_t>(trips));
    state.counters["app_us_per_rt"] = static_cast<double>(processCpuNanos(self) - appBefore) / trips / 1000.0;
    state.counters["app_wakeups_per_rt"] = static_cast<double>(processWakeUps(self) - appWakeUpsBefore) / trips;
    if (engine) {
        state.counters["engine_us_per_rt"] = static_cast<double>(processCpuNanos(engine) - engineBefore) / trips / 1000.0;
        state.counters["engine_wakeups_per_rt"] = static_cast<double>(processWakeUps(engine) - engineWakeUpsBefore) / trips;
    }
}

// Against the stand-in engine, which parses each command and builds its reply.
void BM_CommandRoundTrips(benchmark::State &state) { commandRoundTrips(state, EngineKind::standIn); }
// Against this program's own engine, which answers every command at once with a fixed
// reply: what is left is the app's side of the channel and the loopback socket.
void BM_CommandRoundTripsInstantEngine(benchmark::State &state) { commandRoundTrips(state, EngineKind::fake); }

void BM_CommandLinesRawParse(benchmark::State &state) {
    // The two lines of one round trip: the command and its reply.
    const std::string command = Action{ActionMethod::getIsInit, Json(), "getIsInit#1765706400123456abcdefgh"}.toJson().dump();
    const std::string reply = R"({"method":"getIsInit","data":true,"id":"getIsInit#1765706400123456abcdefgh","code":0})";
    for (auto _ : state) {
        benchmark::DoNotOptimize(Json::parse(command));
        benchmark::DoNotOptimize(Json::parse(reply));
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}

} // namespace

BENCHMARK(BM_EventLinesReadAndDelivered)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_EventLinesRawParse)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EventLinesLineJsonParse)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CommandRoundTrips)->Arg(1)->Arg(16)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CommandRoundTripsInstantEngine)->Arg(1)->Arg(16)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CommandLinesRawParse)->Unit(benchmark::kMicrosecond);

int main(int argc, char **argv) {
    if (qEnvironmentVariableIsSet(kFakeEngineVariable)) return argc == 2 ? runFakeEngine(argv[1]) : 2;
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    setCoreLogSink([](CoreLogLevel, const std::string &) {});
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    test::await(coreController().shutdown(true));
    return 0;
}
