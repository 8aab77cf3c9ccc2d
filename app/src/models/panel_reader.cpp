/*
 * Reads typed members out of one JSON object and throws JsonReadError on the first that does not
 * fit. The typed getters go through member(), which folds missing and null into one case, then
 * check the type before converting. The reader holds a reference, so the JSON value must outlive
 * it.
 */
#include "models/panel_reader.h"

#include <cmath>
#include <limits>

namespace novarel {

// what_ is already set when the body runs, so the refusal can name the record.
PanelReader::PanelReader(const Json &value, std::string what) : object_(value), what_(std::move(what)) {
    if (!value.is_object()) refuse(what_, "an object");
}

void PanelReader::refuse(const std::string &what, const char *expected) {
    throw JsonReadError(what + " must be " + expected);
}

void PanelReader::wrongType(const char *key, const char *expected) const {
    throw JsonReadError(what_ + "." + key + " must be " + expected);
}

const Json *PanelReader::member(const char *key) const {
    auto it = object_.find(key);
    if (it == object_.end() || it->is_null()) return nullptr;
    // Points into the object itself, so it is valid only while that JSON value lives unchanged.
    return &*it;
}

std::int64_t readStrictInteger(const Json &value, const char *what) {
    // Unsigned values go first because is_number_integer is true for them as well, and reading
    // 2^63 or more as signed would turn it negative.
    if (value.is_number_unsigned()) {
        if (value.get<std::uint64_t>() > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            throw JsonReadError(std::string(what) + " is out of range");
        return static_cast<std::int64_t>(value.get<std::uint64_t>());
    }
    if (value.is_number_integer()) return value.get<std::int64_t>();
    throw JsonReadError(std::string(what) + " must be an integer");
}

std::optional<std::int64_t> PanelReader::optionalInteger(const char *key) const {
    auto v = member(key);
    if (!v) return std::nullopt;
    // Checked before readStrictInteger so that a type error names the record as well as the key; a
    // range error names only the key.
    if (!v->is_number_integer()) wrongType(key, "an integer");
    return readStrictInteger(*v, key);
}

std::int64_t PanelReader::integer(const char *key, std::int64_t fallback) const {
    return optionalInteger(key).value_or(fallback);
}

std::optional<double> PanelReader::optionalNumber(const char *key) const {
    auto v = member(key);
    if (!v) return std::nullopt;
    if (!v->is_number()) wrongType(key, "a number");
    return v->get<double>();
}

std::int64_t PanelReader::truncatedInteger(const char *key, std::int64_t fallback) const {
    auto v = member(key);
    if (!v) return fallback;
    // Integers bypass the double below, which cannot hold every integer beyond 2^53 exactly.
    if (v->is_number_integer()) return readStrictInteger(*v, key);
    if (!v->is_number()) wrongType(key, "a number");
    // 12.9 becomes 12 and -12.9 becomes -12. The range test has to come before the cast, since
    // casting a double that does not fit is undefined.
    double d = std::trunc(v->get<double>());
    // 2^63 is exactly representable; anything at or beyond it does not fit.
    if (!std::isfinite(d) || d >= 9223372036854775808.0 || d < -9223372036854775808.0)
        wrongType(key, "a number in range");
    return static_cast<std::int64_t>(d);
}

std::optional<std::string> PanelReader::optionalText(const char *key) const {
    auto v = member(key);
    if (!v) return std::nullopt;
    if (!v->is_string()) wrongType(key, "a text");
    return v->get<std::string>();
}

std::string PanelReader::text(const char *key, std::string fallback) const {
    auto v = optionalText(key);
    // An empty string that is present is returned as it is; the fallback is for missing or null.
    return v ? *v : std::move(fallback);
}

bool PanelReader::boolean(const char *key, bool fallback) const {
    auto v = member(key);
    if (!v) return fallback;
    if (!v->is_boolean()) wrongType(key, "a boolean");
    return v->get<bool>();
}

void PanelReader::testIntegers(std::initializer_list<const char *> keys) const {
    for (auto key : keys) (void)optionalInteger(key);
}

void PanelReader::testTexts(std::initializer_list<const char *> keys) const {
    for (auto key : keys) (void)optionalText(key);
}

} // namespace novarel
