#include "common/color/tonal_palette.h"

#include <cmath>
#include <map>

namespace novarel::color {
namespace {

// Binary search for the tone of the key colour: the tone closest to 50 (where sRGB holds
// the most chroma for most hues) whose highest reachable chroma meets the requested one.
Hct findKeyColor(double hue, double requestedChroma) {
    constexpr double pivotTone = 50.0;
    constexpr double epsilon = 0.01;
    std::map<int, double> maxChromaByTone;
    auto maxChroma = [&](int tone) {
        auto it = maxChromaByTone.find(tone);
        if (it == maxChromaByTone.end()) {
            it = maxChromaByTone.emplace(tone, Hct::from(hue, 200.0, tone).chroma()).first;
        }
        return it->second;
    };
    int lower = 0;
    int upper = 100;
    while (lower < upper) {
        const int mid = (lower + upper) / 2;
        const bool ascending = maxChroma(mid) < maxChroma(mid + 1);
        const bool sufficient = maxChroma(mid) >= requestedChroma - epsilon;
        if (sufficient) {
            // Both halves hold an answer: keep the one nearer the pivot.
            if (std::abs(lower - pivotTone) < std::abs(upper - pivotTone)) {
                upper = mid;
            } else {
                if (lower == mid) {
                    return Hct::from(hue, requestedChroma, lower);
                }
                lower = mid;
            }
        } else if (ascending) {
            lower = mid + 1;
        } else {
            upper = mid; // mid may still be the peak
        }
    }
    return Hct::from(hue, requestedChroma, lower);
}

} // namespace

TonalPalette TonalPalette::fromHueAndChroma(double hue, double chroma) {
    return TonalPalette(hue, chroma, findKeyColor(hue, chroma));
}

TonalPalette TonalPalette::fromHct(const Hct &hct) { return TonalPalette(hct.hue(), hct.chroma(), hct); }

uint32_t TonalPalette::tone(double tone) const {
    auto it = cache_.find(tone);
    if (it == cache_.end()) {
        it = cache_.emplace(tone, solveToArgb(hue_, chroma_, tone)).first;
    }
    return it->second;
}

} // namespace novarel::color
