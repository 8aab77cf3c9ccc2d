#pragma once

#include <string>
#include <string_view>
#include <variant>

namespace novarel::hub {

// The body of a start request.
struct StartParams {
    std::string path;
    std::string arg;
    std::string token;
};

struct StartParamsError {
    // What is wrong, followed by " at line L column C".
    std::string description;
};

// Accepts exactly one JSON value: an object with the string members "path", "arg" and
// "token" (other members skipped), or an array of exactly three strings.
std::variant<StartParams, StartParamsError> decodeStartParams(std::string_view body);

} // namespace novarel::hub
