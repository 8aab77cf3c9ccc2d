// The connections poll chain on a hand-driven clock, and the logs view's trailing throttle.
#include "common/completer.h"
#include "loop.h"
#include "pages/connections/connections_poller.h"
#include "pages/logs/logs_feed.h"

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <memory>
#include <stdexcept>

namespace novarel {
namespace {

using namespace std::chrono_literals;

// One-shots that fire only when the test says so.
struct FakeClock {
    // An entry counts as live while it is not cancelled and `fire` is still set. Firing empties
    // `fire`, so a spent timer and a cancelled one both drop out of pending().
    struct Armed {
        std::chrono::milliseconds delay;
        std::function<void()> fire;
        bool cancelled = false;
    };
    // Entries stay here for the life of the clock, in arming order; pending() does the filtering.
    std::vector<std::shared_ptr<Armed>> armed;

    // The returned callable holds a pointer to this clock, so the clock must outlive whatever arms
    // timers through it. The tests declare the clock before the poller for that reason. The cancel
    // function holds only its own entry, and calling it after the timer fired just sets a flag.
    OneShot oneShot() {
        return [this](std::chrono::milliseconds delay, std::function<void()> fire) -> std::function<void()> {
            auto entry = std::make_shared<Armed>(Armed{delay, std::move(fire)});
            armed.push_back(entry);
            return [entry] { entry->cancelled = true; };
        };
    }
    std::vector<std::shared_ptr<Armed>> pending() const {
        std::vector<std::shared_ptr<Armed>> live;
        for (const auto &a : armed)
            if (!a->cancelled && a->fire) live.push_back(a);
        return live;
    }
    // Fires the one pending timer; fails the test when there is not exactly one.
    std::chrono::milliseconds fireOnly() {
        auto live = pending();
        EXPECT_EQ(live.size(), 1u) << "exactly one timer armed";
        // EXPECT_EQ records the failure but carries on, so the empty case needs its own way out.
        // No test expects a delay of -1ms.
        if (live.empty()) return -1ms;
        auto entry = live.front();
        // The callback is taken out of the entry before it runs, so a timer it arms is the only
        // one pending afterwards. `entry` is a shared pointer of its own, so growth of `armed`
        // during the call does not disturb it.
        auto fire = std::exchange(entry->fire, nullptr);
        fire();
        return entry->delay;
    }
};

// An engine whose replies the test hands out one at a time. Each hand-out waits until its
// fetch has ended (resumption is posted to the loop), so the poller's next step has run.
struct FakeEngine {
    // Replies still owed, oldest fetch first; settleFirst() always takes the front.
    std::deque<std::shared_ptr<Completer<List<TrackerInfo>>>> waiting;
    int started = 0;
    // Shared with the fetches' frames, which may outlive a poller that went mid-fetch.
    std::shared_ptr<int> ended = std::make_shared<int>(0);

    FakeEngine() = default;
    FakeEngine(const FakeEngine &) = delete;
    FakeEngine &operator=(const FakeEngine &) = delete;
    // A fetch still out when a test ends is failed and run to its end here: left
    // suspended, its frame would outlive the test (the leak checker reports it).
    ~FakeEngine() {
        // Pollers declared after the engine are already destroyed here, so these fetches end with
        // nobody left to use the result. Failing them still lets each frame run to its end and be
        // counted.
        while (!waiting.empty()) {
            waiting.front()->completeError(std::make_exception_ptr(std::runtime_error("the engine went away")));
            waiting.pop_front();
        }
        EXPECT_TRUE(test::waitUntil([&] { return *ended == started; }, 30s)) << started - *ended << " fetches still suspended";
    }

