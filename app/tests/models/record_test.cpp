// The record machinery on a small record that holds one field of every kind.
#include "enum/enums.h"
#include "models/record.h"

#include <gtest/gtest.h>

#include <unordered_set>

namespace novarel {
namespace {

// Each row gives the member name, its type, the default's constructor arguments in parentheses and
// the JSON key. The record macros expand the list, so a new row changes construction, copying,
// equality, text and JSON together.
#define SAMPLE_INNER_FIELDS(F)                                                                       \
    F(enable, bool, (false), "enable")                                                               \
    F(scale, double, (1.0), "scale")
class Inner {
    NOVAREL_JSON_RECORD(Inner, SAMPLE_INNER_FIELDS)
};
NOVAREL_JSON_RECORD_DEFINE(Inner, SAMPLE_INNER_FIELDS)

using TextMap = Map<std::string>;
// id leaves its default empty, which makes it required when reading. Some keys differ from the
// member name, such as fpm and dns-mode. A fifth argument replaces the reader: EnumOr turns
// unknown texts into always. Row order sets the order of text and JSON output.
#define SAMPLE_FIELDS(F)                                                                             \
    F(id, std::int64_t, , "id")                                                                      \
    F(label, std::string, (""), "label")                                                             \
    F(note, std::optional<std::string>, (std::nullopt), "note")                                      \
    F(ratio, double, (0.5), "ratio")                                                                 \
    F(mode, Mode, (Mode::rule), "mode")                                                              \
    F(dnsMode, DnsMode, (DnsMode::fakeIp), "dns-mode")                                               \
    F(findProcessMode, FindProcessMode, (FindProcessMode::off), "fpm", EnumOr<FindProcessMode::always>) \
    F(inner, Inner, (), "inner")                                                                     \
    F(names, List<std::string>, ("a", "b"), "names")                                                 \
    F(map, TextMap, (), "map")                                                                       \
    F(tags, Set<std::string>, (), "tags")                                                            \
    F(when, std::optional<DateTime>, (std::nullopt), "when")                                         \
    F(every, Duration, (Duration::seconds(1)), "every")                                              \
    F(amount, Number, (0), "amount")                                                                 \
    F(extra, Json, (), "extra")                                                                      \
    F(fixed, Kept<std::string>, ("kept"), "fixed")
class Sample {
    NOVAREL_JSON_RECORD(Sample, SAMPLE_FIELDS)
};
NOVAREL_JSON_RECORD_DEFINE(Sample, SAMPLE_FIELDS)

TEST(Record, ConstructionTakesDefaultsAndNamedFields) {
    // Fields left out take their row's default: names becomes [a, b] rather than an empty list,
    // and extra starts as JSON null.
    Sample s({.id = 7, .ratio = 2.0});
    EXPECT_EQ(s.id(), 7);
    EXPECT_EQ(s.label(), "");
    EXPECT_FALSE(s.note().has_value());
    EXPECT_EQ(s.ratio(), 2.0);
    EXPECT_EQ(s.names().items(), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(s.fixed(), "kept");
    EXPECT_TRUE(s.extra().is_null());
    EXPECT_EQ(Inner().scale(), 1.0);
}

// copyWith tells three cases apart: a field left out is kept, one set to nullopt is cleared, and
// one set to a value is replaced.
TEST(Record, CopyWithKeepsClearsAndReplaces) {
    Sample s({.id = 1, .note = "n"});
    Sample same = s.copyWith();
    EXPECT_EQ(same, s);
    EXPECT_NE(&same, &s);

    Sample cleared = s.copyWith({.note = std::nullopt});
    EXPECT_FALSE(cleared.note().has_value());
    EXPECT_EQ(s.note(), "n");

    Sample changed = s.copyWith({.label = "x", .names = List<std::string>{"z"}});
    EXPECT_EQ(changed.label(), "x");
    EXPECT_EQ(changed.note(), "n");
    EXPECT_EQ(changed.names().size(), 1u);
    // A collection that was not named is shared with the source instead of being copied, so its
    // size does not matter to copyWith.
    EXPECT_TRUE(changed.map().sameStorage(s.map()));
}

TEST(Record, EqualityAndHashFollowTheCollectionRules) {
    // The two records differ in the order of map, set and JSON object entries and in 1 against
    // 1.0, none of which may count. Their hashes must agree too, or hashed containers would keep
    // equal records apart.
    Sample a({.id = 1, .names = List<std::string>{"a", "b"}, .map = TextMap{{"k", "1"}, {"l", "2"}},
              .tags = Set<std::string>{"x", "y"}, .extra = Json::parse(R"({"a":1,"b":[1,2]})")});
    Sample reorderedMap({.id = 1, .names = List<std::string>{"a", "b"}, .map = TextMap{{"l", "2"}, {"k", "1"}},
                         .tags = Set<std::string>{"y", "x"}, .extra = Json::parse(R"({"b":[1,2],"a":1.0})")});
    EXPECT_EQ(a, reorderedMap);
    EXPECT_EQ(a.hash(), reorderedMap.hash());
    EXPECT_EQ(std::hash<Sample>{}(a), std::hash<Sample>{}(reorderedMap));

    // Order does count in lists and JSON arrays, and an empty note is not the same as an absent
    // one.
    const Sample reorderedList = a.copyWith({.names = List<std::string>{"b", "a"}});
    EXPECT_NE(a, reorderedList);
    EXPECT_NE(a, a.copyWith({.extra = Json::parse(R"({"a":1,"b":[2,1]})")}));
    EXPECT_NE(a, a.copyWith({.note = ""}));

    // a and reorderedMap collapse into one element, so three inserts leave two.
    std::unordered_set<Sample> set{a, reorderedMap, reorderedList};
    EXPECT_EQ(set.size(), 2u);
}

// Comparing by value alone would make a record holding NaN unequal to its copy, and comparing by
// bits alone would part 0.0 from -0.0. Either kind of match is enough, and the hash must treat
// both zeros alike.
TEST(Record, FloatingPointFieldsCompareNumericallyOrBitwise) {
    const Sample base({.id = 1, .ratio = 0.0});
    EXPECT_EQ(base, base.copyWith({.ratio = -0.0}));
    EXPECT_EQ(base.hash(), base.copyWith({.ratio = -0.0}).hash());
    const double nan = std::nan("");
    EXPECT_EQ(base.copyWith({.ratio = nan}), base.copyWith({.ratio = nan}));
}

TEST(Record, TextFormListsFieldsInOrder) {
    EXPECT_EQ(Inner({.scale = 1.0}).toString(), "Inner(enable: false, scale: 1.0)");
    // Text uses enumerator names, not wire texts, and prints an absent value as null. 12 ms and 5
    // µs join to .012005, and 26 hours stay 26 instead of rolling over into days.
    const Sample s({.id = 3,
                    .label = "l",
                    .tags = Set<std::string>{"x"},
                    .when = DateTime::utc(2024, 5, 1, 10, 0, 0, 12, 5),
                    .every = Duration::hours(26),
                    .amount = 1.5});
    EXPECT_EQ(s.toString(), "Sample(id: 3, label: l, note: null, ratio: 0.5, mode: Mode.rule, dnsMode: DnsMode.fakeIp, "
                            "findProcessMode: FindProcessMode.off, inner: Inner(enable: false, scale: 1.0), names: [a, b], "
                            "map: {}, tags: {x}, when: 2024-05-01 10:00:00.012005Z, every: 26:00:00.000000, "
                            "amount: 1.5, extra: null, fixed: kept)");
}

TEST(Record, WriterKeepsFieldOrderAndWritesNulls) {
    // Absent values are written as null rather than dropped. 680.0 keeps its decimal point, tags
    // become an array, one second is written as 1000000 microseconds, and a time without
    // microseconds gets three fraction digits.
    const Sample s({.id = 3, .ratio = 680.0, .dnsMode = DnsMode::redirHost, .when = DateTime::utc(2024, 1, 2)});
    EXPECT_EQ(s.toJson().dump(),
              R"({"id":3,"label":"","note":null,"ratio":680.0,"mode":"rule","dns-mode":"redir-host","fpm":"off",)"
              R"("inner":{"enable":false,"scale":1.0},"names":["a","b"],"map":{},"tags":[],)"
              R"("when":"2024-01-02T00:00:00.000Z","every":1000000,"amount":0,"extra":null,"fixed":"kept"})");
}

TEST(Record, RoundTripGivesAnEqualRecord) {
    const Sample s({.id = -9,
                    .note = "n",
                    .ratio = 0.1,
                    .mode = Mode::direct,
                    .inner = Inner({.enable = true, .scale = 1.25}),
                    .map = TextMap{{"b", "1"}, {"a", "2"}},
                    .tags = Set<std::string>{"q", "p"},
                    .when = DateTime::utc(2023, 12, 31, 23, 59, 59, 999, 1),
                    .amount = std::int64_t{12},
                    .extra = Json::parse(R"([1,"x",{"y":null}])")});
    // Going through text, not just the Json value, also checks number formatting and parsing: 12
    // must come back as an integer amount, and a second write must match the first exactly.
    const Sample back = Sample::fromJson(Json::parse(s.toJson().dump()));
    EXPECT_EQ(back, s);
    EXPECT_TRUE(back.amount().isInteger());
    EXPECT_EQ(back.toJson().dump(), s.toJson().dump());
}

struct ReadCase {
    const char *json;
    bool ok;
    const char *check; // what the case shows
};

TEST(Record, StrictReaderTable) {
    // The limits are those of a signed 64-bit integer: -2^63 reads, while 2^64-1 and 9.3e18 lie
    // beyond 2^63-1, about 9.22e18, and fail instead of wrapping. A null member is treated like a
    // missing one, so it passes for label but fails for id, which has no default.
    const ReadCase cases[] = {
        {R"({"id":1})", true, "missing members take their defaults"},
        {R"({"id":1,"label":null,"inner":null,"names":null})", true, "null members take their defaults"},
        {R"({"id":1,"unknown":5,"Label":3})", true, "unknown keys and other cases are ignored"},
        {R"({})", false, "a required member missing fails"},
        {R"({"id":null})", false, "a required member null fails"},
        {R"({"id":"1"})", false, "a text where an integer belongs fails"},
        {R"({"id":1,"label":2})", false, "a number where a text belongs fails"},
        {R"({"id":1,"names":{}})", false, "an object where a list belongs fails"},
        {R"({"id":1,"names":["a",1]})", false, "a list element of the wrong type fails"},
        {R"({"id":1,"map":{"a":1}})", false, "a map value of the wrong type fails"},
        {R"({"id":1,"mode":"Rule"})", false, "an enumeration text is matched with case"},
        {R"({"id":1,"dns-mode":"fakeIp"})", false, "an enumeration reads its wire text, not its name"},
        {R"({"id":1,"fpm":"sometimes"})", true, "a fallback enumeration takes unknown texts"},
        {R"({"id":1,"fpm":3})", false, "a fallback enumeration still needs a text"},
        {R"({"id":1,"inner":[]})", false, "a nested record must be an object"},
        {R"({"id":1,"inner":{"scale":"x"}})", false, "a nested record's failure fails the whole read"},
        {R"({"id":1,"when":"yesterday"})", false, "a date-time that does not parse fails"},
        {R"({"id":1,"ratio":3})", true, "a floating-point field takes an integer"},
        {R"({"id":1e300})", false, "an integer that no 64-bit integer holds fails"},
        {R"({"id":18446744073709551615})", false, "an unsigned integer beyond the signed range fails"},
        {R"({"id":-9223372036854775808})", true, "the lowest 64-bit integer reads"},
        {R"({"id":9.3e18})", false, "a floating-point value beyond the range fails"},
        {R"([1])", false, "an array is no record"},
        {R"(null)", false, "null is no record"},
    };
    for (const auto &c : cases) {
        // Parsing stays outside the expectations, so a malformed text in the table fails the test
        // instead of passing for a rejection by the reader.
        const Json json = Json::parse(c.json);
        if (c.ok) EXPECT_NO_THROW(Sample::fromJson(json)) << c.check;
        else EXPECT_THROW(Sample::fromJson(json), JsonReadError) << c.check;
    }
}

TEST(Record, ReaderValues) {
    // Fractions are cut towards zero for integer fields, so 2.7 gives 2 and, further down, -2.7
    // gives -2. The repeated tag is dropped. The offset +02:00 turns 10:00 into 08:00 UTC, and of
    // .123456789 only 123 ms and 456 µs are kept.
    const Sample s = Sample::fromJson(Json::parse(
        R"({"id":2.7,"fpm":"x","tags":["a","b","a"],"ratio":3,"amount":2.0,"when":"2024-05-01T10:00:00.123456789+02:00"})"));
    EXPECT_EQ(s.id(), 2);
    EXPECT_EQ(s.findProcessMode(), FindProcessMode::always);
    EXPECT_EQ(s.tags().items(), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(s.ratio(), 3.0);
    // amount keeps the kind it was read as: 2.0 stays floating point although an integer could
    // hold it.
    EXPECT_TRUE(s.amount().isDouble());
    ASSERT_TRUE(s.when().has_value());
    EXPECT_EQ(*s.when(), DateTime::utc(2024, 5, 1, 8, 0, 0, 123, 456));
    EXPECT_EQ(Sample::fromJson(Json::parse(R"({"id":-2.7})")).id(), -2);
}

TEST(Record, EnumerationErrorNamesTheTextAndTheWireTexts) {
    // The exception is caught by hand because its message is checked: it must quote the rejected
    // text, list the accepted wire texts and name the key. FAIL runs only if the read returned.
    try {
        Sample::fromJson(Json::parse(R"({"id":1,"dns-mode":"fast"})"));
        FAIL() << "the read should fail";
    } catch (const JsonReadError &e) {
        const std::string message = e.what();
        EXPECT_NE(message.find("\"fast\""), std::string::npos) << message;
        EXPECT_NE(message.find("normal, fake-ip, redir-host, hosts"), std::string::npos) << message;
        EXPECT_NE(message.find("dns-mode"), std::string::npos) << message;
    }
}

TEST(MapTest, WithSetsOneKeyAndLeavesTheOriginalAsItWas) {
    // Enough keys that the index grows several times; every key found again, in order.
    std::vector<std::pair<std::string, std::string>> entries;
    for (int i = 0; i < 300; ++i) entries.emplace_back("k" + std::to_string(i), std::to_string(i));
    entries.emplace_back("k7", "again"); // a repeated key keeps its place and takes the later value
    const TextMap base(entries);
    // 301 entries went in, and the repeated k7 leaves 300.
    ASSERT_EQ(base.size(), 300u);
    EXPECT_EQ(base.at("k7"), "again");
    EXPECT_EQ(base.entries()[7].first, "k7");
    EXPECT_EQ(base.find("k300"), nullptr);
    // Each call of with returns a new map: an existing key is replaced at its place, here 150, and
    // a new key goes to the end. base and replaced must not see the later changes.
    const TextMap replaced = base.with("k150", "new");
    const TextMap appended = replaced.with("extra", "x");
    EXPECT_EQ(replaced.size(), 300u);
    EXPECT_EQ(replaced.entries()[150], (std::pair<std::string, std::string>{"k150", "new"}));
    EXPECT_EQ(base.at("k150"), "150") << "the map it came from is unchanged";
    EXPECT_EQ(appended.size(), 301u);
    EXPECT_EQ(appended.entries().back().first, "extra");
    EXPECT_EQ(replaced.find("extra"), nullptr);
    // k7 and k150 are skipped because their values no longer match their numbers.
    for (int i = 0; i < 300; ++i)
        if (i != 7 && i != 150) {
            EXPECT_EQ(appended.at("k" + std::to_string(i)), std::to_string(i));
        }
    EXPECT_EQ(TextMap().with("a", "1").at("a"), "1");
}

} // namespace
} // namespace novarel
