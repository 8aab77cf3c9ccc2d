/*
 * Pins down the text, number and collection helpers by feeding them fixed inputs and comparing
 * exact results. Many of the cases sit on a boundary: just under and at a unit change, exact
 * halves in rounding, empty lists and blank strings. Most helpers are plain functions of their
 * arguments. The age texts also depend on the loaded message catalogue, which is state shared with
 * whatever test runs next, and the cache helper writes to the map it is given.
 */
#include "common/formatting.h"
#include "l10n/app_localizations.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace novarel {
namespace {

// The unit is picked from the raw byte count and the number is rounded afterwards. 1280 / 1024 =
// 1.25 shows as 1.3 KB, while 1048575 is one byte short of a megabyte, so it stays in KB and
// rounds up to 1024. TB is the last unit, so larger amounts just grow in number.
TEST(Formatting, TrafficScalesBeforeRounding) {
    const struct {
        double bytes;
        const char *value, *unit;
    } cases[] = {
        {0, "0", "B"},           {1023, "1023", "B"},      {1024, "1", "KB"},       {1280, "1.3", "KB"},
        {1536, "1.5", "KB"},     {1048575, "1024", "KB"},  {1048576, "1", "MB"},    {-5, "-5", "B"},
        {1099511627776.0 * 1024, "1024", "TB"},            {1099511627776.0 * 3.96, "4", "TB"},
    };
    for (const auto &c : cases) {
        const TrafficShow t = traffic(c.bytes);
        EXPECT_EQ(t.value(), c.value) << c.bytes;
        EXPECT_EQ(t.unit(), c.unit) << c.bytes;
    }
    EXPECT_EQ(traffic(1536).show(), "1.5KB");
    // The short form keeps no decimals, so 1.5 becomes 2, and its unit carries the leading space
    // that the full form leaves out.
    EXPECT_EQ(shortTraffic(1536).value(), "2");
    EXPECT_EQ(shortTraffic(1536).unit(), " KB");
    EXPECT_EQ(shortTraffic(1023).value(), "1023");
    EXPECT_EQ(shortTraffic(1023).unit(), " B");
    EXPECT_EQ(shortTraffic(2560).value(), "3"); // 2.5 goes away from zero
}

TEST(Formatting, FixedRoundsHalvesAwayFromZeroOnTheBinaryValue) {
    // One decimal is kept and a zero decimal is dropped: 99.96 rounds to 100.0 and shows as 100.
    // 9.95 is stored slightly below its written value, so it gives 9.9 and not 10.
    const std::map<double, std::string> cases = {
        {1.0, "1"}, {1.25, "1.3"}, {12.5, "12.5"}, {3.96, "4"}, {0.05, "0.1"}, {0.15, "0.1"}, // 0.15 is below .15 in binary
        {2.675, "2.7"}, {9.95, "9.9"}, {99.96, "100"}, {0, "0"}, {-1.25, "-1.3"}, {123456.04, "123456"},
    };
    for (const auto &[value, text] : cases) EXPECT_EQ(fixed(value), text) << value;
}

TEST(Formatting, TextScaledSizes) {
    // Half of the scale's distance from 1 is applied: 1.4 gives 10 × 1.2 = 12 and 0.8 gives 10 ×
    // 0.9 = 9. mAp takes the same shrinking but does not grow past the given size.
    EXPECT_DOUBLE_EQ(ap(10, 1.4), 12);
    EXPECT_DOUBLE_EQ(mAp(10, 1.4), 10);
    EXPECT_DOUBLE_EQ(ap(10, 0.8), 9);
    EXPECT_DOUBLE_EQ(mAp(10, 0.8), 9);
}

TEST(Formatting, AgeUsesTheLargestUnit) {
    // A fixed clock keeps the ages exact. Months count as 30 days and years as 365, so 364 days is
    // 12 whole months and one more day makes a year; a time in the future counts as just now.
    const DateTime now = DateTime::utc(2024, 6, 1, 12);
    const struct {
        Duration ago;
        Age age;
    } cases[] = {
        {Duration::days(364), {Age::Unit::months, 12}},   {Duration::days(365), {Age::Unit::years, 1}},
        {Duration::days(800), {Age::Unit::years, 2}},     {Duration::days(29), {Age::Unit::days, 29}},
        {Duration::days(30), {Age::Unit::months, 1}},     {Duration::hours(23), {Age::Unit::hours, 23}},
        {Duration::minutes(59), {Age::Unit::minutes, 59}}, {Duration::seconds(59), {Age::Unit::justNow, 0}},
        {Duration::hours(-1), {Age::Unit::justNow, 0}},
    };
    for (const auto &c : cases) {
        const Age age = ageOf(now.subtract(c.ago), now);
        EXPECT_EQ(age, c.age) << c.ago.toString();
    }
}

TEST(Formatting, AgeTextsComeFromTheCatalogue) {
    AppLocalizations::load(Locale{"en", std::nullopt, std::nullopt});
    // Taken once, so real time passing during the checks only adds a little to an age. The cases
    // lie at the start of their unit's step, which leaves room for that delay.
    const DateTime now = DateTime::now();
    EXPECT_EQ(lastUpdateTimeDesc(now.subtract(Duration::days(365))), "1 year ago");
    EXPECT_EQ(lastUpdateTimeDesc(now.subtract(Duration::days(364))), "12 months ago");
    EXPECT_EQ(lastUpdateTimeDesc(now.subtract(Duration::days(29))), "29 days ago");
    EXPECT_EQ(lastUpdateTimeDesc(now.subtract(Duration::minutes(59))), "59 minutes ago");
    EXPECT_EQ(lastUpdateTimeDesc(now.add(Duration::hours(1))), "Just now");
    AppLocalizations::load(Locale{"zh", std::nullopt, "CN"});
    EXPECT_EQ(lastUpdateTimeDesc(now.subtract(Duration::hours(3))), QString::fromUtf8("3 小时前"));
    // The loaded language outlives this test, so English is put back for the tests that follow.
    AppLocalizations::load(Locale{"en", std::nullopt, std::nullopt});
}

TEST(Formatting, LocalTimeTexts) {
    // Built from local fields, so the expected texts hold in whatever time zone the test runs.
    const DateTime t = DateTime::local(2024, 3, 7, 9, 5, 2, 120);
    EXPECT_EQ(showFull(t), "2024-03-07 09:05:02");
    EXPECT_EQ(show(t), "2024-03-07");
    EXPECT_EQ(showFull(t.toUtc()), "2024-03-07 09:05:02"); // shown in local time either way
    EXPECT_TRUE(isBeforeNow(DateTime::now().subtract(Duration::seconds(1))));
    EXPECT_FALSE(isBeforeNow(DateTime::now().add(Duration::hours(1))));
    // The current time cannot be compared exactly; 19 is the length of a text such as 2024-03-07
    // 09:05:02.
    EXPECT_EQ(logDateTime().size(), 19u);
}

TEST(Formatting, TextTests) {
    EXPECT_TRUE(isUrl("https://a.b"));
    EXPECT_TRUE(isUrl("ftp://a"));
    // The scheme is matched case-sensitively and from the first character, so capitals or a
    // leading space fail.
    EXPECT_FALSE(isUrl("HTTP://a.b"));
    EXPECT_FALSE(isUrl(" http://a.b"));
    EXPECT_TRUE(isSvg("icon.svg"));
    EXPECT_FALSE(isSvg("icon.SVG"));
    EXPECT_EQ(toMd5(""), "d41d8cd98f00b204e9800998ecf8427e");
    EXPECT_EQ(toMd5("abc"), "900150983cd24fb0d6963f7d28e17f72"); // RFC 1321 test suite
    EXPECT_EQ(toMd5("中"), "aed1dfbc31703955e64806b799b67645"); // the UTF-8 bytes E4 B8 AD
}

TEST(Formatting, Base64AfterTheMarker) {
    EXPECT_EQ(getBase64("data:image/png;base64,aGk="), QByteArray("hi"));
    // Only the base64 marker matters, not a data: prefix, and the payload stops at the line break.
    EXPECT_EQ(getBase64("x base64,aGk=\nmore"), QByteArray("hi"));
    // An empty payload, undecodable characters and a missing marker give no value rather than
    // empty bytes.
    EXPECT_FALSE(getBase64("data:image/png;base64,").has_value());
    EXPECT_FALSE(getBase64("data:image/png;base64,@@@").has_value());
    EXPECT_FALSE(getBase64("aGk=").has_value());
}

TEST(Formatting, TakeFirstValidTrimsUnicodeSpace) {
    // The bytes E3 80 80 are U+3000, the ideographic space, which is trimmed like ASCII blanks.
    EXPECT_EQ(takeFirstValid(std::nullopt, {std::nullopt, " \t", "  x y \xE3\x80\x80"}), "x y");
    // The literal is split because a hex escape takes in as many hex digits as follow, and the
    // letter a would count as one.
    EXPECT_EQ(takeFirstValid(std::string("\xC2\xA0" "a "), {"b"}), "a");
    EXPECT_EQ(takeFirstValid(std::string("   "), {}), "");
    EXPECT_EQ(takeFirstValid(std::nullopt, {}), "");
}

TEST(Formatting, ListHelpers) {
    EXPECT_EQ(safeLast(std::vector<int>{}, 7), 7);
    EXPECT_EQ(safeLast(std::vector<int>{1, 2}, 7), 2);
    // Order and duplicates come from the first list: both 2s stay although the second list has
    // one.
    EXPECT_EQ(intersection(std::vector<int>{1, 2, 2, 3}, std::vector<int>{3, 2}), (std::vector<int>{2, 2, 3}));

    std::vector<int> many(250);
    const auto batches = batch(many);
    ASSERT_EQ(batches.size(), 3u);
    EXPECT_EQ(batches[0].size(), 100u);
    EXPECT_EQ(batches[2].size(), 50u);
    // An exact multiple of the default size of 100 leaves no empty batch at the end.
    EXPECT_EQ(batch(std::vector<int>(100)).size(), 1u);
    EXPECT_TRUE(batch(std::vector<int>{}).empty());

    const Set<std::string> set{"a", "b"};
    EXPECT_EQ(addOrRemove(set, std::string("a")).items(), (std::vector<std::string>{"b"}));
    // The set still holds a and b here, so the removal above returned a new set.
    EXPECT_EQ(addOrRemove(set, std::string("c")).items(), (std::vector<std::string>{"a", "b", "c"}));
}

TEST(Formatting, LazySequences) {
    EXPECT_EQ(separated(std::vector<int>{1, 2, 3}, 0).toVector(), (std::vector<int>{1, 0, 2, 0, 3}));
    EXPECT_EQ(separated(std::vector<int>{1}, 0).toVector(), (std::vector<int>{1}));
    EXPECT_TRUE(separated(std::vector<int>{}, 0).toVector().empty());

    const auto rows = chunks(std::vector<int>{1, 2, 3, 4, 5, 6, 7}, 3).toVector();
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[2], (std::vector<int>{7}));

