// Readers and writers of the records the engine sends: groups, proxies, connections, logs,
// traffic, providers and the proxies answer.
#include "models/connection.h"
#include "models/engine_data.h"
#include "models/proxy_group.h"

#include <gtest/gtest.h>

#include <functional>
#include <regex>

using namespace novarel;

namespace {

// Only JsonReadError becomes an empty result. Any other exception escapes and fails the test, so a
// row marked as not reading proves that the reader itself refused the text.
template <class R> std::optional<R> tryRead(const Json &json) {
    try {
        return R::fromJson(json);
    } catch (const JsonReadError &) {
        return std::nullopt;
    }
}

} // namespace

// Accepted texts are checked three ways: they read, their members hold the expected values, and
// the written form reads back as an equal group.
TEST(EngineRecordsTest, GroupReaderTable) {
    struct Case {
        const char *json;
        bool reads;
        std::function<void(const Group &)> check;
    };
    // The first three rows are accepted: an unknown member is ignored, and a null list or icon
    // counts as a missing one. The others are refused. Type and name are required, the type name
    // must match with its case, so "select" does not stand for Selector, and one bad proxy in the
    // list refuses the whole group.
    const Case cases[] = {
        {R"({"type":"Selector","name":"Proxy","now":"hk","hidden":false,"testUrl":"https://t","icon":"i",
            "all":[{"name":"hk","type":"Shadowsocks"},{"name":"Auto","type":"URLTest","now":"jp"}],"extra":1})",
         true,
         [](const Group &g) {
             EXPECT_EQ(g.type(), GroupType::Selector);
             // A failed ASSERT leaves this lambda only. That is enough to keep the indexing below
             // off a short list, while the loop still goes on to the round trip.
             ASSERT_EQ(g.all().size(), 2u);
             EXPECT_EQ(g.all()[1].now(), std::optional<std::string>("jp"));
             EXPECT_FALSE(g.all()[0].now().has_value());
             // A hidden flag of false is kept as a value and is not the same as no flag; the next
             // row expects none at all.
             EXPECT_EQ(g.hidden(), std::optional<bool>(false));
             EXPECT_EQ(g.testUrl(), std::optional<std::string>("https://t"));
         }},
        {R"({"type":"URLTest","name":"Auto"})", true,
         [](const Group &g) {
             EXPECT_TRUE(g.all().empty());
             EXPECT_EQ(g.icon(), "");
             EXPECT_FALSE(g.now().has_value());
             EXPECT_FALSE(g.hidden().has_value());
         }},
        {R"({"type":"Relay","name":"R","all":null,"icon":null,"now":null})", true,
         [](const Group &g) {
             EXPECT_TRUE(g.all().empty());
             EXPECT_EQ(g.icon(), "");
         }},
        {R"({"type":"select","name":"P"})", false, nullptr},
        {R"({"name":"P"})", false, nullptr},
        {R"({"type":"Selector"})", false, nullptr},
        {R"({"type":"Selector","name":"P","hidden":"yes"})", false, nullptr},
        {R"({"type":"Selector","name":"P","all":[{"name":"a"}]})", false, nullptr},
        {R"({"type":"Selector","name":"P","all":[{"name":"a","type":1}]})", false, nullptr},
        {R"({"type":"Selector","name":"P","all":{"name":"a","type":"x"}})", false, nullptr},
        {R"({"type":"Selector","name":7})", false, nullptr},
    };
    for (const auto &c : cases) {
        const auto group = tryRead<Group>(Json::parse(c.json));
        // Stops the whole table at the first row whose outcome differs, and prints its text.
        ASSERT_EQ(group.has_value(), c.reads) << c.json;
        // Refused rows carry a null check function, and calling an empty std::function would
        // throw, so they must be skipped here.
        if (!group) continue;
        c.check(*group);
        // Records are compared, not texts, because the written form drops unknown members and
        // spells out the missing ones.
        EXPECT_EQ(Group::fromJson(group->toJson()), *group) << c.json;
    }
}