    // The coroutine's captures live in the lambda object, not in its frame, and that object may go
    // with the poller mid-fetch. Everything that needs `this` therefore happens before the
    // co_await; after it only frame locals are used.
    ConnectionsPoller::Fetch fetch() {
        return [this]() -> QCoro::Task<List<TrackerInfo>> {
            // Counting in a destructor covers both ways out of the coroutine, a returned list and
            // an exception from the awaited reply.
            struct CountEnd {
                std::shared_ptr<int> ended;
                ~CountEnd() { ++*ended; }
            } countEnd{ended};
            ++started;
            auto reply = std::make_shared<Completer<List<TrackerInfo>>>();
            waiting.push_back(reply);
            // Kept as a named local so that the awaited object stays in the frame across the
            // suspension.
            auto wait = reply->wait();
            auto answer = co_await wait;
            co_return answer.value_or(List<TrackerInfo>());
        };
    }
    void answer(List<TrackerInfo> list) {
        // The list is moved out inside the callback, which is sound because settleFirst() calls it
        // at most once and before returning.
        settleFirst([&](Completer<List<TrackerInfo>> &reply) { reply.complete(std::move(list)); });
    }
    void fail() {
        settleFirst([](Completer<List<TrackerInfo>> &reply) {
            reply.completeError(std::make_exception_ptr(std::runtime_error("the connections reply is not a JSON object")));
        });
    }
    // The ASSERT macros return from this function only; the calling test goes on after a failure
    // here.
    void settleFirst(const std::function<void(Completer<List<TrackerInfo>> &)> &settle) {
        ASSERT_FALSE(waiting.empty());
        auto reply = waiting.front();
        waiting.pop_front();
        // Read before settling, so an end that comes at once is not missed. With one fetch already
        // ended the target is 2.
        const int target = *ended + 1;
        settle(*reply);
        ASSERT_TRUE(test::waitUntil([&] { return *ended >= target; }, 30s)) << "the fetch did not end";
    }
};

// Only the id and host vary. All connections share the chain "DIRECT", which the keyword test
// relies on.
TrackerInfo connection(std::string id, std::string host) {
    return TrackerInfo::fromJson(Json{{"id", id}, {"metadata", {{"host", host}, {"network", "tcp"}}}, {"chains", Json::array({"DIRECT"})},
                                      {"start", "2026-01-01T00:00:00Z"}, {"rule", "Match"}, {"rulePayload", ""}});
}

// The chain alternates two timers: a 0ms one that starts the fetch, and a 1000ms one, armed when
// the fetch ends, that merely arms the next 0ms one. Hence `started` is still 1 after the 1000ms
// timer fires and becomes 2 only after the following one.
TEST(ConnectionsPollerTest, OneFetchAtATimeEachASecondAfterTheLastEnded) {
    FakeClock clock;
    FakeEngine engine;
    ConnectionsPoller poller(engine.fetch(), clock.oneShot());
    poller.schedule();
    EXPECT_EQ(engine.started, 0) << "the first fetch waits for the next loop pass";
    EXPECT_EQ(clock.fireOnly(), 0ms);
    EXPECT_EQ(engine.started, 1);
    EXPECT_TRUE(clock.pending().empty()) << "nothing is armed while a fetch runs";

    engine.answer(List<TrackerInfo>{connection("a", "one.example")});
    ASSERT_EQ(poller.state().trackerInfos().size(), 1u);
    EXPECT_EQ(clock.fireOnly(), 1000ms) << "the next step one second after the fetch ended";
    EXPECT_EQ(engine.started, 1);
    EXPECT_EQ(clock.fireOnly(), 0ms);
    EXPECT_EQ(engine.started, 2);
}

TEST(ConnectionsPollerTest, AFailedFetchKeepsTheListAndTheChain) {
    FakeClock clock;
    FakeEngine engine;
    ConnectionsPoller poller(engine.fetch(), clock.oneShot());
    poller.schedule();
    clock.fireOnly();
    engine.answer(List<TrackerInfo>{connection("a", "one.example"), connection("b", "two.example")});
    // Two firings make one round: the 1000ms wait, then the 0ms step that starts the second fetch.
    clock.fireOnly();
    clock.fireOnly();
    engine.fail();
    EXPECT_EQ(poller.state().trackerInfos().size(), 2u) << "a failure leaves the list as it was";
    EXPECT_EQ(clock.fireOnly(), 1000ms) << "re-armed after the failure";
    clock.fireOnly();
    engine.answer(List<TrackerInfo>());
    EXPECT_TRUE(poller.state().trackerInfos().empty()) << "an answer without connections empties the list";
    EXPECT_EQ(engine.started, 3);
}

TEST(ConnectionsPollerTest, NothingStartsOnceStoppedEvenWithAFetchRunning) {
    FakeClock clock;
    FakeEngine engine;
    auto poller = std::make_unique<ConnectionsPoller>(engine.fetch(), clock.oneShot());
    poller->schedule();
    clock.fireOnly();
    ASSERT_EQ(engine.started, 1);
    poller.reset(); // the page goes while its fetch is out
    engine.answer(List<TrackerInfo>{connection("a", "one.example")});
    // This also gives the second half a clean start, since both pollers share the clock and the
    // later count of one pending timer must belong to `second`.
    EXPECT_TRUE(clock.pending().empty());
    EXPECT_EQ(engine.started, 1);

    // Stopped between steps: the armed timer is cancelled.
    ConnectionsPoller second(engine.fetch(), clock.oneShot());
    second.schedule();
    clock.fireOnly();
    engine.answer(List<TrackerInfo>());
    ASSERT_EQ(clock.pending().size(), 1u);
    second.stop();
    EXPECT_TRUE(clock.pending().empty());
}

TEST(ConnectionsPollerTest, SearchAndKeywordsFilterTheStoredList) {
    FakeClock clock;
    FakeEngine engine;
    ConnectionsPoller poller(engine.fetch(), clock.oneShot());
    // Called directly, without schedule(), so no timer has to be fired. The fetch must already be
    // waiting when answer() runs, and the task is awaited only after that.
    auto update = poller.updateConnections();
    engine.answer(List<TrackerInfo>{connection("a", "one.example"), connection("b", "two.example")});
    test::await(std::move(update));
    // Matches "two.example" only if the query is trimmed and compared without regard to case.
    poller.setQuery(" TWO ");
    const List<TrackerInfo> shown = poller.visible();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].id(), "b");
    // The query is cleared first so that the empty result below comes from the keyword alone.
    poller.setQuery("");
    poller.setKeywords(List<std::string>{"REJECT"});
    EXPECT_TRUE(poller.visible().empty());
    EXPECT_EQ(poller.state().trackerInfos().size(), 2u);
}

