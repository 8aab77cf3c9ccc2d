#pragma once
// The engine configuration as YAML text. The engine reads the file back to the very same
// values, so the writer never leaves a scalar to YAML's guessing: every text is quoted (or a
// literal block), keys are quoted whenever YAML could read them as anything but that text.
#include "models/json.h"

#include <string>

namespace novarel {

struct Yaml {
    // Two-space indentation, "{}" and "[]" for empty collections, texts in double quotes or
    // literal blocks, numbers, booleans and null plain; the document ends with a line feed.
    static std::string encode(const Json &value);
};

namespace yaml_detail {
// Whether a map key has to be written in double quotes to be read back as this text.
bool keyNeedsQuotes(std::string_view key);
} // namespace yaml_detail

} // namespace novarel
