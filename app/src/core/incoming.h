#pragma once
// Incoming engine bytes: splitting into lines and reading one line.
#include "core/action.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace novarel {

// Lines end at line feed, carriage return, or carriage return and line feed; the
// terminators are removed. A carriage return at the end of one chunk and a line feed at
// the start of the next still count as one terminator.
class LineSplitter {
public:
    std::vector<std::string> feed(std::string_view bytes);
    // At the end of the stream: the last line when it had no terminator.
    std::optional<std::string> finish();

private:
    std::string pending_;
    bool afterCarriageReturn_ = false;
};

bool isValidUtf8(std::string_view text);

// The line without white space at either end; throws MalformedLine when nothing is left
// or the bytes are not UTF-8.
std::string trimmedLine(std::string_view line);
// The same, reusing the given text's storage when there is nothing to trim.
std::string takeTrimmedLine(std::string &&line);

// Trims white space, decodes the JSON text and reads the object as an ActionResult.
// Throws MalformedLine with a readable reason.
ActionResult decodeLine(std::string_view line);

} // namespace novarel