Log feedEntry(LogLevel level, std::string payload) {
    return Log({.logLevel = level, .payload = std::move(payload), .dateTime = "2026-01-01 00:00:00"});
}

// A throttle whose window the test closes.
struct FakeThrottle {
    // Set while a window is open.
    std::function<void()> pending;
    int dropped = 0;
    LogsFeed::Throttle throttle() {
        return [this](std::function<void()> operation) {
            // The first operation is kept and later ones are dropped, so the kept one has to look
            // up the newest list when it runs instead of carrying the list it was created for.
            if (pending) {
                ++dropped;
                return;
            }
            pending = std::move(operation);
        };
    }
    void close() {
        // `pending` is emptied before the call, so the operation could open a new window. Closing
        // with no window open does nothing.
        if (auto run = std::exchange(pending, nullptr)) run();
    }
};

TEST(LogsFeedTest, ABurstIsShownOnceAtTheEndOfTheWindowWithItsLatestList) {
    FakeThrottle throttle;
    std::vector<std::function<void()>> frames;
    // The third argument receives the work meant for the next frame; collecting it lets the test
    // run that step by hand.
    LogsFeed feed(List<Log>(), throttle.throttle(), [&](std::function<void()> f) { frames.push_back(std::move(f)); });
    std::vector<Log> all;
    for (int i = 0; i < 50; ++i) {
        all.push_back(feedEntry(LogLevel::info, QStringLiteral("line %1").arg(i).toStdString()));
        feed.receive(List<Log>(all));
    }
    // Of 50 calls the first opens the window and the other 49 fall into it.
    EXPECT_EQ(throttle.dropped, 49);
    EXPECT_TRUE(feed.state().logs().empty()) << "nothing shows before the window ends";
    throttle.close();
    ASSERT_EQ(frames.size(), 1u);
    frames[0]();
    EXPECT_EQ(feed.state().logs().size(), 50u);
    EXPECT_EQ(feed.updatesApplied(), 1);

    // An equal list (a new object, the same entries) opens no window.
    feed.receive(List<Log>(all));
    EXPECT_FALSE(throttle.pending);
}

