#pragma once
// Reading the JSON text of one engine line into a document, faster than nlohmann's own
// document builder and bounded in depth.
//
// nlohmann's builder inserts each member into the ordered object as it is read; the object
// is a vector of (const key, value) pairs, so every growth of it copies the members read
// so far, values and all, recursively. Here the members of an open object are gathered in
// a vector whose pairs can move, and the object is made once, at its end, at its final size.
// The document is the same, member order and duplicate keys included (the last value of a
// repeated key wins, at the place of its first appearance).
#include "common/json_decode.h"
#include "models/json.h"

#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace novarel {

// A line that is not JSON; what() is the parser's own message.
class LineJsonError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A text member that is cut as it is read, so the document never holds it whole: the member
// reached through `path` (member names from the outer object inwards), when its text is
// longer than maxBytes, is read as cut(text).
struct TextCut {
    std::vector<std::string_view> path;
    std::size_t maxBytes = 0;
    std::string (*cut)(std::string_view text) = nullptr;
};

// Nesting beyond maxDepth arrays and objects is refused (JsonTooDeepError) as soon as the
// reader gets there, before any record reads the line.
Json parseLineJson(std::string_view text, int maxDepth = kMaxJsonDepth, const TextCut *cut = nullptr);

} // namespace novarel
