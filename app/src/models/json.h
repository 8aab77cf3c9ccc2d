#pragma once

#include <nlohmann/json.hpp>

#include <stdexcept>
#include <string>

namespace novarel {

// The JSON value type of the app: objects keep their members in insertion order.
using Json = nlohmann::ordered_json;

// A reader met content it cannot accept. No partial record is ever returned with it.
class JsonReadError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

} // namespace novarel
