// The engine channel: event lines read and delivered to a listener per second, and command
// round trips per second against the stand-in engine, each beside nlohmann's raw parse rate
// of the very same lines.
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
#include <QTemporaryDir>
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

// Runs the event loop until the condition holds, without the test helpers' pauses.
bool runUntil(const std::function<bool()> &condition, std::chrono::seconds bound = std::chrono::seconds(30)) {
    auto deadline = std::chrono::steady_clock::now() + bound;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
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

// The engine side of the event benchmark: connects to the control port, answers startLog
// with every event line in one write and any other command with true; ends with the socket.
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
        for (auto end = pending.find('\n'); end != std::string::npos; end = pending.find('\n')) {
            const auto command = Json::parse(pending.substr(0, end), nullptr, false);
            pending.erase(0, end + 1);
            if (!command.is_object()) continue;
            const auto method = command.value("method", std::string());
            const bool ok = method == "startLog"
                                ? writeAll(fd, burst)
                                : writeAll(fd, Json{{"method", method}, {"data", true}, {"id", command.value("id", Json())},
                                                    {"code", 0}}.dump() + "\n");
            if (!ok) break;
        }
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

void BM_CommandRoundTrips(benchmark::State &state) {
    if (!useEngine(EngineKind::standIn)) {
        state.SkipWithError("the stand-in engine did not start");
        return;
    }
    constexpr int kBatch = 200;
    for (auto _ : state) {
        auto answered = std::make_shared<int>(0);
        roundTrips(kBatch, answered);
        if (!runUntil([&] { return *answered == kBatch; })) state.SkipWithError("round trips did not finish");
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * kBatch);
}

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
BENCHMARK(BM_CommandRoundTrips)->Unit(benchmark::kMillisecond)->UseRealTime();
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
