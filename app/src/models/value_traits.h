/*
 * Gives each field kind one equality, one hash and one text form, chosen at compile time by the
 * field's type. valueEquals, valueHash and valueText enter through ValueTraits<T>; the primary
 * template handles scalars, strings and records, while the optional and collection specialisations
 * call the traits of their element type, so a list of optional doubles follows the double rules
 * all the way down. Equality and hash belong together: a change that makes more values equal must
 * also make them hash alike.
 */
#pragma once
// Value equality, hash and text of every field kind a record can hold. Records use these to
// compare, hash and print their fields; a module with a field type of its own specialises
// ValueTraits<ItsType> with the three static functions equals, hash and text.

#include "enum/enum_traits.h"
#include "models/collections.h"
#include "models/date_time.h"
#include "models/json.h"
#include "models/number.h"

#include <bit>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

namespace novarel {

// Anything declared with NOVAREL_RECORD.
template <class T>
concept RecordType = requires(const T &r) {
    { T::typeName } -> std::convertible_to<std::string_view>;
    { r.hash() } -> std::convertible_to<std::size_t>;
    { r.toString() } -> std::convertible_to<std::string>;
};

namespace record {

// The constant is added first because the shift and multiply steps alone would leave 0 at 0.
// Unsigned overflow simply wraps.
constexpr std::size_t mix(std::size_t x) {
    std::uint64_t z = static_cast<std::uint64_t>(x) + 0x9e3779b97f4a7c15ULL;
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return static_cast<std::size_t>(z ^ (z >> 31));
}

// Order-dependent combination (fields, list elements).
constexpr std::size_t combine(std::size_t seed, std::size_t value) { return mix(seed ^ mix(value)); }

inline std::size_t hashText(std::string_view text) { return std::hash<std::string_view>{}(text); }

// Equal doubles hash alike: 0.0 and -0.0 give one hash.
inline std::size_t hashDouble(double v) { return v == 0.0 ? 0 : std::hash<double>{}(v); }

// Shortest decimal form that reads back to the same value, with ".0" on integral values.
std::string formatDouble(double v);

bool jsonEquals(const Json &a, const Json &b);
std::size_t jsonHash(const Json &value);
void jsonText(std::string &out, const Json &value);

} // namespace record

// Used for types without a specialisation. The if constexpr chains instantiate just the branch
// that fits T, so the calls in the other branches need not compile for it.
template <class T> struct ValueTraits {
    static bool equals(const T &a, const T &b) {
        // With == alone a NaN would differ from itself and a record holding one would look changed
        // at every comparison; equal bits settle that. The bits alone would tell 0.0 from -0.0,
        // which == treats as equal.
        if constexpr (std::is_floating_point_v<T>)
            return a == b || std::bit_cast<std::uint64_t>(static_cast<double>(a)) ==
                                 std::bit_cast<std::uint64_t>(static_cast<double>(b));
        else
            return a == b;
    }

    static std::size_t hash(const T &v) {
        if constexpr (RecordType<T>) return v.hash();
        else if constexpr (std::is_floating_point_v<T>) return record::hashDouble(static_cast<double>(v));
        else if constexpr (std::is_enum_v<T>) return std::hash<int>{}(static_cast<int>(v));
        else if constexpr (std::is_same_v<T, DateTime>)
            return record::combine(std::hash<std::int64_t>{}(v.microsecondsSinceEpoch()), v.isUtc());
        else if constexpr (std::is_same_v<T, Duration>) return std::hash<std::int64_t>{}(v.inMicroseconds());
        else if constexpr (std::is_same_v<T, Number>) return record::hashDouble(v.toDouble());
        else return std::hash<T>{}(v);
    }

    // Appends to out. The bool test has to precede the integral one, since bool is an integral
    // type and would otherwise print as 1 or 0. An integer Number prints without a fraction, as 3,
    // while a double one goes through formatDouble and prints as 3.0.
    static void text(std::string &out, const T &v) {
        if constexpr (RecordType<T>) out += v.toString();
        else if constexpr (std::is_same_v<T, bool>) out += v ? "true" : "false";
        else if constexpr (Enumeration<T>) out += enumText(v);
        else if constexpr (std::is_integral_v<T>) out += std::to_string(v);
        else if constexpr (std::is_floating_point_v<T>) out += record::formatDouble(static_cast<double>(v));
        else if constexpr (std::is_same_v<T, Number>)
            out += v.isInteger() ? std::to_string(v.asInteger()) : record::formatDouble(v.asDouble());
        else if constexpr (std::is_convertible_v<const T &, std::string_view>) out += std::string_view(v);
        else out += v.toString(); // DateTime, Duration
    }
};

template <> struct ValueTraits<Json> {
    static bool equals(const Json &a, const Json &b) { return record::jsonEquals(a, b); }
    static std::size_t hash(const Json &v) { return record::jsonHash(v); }
    static void text(std::string &out, const Json &v) { record::jsonText(out, v); }
};

template <class T> struct ValueTraits<std::optional<T>> {
    static bool equals(const std::optional<T> &a, const std::optional<T> &b) {
        if (!a || !b) return !a && !b;
        return ValueTraits<T>::equals(*a, *b);
    }
    // combine(1, ...) sets a present value apart from an absent one: a contained 0.0 hashes to 0
    // by itself, which is also the hash of an empty optional.
    static std::size_t hash(const std::optional<T> &v) { return v ? record::combine(1, ValueTraits<T>::hash(*v)) : 0; }
    static void text(std::string &out, const std::optional<T> &v) {
        if (v) ValueTraits<T>::text(out, *v);
        else out += "null";
    }
};

template <class T> struct ValueTraits<List<T>> {
    static bool equals(const List<T> &a, const List<T> &b) {
        if (a.sameStorage(b)) return true;
        if (a.size() != b.size()) return false;
        for (std::size_t i = 0; i < a.size(); ++i)
            if (!ValueTraits<T>::equals(a[i], b[i])) return false;
        return true;
    }
    static std::size_t hash(const List<T> &v) {
        // Starting from the size and folding in one item after another makes position count: [1,
        // 2] and [2, 1] take different paths through combine.
        std::size_t h = record::mix(v.size());
        for (const auto &item : v) h = record::combine(h, ValueTraits<T>::hash(item));
        return h;
    }
    static void text(std::string &out, const List<T> &v) {
        out += '[';
        bool first = true;
        for (const auto &item : v) {
            if (!first) out += ", ";
            first = false;
            ValueTraits<T>::text(out, item);
        }
        out += ']';
    }
};

// Maps compare and hash without regard to the order of their keys.
template <class T> struct ValueTraits<Map<T>> {
    static bool equals(const Map<T> &a, const Map<T> &b) {
        if (a.sameStorage(b)) return true;
        if (a.size() != b.size()) return false;
        // Sizes are equal and keys are unique, so finding each key of a in b with an equal value
        // proves equality; no second pass from b is needed.
        for (const auto &[key, value] : a) {
            const T *other = b.find(key);
            if (!other || !ValueTraits<T>::equals(value, *other)) return false;
        }
        return true;
    }
    static std::size_t hash(const Map<T> &v) {
        std::size_t sum = 0;
        // Addition makes the iteration order irrelevant, as equality demands. Key and value are
        // combined before the sum, so {a: 1, b: 2} and {a: 2, b: 1} do not merely add up the same
        // parts.
        for (const auto &[key, value] : v) sum += record::combine(record::hashText(key), ValueTraits<T>::hash(value));
        return record::combine(record::mix(v.size()), sum);
    }
    // Follows the iteration order, so two maps that compare equal can still print differently when
    // that order differs.
    static void text(std::string &out, const Map<T> &v) {
        out += '{';
        bool first = true;
        for (const auto &[key, value] : v) {
            if (!first) out += ", ";
            first = false;
            out += key;
            out += ": ";
            ValueTraits<T>::text(out, value);
        }
        out += '}';
    }
};

// Sets compare and hash without regard to order.
template <class T> struct ValueTraits<Set<T>> {
    static bool equals(const Set<T> &a, const Set<T> &b) {
        if (a.sameStorage(b)) return true;
        if (a.size() != b.size()) return false;
        for (const auto &item : a)
            if (!b.contains(item)) return false;
        return true;
    }
    static std::size_t hash(const Set<T> &v) {
        std::size_t sum = 0;
        // Each hash is mixed before the sum. Where an integer hashes to itself, {1, 4} and {2, 3}
        // would otherwise both add up to 5.
        for (const auto &item : v) sum += record::mix(ValueTraits<T>::hash(item));
        return record::combine(record::mix(v.size()), sum);
    }
    static void text(std::string &out, const Set<T> &v) {
        out += '{';
        bool first = true;
        for (const auto &item : v) {
            if (!first) out += ", ";
            first = false;
            ValueTraits<T>::text(out, item);
        }
        out += '}';
    }
};

// The collections compare as record fields do.
template <class T> bool operator==(const List<T> &a, const List<T> &b) { return ValueTraits<List<T>>::equals(a, b); }
template <class T> bool operator==(const Map<T> &a, const Map<T> &b) { return ValueTraits<Map<T>>::equals(a, b); }
template <class T> bool operator==(const Set<T> &a, const Set<T> &b) { return ValueTraits<Set<T>>::equals(a, b); }

template <class T> bool valueEquals(const T &a, const T &b) { return ValueTraits<T>::equals(a, b); }
template <class T> std::size_t valueHash(const T &v) { return ValueTraits<T>::hash(v); }
// The traits append to a given string so that nested values build up in one buffer; this starts
// that buffer empty.
template <class T> std::string valueText(const T &v) {
    std::string out;
    ValueTraits<T>::text(out, v);
    return out;
}

} // namespace novarel
