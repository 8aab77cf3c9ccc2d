#pragma once
// Small formatting, text and collection helpers that screens and services share.

#include "enum/enums.h"
#include "models/date_time.h"
#include "models/record.h"

#include <QByteArray>
#include <QString>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace novarel {

// ---- Numbers ----

// An amount formatted for display: the number text and its unit text.
#define NOVAREL_TRAFFIC_SHOW_FIELDS(F) F(value, std::string, ) F(unit, std::string, )
class TrafficShow {
    NOVAREL_RECORD(TrafficShow, NOVAREL_TRAFFIC_SHOW_FIELDS)
public:
    // The value immediately followed by the unit: "1.5KB".
    std::string show() const { return value() + unit(); }
};

// A byte count scaled to B, KB, MB, GB or TB (steps of 1024, the unit chosen before
// rounding), the value written by `fixed`.
TrafficShow traffic(double bytes);
// As `traffic`, the value rounded to a whole number and the unit preceded by a blank.
TrafficShow shortTraffic(double bytes);

// Rounded to one decimal, halves away from zero on the exact binary value, without trailing
// zeros or a trailing point: 1.0 -> "1", 1.25 -> "1.3", 12.5 -> "12.5", 3.96 -> "4".
std::string fixed(double value);

// Sizes scaled with the text scale factor s (0.8 to 1.4): size * ((s - 1) * 0.5 + 1), and
// the same never growing beyond the size.
double ap(double size, double textScaleFactor);
double mAp(double size, double textScaleFactor);

// ---- Times ----

// Local "YYYY-MM-DD HH:MM:SS".
std::string showFull(const DateTime &time);
// The current local time as showFull gives it: the time text of every log entry. Defined
// beside the log records (models/connection.cpp), which need it without Qt.
std::string logDateTime();
// Local date "YYYY-MM-DD".
std::string show(const DateTime &time);
bool isBeforeNow(const DateTime &time);

// How long ago a time was, in the largest unit that fits: the count of an age text.
struct Age {
    enum class Unit { justNow, minutes, hours, days, months, years };
    Unit unit = Unit::justNow;
    std::int64_t count = 0;
    bool operator==(const Age &) const = default;
};
Age ageOf(const DateTime &time, const DateTime &now);
// The age of a time as a short text in the current language ("3 days ago", "Just now").
QString lastUpdateTimeDesc(const DateTime &time);

// ---- Texts ----

// Starts with "http://", "https://" or "ftp://" (case counts).
bool isUrl(std::string_view text);
// Ends with ".svg" (case counts).
bool isSvg(std::string_view text);
// The bytes after the first "base64," up to the end of that line, decoded; nothing when
// there is no such part, it is empty or it is no Base64.
std::optional<QByteArray> getBase64(std::string_view text);
// The text without Unicode white space at either end.
std::string trimText(std::string_view text);
bool isBlank(std::string_view text);
// The text trimmed when present and not blank, else the first present and not blank
// fallback trimmed, else the empty text.
std::string takeFirstValid(const std::optional<std::string> &text,
                           const std::vector<std::optional<std::string>> &fallbacks);
// MD5 of the UTF-8 bytes as 32 lower-case hexadecimal digits.
std::string toMd5(std::string_view text);

// ---- Collections ----

template <class C, class T> T safeLast(const C &list, T fallback) {
    return std::empty(list) ? fallback : T(*std::prev(std::end(list)));
}

// The elements of `list` that `other` contains, in list order, duplicates kept.
template <class C, class D> std::vector<typename C::value_type> intersection(const C &list, const D &other) {
    std::vector<typename C::value_type> out;
    for (const auto &item : list)
        if (std::find(std::begin(other), std::end(other), item) != std::end(other)) out.push_back(item);
    return out;
}

// Consecutive sublists of 100 elements, the last one holding the rest.
template <class C> std::vector<std::vector<typename C::value_type>> batch(const C &list) {
    std::vector<std::vector<typename C::value_type>> out;
    std::vector<typename C::value_type> current;
    for (const auto &item : list) {
        current.push_back(item);
        if (current.size() == 100) out.push_back(std::exchange(current, {}));
    }
    if (!current.empty()) out.push_back(std::move(current));
    return out;
}

// The set without the value when it holds it, otherwise with it added.
template <class T> Set<T> addOrRemove(const Set<T> &set, const T &value) {
    std::vector<T> items = set.toVector();
    auto found = std::find(items.begin(), items.end(), value);
    if (found != items.end()) items.erase(found);
    else items.push_back(value);
    return Set<T>(std::move(items));
}

