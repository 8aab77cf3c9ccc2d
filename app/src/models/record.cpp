/*
 * Holds the non-template part of the record machinery: text, equality and hash of JSON values, and
 * the strict readers that field codecs can build on. Equality and hash must be changed together,
 * because values that compare equal have to hash equal. Readers report bad input through fail, and
 * failIn adds the surrounding name as the exception passes outward.
 */
#include "models/record.h"

#include <charconv>
#include <cmath>

namespace novarel::record {

// Whole numbers keep a ".0" so that they read as floating-point: 3 gives "3.0", 0.1 gives "0.1"
// and 1e21 gives "1e+21".
std::string formatDouble(double v) {
    if (std::isnan(v)) return "NaN";
    if (std::isinf(v)) return v > 0 ? "Infinity" : "-Infinity";
    char buffer[64];
    // The bound limits the fixed form to 21 digits and a sign, which fits the buffer.
    if (v == std::trunc(v) && std::fabs(v) < 1e21) {
        auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, v, std::chars_format::fixed);
        (void)ec;
        std::string text(buffer, end);
        return text + ".0";
    }
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, v);
    (void)ec;
    return std::string(buffer, end);
}

namespace {

bool isNumber(const Json &v) { return v.is_number(); }

bool numbersEqual(const Json &a, const Json &b) {
    if (a.is_number_float() || b.is_number_float()) return a.get<double>() == b.get<double>();
    if (a.is_number_unsigned() && b.is_number_unsigned()) return a.get<std::uint64_t>() == b.get<std::uint64_t>();
    // The sign is checked before the cast; otherwise -1 would equal 18446744073709551615.
    if (a.is_number_unsigned() || b.is_number_unsigned()) {
        const Json &u = a.is_number_unsigned() ? a : b;
        const Json &s = a.is_number_unsigned() ? b : a;
        const auto sv = s.get<std::int64_t>();
        return sv >= 0 && static_cast<std::uint64_t>(sv) == u.get<std::uint64_t>();
    }
    return a.get<std::int64_t>() == b.get<std::int64_t>();
}

} // namespace

bool jsonEquals(const Json &a, const Json &b) {
    // Numbers are compared before the type check because 1 and 1.0 have different JSON types but
    // count as equal.
    if (isNumber(a) && isNumber(b)) return numbersEqual(a, b);
    if (a.type() != b.type()) return false;
    switch (a.type()) {
    case Json::value_t::array:
        if (a.size() != b.size()) return false;
        for (std::size_t i = 0; i < a.size(); ++i)
            if (!jsonEquals(a[i], b[i])) return false;
        return true;
    case Json::value_t::object:
        if (a.size() != b.size()) return false;
        // With equal sizes and unique keys, finding every member of a in b is enough. Member order
        // does not matter.
        for (const auto &[key, value] : a.items()) {
            auto other = b.find(key);
            if (other == b.end() || !jsonEquals(value, *other)) return false;
        }
        return true;
    default: return a == b;
    }
}

std::size_t jsonHash(const Json &value) {
    switch (value.type()) {
    case Json::value_t::null: return mix(0);
    case Json::value_t::boolean: return mix(value.get<bool>() ? 2 : 1);
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
    // All number kinds hash through double, so 1 and 1.0 agree as jsonEquals requires. Large
    // integers that round to the same double merely collide.
    case Json::value_t::number_float: return hashDouble(value.get<double>());
    case Json::value_t::string: return hashText(value.get_ref<const std::string &>());
    case Json::value_t::array: {
        // The offset keeps the seed of an empty array (3) apart from those of null (0) and the
        // booleans (1 and 2).
        std::size_t h = mix(value.size() + 3);
        for (const auto &item : value) h = combine(h, jsonHash(item));
        return h;
    }
    case Json::value_t::object: {
        std::size_t sum = 0;
        // A sum does not depend on member order, in line with jsonEquals, while combining first
        // ties each key to its own value.
        for (const auto &[key, item] : value.items()) sum += combine(hashText(key), jsonHash(item));
        return combine(mix(value.size() + 5), sum);
    }
    default: return std::hash<std::string>{}(value.dump());
    }
}

