#pragma once
// The HCT colour space: hue and chroma of the CAM16 colour appearance model (under the
// standard viewing conditions) with the tone of CIE L*. Tones are perceptually even, so two
// colours whose tones differ by a fixed amount have a predictable contrast ratio.
#include <array>
#include <cstdint>

namespace novarel::color {

// ---- sRGB, CIE XYZ, L*a*b* and L* ----

uint32_t argbFromRgb(int red, int green, int blue);
inline int redOf(uint32_t argb) { return static_cast<int>((argb >> 16) & 0xFFu); }
inline int greenOf(uint32_t argb) { return static_cast<int>((argb >> 8) & 0xFFu); }
inline int blueOf(uint32_t argb) { return static_cast<int>(argb & 0xFFu); }

// An 8-bit sRGB channel as linear light, 0 to 100; and back, rounded and clamped.
double linearized(int rgbComponent);
int delinearized(double linearComponent);

std::array<double, 3> xyzFromArgb(uint32_t argb);
uint32_t argbFromXyz(double x, double y, double z);
uint32_t argbFromLinrgb(const std::array<double, 3> &linrgb);
std::array<double, 3> labFromArgb(uint32_t argb);

// L* (0 to 100) and relative luminance Y (0 to 100).
double lstarFromY(double y);
double yFromLstar(double lstar);
double lstarFromArgb(uint32_t argb);
// The grey of that L*.
uint32_t argbFromLstar(double lstar);

double sanitizeDegrees(double degrees);
int sanitizeDegrees(int degrees);

// ---- CAM16 ----

struct ViewingConditions {
    double n, aw, nbb, ncb, c, nc, fl, flRoot, z;
    std::array<double, 3> rgbD;

    // Average surround, D65 white, a mid-grey background (L* 50) and an adapting luminance
    // of 200/pi times the luminance of that grey.
    static const ViewingConditions &standard();
};

struct Cam16 {
    double hue = 0, chroma = 0, j = 0;

    static Cam16 fromArgb(uint32_t argb);
    static Cam16 fromXyz(double x, double y, double z, const ViewingConditions &vc);
};

// ---- HCT ----

// The sRGB colour of that hue, chroma and tone; where sRGB cannot show the chroma, the colour
// of that hue and tone with the highest chroma sRGB can show.
uint32_t solveToArgb(double hue, double chroma, double tone);

class Hct {
public:
    Hct() : Hct(0xFF000000u) {}
    explicit Hct(uint32_t argb);
    static Hct from(double hue, double chroma, double tone) { return Hct(solveToArgb(hue, chroma, tone)); }

    double hue() const { return hue_; }
    double chroma() const { return chroma_; }
    double tone() const { return tone_; }
    uint32_t argb() const { return argb_; }

private:
    double hue_ = 0, chroma_ = 0, tone_ = 0;
    uint32_t argb_ = 0xFF000000u;
};

// ---- Contrast of two tones (WCAG ratio, 1 to 21) ----

double ratioOfTones(double toneA, double toneB);
// The tone lighter (darker) than `tone` that reaches `ratio`, or -1 when none does.
double lighterTone(double tone, double ratio);
double darkerTone(double tone, double ratio);
// The same, falling back to 100 (0) when none reaches it.
double lighterToneUnsafe(double tone, double ratio);
double darkerToneUnsafe(double tone, double ratio);

} // namespace novarel::color
