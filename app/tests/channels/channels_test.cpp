/*
 * Exercises two named method channels from both ends: calls that the app sends out to the native
 * side, and calls that the native side sends in. For the outgoing direction a fake registers
 * itself as the platform handler, records each call and gives a fixed reply. For the incoming
 * direction calls are injected through invokeFromPlatform, and listeners write their names into a
 * log that shows who was reached and in what order. Channels and the window manager are reached
 * through global accessors, so every handler and listener has to be taken off again before the
 * object behind it goes away.
 */
#include "channels/method_channel.h"
#include "channels/proxy.h"
#include "channels/window_ext.h"

#include "loop.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace novarel;
using nlohmann::json;

namespace {

// Serves "proxy" on the native side for the test's lifetime, answering `reply`.
class ProxyChannelFake {
public:
    // The handler holds a pointer to this object and its own copy of the reply, which it can give
    // any number of times.
    explicit ProxyChannelFake(json reply) {
        MethodChannel::named("proxy").setPlatformHandler([this, reply](MethodCall call) -> QCoro::Task<json> {
            calls.push_back(std::move(call));
            co_return reply;
        });
    }
    // An empty handler unregisters the fake. Without this, a later call on the channel would run a
    // lambda that points to a destroyed object.
    ~ProxyChannelFake() { MethodChannel::named("proxy").setPlatformHandler({}); }
    std::vector<MethodCall> calls;
};

TEST(ProxyChannel, StartAndStopSendTheirMethodsAndArguments) {
    ProxyChannelFake fake(true);
    auto started = test::await(channel::proxy().startProxy(7890, {"localhost", "*.lan"}));
    auto stopped = test::await(channel::proxy().stopProxy());
    ASSERT_EQ(fake.calls.size(), 2u);
    EXPECT_EQ(fake.calls[0].method, "StartProxy");
    EXPECT_EQ(fake.calls[0].arguments, json::parse(R"({"port":7890,"bypassDomain":["localhost","*.lan"]})"));
    EXPECT_EQ(fake.calls[1].method, "StopProxy");
    // A method without arguments arrives with null, not with an empty object.
    EXPECT_TRUE(fake.calls[1].arguments.is_null());
    EXPECT_EQ(started, std::optional<bool>(true));
    EXPECT_EQ(stopped, std::optional<bool>(true));
}

TEST(ProxyChannel, RepliesOtherThanATruthValueCountAsNone) {
    // Nothing is converted: the text "true" and the number 1 count as no answer, just like null.
    // Only a JSON boolean gets through.
    const std::vector<std::pair<json, std::optional<bool>>> cases = {
        {json(false), false}, {json(nullptr), std::nullopt}, {json("true"), std::nullopt}, {json(1), std::nullopt}};
    for (const auto &[reply, expected] : cases) {
        // Each round has a fake of its own; the old one unregisters at the end of its round,
        // before the next one registers.
        ProxyChannelFake fake(reply);
        EXPECT_EQ(test::await(channel::proxy().stopProxy()), expected) << reply.dump();
    }
}

TEST(ProxyChannel, ACallThatNobodyServesFails) {
    // Clears the handler explicitly, so the result doesn't depend on which tests ran before.
    MethodChannel::named("proxy").setPlatformHandler({});
    EXPECT_THROW(test::await(channel::proxy().startProxy(1, {})), MethodChannelError);
}

class RecordingListener : public WindowExtListener {
public:
    RecordingListener(std::vector<std::string> &log, std::string name, bool fails = false)
        : log_(log), name_(std::move(name)), fails_(fails) {}
    void onShouldTerminate() override {
        // The name is logged before the throw, so a failing listener still shows up as reached.
        log_.push_back(name_);
        if (fails_) throw std::runtime_error("listener failed");
    }

private:
    std::vector<std::string> &log_;
    std::string name_;
    bool fails_;
};

json callWindowExt(const std::string &method) {
    windowExtManager(); // the manager serves the channel once it exists
    return test::await(MethodChannel::named("window_ext").invokeFromPlatform(method));
}

TEST(WindowExt, OnlyShouldTerminateReachesTheListenersInRegistrationOrder) {
    std::vector<std::string> log;
    RecordingListener first(log, "first", /*fails=*/true), second(log, "second");
    windowExtManager().addListener(&first);
    windowExtManager().addListener(&second);

    const std::vector<std::pair<std::string, std::vector<std::string>>> cases = {
        {"taskbarCreated", {}},
        {"somethingElse", {}},
        {"shouldTerminate", {"first", "second"}}, // a failing listener does not stop the others
    };
    for (const auto &[method, expected] : cases) {
        log.clear();
        EXPECT_TRUE(callWindowExt(method).is_null()) << method;
        EXPECT_EQ(log, expected) << method;
    }

    // Listeners are registered by address and live on the stack, so each must be removed before
    // the test returns.
    windowExtManager().removeListener(&first);
    log.clear();
    callWindowExt("shouldTerminate");
    EXPECT_EQ(log, std::vector<std::string>{"second"});
    windowExtManager().removeListener(&second);
    log.clear();
    EXPECT_TRUE(callWindowExt("shouldTerminate").is_null());
    EXPECT_TRUE(log.empty());
}

TEST(WindowExt, AListenerRemovedDuringTheCallIsNotCalled) {
    std::vector<std::string> log;
    RecordingListener later(log, "later");
    struct Remover : WindowExtListener {
        WindowExtListener *other = nullptr;
        // Changes the list of listeners while the manager is still going through it. This one is
        // registered first, so the other has not had its turn yet.
        void onShouldTerminate() override { windowExtManager().removeListener(other); }
    } remover;
    remover.other = &later;
    windowExtManager().addListener(&remover);
    windowExtManager().addListener(&later);
    callWindowExt("shouldTerminate");
    EXPECT_TRUE(log.empty());
    windowExtManager().removeListener(&remover);
}

} // namespace
