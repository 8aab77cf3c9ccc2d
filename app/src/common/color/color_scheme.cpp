// The dynamic-colour scheme: each role is a tone of one of six tonal palettes, chosen by the
// scheme variant and then adjusted until it reaches its contrast against the role it sits
// on (its background), and, for paired roles such as a colour and its container, until the
// two keep their tone distance.
#include "common/color/color_scheme.h"

#include "common/color/hct.h"
#include "common/color/temperature.h"
#include "common/color/tonal_palette.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <optional>
#include <vector>

// Each role below lists only the members it uses; the rest keep their defaults.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace novarel {
namespace {

using color::Hct;
using color::TonalPalette;

// All that a role's tone can depend on. The role objects below are static and hold no colours;
// they read the palettes, look and contrast level from the Scheme passed to them.
struct Scheme {
    Hct source;
    SchemeVariant variant = SchemeVariant::tonalSpot;
    bool dark = false;
    // Within -1 to 1, with 0 as standard; generateColorScheme clamps it before it gets here.
    double contrastLevel = 0.0;
    TonalPalette primary, secondary, tertiary, neutral, neutralVariant, error;
};

// ---- Palettes of each variant ----

// The hue `source` turned by the rotation of the range it falls in (`hues` ascending from 0
// to 360, one rotation per range).
double rotatedHue(const Hct &source, std::span<const double> hues, std::span<const double> rotations) {
    const double hue = source.hue();
    // A lone rotation applies to the whole circle, whatever hues holds.
    if (rotations.size() == 1) {
        return color::sanitizeDegrees(hue + rotations[0]);
    }
    for (size_t i = 0; i + 1 < hues.size(); ++i) {
        // Both ends are exclusive, so a hue exactly on a bound is returned unturned. With the
        // vibrant secondary table, hue 50 lies between 41 and 61 and becomes 50 + 15 = 65; hue 350
        // becomes 362, which wraps to 2.
        if (hues[i] < hue && hue < hues[i + 1]) {
            return color::sanitizeDegrees(hue + rotations[i]);
        }
    }
    return hue;
}

// The variant decides just the hue and chroma of the palettes. Tones are left to the roles, which
// is why dark and contrastLevel are stored and play no part in the switch.
Scheme makeScheme(const Hct &source, SchemeVariant variant, bool dark, double contrastLevel) {
    Scheme s;
    s.source = source;
    s.variant = variant;
    s.dark = dark;
    s.contrastLevel = contrastLevel;
    const double hue = source.hue();
    const double chroma = source.chroma();
    auto palette = TonalPalette::fromHueAndChroma;
    switch (variant) {
    case SchemeVariant::tonalSpot:
        s.primary = palette(hue, 36.0);
        s.secondary = palette(hue, 16.0);
        // Shifted hues go through sanitizeDegrees to stay on the circle: hue 330 gives 390, which
        // becomes 30.
        s.tertiary = palette(color::sanitizeDegrees(hue + 60.0), 24.0);
        s.neutral = palette(hue, 6.0);
        s.neutralVariant = palette(hue, 8.0);
        break;
    case SchemeVariant::fidelity:
    case SchemeVariant::content: {
        s.primary = palette(hue, chroma);
        // The larger of the two keeps weak sources from losing all colour: chroma 48 gives max(16,
        // 24) = 24, chroma 80 gives max(48, 40) = 48. The two formulas meet at chroma 64.
        s.secondary = palette(hue, std::max(chroma - 32.0, chroma * 0.5));
        const color::TemperatureCache temperatures(source);
        // This is the one point where the two variants differ in their palettes: fidelity takes
        // the complement of the source, content the third of its analogous colours.
        const Hct third = variant == SchemeVariant::fidelity ? temperatures.complement()
                                                             : temperatures.analogous(3, 6)[2];
        s.tertiary = TonalPalette::fromHct(Hct(color::fixIfDisliked(third).argb()));
        // Neutrals keep a trace of the source: chroma 48 gives 6 here and 10 for the variant
        // below.
        s.neutral = palette(hue, chroma / 8.0);
        s.neutralVariant = palette(hue, chroma / 8.0 + 4.0);
        break;
    }
    case SchemeVariant::monochrome:
        // Chroma 0 makes these five palettes the same greys, so roles can differ by tone alone.
        // That is why many roles below pick other tones when isMonochrome holds.
        s.primary = s.secondary = s.tertiary = s.neutral = s.neutralVariant = palette(hue, 0.0);
        break;
    case SchemeVariant::neutral:
        s.primary = palette(hue, 12.0);
        s.secondary = palette(hue, 8.0);
        s.tertiary = palette(hue, 16.0);
        s.neutral = palette(hue, 2.0);
        s.neutralVariant = palette(hue, 2.0);
        break;
    case SchemeVariant::vibrant: {
        static constexpr double hues[] = {0, 41, 61, 101, 131, 181, 251, 301, 360};
        static constexpr double secondary[] = {18, 15, 10, 12, 15, 18, 15, 12, 12};
        static constexpr double tertiary[] = {35, 30, 20, 25, 30, 35, 30, 25, 25};
        // More chroma than a displayable colour has, so each tone comes out as vivid as its hue
        // allows.
        s.primary = palette(hue, 200.0);
        s.secondary = palette(rotatedHue(source, hues, secondary), 24.0);
        s.tertiary = palette(rotatedHue(source, hues, tertiary), 32.0);
        s.neutral = palette(hue, 10.0);
        s.neutralVariant = palette(hue, 12.0);
        break;
    }
    case SchemeVariant::expressive: {
        static constexpr double hues[] = {0, 21, 51, 121, 151, 191, 271, 321, 360};
        static constexpr double secondary[] = {45, 95, 45, 20, 45, 90, 45, 45, 45};
        static constexpr double tertiary[] = {120, 120, 20, 45, 20, 15, 20, 120, 120};
        // A turn of 240 degrees: source hue 200 gives 440, which wraps to 80.
        s.primary = palette(color::sanitizeDegrees(hue + 240.0), 40.0);
        s.secondary = palette(rotatedHue(source, hues, secondary), 24.0);
        s.tertiary = palette(rotatedHue(source, hues, tertiary), 32.0);
        s.neutral = palette(color::sanitizeDegrees(hue + 15.0), 8.0);
        s.neutralVariant = palette(color::sanitizeDegrees(hue + 15.0), 12.0);
        break;
    }
    case SchemeVariant::rainbow:
        s.primary = palette(hue, 48.0);
        s.secondary = palette(hue, 16.0);
        s.tertiary = palette(color::sanitizeDegrees(hue + 60.0), 24.0);
        s.neutral = palette(hue, 0.0);
        s.neutralVariant = palette(hue, 0.0);
        break;
    case SchemeVariant::fruitSalad:
        // The subtraction can go below zero: hue 20 gives -30, which sanitizeDegrees brings to
        // 330.
        s.primary = palette(color::sanitizeDegrees(hue - 50.0), 48.0);
        s.secondary = palette(color::sanitizeDegrees(hue - 50.0), 36.0);
        s.tertiary = palette(hue, 36.0);
        s.neutral = palette(hue, 10.0);
        s.neutralVariant = palette(hue, 16.0);
        break;
    }
    // The same for every variant, so error colours follow neither the seed nor the monochrome
    // look.
    s.error = palette(25.0, 84.0);
    return s;
}

// ---- Roles ----

// The contrast ratio a role needs at contrast levels -1, 0, 0.5 and 1; linear in between.
struct ContrastCurve {
    double low, normal, medium, high;

