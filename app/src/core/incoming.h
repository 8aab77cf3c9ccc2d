#pragma once
// Incoming engine bytes: splitting into lines and reading one line.
#include "core/action.h"

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace novarel {

// Lines end at line feed, carriage return, or carriage return and line feed; the
// terminators are removed. A carriage return at the end of one chunk and a line feed at
// the start of the next still count as one terminator.
//
// A line longer than the bound (a peer that never sends a line feed) is not kept: its bytes
// are dropped up to its terminator and the line is counted in droppedLines(), so memory
// stays bounded whatever the peer sends.
class LineSplitter {
public:
    // Far above the largest reply (getProxies of a large profile is a few MB).
    static constexpr std::size_t kDefaultMaxLineBytes = 64 * 1024 * 1024;

    explicit LineSplitter(std::size_t maxLineBytes = kDefaultMaxLineBytes) : maxLineBytes_(maxLineBytes) {}

    std::vector<std::string> feed(std::string_view bytes);
    // At the end of the stream: the last line when it had no terminator.
    std::optional<std::string> finish();
    // Lines dropped for their length since the last call; resets the count.
    std::size_t takeDroppedLines() { return std::exchange(droppedLines_, 0); }
    std::size_t maxLineBytes() const { return maxLineBytes_; }

private:
    void appendRun(std::string_view run);

    std::size_t maxLineBytes_;
    std::string pending_;
    bool afterCarriageReturn_ = false;
    bool overlong_ = false; // dropping the rest of a line that passed the bound
    std::size_t droppedLines_ = 0;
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