// Text for display, not JSON: strings and keys go in without quotes or escapes, so {"a":["x",1.0]}
// becomes {a: [x, 1.0]}.
void jsonText(std::string &out, const Json &value) {
    switch (value.type()) {
    case Json::value_t::string: out += value.get_ref<const std::string &>(); return;
    case Json::value_t::number_float: out += formatDouble(value.get<double>()); return;
    case Json::value_t::array: {
        out += '[';
        bool first = true;
        for (const auto &item : value) {
            if (!first) out += ", ";
            first = false;
            jsonText(out, item);
        }
        out += ']';
        return;
    }
    case Json::value_t::object: {
        out += '{';
        bool first = true;
        for (const auto &[key, item] : value.items()) {
            if (!first) out += ", ";
            first = false;
            out += key;
            out += ": ";
            jsonText(out, item);
        }
        out += '}';
        return;
    }
    default: out += value.dump(); return;
    }
}

void fail(const std::string &message) { throw JsonReadError(message); }

// Called once per nesting level, it builds a path from the outside in. With the context "scale"
// the message becomes "scale: expected a number, got a string", and the record's fromJson then
// puts its type name in front.
void failIn(std::string_view context, const JsonReadError &error) {
    throw JsonReadError(std::string(context) + ": " + error.what());
}

std::string jsonTypeName(const Json &value) {
    // Tested first because is_number also holds for floating-point values.
    if (value.is_number_float()) return "a floating-point number";
    if (value.is_number()) return "an integer";
    switch (value.type()) {
    case Json::value_t::null: return "null";
    case Json::value_t::boolean: return "a boolean";
    case Json::value_t::string: return "a string";
    case Json::value_t::array: return "an array";
    case Json::value_t::object: return "an object";
    default: return "binary data";
    }
}

void failType(std::string_view expected, const Json &value) {
    fail("expected " + std::string(expected) + ", got " + jsonTypeName(value));
}

std::int64_t readInt64(const Json &value) {
    // Must come before the is_number_integer test, which also accepts unsigned values and would
    // let those above the signed maximum through.
    if (value.is_number_unsigned()) {
        const auto u = value.get<std::uint64_t>();
        if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            fail("number " + std::to_string(u) + " is out of range");
        return static_cast<std::int64_t>(u);
    }
    if (value.is_number_integer()) return value.get<std::int64_t>();
    if (value.is_number_float()) {
        // Truncated toward zero; a value no 64-bit integer can hold fails instead of
        // converting with undefined behaviour.
        const double t = std::trunc(value.get<double>());
        // The negated form also rejects NaN, for which every comparison is false. The upper bound
        // is exclusive because 2^63 is exact as a double, while the largest 64-bit integer is not.
        if (!(t >= -9223372036854775808.0 && t < 9223372036854775808.0))
            fail("number " + formatDouble(value.get<double>()) + " is out of range");
        return static_cast<std::int64_t>(t);
    }
    failType("a number", value);
}

// Integers are accepted too; beyond 2^53 they may be rounded.
double readDouble(const Json &value) {
    if (!value.is_number()) failType("a number", value);
    return value.get<double>();
}

bool readBool(const Json &value) {
    if (!value.is_boolean()) failType("a boolean", value);
    return value.get<bool>();
}

std::string readText(const Json &value) {
    if (!value.is_string()) failType("a string", value);
    return value.get<std::string>();
}

DateTime readDateTime(const Json &value) {
    if (!value.is_string()) failType("a date-time string", value);
    const auto &text = value.get_ref<const std::string &>();
    auto parsed = DateTime::parse(text);
    if (!parsed) fail("\"" + text + "\" is not an ISO 8601 date-time");
    return *parsed;
}

// Keeps the kind that was written: 2.0 stays a double and 2 an integer. Values that are no number
// fail in readInt64.
Number readNumber(const Json &value) {
    if (value.is_number_float()) return value.get<double>();
    return readInt64(value);
}

void expectObject(const Json &value) {
    if (!value.is_object()) failType("an object", value);
}

} // namespace novarel::record