    // Works for any four numbers, and the surfaces below use it for tones as well as ratios. For
    // textCurve, level -0.5 gives 5.75, 0.25 gives 9 and 0.75 gives 16.
    double get(double level) const {
        auto lerp = [](double a, double b, double t) { return (1.0 - t) * a + t * b; };
        // Levels past either end keep the end value. A level that is not a number would fail each
        // comparison and end as high, which is why generateColorScheme replaces it first.
        if (level <= -1.0) {
            return low;
        }
        if (level < 0.0) {
            return lerp(low, normal, (level + 1.0) / 1.0);
        }
        if (level < 0.5) {
            return lerp(normal, medium, level / 0.5);
        }
        if (level < 1.0) {
            return lerp(medium, high, (level - 0.5) / 0.5);
        }
        return high;
    }
};

struct DynamicColor;

// With nearer, roleA is the one closer to the background in both looks. With lighter, it is closer
// in the light look and farther out in the dark one.
enum class Polarity { nearer, lighter };

// Two roles that keep at least `delta` tones apart, `roleA` nearer to the background (or the
// lighter of the two).
struct ToneDeltaPair {
    // The pointers must be to the role objects themselves, since getTone finds out which half it
    // is by comparing addresses.
    const DynamicColor *roleA;
    const DynamicColor *roleB;
    double delta;
    Polarity polarity;
    // When the farther tone lands in the 50 to 59 band, true moves both tones out of it and false
    // moves the farther one alone.
    bool stayTogether;
};

// A role as a set of plain functions of the Scheme, so one static object serves each scheme. A
// role with a background must have a contrastCurve too, and a role with a toneDeltaPair needs
// both, because getTone uses them without a test. Without a background, the tone is returned as
// its function gives it, whatever the contrast level.
struct DynamicColor {
    const TonalPalette &(*palette)(const Scheme &);
    double (*tone)(const Scheme &);
    bool isBackground = false;
    const DynamicColor &(*background)(const Scheme &) = nullptr;
    // Looked at after the first background, and just for a role without a toneDeltaPair; the text
    // on the fixed roles uses it.
    const DynamicColor &(*secondBackground)(const Scheme &) = nullptr;
    std::optional<ContrastCurve> contrastCurve;
    ToneDeltaPair (*toneDeltaPair)(const Scheme &) = nullptr;

