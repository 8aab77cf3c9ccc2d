/*
 * Tests how the system proxy setting is taken over and given back, from the bare decision up to
 * the method channel. SystemProxyOwner is first driven alone with plain settings. HostFixture then
 * puts a SystemProxyHost on a recording backend and reaches it through the "proxy" channel, so a
 * call passes the argument checks, the ownership decision and a delayed write before the recorded
 * settings are compared. A child process covers the teardown at exit, and the text quoting for
 * GVariant is checked on strings alone.
 */
#include "channels/method_channel.h"
#include "channels/proxy.h"
#include "core/helper_service.h"
#include "platform/linux/gsettings_proxy.h"
#include "platform/platform_channels.h"
#include "platform/system_proxy_host.h"
#include "platform/system_proxy_owner.h"

#include "loop.h"

#include <QCoroTimer>

#include <gtest/gtest.h>

using namespace novarel;
using nlohmann::json;

namespace {

const ProxySettings user{{"enabled", "true"}, {"server", "proxy.corp:3128"}, {"bypass", "intranet"}};
// The two settings of ours differ in the port alone, which is enough to tell a restart on another
// port from a repeat.
const ProxySettings ours7890{{"enabled", "true"}, {"server", "127.0.0.1:7890"}, {"bypass", "localhost"}};
const ProxySettings ours9090{{"enabled", "true"}, {"server", "127.0.0.1:9090"}, {"bypass", "localhost"}};
const ProxySettings userLater{{"enabled", "true"}, {"server", "other.corp:8080"}, {"bypass", ""}};

TEST(SystemProxyOwner, GivesBackOnlyWhatItSet) {
    struct Case {
        const char *name;
        // Each pair is one start: what the system held just before it, and what the app then set.
        std::vector<std::pair<ProxySettings, ProxySettings>> takes; // (current, ours)
        ProxySettings currentAtStop;
        std::optional<ProxySettings> restore;
    };
    const std::vector<Case> cases = {
        {"nothing taken", {}, user, std::nullopt},
        {"ours still in place", {{user, ours7890}}, ours7890, user},
        {"replaced by the user", {{user, ours7890}}, userLater, std::nullopt},
        {"port changed twice: the user's first setting comes back", {{user, ours7890}, {ours7890, ours9090}}, ours9090, user},
        {"user changed it between two starts", {{user, ours7890}, {userLater, ours9090}}, ours9090, userLater},
    };
    for (const auto &c : cases) {
        SystemProxyOwner owner;
        // In the case of two ports, the first take remembers the user's setting. The second finds
        // ours7890 in place, which is the app's own value, so it must not replace what is
        // remembered; release(ours9090) therefore gives the user's setting. With userLater found
        // instead, that newer setting is the one to remember.
        for (const auto &[current, ours] : c.takes) owner.take(current, ours);
        EXPECT_EQ(owner.release(c.currentAtStop), c.restore) << c.name;
        // The hold ends even when release gave nothing because the user had replaced the setting.
        EXPECT_FALSE(owner.holds()) << c.name;
        EXPECT_EQ(owner.release(c.currentAtStop), std::nullopt) << c.name << ": a second stop gives nothing back";
    }
}

// Each write takes a while, as gsettings or a slow registry does; calls that are not
// awaited would then interleave unless the host runs them one after the other.
class SlowBackend : public RecordingProxyBackend {
public:
    using RecordingProxyBackend::RecordingProxyBackend;
    // The settings come by value because the coroutine suspends before it uses them; a reference
    // could have lost its target by then. Recording happens after the pause, so settings() shows
    // the old value for about 20 ms.
    QCoro::Task<bool> write(ProxySettings settings) override {
        auto pause = QCoro::sleepFor(std::chrono::milliseconds(20));
        co_await std::move(pause);
        auto writing = RecordingProxyBackend::write(std::move(settings));
        const bool written = co_await std::move(writing);
        co_return written;
    }
};

struct HostFixture : ::testing::Test {
    HostFixture() {
        auto owned = std::make_unique<SlowBackend>(user);
        // Borrowed before ownership moves into the host, so the pointer is good only while the
        // host lives.
        backend = owned.get();
        host = std::make_unique<SystemProxyHost>(std::move(owned));
    }
    // Goes by the channel's name rather than through the host pointer, as the app's callers would.
    // A refused call surfaces here as a MethodChannelError thrown out of await.
    json call(const std::string &method, json arguments = nullptr) {
        return test::await(MethodChannel::named("proxy").invokeMethod(method, std::move(arguments)));
    }
    RecordingProxyBackend *backend = nullptr;
    std::unique_ptr<SystemProxyHost> host;
};

TEST_F(HostFixture, StartPointsTheSystemAtThePortAndStopGivesTheUsersSettingBack) {
    EXPECT_EQ(call("StartProxy", {{"port", 7890}, {"bypassDomain", {"localhost", "*.lan"}}}), json(true));
    EXPECT_EQ(backend->settings().at("server"), "127.0.0.1:7890");
    EXPECT_EQ(backend->settings().at("bypass"), "localhost;*.lan");
    EXPECT_EQ(call("StopProxy"), json(true));
    EXPECT_EQ(backend->settings(), user);
}

TEST_F(HostFixture, AStopWithoutAStartOrAfterTheUsersChangeWritesNothing) {
    EXPECT_EQ(call("StopProxy"), json(true));
    EXPECT_TRUE(backend->writes().empty());

    call("StartProxy", {{"port", 7890}, {"bypassDomain", json::array()}});
    backend->setSettings(userLater);
    // The start has already written once, so the stop is judged by the count not growing rather
    // than by an empty list.
    const auto writes = backend->writes().size();
    EXPECT_EQ(call("StopProxy"), json(true));
    EXPECT_EQ(backend->writes().size(), writes);
    EXPECT_EQ(backend->settings(), userLater);
}

// The three calls are sent before any is awaited. In order they write port 7890, port 9090 and
// then the user's setting. If the second start read the system before the first write had landed,
// or the stop overtook a start, the count or the final setting would differ.
TEST_F(HostFixture, CallsSentWithoutWaitingTakeEffectInOrder) {
    auto &channel = MethodChannel::named("proxy");
    auto first = channel.invokeMethod("StartProxy", {{"port", 7890}, {"bypassDomain", {"a"}}});
    auto second = channel.invokeMethod("StartProxy", {{"port", 9090}, {"bypassDomain", {"a"}}});
    auto third = channel.invokeMethod("StopProxy");
    test::await(std::move(first));
    test::await(std::move(second));
    test::await(std::move(third));
    EXPECT_EQ(backend->settings(), user);
    ASSERT_EQ(backend->writes().size(), 3u);
    EXPECT_EQ(backend->writes()[1].at("server"), "127.0.0.1:9090");
}

TEST_F(HostFixture, MalformedStartArgumentsAreRefused) {
    // In turn: no arguments, no port, a port as text, the values just outside 1 to 65535 at either
    // end, a bypass entry that is no string, and a bypass that is no list. None may reach the
    // backend, which the empty write list at the end confirms.
    const std::vector<json> cases = {
        json(nullptr),
        json::parse(R"({"bypassDomain":[]})"),
        json::parse(R"({"port":"7890","bypassDomain":[]})"),
        json::parse(R"({"port":0,"bypassDomain":[]})"),
        json::parse(R"({"port":65536,"bypassDomain":[]})"),
        json::parse(R"({"port":7890,"bypassDomain":[1]})"),
        json::parse(R"({"port":7890,"bypassDomain":"a"})"),
    };
    for (const auto &arguments : cases) {
        EXPECT_THROW(call("StartProxy", arguments), MethodChannelError) << arguments.dump();
    }
    EXPECT_THROW(call("Unknown"), MethodChannelError);
    EXPECT_TRUE(backend->writes().empty());
}

// The process entry's services and channels are process-wide: they are torn down by the
// static destructors after main returns, in whatever order those run.
TEST(PlatformChannelsDeathTest, TheProcessEndsCleanlyAfterServingTheChannels) {
    // In this style the child runs the test binary afresh instead of continuing from a fork, so it
    // does not inherit the state of a process that may already have threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // std::exit runs the static destructors, the very step under test. A crash there fails the
    // expected status 0, and 4 marks a wrong answer from the channel instead.
    EXPECT_EXIT(
        {
            installHelperService();
            installPlatformChannels();
            // With nothing of ours in place a stop answers at once and leaves the system alone.
            const json stopped = test::await(MethodChannel::named("proxy").invokeMethod("StopProxy"));
            std::exit(stopped == json(true) ? 0 : 4);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(GSettingsText, StringsAndListsAreQuotedForGVariant) {
    // A quote and a backslash each gain a backslash in front, so neither can end the text early or
    // change the character after it.
    EXPECT_EQ(gvariantString("manual"), "'manual'");
    EXPECT_EQ(gvariantString("a'b\\c"), "'a\\'b\\\\c'");
    EXPECT_EQ(gvariantStringList({}), "[]");
    EXPECT_EQ(gvariantStringList({"localhost", "it's"}), "['localhost', 'it\\'s']");
}

} // namespace
