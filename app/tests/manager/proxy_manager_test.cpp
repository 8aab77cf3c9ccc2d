/*
 * Pushes proxy states through a watched cell into a ProxyManager and compares, as text, the calls
 * that come out on the "proxy" method channel. The fixture plays the platform's side of that
 * channel and records what it receives. Calls are read after the event loop has run for a moment.
 * The channel is looked up by name and shared, so the fixture removes its handler at the end.
 */
#include "channels/method_channel.h"
#include "manager/proxy_manager.h"

#include "loop.h"

#include <gtest/gtest.h>

using namespace novarel;
using nlohmann::json;

namespace {

// A stand-in for the state cell: holds a value and tells the watcher of each change.
struct StateCell {
    ProxyState value{ProxyState::Fields{false, true, List<std::string>{"localhost"}, 7890}};
    std::function<void(const ProxyState &)> listener;
    bool watched = false;

    // Keeps one listener, a later one replacing it, and calls it at once with the current value.
    // Cancelling just clears watched, which the tests read.
    ProxyStateWatch watch() {
        return [this](std::function<void(const ProxyState &)> l) {
            listener = std::move(l);
            watched = true;
            listener(value);
            return std::function<void()>([this] { watched = false; });
        };
    }
    void set(ProxyState next) {
        value = std::move(next);
        if (listener) listener(value);
    }
};

struct ProxyManagerTest : ::testing::Test {
    ProxyManagerTest() {
        MethodChannel::named("proxy").setPlatformHandler([this](MethodCall call) -> QCoro::Task<json> {
            std::string text = call.method;
            // The default nlohmann object sorts its keys, so bypassDomain comes before port in the
            // expected texts.
            if (!call.arguments.is_null()) text.append(" ").append(call.arguments.dump());
            calls.push_back(std::move(text));
            co_return json(true);
        });
    }
    ~ProxyManagerTest() override { MethodChannel::named("proxy").setPlatformHandler({}); }
    // Empties the record as it returns it, so each check sees the calls made since the last one.
    std::vector<std::string> takeCalls() {
        test::spin(std::chrono::milliseconds(5));
        return std::exchange(calls, {});
    }
    std::vector<std::string> calls;
};

TEST_F(ProxyManagerTest, ReactsToEachChangeOfTheState) {
    StateCell cell;
    auto manager = std::make_unique<ProxyManager>(new QWidget, cell.watch());
    EXPECT_EQ(takeCalls(), std::vector<std::string>{"StopProxy"}) << "the first value is sent even when off";

    const auto started = cell.value.copyWith({.isStart = true});
    struct Step {
        const char *name;
        ProxyState state;
        std::vector<std::string> expected;
    };
    // Order matters: each step is judged against the state before it. The last cell.value is read
    // while the list is built, before any set, so it is the initial stopped state.
    const std::vector<Step> steps = {
        {"start with the setting on", started, {R"(StartProxy {"bypassDomain":["localhost"],"port":7890})"}},
        {"an equal bypass list in a new list", started.copyWith({.bassDomain = List<std::string>{"localhost"}}), {}},
        {"new port", started.copyWith({.port = 7891}), {R"(StartProxy {"bypassDomain":["localhost"],"port":7891})"}},
        {"new bypass list",
         started.copyWith({.bassDomain = List<std::string>{"localhost", "*.lan"}, .port = 7891}),
         {R"(StartProxy {"bypassDomain":["localhost","*.lan"],"port":7891})"}},
        {"setting off while started",
         started.copyWith({.systemProxy = false, .bassDomain = List<std::string>{"localhost", "*.lan"}, .port = 7891}),
         {"StopProxy"}},
        {"proxy stopped", cell.value, {"StopProxy"}},
    };
    for (const auto &step : steps) {
        cell.set(step.state);
        EXPECT_EQ(takeCalls(), step.expected) << step.name;
    }

    manager.reset();
    EXPECT_FALSE(cell.watched) << "the watch ends with the manager";
}

TEST_F(ProxyManagerTest, AFailingCallChangesNothing) {
    MethodChannel::named("proxy").setPlatformHandler({});
    StateCell cell;
    ProxyManager manager(new QWidget, cell.watch());
    cell.set(cell.value.copyWith({.isStart = true}));
    test::spin(std::chrono::milliseconds(5));
    EXPECT_TRUE(cell.watched);
}

} // namespace
