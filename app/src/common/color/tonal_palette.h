#pragma once
// A tonal palette: every tone (0 to 100) of one hue at one chroma, as far as sRGB reaches.
#include "common/color/hct.h"

#include <map>

namespace novarel::color {

class TonalPalette {
public:
    TonalPalette() = default;
    // The palette of `hue` at `chroma`; its key colour is the tone nearest 50 that still
    // reaches the chroma.
    static TonalPalette fromHueAndChroma(double hue, double chroma);
    // The palette of the colour's own hue and chroma, with the colour as its key colour.
    static TonalPalette fromHct(const Hct &hct);

    double hue() const { return hue_; }
    double chroma() const { return chroma_; }
    const Hct &keyColor() const { return keyColor_; }

    uint32_t tone(double tone) const;

private:
    TonalPalette(double hue, double chroma, const Hct &keyColor)
        : hue_(hue), chroma_(chroma), keyColor_(keyColor) {}

    double hue_ = 0, chroma_ = 0;
    Hct keyColor_;
    mutable std::map<double, uint32_t> cache_;
};

} // namespace novarel::color
