// Reading date-times: the range every value must lie in, whatever year digits and offset
// the text carries.
#include "models/date_time.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace novarel {
namespace {

constexpr std::int64_t kLastMicros = 8640000000000000000; // 100,000,000 days after the epoch

TEST(DateTimeRangeTest, TextsOutsideTheRangeAreNotDateTimes) {
    struct Case {
        const char *text;
        std::optional<std::int64_t> micros; // none: not a date-time
    };
    const Case cases[] = {
        {"2024-05-01T10:00:00Z", 1714557600000000},
        {"+999999-01-01T00:00:00Z", std::nullopt}, // overflowed the microsecond count
        {"-999999-01-01T00:00:00Z", std::nullopt},
        {"+275760-09-13T00:00:00Z", kLastMicros},
        {"+275760-09-13T00:00:00.000001Z", std::nullopt},
        {"+275760-09-12T23:00:00-01:00", kLastMicros},
        {"+275760-09-13T00:00:00-00:01", std::nullopt}, // the offset carries it past the end
        {"-271821-04-20T00:00:00Z", -kLastMicros},
        {"-271821-04-19T23:59:59.999999Z", std::nullopt},
        {"-271821-04-20T00:30:00+01:00", std::nullopt},
        {"+999999-01-01T00:00:00", std::nullopt}, // a local time far out of range
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        const auto parsed = DateTime::parse(c.text);
        ASSERT_EQ(parsed.has_value(), c.micros.has_value());
        if (parsed) {
            EXPECT_EQ(parsed->microsecondsSinceEpoch(), *c.micros);
        }
    }
}

TEST(DateTimeRangeTest, BuildingOutsideTheRangeIsAnError) {
    EXPECT_THROW(DateTime::utc(300000), DateTimeRangeError);
    EXPECT_THROW(DateTime::local(-300000), DateTimeRangeError);
    EXPECT_EQ(DateTime::utc(275760, 9, 13).microsecondsSinceEpoch(), kLastMicros);
}

TEST(DateTimeRangeTest, EdgesOfTheRangeWriteTextsThatReadBack) {
    for (const char *text : {"+275760-09-13T00:00:00.000Z", "-271821-04-20T00:00:00.000Z", "2024-05-01T10:00:00.000"}) {
        SCOPED_TRACE(text);
        const auto parsed = DateTime::parse(text);
        ASSERT_TRUE(parsed);
        EXPECT_EQ(parsed->toIso8601String(), text);
        EXPECT_EQ(DateTime::parse(parsed->toIso8601String()), parsed);
    }
}

} // namespace
} // namespace novarel