    double getTone(const Scheme &s) const;
    uint32_t getArgb(const Scheme &s) const { return palette(s).tone(getTone(s)); }
};

// Rounds before comparing: 59.4 counts as 59 and prefers a light foreground, 59.5 counts as 60 and
// does not.
bool tonePrefersLightForeground(double tone) { return std::floor(tone + 0.5) < 60.0; }

// The tone of a foreground on `bgTone` reaching `ratio`, on the side the background favours.
double foregroundTone(double bgTone, double ratio) {
    // Either result may miss the ratio when the tone range runs out, so both are measured again
    // before the choice.
    const double lighter = color::lighterToneUnsafe(bgTone, ratio);
    const double darker = color::darkerToneUnsafe(bgTone, ratio);
    const double lighterRatio = color::ratioOfTones(lighter, bgTone);
    const double darkerRatio = color::ratioOfTones(darker, bgTone);
    if (tonePrefersLightForeground(bgTone)) {
        // When both sides miss the ratio by nearly the same amount, the light side wins, as the
        // background favours it. On tone 50 with ratio 7, white reaches about 4.5 and black about
        // 4.7; the gap of 0.2 is not negligible, so the darker tone is taken.
        const bool negligible = std::abs(lighterRatio - darkerRatio) < 0.1 &&
                                lighterRatio < ratio && darkerRatio < ratio;
        return lighterRatio >= ratio || lighterRatio >= darkerRatio || negligible ? lighter : darker;
    }
    // The mirror case without the near-tie rule: on a light background an exact tie goes to the
    // darker tone.
    return darkerRatio >= ratio || darkerRatio >= lighterRatio ? darker : lighter;
}

// Resolves the background first by calling itself, so background links must not form a circle:
// onPrimary asks primary, which asks the highest surface, which has no background and ends the
// chain. A role in a pair works out both tones and returns its own; other roles are raised to
// their contrast alone.
double DynamicColor::getTone(const Scheme &s) const {
    const bool decreasingContrast = s.contrastLevel < 0.0;

    if (toneDeltaPair) {
        const ToneDeltaPair pair = toneDeltaPair(s);
        const double bgTone = background(s).getTone(s);
        // In the light look the background is light, so the lighter of two roles is also the
        // nearer one; in the dark look it is the farther.
        const bool aIsNearer = pair.polarity == Polarity::nearer || !s.dark;
        const DynamicColor &nearer = aIsNearer ? *pair.roleA : *pair.roleB;
        const DynamicColor &farther = aIsNearer ? *pair.roleB : *pair.roleA;
        // Compares addresses, so this relies on each role function returning the same static
        // object at every call.
        const bool amNearer = this == &nearer;
        // The direction away from the background: up to lighter tones in the dark look, down to
        // darker ones in the light look.
        const double expansionDir = s.dark ? 1.0 : -1.0;
        const double delta = pair.delta;

        // First round: each reaches its own contrast; a tone that already does stays.
        const double nContrast = nearer.contrastCurve->get(s.contrastLevel);
        const double fContrast = farther.contrastCurve->get(s.contrastLevel);
        // Takes the plain tone of each role and not getTone, which would come back into this
        // branch for the same pair and recurse without end.
        const double nInitial = nearer.tone(s);
        double nTone = color::ratioOfTones(bgTone, nInitial) >= nContrast
                           ? nInitial
                           : foregroundTone(bgTone, nContrast);
        const double fInitial = farther.tone(s);
        double fTone = color::ratioOfTones(bgTone, fInitial) >= fContrast
                           ? fInitial
                           : foregroundTone(bgTone, fContrast);
        // Below the standard level, a tone with contrast to spare is also brought to the requested
        // ratio; otherwise a lower level would change nothing for it.
        if (decreasingContrast) {
            nTone = foregroundTone(bgTone, nContrast);
            fTone = foregroundTone(bgTone, fContrast);
        }
        // Then the distance: move the farther one out, and if that hits the end of the tone
        // range, the nearer one in.
        if ((fTone - nTone) * expansionDir < delta) {
            // In the dark look with a distance of 10, tones 95 and 97 first give 105, clamped to
            // 100. The gap is then 5, so the nearer tone moves in to 90.
            fTone = std::clamp(nTone + delta * expansionDir, 0.0, 100.0);
            if ((fTone - nTone) * expansionDir < delta) {
                nTone = std::clamp(fTone - delta * expansionDir, 0.0, 100.0);
            }
        }
        // Tones 50 to 59 contrast poorly with both white and black.
        auto moveBoth = [&] {
            // The pair leaves the band on the side away from the background. In the light look, 55
            // and 45 become 49 and min(45, 39) = 39, which keeps the distance of 10.
            if (expansionDir > 0) {
                nTone = 60.0;
                fTone = std::max(fTone, nTone + delta * expansionDir);
            } else {
                nTone = 49.0;
                fTone = std::min(fTone, nTone + delta * expansionDir);
            }
        };
        // A nearer tone inside the band moves both whatever stayTogether says, since shifting it
        // alone could eat into the distance.
        if (50.0 <= nTone && nTone < 60.0) {
            moveBoth();
        } else if (50.0 <= fTone && fTone < 60.0) {
            if (pair.stayTogether) {
                moveBoth();
            } else {
                // The farther tone moves away from the nearer one here, so the distance grows and
                // needs no second check.
                fTone = expansionDir > 0 ? 60.0 : 49.0;
            }
        }
        return amNearer ? nTone : fTone;
    }

    double answer = tone(s);
    if (!background) {
        return answer;
    }
    const double bgTone = background(s).getTone(s);
    // Safe to dereference only because a role with a background also has a curve; a new role has
    // to keep to that.
    const double desiredRatio = contrastCurve->get(s.contrastLevel);
    if (color::ratioOfTones(bgTone, answer) < desiredRatio) {
        answer = foregroundTone(bgTone, desiredRatio);
    }
    // The same rule as for pairs: at a negative level the tone is set from the ratio even when it
    // had more contrast.
    if (decreasingContrast) {
        answer = foregroundTone(bgTone, desiredRatio);
    }
    if (isBackground && 50.0 <= answer && answer < 60.0) {
        answer = color::ratioOfTones(49.0, bgTone) >= desiredRatio ? 49.0 : 60.0;
    }
    if (secondBackground) {
        // On two backgrounds: a tone that reaches the ratio against both.
        const double bgTone1 = background(s).getTone(s);
        const double bgTone2 = secondBackground(s).getTone(s);
        const double upper = std::max(bgTone1, bgTone2);
        const double lower = std::min(bgTone1, bgTone2);
        // At level 0, onPrimaryFixed outside monochrome has tone 10 on tones 80 and 90. That gives
        // ratios of about 10 and 13 where 7 is wanted, so the tone stays.
        if (color::ratioOfTones(upper, answer) >= desiredRatio &&
            color::ratioOfTones(lower, answer) >= desiredRatio) {
            return answer;
        }
        // The light option is measured from the lighter background and the dark one from the
        // darker, so whichever is reached also holds against the other. -1 marks a ratio that
        // cannot be reached on that side.
        const double lightOption = color::lighterTone(upper, desiredRatio);
        const double darkOption = color::darkerTone(lower, desiredRatio);
        const int available = (lightOption != -1.0 ? 1 : 0) + (darkOption != -1.0 ? 1 : 0);
        // One background that prefers light text is enough to choose the light side; if the ratio
        // is out of reach there, white is the closest.
        if (tonePrefersLightForeground(bgTone1) || tonePrefersLightForeground(bgTone2)) {
            return lightOption < 0.0 ? 100.0 : lightOption;
        }
        if (available == 1) {
            return lightOption != -1.0 ? lightOption : darkOption;
        }
        // Reached with both options or with neither: dark is preferred, and black stands in when
        // the ratio cannot be met.
        return darkOption < 0.0 ? 0.0 : darkOption;
    }
    return answer;
}

// Covers content as well as fidelity: both keep the source's chroma, and their containers take
// their tones from the source or from the palette's chroma.
bool isFidelity(const Scheme &s) {
    return s.variant == SchemeVariant::fidelity || s.variant == SchemeVariant::content;
}
bool isMonochrome(const Scheme &s) { return s.variant == SchemeVariant::monochrome; }

// The tone near `tone` (walking down, or up) where the palette's hue reaches `chroma`, or
// comes closest before its chroma starts to fall.
double desiredChromaTone(double hue, double chroma, double tone, bool byDecreasingTone) {
    double answer = tone;
    Hct closest = Hct::from(hue, chroma, tone);
    // A starting tone that already has the chroma is returned unchanged.
    if (closest.chroma() < chroma) {
        double chromaPeak = closest.chroma();
        while (closest.chroma() < chroma) {
            answer += byDecreasingTone ? -1.0 : 1.0;
            const Hct candidate = Hct::from(hue, chroma, answer);
            // Past the peak further steps lose chroma, so the walk ends. answer stays at the tone
            // just tried, one step beyond the peak.
            if (chromaPeak > candidate.chroma()) {
                break;
            }
            // Within 0.4 counts as reached; steps of a whole tone rarely hit the chroma exactly.
            if (std::abs(candidate.chroma() - chroma) < 0.4) {
                break;
            }
            // closest drives the loop condition and follows the best candidate so far, while
            // answer follows the walk itself.
            if (std::abs(candidate.chroma() - chroma) < std::abs(closest.chroma() - chroma)) {
                closest = candidate;
            }
            chromaPeak = std::max(chromaPeak, candidate.chroma());
        }
    }
    return answer;
}

// Small functions, because DynamicColor keeps its palette as a function pointer and picks it from
// the Scheme at each call.
const TonalPalette &primaryPalette(const Scheme &s) { return s.primary; }
const TonalPalette &secondaryPalette(const Scheme &s) { return s.secondary; }
const TonalPalette &tertiaryPalette(const Scheme &s) { return s.tertiary; }
const TonalPalette &neutralPalette(const Scheme &s) { return s.neutral; }
const TonalPalette &neutralVariantPalette(const Scheme &s) { return s.neutralVariant; }
const TonalPalette &errorPalette(const Scheme &s) { return s.error; }

// The dark value comes first: darkLight(s, 6, 98) is 6 in the dark look and 98 in the light one.
// Swapped arguments would still compile.
double darkLight(const Scheme &s, double dark, double light) { return s.dark ? dark : light; }
// Used for tones that shift with contrast: {87, 87, 80, 75} gives 87 at level 0, 83.5 at 0.25 and
// 75 at 1.
double curve(const Scheme &s, const ContrastCurve &c) { return c.get(s.contrastLevel); }

// Roles refer to each other, as primary and primaryContainer do, so those used ahead of their
// definition are declared here; a new role used that way has to join the list.
#define ROLE(name) const DynamicColor &name(const Scheme &);
ROLE(surface) ROLE(surfaceDim) ROLE(surfaceBright) ROLE(inverseSurface)
ROLE(primary) ROLE(primaryContainer) ROLE(secondary) ROLE(secondaryContainer)
ROLE(tertiary) ROLE(tertiaryContainer) ROLE(error) ROLE(errorContainer)
ROLE(primaryFixed) ROLE(primaryFixedDim) ROLE(secondaryFixed) ROLE(secondaryFixedDim)
ROLE(tertiaryFixed) ROLE(tertiaryFixedDim)
#undef ROLE

// The role the accent colours sit on: the brightest surface in the dark look, the dimmest in
// the light one.
const DynamicColor &highestSurface(const Scheme &s) { return s.dark ? surfaceBright(s) : surfaceDim(s); }

constexpr ContrastCurve textCurve{4.5, 7.0, 11.0, 21.0};
// Stays at 7 from level 0.5 on, so accents stop gaining contrast there while text goes on to 21.
constexpr ContrastCurve accentCurve{3.0, 4.5, 7.0, 7.0};
// Any two tones reach a ratio of 1, so at level 0 contrast alone never moves a container off its
// own tone.
constexpr ContrastCurve containerCurve{1.0, 1.0, 3.0, 4.5};
constexpr ContrastCurve onContainerCurve{3.0, 4.5, 7.0, 11.0};

// Roles on a plain background.
DynamicColor neutralRole(double (*tone)(const Scheme &), bool isBackground) {
    // With no background set, getTone returns the tone untouched, so a surface that should react
    // to contrast must do so in its tone function, through curve().
    return DynamicColor{neutralPalette, tone, isBackground};
}

// The pattern of the role functions below: the object is built at first use and returned by
// reference afterwards, which gives the fixed address that getTone compares. The Scheme argument
// is ignored because the object holds functions, not finished tones.
const DynamicColor &background(const Scheme &) {
    static const DynamicColor role = neutralRole([](const Scheme &s) { return darkLight(s, 6, 98); }, true);
    return role;
}
const DynamicColor &onBackground(const Scheme &) {
    // Measured against background itself and with a lower curve than textCurve: 3 instead of 7 at
    // level 0.
    static const DynamicColor role{neutralPalette, [](const Scheme &s) { return darkLight(s, 90, 10); },
                                   false, background, nullptr, ContrastCurve{3.0, 3.0, 4.5, 7.0}};
    return role;
}
const DynamicColor &surface(const Scheme &) {
    static const DynamicColor role = neutralRole([](const Scheme &s) { return darkLight(s, 6, 98); }, true);
    return role;
}
// In the light look this is the highest surface, so lowering it from 87 to 75 with contrast also
// changes what accents and text are measured against.
const DynamicColor &surfaceDim(const Scheme &) {
    static const DynamicColor role = neutralRole(
        [](const Scheme &s) { return darkLight(s, 6, curve(s, {87, 87, 80, 75})); }, true);
    return role;
}
// The counterpart in the dark look: it rises from 24 to 34 with contrast and is the highest
// surface there.
const DynamicColor &surfaceBright(const Scheme &) {
    static const DynamicColor role = neutralRole(
        [](const Scheme &s) { return darkLight(s, curve(s, {24, 24, 29, 34}), 98); }, true);
    return role;
}
// The lowest of five container steps. At level 0 they are 4, 10, 12, 17 and 22 in the dark look
// and 100, 96, 94, 92 and 90 in the light one; at level 1 the span grows from 18 to 30 tones and
// from 10 to 20. Changing one step means checking its neighbours.
const DynamicColor &surfaceContainerLowest(const Scheme &) {
    static const DynamicColor role = neutralRole(
        [](const Scheme &s) { return darkLight(s, curve(s, {4, 4, 2, 0}), 100); }, true);
    return role;
}
const DynamicColor &surfaceContainerLow(const Scheme &) {
    static const DynamicColor role = neutralRole(
        [](const Scheme &s) { return darkLight(s, curve(s, {10, 10, 11, 12}), curve(s, {96, 96, 96, 95})); },
        true);
    return role;
}
const DynamicColor &surfaceContainer(const Scheme &) {
    static const DynamicColor role = neutralRole(
        [](const Scheme &s) { return darkLight(s, curve(s, {12, 12, 16, 20}), curve(s, {94, 94, 92, 90})); },
        true);
    return role;
}
const DynamicColor &surfaceContainerHigh(const Scheme &) {
    static const DynamicColor role = neutralRole(
        [](const Scheme &s) { return darkLight(s, curve(s, {17, 17, 21, 25}), curve(s, {92, 92, 88, 85})); },
        true);
    return role;
}
const DynamicColor &surfaceContainerHighest(const Scheme &) {
    static const DynamicColor role = neutralRole(
        [](const Scheme &s) { return darkLight(s, curve(s, {22, 22, 26, 30}), curve(s, {90, 90, 84, 80})); },
        true);
    return role;
}
// Measured against the highest surface and not against surface: in the dark look at level 0, tone
// 90 has to reach its ratio on 24, so it also holds on the containers at 4 to 22.
const DynamicColor &onSurface(const Scheme &) {
    static const DynamicColor role{neutralPalette, [](const Scheme &s) { return darkLight(s, 90, 10); },
                                   false, highestSurface, nullptr, textCurve};
    return role;
}
const DynamicColor &surfaceVariant(const Scheme &) {
    static const DynamicColor role{neutralVariantPalette,
                                   [](const Scheme &s) { return darkLight(s, 30, 90); }, true};
    return role;
}
// Asks less contrast than onSurface, 4.5 against 7 at level 0, so secondary text may look softer.
const DynamicColor &onSurfaceVariant(const Scheme &) {
    static const DynamicColor role{neutralVariantPalette,
                                   [](const Scheme &s) { return darkLight(s, 80, 30); }, false,
                                   highestSurface, nullptr, onContainerCurve};
    return role;
}
// Tones are turned round, light in the dark look and dark in the light one. onInverseSurface and
// inversePrimary name this role as their background for that reason.
const DynamicColor &inverseSurface(const Scheme &) {
    static const DynamicColor role = neutralRole([](const Scheme &s) { return darkLight(s, 90, 20); }, false);
    return role;
}
const DynamicColor &onInverseSurface(const Scheme &) {
    static const DynamicColor role{neutralPalette, [](const Scheme &s) { return darkLight(s, 20, 95); },
                                   false, inverseSurface, nullptr, textCurve};
    return role;
}
// Light tone 50 is allowed although pairs avoid the 50 to 59 band: this role is neither paired nor
// a background. At level 0 it reaches about 3.2 on surfaceDim 87, above the 3 required, and stays.
const DynamicColor &outline(const Scheme &) {
    static const DynamicColor role{neutralVariantPalette,
                                   [](const Scheme &s) { return darkLight(s, 60, 50); }, false,
                                   highestSurface, nullptr, ContrastCurve{1.5, 3.0, 4.5, 7.0}};
    return role;
}
// With containerCurve this line keeps its faint tones 30 and 80 at level 0 and gains contrast
// above that.
const DynamicColor &outlineVariant(const Scheme &) {
    static const DynamicColor role{neutralVariantPalette,
                                   [](const Scheme &s) { return darkLight(s, 30, 80); }, false,
                                   highestSurface, nullptr, containerCurve};
    return role;
}
// Tone 0 is black whatever the palette, look or contrast level; the same goes for scrim.
const DynamicColor &shadow(const Scheme &) {
    static const DynamicColor role = neutralRole([](const Scheme &) { return 0.0; }, false);
    return role;
}
const DynamicColor &scrim(const Scheme &) {
    static const DynamicColor role = neutralRole([](const Scheme &) { return 0.0; }, false);
    return role;
}
// Has primary's usual tones but no background or pair, so it does not follow when primary is
// shifted for contrast, nor in monochrome, where primary is 100 or 0.
const DynamicColor &surfaceTint(const Scheme &) {
    static const DynamicColor role{primaryPalette, [](const Scheme &s) { return darkLight(s, 80, 40); }, true};
    return role;
}

// ---- Accent roles: a colour, the text on it, its container and the text on that ----

ToneDeltaPair containerPair(const DynamicColor &container, const DynamicColor &accent) {
    // The container is roleA and so lies nearer the surface, with the accent at least 10 tones
    // farther out. Both roles of a pair use this helper with the same order, so each works out the
    // same two tones. The usual dark tones 30 and 80 are 50 apart and need no shift.
    return ToneDeltaPair{&container, &accent, 10.0, Polarity::nearer, false};
}

// The pair lambda calls primary again, which works because it runs from getTone, after the static
// object is complete. Calling it while the object is being built would re-enter its own
// initialisation.
const DynamicColor &primary(const Scheme &) {
    static const DynamicColor role{
        primaryPalette,
        [](const Scheme &s) { return isMonochrome(s) ? darkLight(s, 100, 0) : darkLight(s, 80, 40); },
        true, highestSurface, nullptr, accentCurve,
        [](const Scheme &s) { return containerPair(primaryContainer(s), primary(s)); }};
    return role;
}
// The background is primary after its pair has been resolved, so this text follows when primary is
// moved.
const DynamicColor &onPrimary(const Scheme &) {
    static const DynamicColor role{
        primaryPalette,
        [](const Scheme &s) { return isMonochrome(s) ? darkLight(s, 10, 90) : darkLight(s, 20, 100); },
        false, primary, nullptr, textCurve};
    return role;
}
const DynamicColor &primaryContainer(const Scheme &) {
    static const DynamicColor role{
        primaryPalette,
        [](const Scheme &s) {
            // The primary palette has the source's hue and chroma in these variants, so using its
            // tone as well puts the seed colour itself on the container, until contrast or the
            // pair moves it.
            if (isFidelity(s)) {
                return s.source.tone();
            }
            return isMonochrome(s) ? darkLight(s, 85, 25) : darkLight(s, 30, 90);
        },
        true, highestSurface, nullptr, containerCurve,
        [](const Scheme &s) { return containerPair(primaryContainer(s), primary(s)); }};
    return role;
}
const DynamicColor &onPrimaryContainer(const Scheme &) {
    static const DynamicColor role{
        primaryPalette,
        [](const Scheme &s) {
            if (isFidelity(s)) {
                // Starts from the container's plain tone; getTone then checks the result against
                // the container's final tone, which may differ.
                return foregroundTone(primaryContainer(s).tone(s), 4.5);
            }
            return isMonochrome(s) ? darkLight(s, 0, 100) : darkLight(s, 90, 30);
        },
        false, primaryContainer, nullptr, onContainerCurve};
    return role;
}
// Sits on inverseSurface, so its tones are the reverse of primary's: 40 in the dark look, 80 in
// the light one.
const DynamicColor &inversePrimary(const Scheme &) {
    static const DynamicColor role{primaryPalette, [](const Scheme &s) { return darkLight(s, 40, 80); },
                                   false, inverseSurface, nullptr, accentCurve};
    return role;
}

const DynamicColor &secondary(const Scheme &) {
    static const DynamicColor role{
        secondaryPalette, [](const Scheme &s) { return darkLight(s, 80, 40); }, true, highestSurface,
        nullptr, accentCurve,
        [](const Scheme &s) { return containerPair(secondaryContainer(s), secondary(s)); }};
    return role;
}
// Monochrome text is 100 in the light look, where onPrimary has 90, because secondary keeps tone
// 40 there while primary goes to black.
const DynamicColor &onSecondary(const Scheme &) {
    static const DynamicColor role{
        secondaryPalette,
        [](const Scheme &s) { return isMonochrome(s) ? darkLight(s, 10, 100) : darkLight(s, 20, 100); },
        false, secondary, nullptr, textCurve};
    return role;
}
const DynamicColor &secondaryContainer(const Scheme &) {
    static const DynamicColor role{
        secondaryPalette,
        [](const Scheme &s) {
            const double initial = darkLight(s, 30, 90);
            if (isMonochrome(s)) {
                return darkLight(s, 30, 85);
            }
            if (!isFidelity(s)) {
                return initial;
            }
            // Light starts at 90 and walks down, dark starts at 30 and walks up: both head for the
            // middle tones, where more chroma fits, until the palette's own chroma is reached.
            return desiredChromaTone(s.secondary.hue(), s.secondary.chroma(), initial, !s.dark);
        },
        true, highestSurface, nullptr, containerCurve,
        [](const Scheme &s) { return containerPair(secondaryContainer(s), secondary(s)); }};
    return role;
}
const DynamicColor &onSecondaryContainer(const Scheme &) {
    static const DynamicColor role{
        secondaryPalette,
        [](const Scheme &s) {
            if (isMonochrome(s)) {
                return darkLight(s, 90, 10);
            }
            if (!isFidelity(s)) {
                return darkLight(s, 90, 30);
            }
            return foregroundTone(secondaryContainer(s).tone(s), 4.5);
        },
        false, secondaryContainer, nullptr, onContainerCurve};
    return role;
}

const DynamicColor &tertiary(const Scheme &) {
    static const DynamicColor role{
        tertiaryPalette,
        [](const Scheme &s) { return isMonochrome(s) ? darkLight(s, 90, 25) : darkLight(s, 80, 40); },
        true, highestSurface, nullptr, accentCurve,
        [](const Scheme &s) { return containerPair(tertiaryContainer(s), tertiary(s)); }};
    return role;
}
const DynamicColor &onTertiary(const Scheme &) {
    static const DynamicColor role{
        tertiaryPalette,
        [](const Scheme &s) { return isMonochrome(s) ? darkLight(s, 10, 90) : darkLight(s, 20, 100); },
        false, tertiary, nullptr, textCurve};
    return role;
}
const DynamicColor &tertiaryContainer(const Scheme &) {
    static const DynamicColor role{
        tertiaryPalette,
        [](const Scheme &s) {
            if (isMonochrome(s)) {
                // Both values lie just outside the 50 to 59 band, so getTone does not have to move
                // the pair out of it.
                return darkLight(s, 60, 49);
            }
            if (!isFidelity(s)) {
                return darkLight(s, 30, 90);
            }
            // Tries the source's tone in the tertiary palette. Just the tone of the corrected
            // colour is returned, so hue and chroma still come from the palette.
            const Hct proposed(s.tertiary.tone(s.source.tone()));
            return color::fixIfDisliked(proposed).tone();
        },
        true, highestSurface, nullptr, containerCurve,
        [](const Scheme &s) { return containerPair(tertiaryContainer(s), tertiary(s)); }};
    return role;
}
const DynamicColor &onTertiaryContainer(const Scheme &) {
    static const DynamicColor role{
        tertiaryPalette,
        [](const Scheme &s) {
            if (isMonochrome(s)) {
                return darkLight(s, 0, 100);
            }
            if (!isFidelity(s)) {
                return darkLight(s, 90, 30);
            }
            return foregroundTone(tertiaryContainer(s).tone(s), 4.5);
        },
        false, tertiaryContainer, nullptr, onContainerCurve};
    return role;
}

// No monochrome case: the error palette keeps its chroma in that variant, so the usual tones still
// stand out from the greys.
const DynamicColor &error(const Scheme &) {
    static const DynamicColor role{
        errorPalette, [](const Scheme &s) { return darkLight(s, 80, 40); }, true, highestSurface,
        nullptr, accentCurve, [](const Scheme &s) { return containerPair(errorContainer(s), error(s)); }};
    return role;
}
const DynamicColor &onError(const Scheme &) {
    static const DynamicColor role{errorPalette, [](const Scheme &s) { return darkLight(s, 20, 100); },
                                   false, error, nullptr, textCurve};
    return role;
}
const DynamicColor &errorContainer(const Scheme &) {
    static const DynamicColor role{
        errorPalette, [](const Scheme &s) { return darkLight(s, 30, 90); }, true, highestSurface,
        nullptr, containerCurve,
        [](const Scheme &s) { return containerPair(errorContainer(s), error(s)); }};
    return role;
}
// The one error role with a monochrome tone of its own: 10 instead of 30 in the light look.
const DynamicColor &onErrorContainer(const Scheme &) {
    static const DynamicColor role{
        errorPalette,
        [](const Scheme &s) { return isMonochrome(s) ? darkLight(s, 90, 10) : darkLight(s, 90, 30); },
        false, errorContainer, nullptr, onContainerCurve};
    return role;
}

// ---- Fixed roles: the same in the light and the dark look ----

ToneDeltaPair fixedPair(const DynamicColor &fixed, const DynamicColor &dim) {
    // The fixed colour stays the lighter of the two in both looks, so dim is the nearer one in the
    // dark look and the farther one in the light. Being kept together, both leave the 50 to 59
    // band at once.
    return ToneDeltaPair{&fixed, &dim, 10.0, Polarity::lighter, true};
}

// Makes four roles for one family; the name is passed in both spellings because token pasting
// cannot change its case. At level 0 the container curve asks a ratio of 1, so outside monochrome
// 90 and 80 stand in both looks, while at other levels the highest surface can shift them. The two
// text roles must be readable on both colours, hence the dim one as background and the fixed one
// as second background.
#define NOVAREL_FIXED_ROLES(family, Family, fixedMono, dimMono, onMono, onVariantMono)             \
    const DynamicColor &family##Fixed(const Scheme &) {                                           \
        static const DynamicColor role{                                                           \
            family##Palette,                                                                      \
            [](const Scheme &s) { return isMonochrome(s) ? fixedMono : 90.0; },                   \
            true, highestSurface, nullptr, containerCurve,                                        \
            [](const Scheme &s) { return fixedPair(family##Fixed(s), family##FixedDim(s)); }};     \
        return role;                                                                              \
    }                                                                                             \
    const DynamicColor &family##FixedDim(const Scheme &) {                                        \
        static const DynamicColor role{                                                           \
            family##Palette,                                                                      \
            [](const Scheme &s) { return isMonochrome(s) ? dimMono : 80.0; },                     \
            true, highestSurface, nullptr, containerCurve,                                        \
            [](const Scheme &s) { return fixedPair(family##Fixed(s), family##FixedDim(s)); }};     \
        return role;                                                                              \
    }                                                                                             \
    const DynamicColor &on##Family##Fixed(const Scheme &) {                                       \
        static const DynamicColor role{                                                           \
            family##Palette, [](const Scheme &s) { return isMonochrome(s) ? onMono : 10.0; },     \
            false, family##FixedDim, family##Fixed, textCurve};                                   \
        return role;                                                                              \
    }                                                                                             \
    const DynamicColor &on##Family##FixedVariant(const Scheme &) {                                \
        static const DynamicColor role{                                                           \
            family##Palette,                                                                      \
            [](const Scheme &s) { return isMonochrome(s) ? onVariantMono : 30.0; },               \
            false, family##FixedDim, family##Fixed, onContainerCurve};                            \
        return role;                                                                              \
    }

// The numbers are the monochrome tones in parameter order. Primary and tertiary are dark there, 40
// and 30 with text at 100 and 90; secondary is light, 80 and 70 with text at 10 and 25.
NOVAREL_FIXED_ROLES(primary, Primary, 40.0, 30.0, 100.0, 90.0)
NOVAREL_FIXED_ROLES(secondary, Secondary, 80.0, 70.0, 10.0, 25.0)
NOVAREL_FIXED_ROLES(tertiary, Tertiary, 40.0, 30.0, 100.0, 90.0)
#undef NOVAREL_FIXED_ROLES

} // namespace

ColorScheme generateColorScheme(uint32_t seedArgb, bool dark, SchemeVariant variant,
                                double contrastLevel) {
    // Out-of-range levels act as the nearest end; a level that is not a number as standard.
    const double level = std::isnan(contrastLevel) ? 0.0 : std::clamp(contrastLevel, -1.0, 1.0);
    // Forces full opacity, so a seed given without alpha works too: 0x00336699 becomes 0xFF336699.
    const Scheme s = makeScheme(Hct(seedArgb | 0xFF000000u), variant, dark, level);
    ColorScheme out;
    out.dark = dark;
// Each name in the shared list must be both a role function above and a ColorScheme member; a name
// that lacks either does not compile.
#define NOVAREL_RESOLVE_ROLE(name) out.name = name(s).getArgb(s);
    NOVAREL_COLOR_ROLES(NOVAREL_RESOLVE_ROLE)
#undef NOVAREL_RESOLVE_ROLE
    return out;
}

} // namespace novarel