// A sequence produced one element at a time, when its consumer asks for the next one.
template <class T> class Lazy {
public:
    using Next = std::function<std::optional<T>()>;
    explicit Lazy(Next next) : next_(std::move(next)) {}

    class iterator {
    public:
        using iterator_category = std::input_iterator_tag;
        using value_type = T;
        using difference_type = std::ptrdiff_t;
        using pointer = const T *;
        using reference = const T &;
        iterator() = default;
        explicit iterator(Next *next) : next_(next) { advance(); }
        const T &operator*() const { return *current_; }
        const T *operator->() const { return &*current_; }
        iterator &operator++() {
            advance();
            return *this;
        }
        void operator++(int) { advance(); }
        friend bool operator==(const iterator &a, const iterator &b) { return a.atEnd() == b.atEnd(); }

    private:
        bool atEnd() const { return !current_.has_value(); }
        void advance() { current_ = next_ ? (*next_)() : std::nullopt; }
        Next *next_ = nullptr;
        std::optional<T> current_;
    };

    // Single pass: iterating takes the elements.
    iterator begin() { return iterator(&next_); }
    iterator end() { return iterator(); }
    std::vector<T> toVector() {
        std::vector<T> out;
        for (auto &item : *this) out.push_back(item);
        return out;
    }

private:
    Next next_;
};

// The elements with the separator between each two neighbours.
template <class C> Lazy<typename C::value_type> separated(C sequence, typename C::value_type separator) {
    using T = typename C::value_type;
    auto items = std::make_shared<C>(std::move(sequence));
    auto it = std::make_shared<typename C::const_iterator>(std::cbegin(*items));
    auto pendingSeparator = std::make_shared<bool>(false);
    return Lazy<T>([items, it, pendingSeparator, separator]() -> std::optional<T> {
        if (*it == std::cend(*items)) return std::nullopt;
        if (*pendingSeparator) {
            *pendingSeparator = false;
            return separator;
        }
        T value = **it;
        ++*it;
        *pendingSeparator = *it != std::cend(*items);
        return value;
    });
}

// Lists of n consecutive elements, the last one holding the rest (n at least 1).
template <class C> Lazy<std::vector<typename C::value_type>> chunks(C sequence, std::size_t n) {
    using T = typename C::value_type;
    if (n < 1) throw std::invalid_argument("chunks needs a count of at least 1");
    auto items = std::make_shared<C>(std::move(sequence));
    auto it = std::make_shared<typename C::const_iterator>(std::cbegin(*items));
    return Lazy<std::vector<T>>([items, it, n]() -> std::optional<std::vector<T>> {
        if (*it == std::cend(*items)) return std::nullopt;
        std::vector<T> chunk;
        while (chunk.size() < n && *it != std::cend(*items)) {
            chunk.push_back(**it);
            ++*it;
        }
        return chunk;
    });
}

// Exactly n values: the first n elements, then filler(i) for each missing position i.
template <class C, class Filler> Lazy<typename C::value_type> fill(C sequence, std::size_t n, Filler filler) {
    using T = typename C::value_type;
    if (n < 1) throw std::invalid_argument("fill needs a count of at least 1");
    auto items = std::make_shared<C>(std::move(sequence));
    auto it = std::make_shared<typename C::const_iterator>(std::cbegin(*items));
    auto position = std::make_shared<std::size_t>(0);
    return Lazy<T>([items, it, position, n, filler]() -> std::optional<T> {
        if (*position >= n) return std::nullopt;
        const std::size_t i = (*position)++;
        if (*it != std::cend(*items)) {
            T value = **it;
            ++*it;
            return value;
        }
        return T(filler(i));
    });
}

// The value under key, computed and stored first when the map has none (or holds no value
// there). A compute function that yields nothing is an error.
template <class M, class Compute>
auto updateCacheValue(M &map, const typename M::key_type &key, Compute compute) -> decltype(*map[key]) {
    auto &slot = map[key];
    if (!slot) slot = compute();
    if (!slot) throw std::logic_error("updateCacheValue: the compute function gave no value");
    return *slot;
}

// For an ascending list: -1 when it is empty or x lies below the first element, the last
// index when x is at or above the last element, otherwise i with list[i] <= x < list[i + 1].
std::ptrdiff_t findInterval(const std::vector<double> &list, double x);

} // namespace novarel