TEST(EngineRecordsTest, GroupAndProxyWriteEveryMemberInOrder) {
    const Group group({.type = GroupType::Fallback,
                       .all = List<Proxy>{Proxy({.name = "a", .type = "Vmess"})},
                       .name = "F"});
    // Members without a value are written as null instead of being left out, both in the group and
    // in the proxy inside it.
    EXPECT_EQ(group.toJson().dump(),
              R"({"type":"Fallback","all":[{"name":"a","type":"Vmess","now":null}],"now":null,"hidden":null,)"
              R"("testUrl":null,"icon":"","name":"F"})");
    // Searching backwards from position 0 can match only at the very start, so a result of 0 means
    // that the text begins with this prefix. The rest of the text is left unchecked.
    EXPECT_EQ(group.toString().rfind("Group(type: GroupType.Fallback, all: [Proxy(name: a, ", 0), 0u);
    EXPECT_EQ(DelayState({.delay = -1, .group = true}).toString(), "DelayState(delay: -1, group: true)");
}

// Which name wins depends on the type of the group. For URLTest the group's own current name comes
// first: now "a" with "b" given yields "a". For Selector and Relay the given name comes first: "a"
// with "b" yields "b", and "a" with "c" yields "c". A Fallback group that has no current name
// takes the given one.
TEST(EngineRecordsTest, CurrentSelectedName) {
    // No case puts proxies into the group, so the expected names must come out without a matching
    // proxy being listed.
    auto group = [](GroupType type, std::optional<std::string> now) {
        return Group({.type = type, .now = std::move(now), .name = "G"});
    };
    struct Case {
        Group group;
        std::string given;
        std::string expected;
    };
    const Case cases[] = {
        {group(GroupType::URLTest, "a"), "b", "a"},
        {group(GroupType::URLTest, ""), "b", "b"},
        {group(GroupType::Fallback, std::nullopt), "b", "b"},
        {group(GroupType::URLTest, std::nullopt), "", ""},
        {group(GroupType::Selector, "a"), "b", "b"},
        {group(GroupType::Selector, "a"), "", "a"},
        {group(GroupType::Selector, std::nullopt), "", ""},
        {group(GroupType::LoadBalance, "a"), "", "a"},
        {group(GroupType::Relay, "a"), "c", "c"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(GroupExt::getCurrentSelectedName(c.group, c.given), c.expected) << c.group.toString() << " " << c.given;
}

TEST(EngineRecordsTest, GroupLookupTypeListAndDelayOrder) {
    // Two groups share one name and one type, so only the icon can tell which of them was found.
    const List<Group> groups{Group({.type = GroupType::Selector, .icon = "first", .name = "G"}),
                             Group({.type = GroupType::Selector, .icon = "second", .name = "G"})};
    EXPECT_FALSE(GroupsExt::getGroup(groups, "H").has_value());
    // With duplicate names the first group in the list wins.
    EXPECT_EQ(GroupsExt::getGroup(groups, "G")->icon(), "first");

    EXPECT_EQ(GroupTypeExtension::valueList().items(),
              (std::vector<std::string>{"Selector", "URLTest", "Fallback", "LoadBalance", "Relay"}));

    std::vector<DelayState> delays;
    // The group flag is set just on the two zero delays, and the input is deliberately out of
    // order.
    for (const std::int64_t d : {120, 0, -1, 35, 0, -2}) delays.push_back(DelayState({.delay = d, .group = d == 0}));
    // compareTo gives a three-way result, and testing it for less than zero turns it into the
    // strict ordering that the sort needs. The comparison must stay consistent for equal delays,
    // or the sort would have undefined behaviour.
    std::stable_sort(delays.begin(), delays.end(),
                     [](const DelayState &a, const DelayState &b) { return DelayStateExt::compareTo(a, b) < 0; });
    std::vector<std::int64_t> order;
    for (const auto &d : delays) order.push_back(d.delay());
    // Positive delays come first in rising order, then the zeros, then the negative ones, again
    // rising. A plain numeric sort would have put -2 first.
    EXPECT_EQ(order, (std::vector<std::int64_t>{35, 120, 0, 0, -2, -1}));
    // The flag takes no part in the order: the same delay compares as equal even when one is a
    // group and the other is not.
    EXPECT_EQ(DelayStateExt::compareTo(DelayState({.delay = 5, .group = true}), DelayState({.delay = 5, .group = false})), 0);
}

TEST(EngineRecordsTest, ConnectionReaderTable) {
    // Holds the required members except start and metadata, so that each row can add its own
    // version of those two or leave one out.
    const std::string base = R"("id":"c1","chains":["Proxy","hk"],"rule":"Match","rulePayload":"")";
    // Mixes the hard cases in one object: a uid with a fraction, an enum name, a list and a member
    // that the reader does not know.
    const std::string metadata =
        R"("metadata":{"network":"tcp","host":"h","destinationIP":"1.2.3.4","destinationPort":"443","uid":1000.9,)"
        R"("dnsMode":"fake-ip","sourceGeoIP":["CN"],"unknown":true})";
    struct Case {
        std::string members;
        bool reads;
        std::function<void(const TrackerInfo &)> check;
    };
    const Case cases[] = {
        // Nine fractional digits and an offset: kept to the microsecond, as UTC.
        {base + "," + metadata + R"(,"start":"2024-05-01T10:00:00.123456789+08:00","upload":12.7)", true,
         [](const TrackerInfo &t) {
             // The offset is subtracted: 10:00 at +08:00 is 02:00 UTC. The fraction .123456789
             // splits into 123 milliseconds and 456 microseconds, and the last three digits are
             // dropped.
             EXPECT_EQ(t.start().microsecondsSinceEpoch(),
                       DateTime::utc(2024, 5, 1, 2, 0, 0, 123, 456).microsecondsSinceEpoch());
             // Fractions are cut, not rounded: 12.7 becomes 12.
             EXPECT_EQ(t.upload(), 12);
             // A missing byte count reads as 0, while a missing speed stays without a value, as
             // the next check shows.
             EXPECT_EQ(t.download(), 0);
             EXPECT_FALSE(t.downloadSpeed().has_value());
             // The same cut applies inside the metadata: 1000.9 becomes 1000.
             EXPECT_EQ(t.metadata().uid(), 1000);
             EXPECT_EQ(t.metadata().dnsMode(), std::optional<DnsMode>(DnsMode::fakeIp));
             EXPECT_EQ(t.metadata().sourceGeoIP().items(), std::vector<std::string>{"CN"});
             EXPECT_EQ(t.metadata().process(), "");
         }},
        {base + "," + metadata + R"(,"start":"2024-05-01T10:00:00Z","downloadSpeed":0,"uploadSpeed":2048.5)", true,
         [](const TrackerInfo &t) {
             EXPECT_EQ(t.start(), DateTime::utc(2024, 5, 1, 10));
             // A speed of 0 sent by the engine is a real value and must not be taken for an
             // unknown speed.
             EXPECT_EQ(t.downloadSpeed(), std::optional<std::int64_t>(0));
             EXPECT_EQ(t.uploadSpeed(), std::optional<std::int64_t>(2048));
         }},
        {base + "," + metadata + R"(,"start":"2024-05-01T10:00:00.5-02:30")", true,
         [](const TrackerInfo &t) {
             // A negative offset is added back: 10:00 at -02:30 is 12:30 UTC, and .5 of a second
             // is 500 milliseconds.
             EXPECT_EQ(t.start().microsecondsSinceEpoch(),
                       DateTime::utc(2024, 5, 1, 12, 30, 0, 500).microsecondsSinceEpoch());
         }},
        {base + R"(,"metadata":{},"start":"2024-05-01T10:00:00.000000001Z")", true,
         [](const TrackerInfo &t) {
             // One nanosecond is below the resolution kept, so the time falls exactly on 10:00.
             EXPECT_EQ(t.start(), DateTime::utc(2024, 5, 1, 10));
             // An empty metadata object equals the default record, whereas a null one is refused
             // further down the table.
             EXPECT_EQ(t.metadata(), Metadata());
         }},
        {base + "," + metadata + R"(,"start":"yesterday")", false, nullptr},
        {base + "," + metadata + R"(,"start":"2024-13-01T10:00:00Z")", false, nullptr},
        {base + "," + metadata, false, nullptr},
        {R"("id":"c1","chains":[],"rulePayload":"",)" + metadata + R"(,"start":"2024-05-01T10:00:00Z")", false, nullptr},
        {base + R"(,"metadata":{"destinationPort":443},"start":"2024-05-01T10:00:00Z")", false, nullptr},
        {base + R"(,"metadata":{"dnsMode":"bogus"},"start":"2024-05-01T10:00:00Z")", false, nullptr},
        {base + R"(,"metadata":null,"start":"2024-05-01T10:00:00Z")", false, nullptr},
        {R"("id":"c1","chains":[1],"rule":"r","rulePayload":"",)" + metadata + R"(,"start":"2024-05-01T10:00:00Z")",
         false, nullptr},
    };
    for (const auto &c : cases) {
        // Rows hold bare members so that they can be joined from pieces; the braces are added
        // here.
        const std::string text = "{" + c.members + "}";
        const auto info = tryRead<TrackerInfo>(Json::parse(text));
        ASSERT_EQ(info.has_value(), c.reads) << text;
        if (!info) continue;
        c.check(*info);
        // The first read has already cut fractions and moved the time to UTC, so nothing further
        // may be lost on the second pass.
        EXPECT_EQ(TrackerInfo::fromJson(info->toJson()), *info) << text;
    }
}

TEST(EngineRecordsTest, ConnectionWriterKeepsDeclarationOrder) {
    // Upload, download and both speeds are left unset on purpose; their keys must still be
    // written.
    const TrackerInfo info({.id = "x",
                            .start = DateTime::utc(2024, 1, 2, 3, 4, 5, 6),
                            .metadata = Metadata(),
                            .chains = List<std::string>{"a"},
                            .rule = "r",
                            .rulePayload = "p"});
    const Json json = info.toJson();
    std::vector<std::string> keys;
    for (const auto &[key, value] : json.items()) keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"id", "upload", "download", "start", "metadata", "chains", "rule",
                                              "rulePayload", "downloadSpeed", "uploadSpeed"}));
    // Milliseconds are padded to three digits, so 6 becomes .006. There are no microseconds here,
    // so no further digits follow.
    EXPECT_EQ(json["start"], "2024-01-02T03:04:05.006Z");
    EXPECT_TRUE(json["downloadSpeed"].is_null());
    // Even a default metadata record writes all of its members. Adding or removing one changes
    // this count, so it has to be updated together with the record.
    EXPECT_EQ(json["metadata"].size(), 17u);
    EXPECT_TRUE(json["metadata"]["dnsMode"].is_null());
}

