#pragma once
// Colour temperature after Ou, Woodcock and Wright: warm reds and oranges, cold blues and
// greens, used to find analogous and complementary colours of a seed. And the dislike rule:
// dark yellow-greens read as bile, so they are lifted to a lighter tone.
#include "common/color/hct.h"

#include <cstddef>
#include <vector>

namespace novarel::color {

class TemperatureCache {
public:
    explicit TemperatureCache(const Hct &input);

    // The colour on the other side of the temperature range, of the input's chroma and tone.
    Hct complement() const;
    // `count` colours around the input (the input in the middle), spaced evenly in
    // temperature when the hue circle is cut into `divisions` steps.
    std::vector<Hct> analogous(int count = 5, int divisions = 12) const;

    // -0.5 (cold) to about 3 (warm).
    static double rawTemperature(const Hct &color) { return rawTemperature(color.argb()); }
    static double rawTemperature(uint32_t argb);

private:
    double relativeTemperature(std::size_t hueIndex) const;

    // The colour of one hue as HCT, made only for the few hues an answer takes: the 361
    // colours need their sRGB values and temperatures, not their HCT coordinates.
    Hct atHue(std::size_t hueIndex) const { return Hct(argbByHue_[hueIndex]); }

    Hct input_;
    double inputTemp_ = 0;
    std::vector<uint32_t> argbByHue_; // hues 0 to 360, of the input's chroma and tone
    std::vector<double> tempByHue_;   // their raw temperatures
    Hct coldest_, warmest_;
    double coldestTemp_ = 0, warmestTemp_ = 0;
};

bool isDisliked(const Hct &hct);
Hct fixIfDisliked(const Hct &hct);

} // namespace novarel::color
