/*
 * Turns byte counts, times and raw text into the forms shown on screen, and offers small text,
 * hash and lookup helpers. Traffic amounts pass through scale, which picks the unit, and are then
 * rounded by fixed or to a whole number. Ages are first reduced to a unit and a count, then worded
 * by the localizations. Trimming decodes UTF-8 from both ends, and the blank test and the fallback
 * choice build on it.
 */
#include "common/formatting.h"

#include "l10n/app_localizations.h"

#include <QCryptographicHash>

#include <charconv>
#include <cmath>

namespace novarel {
namespace {

struct Scaled {
    double value;
    TrafficUnit unit;
};

// Stops at the fifth unit, so larger amounts keep growing in TB. The cast relies on TrafficUnit
// listing its units in ascending order from zero. 1536 gives 1.5 with unit 1. Negative amounts are
// never divided.
Scaled scale(double bytes) {
    double v = bytes;
    int unit = 0;
    while (v >= 1024 && unit < 4) {
        v /= 1024;
        ++unit;
    }
    return {v, static_cast<TrafficUnit>(unit)};
}

// Decodes one UTF-8 code point at text[i], or nothing when the bytes are not UTF-8.
std::optional<char32_t> decodeAt(std::string_view text, std::size_t i, std::size_t &length) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char b0 = byte(i);
    if (b0 < 0x80) {
        length = 1;
        return b0;
    }
    // The lead byte gives the sequence length; a continuation byte (0x80 to 0xBF) cannot start one
    // and yields 0. The second test keeps the loop below from reading past the end.
    std::size_t n = b0 >= 0xF0 ? 4 : b0 >= 0xE0 ? 3 : b0 >= 0xC0 ? 2 : 0;
    if (n == 0 || i + n > text.size()) return std::nullopt;
    // The shift leaves the payload bits of the lead byte: 0x1F for two bytes, 0x0F for three, 0x07
    // for four. C2 A0 gives 2, then (2 << 6) | 0x20 = 0xA0, the no-break space.
    char32_t cp = b0 & (0x7F >> n);
    for (std::size_t k = 1; k < n; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80) return std::nullopt;
        cp = (cp << 6) | (byte(i + k) & 0x3F);
    }
    length = n;
    return cp;
}

bool isUnicodeSpace(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000 ||
           c == 0xFEFF;
}

} // namespace

// Rounding comes after the unit is fixed, so 1048575 bytes, just under 1 MB, show as "1024KB".
TrafficShow traffic(double bytes) {
    const Scaled s = scale(bytes);
    return TrafficShow({.value = fixed(s.value), .unit = std::string(enumName(s.unit))});
}

TrafficShow shortTraffic(double bytes) {
    const Scaled s = scale(bytes);
    const double rounded = std::round(s.value); // halves away from zero
    char buffer[64];
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, rounded, std::chars_format::fixed, 0);
    (void)ec;
    std::string value(buffer, end);
    // Rounding -0.4 gives negative zero, which to_chars writes as "-0".
    if (value == "-0") value = "0";
    std::string unit = " ";
    unit += enumName(s.unit);
    return TrafficShow({.value = value, .unit = unit});
}

std::string fixed(double value) {
    if (!std::isfinite(value)) return record::formatDouble(value);
    // The exact decimal expansion of the binary value decides the rounding, so 1.25 (exact
    // in binary) goes up to 1.3 while printf's rounding would give 1.2.
    static thread_local char buffer[1500];
    // No double needs more than 1074 decimals, so 1100 write the value exactly, and the at most
    // 309 whole digits plus the point still fit the buffer. The sign is left out here and added
    // back at the end.
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, std::fabs(value), std::chars_format::fixed, 1100);
    if (ec != std::errc()) return record::formatDouble(value);
    const std::string_view exact(buffer, static_cast<std::size_t>(end - buffer));
    const std::size_t point = exact.find('.');
    std::vector<char> whole(exact.begin(), exact.begin() + static_cast<std::ptrdiff_t>(point));
    int decimal = exact[point + 1] - '0';
    // Because the digits are exact, the second decimal alone settles the rounding. 3.96 has 9 then
    // 6, so the decimal becomes 10, is reset to 0 and carries, giving "4".
    if (exact[point + 2] >= '5' && ++decimal == 10) {
        decimal = 0;
        // Carry into the whole part.
        std::size_t i = whole.size();
        while (i > 0 && whole[i - 1] == '9') whole[--i] = '0';
        // All digits were nines and are now zeros, so the number gains a digit: 99.97 becomes
        // "100".
        if (i == 0) whole.insert(whole.begin(), '1');
        else ++whole[i - 1];
    }
    std::string text;
    // A value that rounds to zero loses its sign: -0.04 gives "0", not "-0".
    if (value < 0 && (decimal != 0 || whole.size() > 1 || whole[0] != '0')) text.push_back('-');
    text.append(whole.begin(), whole.end());
    if (decimal != 0) {
        text.push_back('.');
        text.push_back(static_cast<char>('0' + decimal));
    }
    return text;
}

// Half of the text scale's deviation from 1 is applied: size 10 becomes 12 at 1.4 and 9 at 0.8.
double ap(double size, double textScaleFactor) { return size * ((textScaleFactor - 1) * 0.5 + 1); }