TEST(EngineRecordsTest, LogEntriesTakeTheTimeOfReading) {
    // Checks just the shape of the time, since its value comes from the clock and cannot be known
    // in advance.
    const std::regex timeText(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d)");
    // The text carries a time of its own, which the reader must ignore in favour of the time of
    // reading; the inequality check below proves it.
    const Log warning = Log::fromJson(
        Json::parse(R"({"LogLevel":"warning","Payload":"x","dateTime":"1999-01-01 00:00:00"})"));
    EXPECT_EQ(warning.logLevel(), LogLevel::warning);
    EXPECT_EQ(warning.payload(), "x");
    EXPECT_TRUE(std::regex_match(warning.dateTime(), timeText)) << warning.dateTime();
    EXPECT_NE(warning.dateTime(), "1999-01-01 00:00:00");

    // A missing level reads as info, and a null payload is accepted like a missing one.
    const Log plain = Log::fromJson(Json::parse(R"({"Payload":null})"));
    EXPECT_EQ(plain.logLevel(), LogLevel::info);
    EXPECT_EQ(plain.payload(), "");
    EXPECT_TRUE(std::regex_match(plain.dateTime(), timeText));

    // Leniency ends at wrong values: an unknown level name or a number as payload refuses the
    // entry.
    EXPECT_FALSE(tryRead<Log>(Json::parse(R"({"LogLevel":"fatal"})")).has_value());
    EXPECT_FALSE(tryRead<Log>(Json::parse(R"({"Payload":3})")).has_value());

    const Log app = Log::app("[APP] hello");
    EXPECT_EQ(app.logLevel(), LogLevel::info);
    EXPECT_TRUE(std::regex_match(app.dateTime(), timeText));
    // The entry's own time is spliced into the expected text, because it differs on every run.
    EXPECT_EQ(app.toJson().dump(), R"({"LogLevel":"info","Payload":"[APP] hello","dateTime":")" + app.dateTime() + "\"}");
}

