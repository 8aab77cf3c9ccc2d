#pragma once
// Decoding of JSON texts that keeps long ones off the UI loop.
#include <QString>
#include <QCoroTask>

#include <nlohmann/json.hpp>

#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>

namespace novarel {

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
nlohmann::ordered_json parseJsonBounded(std::string_view text, int maxDepth = kMaxJsonDepth);
// The same, or a discarded value (is_discarded()) for invalid JSON and too deep a document.
nlohmann::ordered_json parseJsonBoundedOrDiscarded(std::string_view text, int maxDepth = kMaxJsonDepth);

// From this many UTF-16 code units a text is decoded in a background worker.
inline constexpr std::size_t kJsonWorkerThreshold = 51200;

// Decodes in a background worker; invalid JSON fails with nlohmann's parse error, too deep
// a document with JsonTooDeepError.
QCoro::Task<nlohmann::ordered_json> decodeJSONTask(std::string text);

// Decodes on the loop when short, in a worker when long; invalid JSON fails with the
// decoder's parse error either way.
QCoro::Task<nlohmann::ordered_json> commonToJSON(QString text);
QCoro::Task<nlohmann::ordered_json> commonToJSON(std::string text);

// The length of a UTF-8 text in UTF-16 code units (a four-byte sequence counts two).
std::size_t utf16Length(const std::string &utf8);

} // namespace novarel
