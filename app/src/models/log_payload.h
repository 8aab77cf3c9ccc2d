#pragma once
// How much of one log entry's text the app keeps. The in-app list holds up to 1000 entries and
// the screens and the export copy them again, so an engine that writes megabytes in one line
// must not have them kept whole.
#include <cstddef>
#include <string>
#include <string_view>

namespace novarel {

// Far above any line an engine writes.
inline constexpr std::size_t kMaxLogPayloadBytes = 16 * 1024;

// The text as it is when within the bound; otherwise its start, cut at a character, and
// "… (4,194,304 bytes)" naming the whole text's length, together at most the bound.
std::string boundedLogPayload(std::string_view text);

} // namespace novarel