TEST(EngineRecordsTest, TrafficHoldsNumbersAsTheyCame) {
    // A number keeps the kind it had in the JSON: 1.5 stays floating-point, while the missing down
    // becomes an integer 0, not 0.0.
    const Traffic half = Traffic::fromJson(Json::parse(R"({"up":1.5})"));
    EXPECT_TRUE(half.up().isDouble());
    EXPECT_EQ(half.up().asDouble(), 1.5);
    EXPECT_TRUE(half.down().isInteger());
    EXPECT_EQ(half.down().asInteger(), 0);
    EXPECT_EQ(half.toString(), "Traffic(up: 1.5, down: 0)");
    // An integer must come out as 2048 without a decimal point, and null becomes 0 on the way
    // through.
    EXPECT_EQ(Traffic::fromJson(Json::parse(R"({"up":2048,"down":null})")).toJson().dump(),
              R"({"up":2048,"down":0})");
    EXPECT_FALSE(tryRead<Traffic>(Json::parse(R"({"up":"1"})")).has_value());
}

TEST(EngineRecordsTest, ProvidersAndProxiesAnswer) {
    const auto provider = ExternalProvider::fromJson(Json::parse(
        R"({"name":"p","type":"Proxy","path":null,"count":3.9,"vehicle-type":"HTTP","update-at":"2024-05-01T10:00:00.123456789Z"})"));
    // A null path is accepted and gives no value.
    EXPECT_FALSE(provider.path().has_value());
    EXPECT_EQ(provider.count(), 3);
    // As with connections, nanoseconds are dropped: .123456789 keeps 123 milliseconds and 456
    // microseconds.
    EXPECT_EQ(provider.updateAt(), DateTime::utc(2024, 5, 1, 10, 0, 0, 123, 456));
    EXPECT_EQ(ExternalProviderExt::updatingKey(provider), "provider_p");
    // The count is written as cut, 3 for the 3.9 that was read, and the time with six fractional
    // digits because it has microseconds.
    EXPECT_EQ(provider.toJson().dump(),
              R"({"name":"p","type":"Proxy","path":null,"count":3,"vehicle-type":"HTTP","update-at":"2024-05-01T10:00:00.123456Z"})");
    // The members given here are all good, but count and path are missing, and the text is
    // refused.
    EXPECT_FALSE(
        tryRead<ExternalProvider>(
            Json::parse(
                R"({"name":"p","type":"Proxy","vehicle-type":"HTTP","update-at":"2024-05-01T10:00:00Z"})"))
            .has_value());

    const auto data = ProxiesData::fromJson(
        Json::parse(R"({"proxies":{"a":{"type":"Direct"},"b":{"type":"Reject"}},"all":["b","a"]})"));
    // The same proxies with their keys in another order.
    const auto reordered = ProxiesData::fromJson(
        Json::parse(R"({"proxies":{"b":{"type":"Reject"},"a":{"type":"Direct"}},"all":["b","a"]})"));
    EXPECT_EQ(data, reordered);
    // Equal records must have equal hashes, so the hash may not depend on the order in which the
    // keys came.
    EXPECT_EQ(data.hash(), reordered.hash());
    // Unlike the keys of the proxies, the order of the list of names counts: the same two names
    // swapped make a different record.
    EXPECT_NE(data, ProxiesData::fromJson(Json::parse(
                        R"({"proxies":{"a":{"type":"Direct"},"b":{"type":"Reject"}},"all":["a","b"]})")));
    // The list is required even when there are no proxies, and one entry that is not a string
    // refuses the whole answer.
    EXPECT_FALSE(tryRead<ProxiesData>(Json::parse(R"({"proxies":{}})")).has_value());
    EXPECT_FALSE(tryRead<ProxiesData>(Json::parse(R"({"proxies":{},"all":["a",1]})")).has_value());
    EXPECT_TRUE(ProxiesData::empty().proxies().empty());
}

