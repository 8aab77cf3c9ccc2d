#pragma once
// Decoding of JSON texts that keeps long ones off the UI loop.
#include "models/json.h" // the depth bound every reader of outside JSON goes through

#include <QString>
#include <QCoroTask>

#include <nlohmann/json.hpp>

#include <cstddef>
#include <string>
#include <string_view>

namespace novarel {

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
