#pragma once
// Reading and writing every field kind as JSON, with the strict rules of the records: the
// JSON type must fit the kind, integers accept any number (truncated toward zero, failing
// when the value does not fit), enumerations take exactly one of their wire texts.
// A field that reads differently names its own codec: a type with
//     static T read(const Json &);   static Json write(const T &);
// and optionally `static T missing();` for the value of a missing or null member.

#include "models/value_traits.h"

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace novarel {
namespace record {

[[noreturn]] void fail(const std::string &message);
// Rethrows `error` with "<context>: " in front of its message.
[[noreturn]] void failIn(std::string_view context, const JsonReadError &error);
std::string jsonTypeName(const Json &value);
[[noreturn]] void failType(std::string_view expected, const Json &value);

std::int64_t readInt64(const Json &value);
double readDouble(const Json &value);
bool readBool(const Json &value);
std::string readText(const Json &value);
DateTime readDateTime(const Json &value);
Number readNumber(const Json &value);
void expectObject(const Json &value);

template <class T> T readIntegral(const Json &value) {
    const std::int64_t v = readInt64(value);
    if constexpr (!std::is_same_v<T, std::int64_t>) {
        if (v < static_cast<std::int64_t>(std::numeric_limits<T>::min()) ||
            static_cast<std::uint64_t>(v) > static_cast<std::uint64_t>(std::numeric_limits<T>::max()))
            fail("number " + std::to_string(v) + " is out of range");
    }
    return static_cast<T>(v);
}

template <Enumeration E> E readEnum(const Json &value) {
    if (!value.is_string()) failType("a string", value);
    const auto &text = value.get_ref<const std::string &>();
    if (auto found = fromWireText<E>(text)) return *found;
    fail("\"" + text + "\" is not one of " + wireTextList<E>());
}

} // namespace record

template <class T> struct JsonTraits {
    static T read(const Json &value) {
        if constexpr (std::is_same_v<T, bool>) return record::readBool(value);
        else if constexpr (std::is_same_v<T, double>) return record::readDouble(value);
        else if constexpr (std::is_integral_v<T>) return record::readIntegral<T>(value);
        else if constexpr (std::is_same_v<T, std::string>) return record::readText(value);
        else if constexpr (Enumeration<T>) return record::readEnum<T>(value);
        else if constexpr (std::is_same_v<T, DateTime>) return record::readDateTime(value);
        else if constexpr (std::is_same_v<T, Duration>) return Duration(record::readInt64(value));
        else if constexpr (std::is_same_v<T, Number>) return record::readNumber(value);
        else if constexpr (std::is_same_v<T, Json>) return value;
        else {
            record::expectObject(value);
            return T::fromJson(value);
        }
    }

    static Json write(const T &v) {
        if constexpr (Enumeration<T>) return std::string(wireText(v));
        else if constexpr (std::is_same_v<T, DateTime>) return v.toIso8601String();
        else if constexpr (std::is_same_v<T, Duration>) return v.inMicroseconds();
        else if constexpr (std::is_same_v<T, Number>) return v.isInteger() ? Json(v.asInteger()) : Json(v.asDouble());
        else if constexpr (std::is_same_v<T, double> || std::is_integral_v<T> || std::is_same_v<T, std::string> ||
                           std::is_same_v<T, Json>)
            return v;
        else return v.toJson();
    }
};

template <class T> struct JsonTraits<std::optional<T>> {
    static std::optional<T> read(const Json &value) {
        if (value.is_null()) return std::nullopt;
        return JsonTraits<T>::read(value);
    }
    static Json write(const std::optional<T> &v) { return v ? JsonTraits<T>::write(*v) : Json(nullptr); }
};

template <class T> struct JsonTraits<List<T>> {
    static List<T> read(const Json &value) {
        if (!value.is_array()) record::failType("an array", value);
        std::vector<T> items;
        items.reserve(value.size());
        for (std::size_t i = 0; i < value.size(); ++i) {
            try {
                items.push_back(JsonTraits<T>::read(value[i]));
            } catch (const JsonReadError &e) {
                record::failIn("[" + std::to_string(i) + "]", e);
            }
        }
        return List<T>(std::move(items));
    }
    static Json write(const List<T> &v) {
        Json array = Json::array();
        for (const auto &item : v) array.push_back(JsonTraits<T>::write(item));
        return array;
    }
};

template <class T> struct JsonTraits<Map<T>> {
    static Map<T> read(const Json &value) {
        if (!value.is_object()) record::failType("an object", value);
        std::vector<std::pair<std::string, T>> entries;
        entries.reserve(value.size());
        for (const auto &[key, item] : value.items()) {
            try {
                entries.emplace_back(key, JsonTraits<T>::read(item));
            } catch (const JsonReadError &e) {
                record::failIn(key, e);
            }
        }
        return Map<T>(std::move(entries));
    }
    static Json write(const Map<T> &v) {
        Json object = Json::object();
        for (const auto &[key, item] : v) object[key] = JsonTraits<T>::write(item);
        return object;
    }
};

// A set is a JSON array; a repeated element collapses to its first occurrence.
template <class T> struct JsonTraits<Set<T>> {
    static Set<T> read(const Json &value) { return Set<T>(JsonTraits<List<T>>::read(value).toVector()); }
    static Json write(const Set<T> &v) {
        Json array = Json::array();
        for (const auto &item : v) array.push_back(JsonTraits<T>::write(item));
        return array;
    }
};

// Codec of an enumeration field whose reader takes any text that is no wire text as Fallback.
template <auto Fallback> struct EnumOr {
    using E = decltype(Fallback);
    static E read(const Json &value) {
        if (!value.is_string()) record::failType("a string", value);
        return fromWireText<E>(value.get_ref<const std::string &>()).value_or(Fallback);
    }
    static Json write(E v) { return std::string(wireText(v)); }
};

} // namespace novarel
