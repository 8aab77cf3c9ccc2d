#pragma once
// The one strict reader of panel records. A member that is missing or null takes its
// default; a member of any other JSON type than the one the record expects fails the whole
// read (JsonReadError), so a panel reply is either read whole or refused. Integers must be
// JSON integers: 12 reads, 12.0 and 1e3 do not (only truncatedInteger accepts them).
#include "models/json.h"

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

namespace novarel {

class PanelReader {
public:
    // Throws JsonReadError when the value is not a JSON object.
    explicit PanelReader(const Json &value, std::string what = "record");
    // The reader refers to the value; a temporary would be gone before the first read.
    PanelReader(Json &&, std::string = {}) = delete;

    std::int64_t integer(const char *key, std::int64_t fallback = 0) const;
    std::optional<std::int64_t> optionalInteger(const char *key) const;
    // Any JSON number, truncated toward zero.
    std::int64_t truncatedInteger(const char *key, std::int64_t fallback = 0) const;
    std::optional<double> optionalNumber(const char *key) const;
    std::string text(const char *key, std::string fallback = {}) const;
    std::optional<std::string> optionalText(const char *key) const;
    bool boolean(const char *key, bool fallback = false) const;
    // The member when present and not null.
    const Json *member(const char *key) const;

    // Members read only to test their type; their values are not kept.
    void testIntegers(std::initializer_list<const char *> keys) const;
    void testTexts(std::initializer_list<const char *> keys) const;

    // A value of the wrong type for a whole reply's data.
    [[noreturn]] static void refuse(const std::string &what, const char *expected);

private:
    [[noreturn]] void wrongType(const char *key, const char *expected) const;

    const Json &object_;
    std::string what_;
};

// Reads an integer value (not a member) strictly.
std::int64_t readStrictInteger(const Json &value, const char *what);

} // namespace novarel
