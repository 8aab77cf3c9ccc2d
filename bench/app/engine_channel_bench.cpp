// The engine channel: event lines read and delivered to a listener per second, and command
// round trips per second against the stand-in engine, each beside nlohmann's raw parse rate
// of the very same lines.
#include "core/core_controller.h"
#include "core/core_event_manager.h"
#include "core/core_log.h"
#include "core/core_service.h"
#include "core/incoming.h"
#include "loop.h"

#include <QApplication>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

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

void BM_EventLinesReadAndDelivered(benchmark::State &state) {
    auto lines = eventLines();
    CountingListener listener;
    coreEventManager().addListener(&listener);
    for (auto _ : state) {
        listener.delivered = 0;
        for (const auto &line : lines) coreService().handleResult(decodeLine(line));
        if (!runUntil([&] { return listener.delivered == lines.size(); }))
            state.SkipWithError("events were not delivered");
    }
    coreEventManager().removeListener(&listener);
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * lines.size()));
}

void BM_EventLinesRawParse(benchmark::State &state) {
    auto lines = eventLines();
    for (auto _ : state)
        for (const auto &line : lines) benchmark::DoNotOptimize(Json::parse(line));
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * lines.size()));
}

// One engine for every round-trip run.
bool engineStarted() {
    static bool started = [] {
        static QTemporaryDir home;
        qputenv("NOVAREL_KEY_FILE", home.filePath("hub.key").toUtf8());
        coreService().setEnginePath(QStringLiteral(NOVAREL_ENGINE_PROGRAM));
        coreController().setHomeDirPath(home.filePath("home"));
        try {
            test::await(coreController().preload());
            return test::await(coreController().init(10));
        } catch (const std::exception &) {
            return false;
        }
    }();
    return started;
}

QCoro::Task<void> roundTrips(int count, std::shared_ptr<int> answered) {
    for (int i = 0; i < count; ++i) {
        auto asking = coreController().isInit();
        const bool ready = co_await std::move(asking);
        if (ready) ++*answered;
    }
}

void BM_CommandRoundTrips(benchmark::State &state) {
    if (!engineStarted()) {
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
BENCHMARK(BM_CommandRoundTrips)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CommandLinesRawParse)->Unit(benchmark::kMicrosecond);

int main(int argc, char **argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    setCoreLogSink([](CoreLogLevel, const std::string &) {});
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    test::await(coreController().shutdown(true));
    return 0;
}
