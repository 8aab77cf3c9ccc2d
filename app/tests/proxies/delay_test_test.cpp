// The delay tests: what a name is tested as, where the answer is stored, batching, and that a
// failed or garbled answer never leaves a spinner or stops the later batches.
#include "common/completer.h"
#include "pages/proxies/delay_test.h"
#include "loop.h"

#include <QTimer>

#include <gtest/gtest.h>

#include <map>
#include <stdexcept>

using namespace novarel;
using namespace std::chrono_literals;

namespace {

// Stands in for the engine and records what the delay tests do to it. The callbacks from env()
// point back to this object, so it must outlive every test started with them.
struct FakeEngine {
    List<Group> groups;
    SelectedMap selected;
    std::string runtimeUrl = "http://runtime";
    // Keeps each stored delay in order, so the running mark stays visible after the result has
    // followed it.
    std::vector<Delay> stored;
    int sortRaised = 0;
    int running = 0;
    int maxRunning = 0;
    int finished = 0;
    std::vector<int> finishedAtStart; // per call, how many calls had finished when it started
    std::vector<std::string> asked;
    // What the engine answers for a name; by default the name, URL and 42.
    std::function<Delay(const std::string &url, const std::string &name)> answer = [](const std::string &url,
                                                                                       const std::string &name) {
        return Delay({.name = name, .url = url, .value = 42});
    };

    DelayTestEnv env() {
        DelayTestEnv e;
        // The state is read when the callback runs, not when the environment is built.
        e.groups = [this] { return groups; };
        e.selectedMap = [this] { return selected; };
        e.realTestUrl = [this](const std::optional<std::string> &url) {
            // A missing or blank URL gives the runtime one. Any other comes back with its
            // surrounding spaces, so the trimmed target expected for "Inner" must be trimmed by
            // the code under test.
            return url && !QString::fromStdString(*url).trimmed().isEmpty() ? *url : runtimeUrl;
        };
        // The strings are taken by value because the coroutine uses them after it has been
        // suspended. The captured pointer lives in the lambda, not in the coroutine's frame, so
        // the lambda must stay alive until the call finishes.
        e.getDelay = [this](std::string url, std::string name) -> QCoro::Task<Delay> {
            asked.push_back(name);
            // Recorded before the first suspension, so it tells how many earlier calls were over
            // when this one began.
            finishedAtStart.push_back(finished);
            maxRunning = std::max(maxRunning, ++running);
            Completer<bool> later;
            // The short delay keeps the call open, letting the rest of its batch start; answering
            // at once would never show more than one running.
            QTimer::singleShot(2, [later]() mutable { later.complete(true); });
            auto waiting = later.wait();
            co_await waiting;
            --running;
            // Counted before the answer is made, so a call whose answer throws still counts as
            // finished.
            ++finished;
            co_return answer(url, name);
        };
        e.setDelay = [this](const Delay &d) { stored.push_back(d); };
        e.addSortNum = [this] { ++sortRaised; };
        return e;
    }
    std::optional<std::int64_t> last(const std::string &name, const std::string &url) const {
        // Searches from the end, because a name first gets its running mark and then its result;
        // the latest entry is the one that counts.
        for (auto it = stored.rbegin(); it != stored.rend(); ++it)
            if (it->name() == name && it->url() == url) return it->value();
        return std::nullopt;
    }
};

// Built by appending: GCC 12 warns falsely on "p" + std::to_string(i).
std::string nameOf(int i) {
    std::string name = "p";
    name += std::to_string(i);
    return name;
}

std::vector<Proxy> proxies(std::initializer_list<std::string> names) {
    std::vector<Proxy> out;
    for (const auto &n : names) out.push_back(Proxy({.name = n, .type = "Shadowsocks"}));
    return out;
}

} // namespace

TEST(DelayTests, NamesResolveThroughGroupsToTheProxyAndUrlTheyStandFor) {
    FakeEngine engine;
    // "Inner" has a chosen member and its own test URL with spaces around it; "Empty" has neither
    // a choice nor a URL.
    engine.groups = List<Group>({
        Group({.type = GroupType::Selector, .all = List<Proxy>(proxies({"x", "y"})), .now = std::string("x"),
               .testUrl = std::string(" http://inner "), .name = "Inner"}),
        Group({.type = GroupType::Selector, .all = List<Proxy>(proxies({"y"})), .now = std::string(""), .name = "Empty"}),
    });
    const DelayTestEnv env = engine.env();
    struct Case {
        std::string name;
        std::optional<std::string> groupUrl;
        std::optional<DelayTarget> target;
    };
    for (const Case &c : {Case{"y", std::nullopt, DelayTarget{"y", "http://runtime"}},
                          Case{"y", std::string("  "), DelayTarget{"y", "http://runtime"}},
                          Case{"y", std::string("http://group"), DelayTarget{"y", "http://group"}},
                          Case{"Inner", std::string("http://group"), DelayTarget{"x", "http://inner"}},
                          // A group with nothing chosen stands for itself.
                          Case{"Empty", std::nullopt, DelayTarget{"Empty", "http://runtime"}},
                          Case{"", std::nullopt, std::nullopt}})
        EXPECT_EQ(delayTargetOf(env, c.name, c.groupUrl), c.target) << c.name;
    // The user's stored choice wins over the engine's for a Selector.
    engine.selected = SelectedMap({{"Inner", "y"}});
    // Only the member changes from "x" to "y"; the URL still comes from the group.
    EXPECT_EQ(delayTargetOf(engine.env(), "Inner", std::nullopt), (DelayTarget{"y", "http://inner"}));
}

