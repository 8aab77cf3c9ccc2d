/*
 * Rates colours by warmth and uses that to pick companions for an input colour. The constructor
 * tabulates the sRGB value and temperature of each whole hue at the input's chroma and tone, then
 * finds the coldest and warmest colours. The const queries read those tables: one searches the
 * opposite arc for the mirrored temperature, the other walks the circle in equal temperature
 * steps. They choose table indices first and build HCT colours only for the picks. The dislike
 * rule at the end uses none of this state.
 */
#include "common/color/temperature.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <numeric>

namespace novarel::color {

double TemperatureCache::rawTemperature(uint32_t argb) {
    const auto lab = labFromArgb(argb);
    const double hue = sanitizeDegrees(std::atan2(lab[2], lab[1]) * 180.0 / std::numbers::pi);
    const double chroma = std::hypot(lab[1], lab[2]);
    return -0.5 + 0.02 * std::pow(chroma, 1.07) *
                      std::cos(sanitizeDegrees(hue - 50.0) * std::numbers::pi / 180.0);
}

TemperatureCache::TemperatureCache(const Hct &input) : input_(input) {
    inputTemp_ = rawTemperature(input);
    argbByHue_.reserve(361);
    tempByHue_.reserve(361);
    // Entry 360 is needed because a hue such as 359.7 rounds to index 360.
    for (int hue = 0; hue <= 360; ++hue) {
        argbByHue_.push_back(solveToArgb(hue, input.chroma(), input.tone()));
        tempByHue_.push_back(rawTemperature(argbByHue_.back()));
    }
    // Coldest and warmest among the 361 hues and the input itself (counted last): on a tie the
    // coldest is the first of them and the warmest the last, as a stable sort by temperature
    // would order them.
    std::size_t coldest = 0, warmest = 0;
    coldestTemp_ = warmestTemp_ = tempByHue_[0];
    for (size_t i = 1; i < tempByHue_.size(); ++i) {
        if (tempByHue_[i] < coldestTemp_) {
            coldest = i;
            coldestTemp_ = tempByHue_[i];
        }
        if (tempByHue_[i] >= warmestTemp_) {
            warmest = i;
            warmestTemp_ = tempByHue_[i];
        }
    }
    coldest_ = atHue(coldest);
    warmest_ = atHue(warmest);
    // The input's exact hue can fall between the sampled degrees, so its temperature may lie
    // outside the table's. Counting it here keeps its relative temperature within 0 to 1.
    if (inputTemp_ < coldestTemp_) {
        coldest_ = input_;
        coldestTemp_ = inputTemp_;
    }
    if (inputTemp_ >= warmestTemp_) {
        warmest_ = input_;
        warmestTemp_ = inputTemp_;
    }
}

double TemperatureCache::relativeTemperature(size_t hueIndex) const {
    const double range = warmestTemp_ - coldestTemp_;
    // With equal extremes the division would be 0 / 0, so every hue counts as the middle.
    if (range == 0.0) {
        return 0.5;
    }
    return (tempByHue_[hueIndex] - coldestTemp_) / range;
}

namespace {
// Tests the arc that runs upwards from a to b, both ends included. When a is not below b it passes
// through 0: 10 lies between 350 and 20. Equal ends cover the whole circle.
bool isBetween(double angle, double a, double b) {
    return a < b ? a <= angle && angle <= b : a <= angle || angle <= b;
}
size_t roundedHueIndex(double hue) { return static_cast<size_t>(std::floor(hue + 0.5)); }
} // namespace

Hct TemperatureCache::complement() const {
    const double coldestHue = coldest_.hue();
    const double warmestHue = warmest_.hue();
    const double range = warmestTemp_ - coldestTemp_;
    const bool coldToWarm = isBetween(input_.hue(), coldestHue, warmestHue);
    // The search runs over the arc that does not hold the input: if the input lies on the way from
    // cold to warm, it goes from warm on to cold.
    const double startHue = coldToWarm ? warmestHue : coldestHue;
    const double endHue = coldToWarm ? coldestHue : warmestHue;
    const double inputRelative = range == 0.0 ? 0.5 : (inputTemp_ - coldestTemp_) / range;
    // An input at 0.2 of the range looks for a hue at 0.8.
    const double complementRelative = 1.0 - inputRelative;

    // Relative temperatures stay within 0 to 1, so the first hue on the arc always beats this
    // start value. The input's own hue remains the answer only when the range is zero.
    double smallestError = 1000.0;
    std::size_t answer = roundedHueIndex(input_.hue());
    // The hue on the other side of the range whose relative temperature is closest to the
    // inverse of the input's.
    for (double addend = 0.0; addend <= 360.0; addend += 1.0) {
        const double hue = sanitizeDegrees(startHue + addend);
        if (!isBetween(hue, startHue, endHue)) {
            continue;
        }
        if (range == 0.0) {
            continue; // one temperature everywhere: the start colour stays
        }
        const size_t index = roundedHueIndex(hue);
        const double relative = (tempByHue_[index] - coldestTemp_) / range;
        const double error = std::abs(complementRelative - relative);
        // Strictly less, so the first of equally good hues wins.
        if (error < smallestError) {
            smallestError = error;
            answer = index;
        }
    }
    return atHue(answer);
}

// Collects `divisions` hue indices, a new one each time the summed temperature change passes
// another step, then takes neighbours of the input from both ends of that list. `divisions` must
// be positive.
std::vector<Hct> TemperatureCache::analogous(int count, int divisions) const {
    const int startHue = static_cast<int>(std::floor(input_.hue() + 0.5));
    const size_t start = static_cast<size_t>(startHue);

    // Total temperature change around the circle.
    double totalDelta = 0.0;
    double lastTemp = relativeTemperature(start);
    for (int i = 0; i < 360; ++i) {
        const double temp = relativeTemperature(static_cast<size_t>(sanitizeDegrees(startHue + i)));
        totalDelta += std::abs(temp - lastTemp);
        lastTemp = temp;
    }
    const double tempStep = totalDelta / divisions;

    std::vector<std::size_t> all{start};
    const auto wanted = static_cast<size_t>(divisions);
    int hueAddend = 1;
    double runningDelta = 0.0;
    lastTemp = relativeTemperature(start);
    while (all.size() < wanted) {
        const auto index = static_cast<size_t>(sanitizeDegrees(startHue + hueAddend));
        const double temp = relativeTemperature(index);
        runningDelta += std::abs(temp - lastTemp);
        // If the circle sums to 2.4 over 12 divisions, the step is 0.2: the second entry needs a
        // running change of 0.2 and the third 0.4. A step of 0 is satisfied at once.
        bool satisfied = runningDelta >= static_cast<double>(all.size()) * tempStep;
        int indexAddend = 1;
        // A hue is taken as often as its temperature covers steps, so that colours without
        // enough temperature change (greys) still fill every division.
        while (satisfied && all.size() < wanted) {
            all.push_back(index);
            satisfied = runningDelta >= static_cast<double>(all.size() + static_cast<size_t>(indexAddend)) * tempStep;
            ++indexAddend;
        }
        lastTemp = temp;
        ++hueAddend;
        // After one full circle the last hue fills the remaining places, which also guarantees
        // that the loop ends.
        if (hueAddend > 360) {
            while (all.size() < wanted) {
                all.push_back(index);
            }
            break;
        }
    }

    const auto size = static_cast<int>(all.size());
    // Index -1 means the last entry. The list holds at least the start hue, so size is never 0.
    auto wrap = [size](int index) {
        while (index < 0) {
            index += size;
        }
        return static_cast<size_t>(index % size);
    };
    std::vector<Hct> answers{input_};
    // A count of 5 with 12 divisions gives entries 10, 11, the input, 1, 2. An even count puts the
    // extra colour after the input: 4 gives one before and two after.
    const int increaseCount = (count - 1) / 2;
    for (int i = 1; i <= increaseCount; ++i) {
        answers.insert(answers.begin(), atHue(all[wrap(-i)]));
    }
    const int decreaseCount = count - increaseCount - 1;
    for (int i = 1; i <= decreaseCount; ++i) {
        answers.push_back(atHue(all[wrap(i)]));
    }
    return answers;
}

bool isDisliked(const Hct &hct) {
    const double hue = std::floor(hct.hue() + 0.5);
    const bool huePasses = hue >= 90.0 && hue <= 111.0;
    const bool chromaPasses = std::floor(hct.chroma() + 0.5) > 16.0;
    const bool tonePasses = std::floor(hct.tone() + 0.5) < 65.0;
    return huePasses && chromaPasses && tonePasses;
}

Hct fixIfDisliked(const Hct &hct) {
    return isDisliked(hct) ? Hct::from(hct.hue(), hct.chroma(), 70.0) : hct;
}

} // namespace novarel::color
