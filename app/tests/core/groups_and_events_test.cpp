/*
 * Checks how the engine's proxy map becomes groups, and how engine events reach their listeners.
 * The group tests turn JSON text into a ComputeGroupsState, pass it to buildGroups or
 * toGroupsTask, and compare the result as one flat string. The event tests register listeners with
 * the shared coreEventManager(), send events and let the event loop run until they have arrived.
 * That manager holds on to listeners that live on a test's stack, so each event test removes its
 * own before it ends, and a log sink that captures locals is reset in the same way.
 */
#include "core/core_event_manager.h"
#include "core/core_log.h"
#include "core/groups_task.h"
#include "loop.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>

namespace novarel {
namespace {

using namespace std::chrono_literals;

// Wraps the proxies in the shape the engine replies with: the map under "proxies" and the order of
// names under "all". The delay and selection maps stay empty, so a result depends on the
// documents, the order and the sort type alone.
ComputeGroupsState stateOf(const char *proxiesJson, std::vector<std::string> all,
                           ProxiesSortType sortType = ProxiesSortType::none) {
    return ComputeGroupsState({.proxiesData = ProxiesData::fromJson(Json{{"proxies", Json::parse(proxiesJson)}, {"all", all}}),
                               .sortType = sortType,
                               .delayMap = DelayMap(),
                               .selectedMap = SelectedMap(),
                               .defaultTestUrl = "http://default/"});
}

// Flattens groups to text such as "G1[G2,b,a,]bare[]": a comma follows each member, and a group
// with none shows empty brackets. A nested group appears by name only, without its own members.
std::string describe(const List<Group> &groups) {
    std::string out;
    for (const auto &group : groups) {
        out += group.name() + "[";
        for (const auto &member : group.all()) out += member.name() + ",";
        out += "]";
    }
    return out;
}

TEST(GroupBuilding, ResolvesMembersAndKeepsTheEnginesGroupOrder) {
    // The odd entries each test one rule: "ghost" is listed by G1 but has no document, "lower"
    // spells its type in lower case, and "bare" has a group type but no member list.
    const char *proxies = R"({
        "b": {"name": "b", "type": "Shadowsocks"},
        "a": {"name": "a", "type": "Vmess"},
        "G2": {"name": "G2", "type": "URLTest", "now": "a", "all": ["b", "a"]},
        "G1": {"name": "G1", "type": "Selector", "all": ["G2", "ghost", "b", "a"]},
        "lower": {"name": "lower", "type": "selector", "all": ["a"]},
        "bare": {"name": "bare", "type": "Relay"}
    })";
    struct Case {
        std::vector<std::string> all;
        ProxiesSortType sort;
        const char *expected;
    };
    // In the third case "missing" has no document, "selector" does not match the group type
    // "Selector", and "a" is a plain proxy, so only G1 and bare remain. The last case sorts G1's
    // members G2, b, a by name into G2, a, b.
    const Case cases[] = {
        {{"G1", "G2", "a", "b"}, ProxiesSortType::none, "G1[G2,b,a,]G2[b,a,]"},
        {{"G2", "G1"}, ProxiesSortType::none, "G2[b,a,]G1[G2,b,a,]"},
        {{"G1", "missing", "lower", "a", "bare"}, ProxiesSortType::none, "G1[G2,b,a,]bare[]"},
        {{"G1"}, ProxiesSortType::name, "G1[G2,a,b,]"},
    };
    for (const auto &c : cases) {
        auto groups = buildGroups(stateOf(proxies, c.all, c.sort));
        EXPECT_EQ(describe(groups), c.expected);
    }
    auto groups = buildGroups(stateOf(proxies, {"G1"}));
    EXPECT_EQ(groups[0].all()[0].now(), "a") << "a nested group carries its own choice";
    EXPECT_EQ(groups[0].all()[0].type(), "URLTest");
}