TEST(DelayTests, GarbledOrFailedAnswersStoreMinusOneUnderTheRequestedTarget) {
    const DelayTarget target{"hk", "http://t"};
    struct Case {
        std::optional<Delay> answer;
        std::int64_t stored;
    };
    // A negative number is kept as the engine gave it. A missing value, an answer for another name
    // and no answer at all become -1.
    for (const Case &c : {Case{Delay({.name = "hk", .url = "http://t", .value = 88}), 88},
                          Case{Delay({.name = "hk", .url = "http://t", .value = -7}), -7},
                          Case{Delay({.name = "hk", .url = "http://t", .value = std::nullopt}), -1},
                          Case{Delay({.name = "other", .url = "http://t", .value = 88}), -1},
                          Case{std::nullopt, -1}}) {
        const Delay d = storedDelay(target, c.answer);
        // Name and URL come from the request even when the answer names "other"; otherwise the
        // requested entry would keep its running mark.
        EXPECT_EQ(d.name(), "hk");
        EXPECT_EQ(d.url(), "http://t");
        EXPECT_EQ(d.value(), std::optional<std::int64_t>(c.stored));
    }
}

TEST(DelayTests, AGroupRunsInBatchesOfAHundredOneAfterAnother) {
    FakeEngine engine;
    std::vector<Proxy> members;
    for (int i = 0; i < 250; ++i) members.push_back(Proxy({.name = nameOf(i), .type = "Vmess"}));
    // The list now has 251 entries but 250 names, which makes batches of 100, 100 and 50.
    members.push_back(members[3]); // a repeat is tested once
    test::await(delayTest(engine.env(), members, std::nullopt));
    ASSERT_EQ(engine.asked.size(), 250u);
    EXPECT_EQ(engine.maxRunning, 100);
    // Calls are recorded in starting order, so call 99 must see 0 finished, call 100 must see 100
    // and call 249 must see 200.
    for (std::size_t i = 0; i < engine.asked.size(); ++i)
        EXPECT_EQ(engine.finishedAtStart[i], static_cast<int>(i / 100) * 100) << i; // a batch starts after the last one ended
    // The counter goes up once for the whole run, not once per batch.
    EXPECT_EQ(engine.sortRaised, 1);
    for (int i = 0; i < 250; ++i) EXPECT_EQ(engine.last(nameOf(i), "http://runtime"), 42);
}

TEST(DelayTests, AFailingTestNeitherSpinsForeverNorStopsLaterBatches) {
    FakeEngine engine;
    engine.answer = [](const std::string &url, const std::string &name) -> Delay {
        // Three kinds of failure fall into the first batch: an exception, an answer without a
        // value, and an answer carrying another proxy's name.
        if (name == "p5") throw std::runtime_error("engine gone");
        if (name == "p6") return Delay({.name = "p6", .url = url, .value = std::nullopt});
        if (name == "p7") return Delay({.name = "p1", .url = url, .value = 9});
        return Delay({.name = name, .url = url, .value = 30});
    };
    std::vector<Proxy> members;
    for (int i = 0; i < 150; ++i) members.push_back(Proxy({.name = nameOf(i), .type = "Vmess"}));
    test::await(delayTest(engine.env(), members, std::string("http://g")));
    for (const char *failed : {"p5", "p6", "p7"}) EXPECT_EQ(engine.last(failed, "http://g"), -1) << failed;
    // The answer to "p7" claimed to be "p1" with 9; it must not replace the 30 that "p1" got
    // itself.
    EXPECT_EQ(engine.last("p1", "http://g"), 30);
    EXPECT_EQ(engine.last("p149", "http://g"), 30); // the second batch ran
    // Every test passed through the running mark first.
    EXPECT_EQ(engine.stored.size(), 300u);
    EXPECT_EQ(engine.stored.front().value(), 0);
    EXPECT_EQ(engine.sortRaised, 1);
}

TEST(DelayTests, EmptyListsAndEmptyNamesTestNothingButStillRaiseTheCounter) {
    FakeEngine engine;
    test::await(delayTest(engine.env(), {}, std::nullopt));
    // An empty name resolves to no target, so not even a running mark is stored for it.
    test::await(delayTest(engine.env(), proxies({""}), std::nullopt));
    EXPECT_TRUE(engine.asked.empty());
    EXPECT_TRUE(engine.stored.empty());
    EXPECT_EQ(engine.sortRaised, 2);
}

TEST(DelayTests, ASingleTestLeavesTheCounter) {
    FakeEngine engine;
    // The call is not awaited: it has stored the running mark by the time it returns, and the
    // result follows once the event loop has run the timer.
    proxyDelayTest(engine.env(), Proxy({.name = "solo", .type = "Trojan"}), std::nullopt);
    EXPECT_EQ(engine.last("solo", "http://runtime"), 0); // running at once
    ASSERT_TRUE(test::waitUntil([&] { return engine.last("solo", "http://runtime") == 42; }));
    // Unlike a group run, a single test leaves the counter at zero even after its result is in.
    EXPECT_EQ(engine.sortRaised, 0);
}
