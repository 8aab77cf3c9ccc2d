/*
 * Converts between microseconds since the Unix epoch and calendar fields, and reads and writes ISO
 * 8601 text. UTC conversions use the integer day arithmetic below; local ones go through the C
 * library, so they follow its time zone rules and can fail. Parsing collects fields, checks them
 * and then forms a moment, while formatting goes from the moment back through DateTime::fields.
 * Only the moment and a zone flag are stored, so the calendar fields are worked out again on each
 * request. The factories taking fields throw DateTimeRangeError where parse returns nothing.
 */
#include "models/date_time.h"

#include <chrono>
#include <cstdio>
#include <ctime>

namespace novarel {
namespace {

constexpr std::int64_t kMicrosPerSecond = 1000000;
constexpr std::int64_t kMicrosPerDay = 86400 * kMicrosPerSecond;

// C++ division cuts toward zero, which would put moments before the epoch in the wrong second or
// day. Here -1 divided by 1000 gives -1, leaving a remainder of 999 instead of -1.
std::int64_t floorDiv(std::int64_t a, std::int64_t b) {
    std::int64_t q = a / b;
    return (a % b != 0 && ((a < 0) != (b < 0))) ? q - 1 : q;
}

// Days since 1970-01-01 of a proleptic Gregorian date.
std::int64_t daysFromCivil(std::int64_t y, unsigned m, unsigned d) {
    // Years are counted from March, so January and February belong to the year before and a leap
    // day falls at the very end.
    y -= m <= 2;
    // The Gregorian calendar repeats every 400 years, or 146097 days. Flooring keeps yoe within 0
    // to 399 for negative years too.
    const std::int64_t era = floorDiv(y, 400);
    const auto yoe = static_cast<unsigned>(y - era * 400);
    // With March as month 0, (153 * month + 2) / 5 is the number of days before that month. For 1
    // May the month is 2 and the result 308 / 5 = 61, the days of March and April.
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // 719468 is the number of days from 1 March of year 0 to 1970-01-01, so the epoch itself comes
    // out as 0.
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

// The inverse of daysFromCivil, with the same March-based years and 400-year eras.
void civilFromDays(std::int64_t z, int &year, int &month, int &day) {
    z += 719468;
    const std::int64_t era = floorDiv(z, 146097);
    const auto doe = static_cast<unsigned>(z - era * 146097);
    // Leap days are taken out before dividing by 365. The last term matters only on the final day
    // of an era: for doe 146096 it gives 145999 / 365 = 399, where 146000 would give year 400.
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    // Day 61 of the March-based year gives 307 / 153 = 2, which is May, and the next line then
    // gives day 1.
    const unsigned mp = (5 * doy + 2) / 153;
    day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    year = static_cast<int>(static_cast<std::int64_t>(yoe) + era * 400 + (month <= 2));
}

bool isLeap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// The month must be 1 to 12, since it indexes the table directly.
int daysInMonth(int y, int m) {
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && isLeap(y) ? 29 : days[m - 1];
}

// Date-times reach 100,000,000 days either side of the epoch, so that every one of them,
// with any offset, counts its microseconds in 64 bits.
constexpr std::int64_t kMaxDaysFromEpoch = 100000000;
// This is 8.64e18, below the 64-bit limit of about 9.22e18; the gap leaves ample room for an
// offset of less than a day.
constexpr std::int64_t kMaxMicros = kMaxDaysFromEpoch * kMicrosPerDay;

bool inRange(std::int64_t us) { return us >= -kMaxMicros && us <= kMaxMicros; }

// The microseconds of a UTC wall-clock time, or nothing outside the date-time range (the
// day count is checked before anything is multiplied, so nothing overflows).
std::optional<std::int64_t> utcMicrosInRange(const DateTime::Fields &f) {
    const std::int64_t days = daysFromCivil(f.year, static_cast<unsigned>(f.month), static_cast<unsigned>(f.day));
    // This test is looser than the range by one day on each side; inRange below settles the exact
    // edge.
    if (days < -kMaxDaysFromEpoch - 1 || days > kMaxDaysFromEpoch + 1) return std::nullopt;
    const std::int64_t seconds = days * 86400 + std::int64_t{f.hour} * 3600 + f.minute * 60 + f.second;
    const std::int64_t us = seconds * kMicrosPerSecond + f.millisecond * 1000 + f.microsecond;
    if (!inRange(us)) return std::nullopt;
    return us;
}

std::int64_t utcMicros(const DateTime::Fields &f) {
    auto us = utcMicrosInRange(f);
    if (!us) throw DateTimeRangeError("the date-time " + std::to_string(f.year) + "-" + std::to_string(f.month) +
                                      "-" + std::to_string(f.day) + " is outside the supported range");
    return *us;
}

// The local calendar time of a moment, or nothing when the C library cannot convert it
// (Windows' localtime_s refuses moments before 1970 and after 3000, for instance).
std::optional<std::tm> localTm(std::time_t t) {
    std::tm tm{};
#ifdef _WIN32
    if (localtime_s(&tm, &t) != 0) return std::nullopt;
#else
    if (!localtime_r(&t, &tm)) return std::nullopt;
#endif
    return tm;
}

// The moment of a local wall-clock time, through the C library's time zone rules; nothing
// when the C library cannot convert it.
std::optional<std::int64_t> localMicros(const DateTime::Fields &f) {
    // Runs first to bound the year, so that neither the year arithmetic nor the later scaling to
    // microseconds overflows.
    if (!utcMicrosInRange(f)) return std::nullopt;
    std::tm tm{};
    tm.tm_year = f.year - 1900;
    tm.tm_mon = f.month - 1;
    tm.tm_mday = f.day;
    tm.tm_hour = f.hour;
    tm.tm_min = f.minute;
    tm.tm_sec = f.second;
    // A negative value makes mktime work out for itself whether daylight saving time applies.
    tm.tm_isdst = -1;
    tm.tm_wday = -1; // mktime sets it on success only: -1 is also a valid result time
    const std::time_t t = std::mktime(&tm);
    if (t == static_cast<std::time_t>(-1) && tm.tm_wday == -1) return std::nullopt;
    const std::int64_t us = static_cast<std::int64_t>(t) * kMicrosPerSecond + f.millisecond * 1000 + f.microsecond;
    // Tested again because the zone's offset can push a time near the edge out of the range.
    if (!inRange(us)) return std::nullopt;
    return us;
}

// A small cursor over the text being parsed.
struct Cursor {
    std::string_view s;
    std::size_t i = 0;
    bool atEnd() const { return i >= s.size(); }
    bool peek(char c) const { return i < s.size() && s[i] == c; }
    bool take(char c) {
        if (!peek(c)) return false;
        ++i;
        return true;
    }
    // Takes a position in the whole text, not a distance from the cursor.
    bool digitAt(std::size_t k) const { return k < s.size() && s[k] >= '0' && s[k] <= '9'; }
    // Exactly n digits.
    bool number(int n, int &out) {
        // The cursor and out change only after all n digits are read, so a failed call leaves both
        // untouched.
        int v = 0;
        for (int k = 0; k < n; ++k) {
            if (!digitAt(i + static_cast<std::size_t>(k))) return false;
            v = v * 10 + (s[i + static_cast<std::size_t>(k)] - '0');
        }
        i += static_cast<std::size_t>(n);
        out = v;
        return true;
    }
};

} // namespace

std::string Duration::toString() const {
    std::int64_t us = us_;
    std::string sign;
    // The sign is split off first so that the remainders below are not negative: -1500000 gives
    // "-0:00:01.500000".
    if (us < 0) {
        sign = "-";
        us = -us; // int64 minimum cannot occur for a span of real time
    }
    const std::int64_t hours = us / (3600 * kMicrosPerSecond);
    const std::int64_t minutes = us / (60 * kMicrosPerSecond) % 60;
    const std::int64_t seconds = us / kMicrosPerSecond % 60;
    const std::int64_t micros = us % kMicrosPerSecond;
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%lld:%02lld:%02lld.%06lld", static_cast<long long>(hours),
                  static_cast<long long>(minutes), static_cast<long long>(seconds), static_cast<long long>(micros));
    return sign + buffer;
}

DateTime DateTime::now() {
    const auto since = std::chrono::system_clock::now().time_since_epoch();
    return DateTime(std::chrono::duration_cast<std::chrono::microseconds>(since).count(), false);
}

DateTime DateTime::utc(int year, int month, int day, int hour, int minute, int second, int millisecond,
                       int microsecond) {
    return DateTime(utcMicros({year, month, day, hour, minute, second, millisecond, microsecond}), true);
}

DateTime DateTime::local(int year, int month, int day, int hour, int minute, int second, int millisecond,
                         int microsecond) {
    const DateTime::Fields f{year, month, day, hour, minute, second, millisecond, microsecond};
    auto us = localMicros(f);
    if (!us)
        throw DateTimeRangeError("the local time " + std::to_string(year) + "-" + std::to_string(month) + "-" +
                                 std::to_string(day) + " cannot be converted");
    return DateTime(*us, false);
}

std::int64_t DateTime::millisecondsSinceEpoch() const { return floorDiv(us_, 1000); }

DateTime::Fields DateTime::fields() const {
    Fields f;
    const std::int64_t secondsSinceEpoch = floorDiv(us_, kMicrosPerSecond);
    // Lies within 0 to 999999 even before the epoch. For us_ = -1 the second is -1 and the
    // fraction 999999, which in UTC reads 23:59:59.999999 on 1969-12-31.
    const std::int64_t fraction = us_ - secondsSinceEpoch * kMicrosPerSecond;
    f.millisecond = static_cast<int>(fraction / 1000);
    f.microsecond = static_cast<int>(fraction % 1000);
    if (!utc_) {
        const auto converted = localTm(static_cast<std::time_t>(secondsSinceEpoch));
        if (!converted)
            throw DateTimeRangeError("the moment " + std::to_string(us_) +
                                     " microseconds after the epoch cannot be shown in local time");
        const std::tm &tm = *converted;
        f.year = tm.tm_year + 1900;
        f.month = tm.tm_mon + 1;
        f.day = tm.tm_mday;
        f.hour = tm.tm_hour;
        f.minute = tm.tm_min;
        f.second = tm.tm_sec;
        return f;
    }
    const std::int64_t days = floorDiv(us_, kMicrosPerDay);
    civilFromDays(days, f.year, f.month, f.day);
    // Both divisions floored, so this is 0 to 86399.
    const std::int64_t secondOfDay = secondsSinceEpoch - days * 86400;
    f.hour = static_cast<int>(secondOfDay / 3600);
    f.minute = static_cast<int>(secondOfDay / 60 % 60);
    f.second = static_cast<int>(secondOfDay % 60);
    return f;
}

std::optional<DateTime> DateTime::parse(std::string_view text) {
    Cursor c{text};
    Fields f;
    int sign = 1;
    if (c.take('-')) sign = -1;
    else c.take('+');
    // Counts ahead without moving the cursor, because the length of the digit run decides which
    // date form is read.
    std::size_t yearDigits = 0;
    while (c.digitAt(c.i + yearDigits)) ++yearDigits;
    // Four to six year digits; with the compact form (no "-") the year is the first four.
    const bool compact = yearDigits == 8;
    if (compact) yearDigits = 4;
    if (yearDigits < 4 || yearDigits > 6) return std::nullopt;
    if (!c.number(static_cast<int>(yearDigits), f.year)) return std::nullopt;
    f.year *= sign;
    // Remembered so that the dashes come both or not at all: "2024-0501" is refused.
    const bool dashed = c.take('-');
    if (!c.number(2, f.month)) return std::nullopt;
    if (dashed && !c.take('-')) return std::nullopt;
    if (!c.number(2, f.day)) return std::nullopt;
    bool isUtc = false;
    int offsetMinutes = 0;
    if (!c.atEnd()) {
        if (!c.take('T') && !c.take(' ')) return std::nullopt;
        if (!c.number(2, f.hour)) return std::nullopt;
        // A colon or a further digit continues the time, so "10:30" and "1030" read alike, and
        // "10" alone leaves the minutes at 0.
        if (c.take(':') || c.digitAt(c.i)) {
            if (!c.number(2, f.minute)) return std::nullopt;
            if (c.take(':') || c.digitAt(c.i)) {
                if (!c.number(2, f.second)) return std::nullopt;
                if (c.take('.') || c.take(',')) {
                    if (!c.digitAt(c.i)) return std::nullopt;
                    int micros = 0;
                    int digits = 0;
                    while (c.digitAt(c.i)) {
                        // Digits past the sixth are consumed but cut off, not rounded: ".1234567"
                        // keeps 123456.
                        if (digits < 6) micros = micros * 10 + (c.s[c.i] - '0');
                        ++digits;
                        ++c.i;
                    }
                    // Scales a short fraction up to microseconds: ".5" becomes 500000, which is
                    // 500 milliseconds.
                    for (int k = digits; k < 6; ++k) micros *= 10;
                    f.millisecond = micros / 1000;
                    f.microsecond = micros % 1000;
                }
            }
        }
        if (!c.atEnd()) {
            c.take(' ');
            if (c.take('Z') || c.take('z')) {
                isUtc = true;
            } else if (c.peek('+') || c.peek('-')) {
                // Either branch consumes the sign; the comma expression takes the plus and yields
                // 1.
                const int offsetSign = c.take('-') ? -1 : (c.take('+'), 1);
                int oh = 0, om = 0;
                if (!c.number(2, oh)) return std::nullopt;
                // Accepts "+02", "+0230" and "+02:30".
                if (!c.atEnd()) {
                    c.take(':');
                    if (!c.number(2, om)) return std::nullopt;
                }
                if (oh > 23 || om > 59) return std::nullopt;
                // The sign covers hours and minutes together: "-05:30" gives -330.
                offsetMinutes = offsetSign * (oh * 60 + om);
                isUtc = true;
            } else {
                return std::nullopt;
            }
        }
        if (!c.atEnd()) return std::nullopt;
    }
    // The month is tested before daysInMonth uses it as an index, so this order must stay. Hour 24
    // and second 60 are refused.
    if (f.month < 1 || f.month > 12 || f.day < 1 || f.day > daysInMonth(f.year, f.month) || f.hour > 23 ||
        f.minute > 59 || f.second > 59)
        return std::nullopt;
    if (isUtc) {
        auto us = utcMicrosInRange(f);
        if (!us) return std::nullopt;
        // An offset says how far the written time is ahead of UTC, so it is subtracted:
        // 10:00+02:00 becomes 08:00 UTC. The offset itself is not kept.
        const std::int64_t shifted = *us - std::int64_t{offsetMinutes} * 60 * kMicrosPerSecond;
        if (!inRange(shifted)) return std::nullopt;
        return DateTime(shifted, true);
    }
    auto us = localMicros(f);
    if (!us) return std::nullopt;
    return DateTime(*us, false);
}

std::string DateTime::format(char separator) const {
    const Fields f = fields();
    char year[16];
    // Other years get a sign and six digits, a form parse also reads: year -44 is written
    // "-000044".
    if (f.year >= 0 && f.year <= 9999) std::snprintf(year, sizeof year, "%04d", f.year);
    else std::snprintf(year, sizeof year, "%c%06d", f.year < 0 ? '-' : '+', f.year < 0 ? -f.year : f.year);
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%s-%02d-%02d%c%02d:%02d:%02d.%03d", year, f.month, f.day, separator, f.hour,
                  f.minute, f.second, f.millisecond);
    std::string text = buffer;
    // These digits directly follow the milliseconds and extend the same fraction: 123 and 456 give
    // ".123456".
    if (f.microsecond != 0) {
        std::snprintf(buffer, sizeof buffer, "%03d", f.microsecond);
        text += buffer;
    }
    // Without the "Z", parse would read the text back as a local time.
    if (utc_) text += 'Z';
    return text;
}

std::string DateTime::toIso8601String() const { return format('T'); }

std::string DateTime::toString() const { return format(' '); }

} // namespace novarel