TEST(GroupBuilding, EachGroupIsWhatItsDocumentWithItsMembersInPlaceReads) {
    // The group's reader given the group's document with each member's document in its
    // list, as the engine's entries say: what the built groups must equal, errors included.
    auto expected = [](const Json &proxies, const std::vector<std::string> &all) -> std::string {
        // Builds the expected text the slow way: whole documents are copied into each group's list
        // and read by Group::fromJson. buildGroups must agree with this on output and on errors.
        try {
            std::vector<Group> groups;
            for (const auto &name : all) {
                auto entry = proxies.find(name);
                // The order of these checks matters: "type" may be read from a const document only
                // once it is known to exist, since operator[] on a const Json must not be given a
                // missing key.
                if (entry == proxies.end() || !entry->is_object() || !entry->contains("type") ||
                    !GroupTypeExtension::valueList().contains((*entry)["type"].get<std::string>()))
                    continue;
                Json group = *entry;
                Json members = Json::array();
                if (entry->contains("all") && (*entry)["all"].is_array())
                    for (const auto &member : (*entry)["all"])
                        if (member.is_string() && proxies.contains(member.get<std::string>()))
                            members.push_back(proxies[member.get<std::string>()]);
                // Set even when the document has no "all" or one that is not an array, so such a
                // group reads as empty. In the first case G's list a, 7, ghost, H, a becomes the
                // documents of a, H and a: the repeat stays, while the number and the unknown name
                // go.
                group["all"] = members;
                groups.push_back(Group::fromJson(group));
            }
            std::string out;
            for (const auto &group : groups) out += group.toString() + ";";
            return out;
        } catch (const JsonReadError &e) {
            // An error becomes text as well, so one comparison covers both outcomes. The first
            // document that cannot be read ends the whole build, and groups read before it are not
            // reported.
            return std::string("error: ") + e.what();
        }
    };
    auto built = [](const char *proxies, const std::vector<std::string> &all) -> std::string {
        try {
            std::string out;
            for (const auto &group : buildGroups(stateOf(proxies, all))) out += group.toString() + ";";
            return out;
        } catch (const JsonReadError &e) {
            return std::string("error: ") + e.what();
        }
    };
    const char *const cases[] = {
        R"({"a": {"name": "a", "type": "Vmess", "history": [{"time": "2024-05-01T10:00:00Z", "delay": 12}], "udp": true},
            "G": {"name": "G", "type": "Selector", "now": "a", "hidden": true, "testUrl": "http://t/", "icon": "i",
                  "all": ["a", 7, "ghost", "H", "a"]},
            "H": {"name": "H", "type": "Fallback", "all": []}})",
        // A member that cannot be read, the second of its group.
        R"({"a": {"name": "a", "type": "Vmess"}, "b": {"type": "Vmess"},
            "G": {"name": "G", "type": "Selector", "all": ["a", "b"]}})",
        // A group whose own member cannot be read, and a bad member after it.
        R"({"b": {"type": "Vmess"}, "G": {"name": "G", "type": "Selector", "now": 3, "all": ["b"]}})",
        R"({"G": {"type": "Selector", "all": []}})",
        R"({"a": {"name": "a", "type": "Vmess"}, "G": {"name": "G", "type": "Relay"}, "H": {"name": "H", "type": "Selector", "all": 5}})",
    };
    for (const char *proxies : cases) {
        SCOPED_TRACE(proxies);
        // One list serves all the cases: "a" and "b" are never groups here, and "H" has no
        // document in some cases, so those names must be skipped without an error.
        const std::vector<std::string> all = {"G", "H", "a", "b"};
        const std::string want = expected(Json::parse(proxies), all);
        EXPECT_EQ(built(proxies, all), want);
    }
}

TEST(GroupBuilding, AnEmptyProxyMapGivesNoGroups) {
    EXPECT_TRUE(buildGroups(stateOf("{}", {"G1", "G2"})).empty());
}

TEST(GroupBuilding, RunsInAWorkerAndReportsItsErrors) {
    auto groups = test::await(toGroupsTask(stateOf(R"({"G": {"name": "G", "type": "Selector", "all": []}})", {"G"})));
    EXPECT_EQ(describe(groups), "G[]");
    // A group without a name cannot be read; the worker's error reaches the caller.
    EXPECT_THROW(test::await(toGroupsTask(stateOf(R"({"G": {"type": "Selector"}})", {"G"}))), JsonReadError);
}

// Keeps one string per event in a single list, so the order is checked across event types as well
// as within one.
struct Recorder : CoreEventListener {
    std::vector<std::string> seen;
    std::function<void()> onFirstCrash;
    void onLog(const Log &log) override { seen.push_back("log:" + log.payload()); }
    // A delay without a value would show as "delay:-99", which no event sent here can produce.
    void onDelay(const Delay &delay) override { seen.push_back("delay:" + std::to_string(delay.value().value_or(-99))); }
    void onLoaded(const std::string &name) override { seen.push_back("loaded:" + name); }
    void onCrash(const std::string &message) override {
        seen.push_back("crash:" + message);
        // std::exchange empties the member before the callback runs, so a second crash finds
        // nothing to call.
        if (onFirstCrash) std::exchange(onFirstCrash, nullptr)();
    }
};