    // The filler receives the position in the resulting list, so the first missing item gets index
    // 2 and yields 20.
    EXPECT_EQ(fill(std::vector<int>{1, 2}, 4, [](std::size_t i) { return int(i) * 10; }).toVector(),
              (std::vector<int>{1, 2, 20, 30}));
    // A list longer than the wanted length is cut, and the filler is not needed.
    EXPECT_EQ(fill(std::vector<int>{1, 2, 3, 4, 5}, 2, [](std::size_t) { return 0; }).toVector(),
              (std::vector<int>{1, 2}));

    // Produced on demand: taking the first element computes no filler.
    int fillerCalls = 0;
    auto lazy = fill(std::vector<int>{1}, 3, [&](std::size_t) { return ++fillerCalls; });
    auto it = lazy.begin();
    EXPECT_EQ(*it, 1);
    EXPECT_EQ(fillerCalls, 0);
}

TEST(Formatting, CacheAndIntervals) {
    std::map<std::string, std::optional<int>> cache{{"empty", std::nullopt}};
    int computed = 0;
    EXPECT_EQ(updateCacheValue(cache, "a", [&] { return ++computed; }), 1);
    EXPECT_EQ(updateCacheValue(cache, "a", [&] { return ++computed; }), 1);
    // A stored empty value counts as missing and is computed. The result 2 also shows that the
    // second lookup of a did not run its function.
    EXPECT_EQ(updateCacheValue(cache, "empty", [&] { return ++computed; }), 2);
    // A computation that yields nothing is an error, as there is no value to return.
    EXPECT_THROW(updateCacheValue(cache, "b", [] { return std::optional<int>(); }), std::logic_error);

    const std::vector<double> offsets{0, 10, 20, 30};
    // The result is the index of the last offset not above the value, or -1 before the first one:
    // 19.9 lies between 10 and 20 and gives 1. Past the end it stays at the last index.
    EXPECT_EQ(findInterval({}, 1), -1);
    EXPECT_EQ(findInterval(offsets, -1), -1);
    EXPECT_EQ(findInterval(offsets, 0), 0);
    EXPECT_EQ(findInterval(offsets, 10), 1);
    EXPECT_EQ(findInterval(offsets, 19.9), 1);
    EXPECT_EQ(findInterval(offsets, 30), 3);
    EXPECT_EQ(findInterval(offsets, 99), 3);
}

} // namespace
} // namespace novarel
