#pragma once
// A latency result as the engine reports it.
#include "models/record.h"

#include <cstdint>
#include <optional>
#include <string>

namespace novarel {

// "value": milliseconds; 0 while a test runs, below 0 a failed test, none when unknown.
// A fraction is cut off toward zero when read.
#define NOVAREL_DELAY_FIELDS(F)                                                                      \
    F(name, std::string, , "name")                                                                   \
    F(url, std::string, , "url")                                                                     \
    F(value, std::optional<std::int64_t>, (std::nullopt), "value")
class Delay {
    NOVAREL_JSON_RECORD(Delay, NOVAREL_DELAY_FIELDS)
};

} // namespace novarel