TEST(CoreEvents, AreDeliveredLaterInOrderAndReadPerType) {
    Recorder first, second;
    coreEventManager().addListener(&first);
    coreEventManager().addListener(&second);
    // Four of the seven events arrive. The delay that is not an object, the loaded event whose
    // data is not a string and the delay without a name are dropped without stopping those behind
    // them, and 12.7 is read as 12.
    const char *events[] = {
        R"({"type":"log","data":{"LogLevel":"warning","Payload":"p"}})",
        R"({"type":"delay","data":{"name":"n","url":"u","value":12.7}})",
        R"({"type":"delay","data":"not an object"})",
        R"({"type":"loaded","data":"rules"})",
        R"({"type":"loaded","data":{"name":"x"}})",
        R"({"type":"delay","data":{"url":"u","value":1}})",
        R"({"type":"crash","data":"socket done"})",
    };
    for (const char *event : events) coreEventManager().sendEvent(CoreEvent::fromJson(Json::parse(event)));
    EXPECT_TRUE(first.seen.empty()) << "never inside sendEvent";
    const std::vector<std::string> expected = {"log:p", "delay:12", "loaded:rules", "crash:socket done"};
    // The second listener was added last, so once it has everything the first has too. The short
    // spin that follows gives an event that should have been dropped time to show up.
    EXPECT_TRUE(test::waitUntil([&] { return second.seen.size() == expected.size(); }, 2s));
    test::spin(20ms);
    EXPECT_EQ(first.seen, expected);
    EXPECT_EQ(second.seen, expected);
    coreEventManager().removeListener(&first);
    coreEventManager().removeListener(&second);
}

TEST(CoreEvents, ChangingTheListenersDuringADeliveryEndsThatDelivery) {
    Recorder first, second, late;
    // Adding a listener in the middle of a delivery changes the list being walked. Event "one"
    // therefore ends at first, and neither second nor late sees it, while "two" starts afresh and
    // reaches all three.
    first.onFirstCrash = [&] { coreEventManager().addListener(&late); };
    coreEventManager().addListener(&first);
    coreEventManager().addListener(&second);
    coreEventManager().sendEvent(CoreEvent{CoreEventType::crash, "one"});
    coreEventManager().sendEvent(CoreEvent{CoreEventType::crash, "two"});
    EXPECT_TRUE(test::waitUntil([&] { return late.seen.size() == 1; }, 2s));
    EXPECT_EQ(first.seen, (std::vector<std::string>{"crash:one", "crash:two"}));
    EXPECT_EQ(second.seen, std::vector<std::string>{"crash:two"}) << "the first delivery stopped after the changer";
    EXPECT_EQ(late.seen, std::vector<std::string>{"crash:two"});
    for (auto *listener : {&first, &second, &late}) coreEventManager().removeListener(listener);
}

struct Thrower : CoreEventListener {
    int calls = 0;
    void onCrash(const std::string &) override {
        ++calls;
        throw std::runtime_error("listener broke");
    }
};

// An error a listener raises never leaves the Qt event that delivers it: it is logged and
// the listeners after it still get the event.
TEST(CoreEvents, AListenersErrorIsLoggedAndTheOthersStillGetTheEvent) {
    std::vector<std::string> logs;
    // The sink holds a reference to the local logs, so it has to be replaced before this test
    // returns.
    setCoreLogSink([&logs](CoreLogLevel, const std::string &text) { logs.push_back(text); });
    Thrower thrower;
    Recorder after;
    coreEventManager().addListener(&thrower);
    coreEventManager().addListener(&after);
    coreEventManager().sendEvent(CoreEvent{CoreEventType::crash, "one"});
    coreEventManager().sendEvent(CoreEvent{CoreEventType::crash, "two"});
    // The recorder stands behind the thrower in the list, so its two events show that delivery
    // went on past both exceptions.
    EXPECT_TRUE(test::waitUntil([&] { return after.seen.size() == 2; }, 2s));
    EXPECT_EQ(thrower.calls, 2);
    EXPECT_EQ(std::count(logs.begin(), logs.end(), "engine event listener failed: listener broke"), 2);
    coreEventManager().removeListener(&thrower);
    coreEventManager().removeListener(&after);
    setCoreLogSink({});
}

} // namespace
} // namespace novarel