double mAp(double size, double textScaleFactor) { return size * std::min((textScaleFactor - 1) * 0.5 + 1, 1.0); }

// The first 19 characters reach through the seconds for a four-digit year and drop any fraction
// after them.
std::string showFull(const DateTime &time) { return time.toLocal().toString().substr(0, 19); }

std::string show(const DateTime &time) { return time.toLocal().toString().substr(0, 10); }

bool isBeforeNow(const DateTime &time) { return time.isBefore(DateTime::now()); }

// Months count as 30 days and years as 365, so 364 days give 12 months and 365 give 1 year. A time
// later than now has a negative elapsed span, fails every test and becomes justNow.
Age ageOf(const DateTime &time, const DateTime &now) {
    const Duration elapsed = now.difference(time);
    const std::int64_t days = elapsed.inDays();
    if (days >= 365) return {Age::Unit::years, days / 365};
    if (days >= 30) return {Age::Unit::months, days / 30};
    if (days >= 1) return {Age::Unit::days, days};
    if (elapsed.inHours() >= 1) return {Age::Unit::hours, elapsed.inHours()};
    if (elapsed.inMinutes() >= 1) return {Age::Unit::minutes, elapsed.inMinutes()};
    return {Age::Unit::justNow, 0};
}

QString lastUpdateTimeDesc(const DateTime &time) {
    const AppLocalizations &texts = appLocalizations();
    const Age age = ageOf(time, DateTime::now());
    switch (age.unit) {
    case Age::Unit::years: return texts.yearsAgo(age.count);
    case Age::Unit::months: return texts.monthsAgo(age.count);
    case Age::Unit::days: return texts.daysAgo(age.count);
    case Age::Unit::hours: return texts.hoursAgo(age.count);
    case Age::Unit::minutes: return texts.minutesAgo(age.count);
    case Age::Unit::justNow: break;
    }
    return texts.justNow();
}

bool isUrl(std::string_view text) {
    return text.starts_with("http://") || text.starts_with("https://") || text.starts_with("ftp://");
}

bool isSvg(std::string_view text) { return text.ends_with(".svg"); }

std::optional<QByteArray> getBase64(std::string_view text) {
    const std::size_t start = text.find("base64,");
    if (start == std::string_view::npos) return std::nullopt;
    std::string_view rest = text.substr(start + 7);
    // The rest of that line only, as a regular expression's "." would take it.
    const std::size_t lineEnd = rest.find_first_of("\n\r");
    if (lineEnd != std::string_view::npos) rest = rest.substr(0, lineEnd);
    if (rest.empty()) return std::nullopt;
    // Without the abort option Qt would skip invalid characters and return bytes for damaged
    // input.
    auto decoded = QByteArray::fromBase64Encoding(QByteArray(rest.data(), static_cast<qsizetype>(rest.size())),
                                                  QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded) return std::nullopt;
    return *decoded;
}

std::string trimText(std::string_view text) {
    std::size_t begin = 0;
    while (begin < text.size()) {
        std::size_t length = 0;
        auto cp = decodeAt(text, begin, length);
        // Bytes that are not valid UTF-8 end the trimming and stay in the text.
        if (!cp || !isUnicodeSpace(*cp)) break;
        begin += length;
    }
    std::size_t end = text.size();
    while (end > begin) {
        // Step back to the start of the last code point.
        std::size_t start = end - 1;
        while (start > begin && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
        std::size_t length = 0;
        auto cp = decodeAt(text, start, length);
        // The decoded character must end exactly at the current end. In a space followed by a
        // stray 0x80, the step back lands on the space, whose length of 1 falls short, so both
        // bytes stay.
        if (!cp || start + length != end || !isUnicodeSpace(*cp)) break;
        end = start;
    }
    return std::string(text.substr(begin, end - begin));
}

bool isBlank(std::string_view text) { return trimText(text).empty(); }

std::string takeFirstValid(const std::optional<std::string> &text,
                           const std::vector<std::optional<std::string>> &fallbacks) {
    if (text) {
        std::string trimmed = trimText(*text);
        if (!trimmed.empty()) return trimmed;
    }
    for (const auto &fallback : fallbacks) {
        if (!fallback) continue;
        std::string trimmed = trimText(*fallback);
        if (!trimmed.empty()) return trimmed;
    }
    return {};
}

std::string toMd5(std::string_view text) {
    const QByteArray digest = QCryptographicHash::hash(
        QByteArrayView(text.data(), static_cast<qsizetype>(text.size())), QCryptographicHash::Md5);
    return digest.toHex().toStdString();
}

std::ptrdiff_t findInterval(const std::vector<double> &list, double x) {
    // The empty test must come first, since front() and back() need an element.
    if (list.empty() || x < list.front()) return -1;
    if (x >= list.back()) return static_cast<std::ptrdiff_t>(list.size()) - 1;
    // The last element not above x.
    auto upper = std::upper_bound(list.begin(), list.end(), x);
    // upper_bound finds the first element above x, so the one before it starts the interval: for
    // {1, 3, 5} and x = 3 it points at index 2 and the result is 1. Among equal elements the last
    // index wins.
    return static_cast<std::ptrdiff_t>(upper - list.begin()) - 1;
}

} // namespace novarel