TEST(EngineRecordsTest, TakingTheProxiesDataReadsWhatTheStrictReaderReadsAndEmptiesTheSource) {
    // Rows carry no expected outcome, because the strict reader supplies it. A new text can be
    // added without deciding first whether it reads. The third row shows that the value of a proxy
    // may be of any kind, even a number or null.
    const char *const texts[] = {
        R"({"proxies":{"b":{"type":"Reject","history":[{"delay":5}]},"a":{"type":"Direct"}},"all":["b","a"]})",
        R"({"proxies":{},"all":[]})",
        R"({"all":["a"],"proxies":{"a":1,"b":null},"extra":true})",
        R"({"proxies":{"a":{}}})",
        R"({"proxies":{"a":{}},"all":["a",1]})",
        R"({"proxies":[],"all":[]})",
        R"({"proxies":null,"all":[]})",
        R"([])",
        R"(null)",
    };
    // Gives either the record or the message of the error, so that both readers can be compared on
    // success and on failure with the same code.
    auto reading = [](auto read) -> std::pair<std::optional<ProxiesData>, std::string> {
        try {
            return {read(), std::string()};
        } catch (const JsonReadError &e) {
            return {std::nullopt, e.what()};
        }
    };
    for (const char *text : texts) {
        SCOPED_TRACE(text);
        const Json source = Json::parse(text);
        const auto strict = reading([&] { return ProxiesData::fromJson(source); });
        // Works on a copy, because taking empties its argument while the comparison needs the
        // source intact.
        Json given = source;
        const auto taken = reading([&] { return ProxiesData::takeFromJson(std::move(given)); });
        // Both messages are empty when both readers succeed; when they fail, the wording must
        // match too, not just the fact of failing.
        EXPECT_EQ(taken.second, strict.second);
        ASSERT_EQ(taken.first.has_value(), strict.first.has_value());
        // After a failure there is nothing to compare, and the state the argument was left in is
        // not checked.
        if (!strict.first) continue;
        EXPECT_EQ(*taken.first, *strict.first);
        // Equality of the records ignores the order of the keys, so that order is compared
        // separately as a list of key and value texts.
        std::vector<std::string> takenOrder, strictOrder;
        for (const auto &[key, value] : taken.first->proxies()) takenOrder.push_back(key + "=" + value.dump());
        for (const auto &[key, value] : strict.first->proxies()) strictOrder.push_back(key + "=" + value.dump());
        EXPECT_EQ(takenOrder, strictOrder);
        // Looks at the argument again after the move on purpose. The member must still be there as
        // an empty object, which shows that a possibly large map was handed over instead of
        // duplicated.
        EXPECT_EQ(given["proxies"], Json::object()) << "the proxies were moved out, not copied";
    }
}

