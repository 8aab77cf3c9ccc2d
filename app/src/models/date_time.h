#pragma once
// Date-times and durations to the microsecond, as records hold them.

#include <compare>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace novarel {

// A span of time, counted in microseconds.
class Duration {
public:
    constexpr Duration() = default;
    constexpr explicit Duration(std::int64_t microseconds) : us_(microseconds) {}

    static constexpr Duration microseconds(std::int64_t n) { return Duration(n); }
    static constexpr Duration milliseconds(std::int64_t n) { return Duration(n * 1000); }
    static constexpr Duration seconds(std::int64_t n) { return Duration(n * 1000000); }
    static constexpr Duration minutes(std::int64_t n) { return seconds(n * 60); }
    static constexpr Duration hours(std::int64_t n) { return minutes(n * 60); }
    static constexpr Duration days(std::int64_t n) { return hours(n * 24); }

    // Whole units, cut toward zero.
    constexpr std::int64_t inMicroseconds() const { return us_; }
    constexpr std::int64_t inMilliseconds() const { return us_ / 1000; }
    constexpr std::int64_t inSeconds() const { return us_ / 1000000; }
    constexpr std::int64_t inMinutes() const { return inSeconds() / 60; }
    constexpr std::int64_t inHours() const { return inMinutes() / 60; }
    constexpr std::int64_t inDays() const { return inHours() / 24; }

    constexpr auto operator<=>(const Duration &) const = default;

    // Hours (no leading zeros), ":", minutes, ":", seconds, "." and six digits of
    // microseconds: 26:03:04.000005.
    std::string toString() const;

private:
    std::int64_t us_ = 0;
};

// A date-time outside the range (100,000,000 days either side of the epoch), or a local
// time the C library cannot convert. Never a silently different time.
class DateTimeRangeError : public std::range_error {
public:
    using std::range_error::range_error;
};

// A point in time to the microsecond, shown either in local time or in UTC.
class DateTime {
public:
    struct Fields {
        int year = 1970, month = 1, day = 1, hour = 0, minute = 0, second = 0;
        int millisecond = 0, microsecond = 0;
    };

    // The Unix epoch, in UTC.
    DateTime() = default;

    static DateTime fromMicrosecondsSinceEpoch(std::int64_t us, bool isUtc = false) { return DateTime(us, isUtc); }
    static DateTime fromMillisecondsSinceEpoch(std::int64_t ms, bool isUtc = false) { return DateTime(ms * 1000, isUtc); }
    // The current moment as a local time.
    static DateTime now();
    static DateTime utc(int year, int month = 1, int day = 1, int hour = 0, int minute = 0, int second = 0,
                        int millisecond = 0, int microsecond = 0);
    // DateTimeRangeError when the C library cannot convert the wall-clock time.
    static DateTime local(int year, int month = 1, int day = 1, int hour = 0, int minute = 0, int second = 0,
                          int millisecond = 0, int microsecond = 0);

    // ISO 8601: a date ("2024-05-01" or "20240501"), optionally followed by "T" or a blank
    // and a time (hours, optional minutes and seconds, optional fraction after "." or ","
    // with any number of digits, kept to the microsecond), optionally followed by "Z" or a
    // numeric offset. A text with "Z" or an offset is a UTC time, one without a local time.
    // Nothing when the text is not such a date, names no real day and time, lies outside
    // the range of 100,000,000 days either side of the epoch, or is a local time the C
    // library cannot convert.
    static std::optional<DateTime> parse(std::string_view text);

    std::int64_t microsecondsSinceEpoch() const { return us_; }
    // Milliseconds since the epoch, floored (one microsecond before the epoch gives -1).
    std::int64_t millisecondsSinceEpoch() const;
    bool isUtc() const { return utc_; }

    DateTime toLocal() const { return DateTime(us_, false); }
    DateTime toUtc() const { return DateTime(us_, true); }

    // Calendar fields in this value's own zone (local time or UTC). DateTimeRangeError when
    // the C library cannot give the local time of this moment.
    Fields fields() const;

    bool isBefore(const DateTime &other) const { return us_ < other.us_; }
    bool isAfter(const DateTime &other) const { return us_ > other.us_; }
    Duration difference(const DateTime &other) const { return Duration(us_ - other.us_); }
    DateTime add(Duration d) const { return DateTime(us_ + d.inMicroseconds(), utc_); }
    DateTime subtract(Duration d) const { return DateTime(us_ - d.inMicroseconds(), utc_); }

    // The stored form: 2024-05-01T10:00:00.000, microsecond digits only when not zero, "Z"
    // only for UTC.
    std::string toIso8601String() const;
    // The text form: as the stored form with a blank in place of "T".
    std::string toString() const;

    // Same moment and same zone kind.
    bool operator==(const DateTime &) const = default;

private:
    DateTime(std::int64_t us, bool isUtc) : us_(us), utc_(isUtc) {}
    std::string format(char separator) const;

    std::int64_t us_ = 0;
    bool utc_ = true;
};

} // namespace novarel
