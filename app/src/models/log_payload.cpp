#include "models/log_payload.h"

namespace novarel {

namespace {

// 4194304 as "4,194,304".
std::string groupedDigits(std::size_t value) {
    const std::string digits = std::to_string(value);
    std::string grouped;
    grouped.reserve(digits.size() + digits.size() / 3);
    for (std::size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0) grouped.push_back(',');
        grouped.push_back(digits[i]);
    }
    return grouped;
}

} // namespace

std::string boundedLogPayload(std::string_view text) {
    if (text.size() <= kMaxLogPayloadBytes) return std::string(text);
    // Data rather than a message of the app: the entry is searched, copied and exported as the
    // engine's own English text is, in whichever language the app shows.
    const std::string tail = "… (" + groupedDigits(text.size()) + " bytes)";
    std::size_t keep = kMaxLogPayloadBytes - tail.size();
    // Back to the first byte of a character, so the kept start stays UTF-8.
    while (keep > 0 && (static_cast<unsigned char>(text[keep]) & 0xC0) == 0x80) --keep;
    std::string bounded;
    bounded.reserve(keep + tail.size());
    bounded.append(text.substr(0, keep)).append(tail);
    return bounded;
}

} // namespace novarel