TEST(LogsFeedTest, AnUpdateDueAfterDisposalDoesNothing) {
    FakeThrottle throttle;
    std::vector<std::function<void()>> frames;
    LogsFeed feed(List<Log>(), throttle.throttle(), [&](std::function<void()> f) { frames.push_back(std::move(f)); });
    feed.receive(List<Log>{feedEntry(LogLevel::error, "x")});
    throttle.close();
    // Disposal falls between the end of the window and the frame, the last point at which a queued
    // update could still reach the state.
    feed.dispose();
    for (auto &f : frames) f();
    EXPECT_TRUE(feed.state().logs().empty());
}

TEST(LogsFeedTest, TheRealWindowIsTrailingAndAbout300ms) {
    LogsFeed feed{List<Log>()};
    QElapsedTimer clock;
    // Started before the first receive(), so the elapsed time covers the whole window.
    clock.start();
    std::vector<Log> all;
    for (int i = 0; i < 5; ++i) {
        all.push_back(feedEntry(LogLevel::warning, QStringLiteral("w%1").arg(i).toStdString()));
        feed.receive(List<Log>(all));
    }
    ASSERT_TRUE(test::waitUntil([&] { return feed.state().logs().size() == 5; }, 3s));
    // The bound sits 50 ms under the nominal 300 to leave room for timer tolerance.
    EXPECT_GE(clock.elapsed(), 250) << "the update waits for the window to close";
    EXPECT_EQ(feed.updatesApplied(), 1);
}

TEST(LogsFeedTest, FollowQueryAndKeywordsKeepTheOtherFields) {
    LogsFeed feed(List<Log>{feedEntry(LogLevel::warning, "disk"), feedEntry(LogLevel::info, "A WARNing sign"),
                            feedEntry(LogLevel::error, "e")});
    feed.setQuery("WARN");
    const List<Log> shown = feed.visible();
    // "disk" matches through its level name, warning, and the info entry through its payload; the
    // error entry matches neither way.
    ASSERT_EQ(shown.size(), 2u) << "the level name or the payload holds the lower-cased query";
    EXPECT_EQ(shown[0].payload(), "disk");
    // "warning" and "a warning sign" both contain "warn" but never "warn" followed by a space, so
    // a trimmed query would show two entries here.
    feed.setQuery("warn ");
    EXPECT_TRUE(feed.visible().empty()) << "the query is not trimmed";
    feed.setQuery("warn");
    // Every keyword has to match. If one were enough, the info entry, which also passes the query,
    // would be shown.
    feed.setKeywords(List<std::string>{"error", "info"});
    EXPECT_TRUE(feed.visible().empty()) << "an entry has one level";
    EXPECT_TRUE(feed.state().autoScrollToEnd());
    feed.toggleFollow();
    EXPECT_FALSE(feed.state().autoScrollToEnd());
    EXPECT_EQ(feed.state().query(), "warn");
    EXPECT_EQ(feed.state().logs().size(), 3u);
}

} // namespace
} // namespace novarel
