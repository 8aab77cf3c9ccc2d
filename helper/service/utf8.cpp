/*
 * Decides whether a byte sequence is strict UTF-8 in one forward pass. The lead byte fixes the
 * width of a character and the range of its second byte; later bytes need only be continuation
 * bytes. Empty text is valid.
 */
#include "utf8.h"

#include <cstddef>

namespace novarel::hub {

bool isValidUtf8(std::string_view text) {
    const auto *p = reinterpret_cast<const unsigned char *>(text.data());
    const std::size_t n = text.size();
    std::size_t i = 0;
    while (i < n) {
        const unsigned char c = p[i];
        if (c < 0x80) {
            ++i;
            continue;
        }
        std::size_t width = 0;
        // Narrowing this range is enough to refuse the special cases: ED A0 80 would be the
        // surrogate U+D800, and A0 is above the limit 9F.
        unsigned char lo = 0x80, hi = 0xBF; // allowed range of the second byte
        if (c >= 0xC2 && c <= 0xDF) {
            width = 2;
        } else if (c >= 0xE0 && c <= 0xEF) {
            width = 3;
            if (c == 0xE0) lo = 0xA0;       // overlong
            else if (c == 0xED) hi = 0x9F; // surrogates
        } else if (c >= 0xF0 && c <= 0xF4) {
            width = 4;
            if (c == 0xF0) lo = 0x90;       // overlong
            else if (c == 0xF4) hi = 0x8F; // above U+10FFFF
        } else {
            return false;
        }
        // Must precede the reads below, which would otherwise run past the end on a truncated
        // character.
        if (n - i < width) return false;
        if (p[i + 1] < lo || p[i + 1] > hi) return false;
        for (std::size_t k = 2; k < width; ++k) {
            if ((p[i + k] & 0xC0) != 0x80) return false;
        }
        i += width;
    }
    return true;
}

} // namespace novarel::hub