TEST(EngineRecordsTest, ConnectionDescriptions) {
    auto info = [](std::string host, std::string ip, std::string process, std::int64_t uid) {
        return TrackerInfo({.id = "x",
                            .start = DateTime(),
                            .metadata = Metadata({.uid = uid,
                                                  .network = "tcp",
                                                  .destinationIP = std::move(ip),
                                                  .destinationPort = "443",
                                                  .host = std::move(host),
                                                  .process = std::move(process)}),
                            .chains = List<std::string>(),
                            .rule = "",
                            .rulePayload = ""});
    };
    // With both known, the host comes first and the address follows after a slash.
    EXPECT_EQ(TrackerInfoExt::desc(info("h", "1.2.3.4", "", 0)), "tcp://h/1.2.3.4:443");
    EXPECT_EQ(TrackerInfoExt::desc(info("", "1.2.3.4", "", 0)), "tcp://1.2.3.4:443");
    EXPECT_EQ(TrackerInfoExt::desc(info("h", "", "", 0)), "tcp://h:443");
    EXPECT_EQ(TrackerInfoExt::desc(info("", "", "", 0)), "tcp://:443");
    EXPECT_EQ(TrackerInfoExt::progressText(info("", "", "", 1000)), "(1000)");
    // A uid of 0 counts as unknown and is left out, so only the process name remains.
    EXPECT_EQ(TrackerInfoExt::progressText(info("", "", "p", 0)), "p");
    // The process name is trimmed before the uid is added in brackets: " p " with 7 gives "p (7)".
    EXPECT_EQ(TrackerInfoExt::progressText(info("", "", " p ", 7)), "p (7)");
}

TEST(EngineRecordsTest, LogExportText) {
    // Each entry begins its own line with its time; a text's further lines stay beneath it.
    const List<Log> logs{Log({.logLevel = LogLevel::warning, .payload = "a\nb\r\nc", .dateTime = "2025-01-02 03:04:05"}),
                         Log({.payload = "d", .dateTime = "2025-01-02 03:04:06"}),
                         Log({.logLevel = LogLevel::error, .payload = "", .dateTime = "2025-01-02 03:04:07"})};
    // The first payload has three lines: \n and \r\n each count as one break, no \r is left over,
    // and the later lines are indented by four spaces. Entries are joined by a line break, so none
    // follows the last one. The second entry sets no level and shows as info.
    EXPECT_EQ(encodeLogs(logs), "2025-01-02 03:04:05 [warning] a\n    b\n    c\n"
                                "2025-01-02 03:04:06 [info] d\n"
                                "2025-01-02 03:04:07 [error] ");
    EXPECT_EQ(encodeLogs(List<Log>()), "");
}
