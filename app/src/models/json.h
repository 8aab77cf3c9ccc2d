#pragma once

#include <nlohmann/json.hpp>

#include <stdexcept>
#include <string>
#include <string_view>

namespace novarel {

// The JSON value type of the app: objects keep their members in insertion order.
using Json = nlohmann::ordered_json;

// A reader met content it cannot accept. No partial record is ever returned with it.
class JsonReadError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// How deeply a JSON document from outside (engine lines, stored files, native payloads) may
// nest. Far above anything the engine, the library or our own files write, and low enough
// that every recursive walk of a value (copy, equality, hash, text, destruction) stays well
// inside the 1 MB main-thread stack of Windows.
inline constexpr int kMaxJsonDepth = 128;

// Thrown for a document nested deeper than the limit, before any value of it is built.
class JsonTooDeepError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Refuses (JsonTooDeepError) a JSON text whose arrays and objects nest deeper than
// maxDepth. Only brackets outside strings count; the text is not otherwise validated, the
// parser does that afterwards.
void checkJsonDepth(std::string_view text, int maxDepth = kMaxJsonDepth);

// nlohmann's parse behind checkJsonDepth: every reader of outside JSON text goes through it.
// Invalid JSON fails with nlohmann's parse error as before.
Json parseJsonBounded(std::string_view text, int maxDepth = kMaxJsonDepth);
// The same, or a discarded value (is_discarded()) for invalid JSON and too deep a document.
Json parseJsonBoundedOrDiscarded(std::string_view text, int maxDepth = kMaxJsonDepth);

// A value in its text form: a text as it is, anything else as JSON writes it.
std::string jsonTextForm(const Json &value);

} // namespace novarel
