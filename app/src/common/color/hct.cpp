/*
 * Converts between 32-bit sRGB colours, CIE XYZ, L*a*b* and CAM16 hue and chroma, and finds the
 * sRGB colour for a requested hue, chroma and tone. Reading a colour goes from linear RGB to XYZ,
 * then to the CAM16 cone responses for hue and chroma and to L* for tone. Solving runs the other
 * way: a Newton search comes first, and a bisection along the edge of the RGB cube takes over when
 * it finds nothing. The contrast functions at the end work on tones alone, through luminance.
 * Linear RGB and Y run from 0 to 100 throughout, and the only shared state is constants worked out
 * once.
 */
#include "common/color/hct.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace novarel::color {
namespace {

using Vec3 = std::array<double, 3>;
using Mat3 = std::array<Vec3, 3>;

constexpr double pi = std::numbers::pi;

constexpr Mat3 srgbToXyz{{
    {0.41233895, 0.35762064, 0.18051042},
    {0.2126, 0.7152, 0.0722},
    {0.01932141, 0.11916382, 0.95034478},
}};
constexpr Mat3 xyzToSrgb{{
    {3.2413774792388685, -1.5376652402851851, -0.49885366846268053},
    {-0.9691452513005321, 1.8758853451067872, 0.04156585616912061},
    {0.05562093689691305, -0.20395524564742123, 1.0571799111220335},
}};
// Scaled so that white has Y = 100, matching the 0 to 100 range of linearized; labFromArgb divides
// by it and the viewing conditions adapt to it.
constexpr Vec3 whitePointD65{95.047, 100.0, 108.883};

// CAM16's cone space from XYZ.
constexpr Mat3 xyzToCam16Rgb{{
    {0.401288, 0.650173, -0.051461},
    {-0.250268, 1.204414, 0.045854},
    {-0.002079, 0.048952, 0.953127},
}};

// Linear sRGB straight to the cone responses of the standard viewing conditions, already
// discounted and scaled, and back; the solver works in these to save steps per iteration.
constexpr Mat3 scaledDiscountFromLinrgb{{
    {0.001200833568784504, 0.002389694492170889, 0.0002795742885861124},
    {0.0005891086651375999, 0.0029785502573438758, 0.0003270666104008398},
    {0.00010146692491640572, 0.0005364214359186694, 0.0032979401770712076},
}};
constexpr Mat3 linrgbFromScaledDiscount{{
    {1373.2198709594231, -1100.4251190754821, -7.278681089101213},
    {-271.815969077903, 559.6580465940733, -32.46047482791194},
    {1.9622899599665666, -57.173814538844006, 308.7233197812385},
}};
// The same weights as the middle row of srgbToXyz. The two must agree, or the solver would aim at
// a different luminance from the one lstarFromArgb reads back.
constexpr Vec3 yFromLinrgb{0.2126, 0.7152, 0.0722};

// Each result is one matrix row times the vector, so the matrices are stored row by row even
// though the vector parameter is called a row.
Vec3 multiply(const Vec3 &row, const Mat3 &m) {
    return {
        row[0] * m[0][0] + row[1] * m[0][1] + row[2] * m[0][2],
        row[0] * m[1][0] + row[1] * m[1][1] + row[2] * m[1][2],
        row[0] * m[2][0] + row[1] * m[2][1] + row[2] * m[2][2],
    };
}

double signum(double x) { return x < 0 ? -1.0 : (x == 0 ? 0.0 : 1.0); }
double lerp(double a, double b, double t) { return (1.0 - t) * a + t * b; }

// Cube root above the threshold e, a straight line below it. The two pieces meet at e, and the
// line avoids the cube root's infinite slope at 0.
double labF(double t) {
    constexpr double e = 216.0 / 24389.0;
    constexpr double kappa = 24389.0 / 27.0;
    return t > e ? std::cbrt(t) : (kappa * t + 16.0) / 116.0;
}

// Inverse of labF. It cubes first and compares the cube with e, so both directions change branch
// at the same point.
double labInvf(double ft) {
    constexpr double e = 216.0 / 24389.0;
    constexpr double kappa = 24389.0 / 27.0;
    const double ft3 = ft * ft * ft;
    return ft3 > e ? ft3 : (116.0 * ft - 16.0) / kappa;
}

// JavaScript's Math.round (halves towards +infinity); the reference rounds this way, and
// channel values land on exact halves often enough to matter.
double roundHalfUp(double x) { return std::floor(x + 0.5); }

} // namespace

// Keeps only the low 8 bits of each channel, so 256 would wrap to 0; the callers here pass values
// delinearized has clamped. Alpha is always 255, which means the result is never 0.
uint32_t argbFromRgb(int red, int green, int blue) {
    return 0xFF000000u | (static_cast<uint32_t>(red & 0xFF) << 16) |
           (static_cast<uint32_t>(green & 0xFF) << 8) | static_cast<uint32_t>(blue & 0xFF);
}

// Undoes the sRGB transfer curve, turning 0 to 255 into 0 to 100. Channel 10 (0.0392) still takes
// the linear piece, channel 11 (0.0431) the power curve.
double linearized(int rgbComponent) {
    const double normalized = rgbComponent / 255.0;
    if (normalized <= 0.040449936) {
        return normalized / 12.92 * 100.0;
    }
    return std::pow((normalized + 0.055) / 1.055, 2.4) * 100.0;
}

// Applies the sRGB curve and rounds to a channel value. Inputs outside 0 to 100 are clamped at the
// end; a negative one takes the linear piece, so pow never sees a negative base.
int delinearized(double linearComponent) {
    const double normalized = linearComponent / 100.0;
    const double value = normalized <= 0.0031308 ? normalized * 12.92
                                                 : 1.055 * std::pow(normalized, 1.0 / 2.4) - 0.055;
    return std::clamp(static_cast<int>(roundHalfUp(value * 255.0)), 0, 255);
}

std::array<double, 3> xyzFromArgb(uint32_t argb) {
    return multiply({linearized(redOf(argb)), linearized(greenOf(argb)), linearized(blueOf(argb))},
                    srgbToXyz);
}

uint32_t argbFromXyz(double x, double y, double z) {
    const Vec3 lin = multiply({x, y, z}, xyzToSrgb);
    return argbFromRgb(delinearized(lin[0]), delinearized(lin[1]), delinearized(lin[2]));
}

uint32_t argbFromLinrgb(const std::array<double, 3> &linrgb) {
    return argbFromRgb(delinearized(linrgb[0]), delinearized(linrgb[1]), delinearized(linrgb[2]));
}

// Dividing by the white point makes the three ratios equal for a neutral grey, which leaves a* and
// b* close to 0.
std::array<double, 3> labFromArgb(uint32_t argb) {
    const Vec3 xyz = xyzFromArgb(argb);
    const double fx = labF(xyz[0] / whitePointD65[0]);
    const double fy = labF(xyz[1] / whitePointD65[1]);
    const double fz = labF(xyz[2] / whitePointD65[2]);
    return {116.0 * fy - 16.0, 500.0 * (fx - fy), 200.0 * (fy - fz)};
}

// Takes Y from 0 to 100. yFromLstar reverses it: L* 50 gives (66 / 116) cubed times 100, about
// 18.4.
double lstarFromY(double y) { return labF(y / 100.0) * 116.0 - 16.0; }
double yFromLstar(double lstar) { return 100.0 * labInvf((lstar + 16.0) / 116.0); }
double lstarFromArgb(uint32_t argb) { return 116.0 * labF(xyzFromArgb(argb)[1] / 100.0) - 16.0; }

// Equal channels give a neutral grey, so luminance alone decides the value; an L* below 0 or above
// 100 ends as black or white through the clamp in delinearized.
uint32_t argbFromLstar(double lstar) {
    const int component = delinearized(yFromLstar(lstar));
    return argbFromRgb(component, component, component);
}

double sanitizeDegrees(double degrees) {
    // fmod keeps the sign of its first operand, hence the correction below: -30 stays -30 and then
    // becomes 330.
    degrees = std::fmod(degrees, 360.0);
    return degrees < 0 ? degrees + 360.0 : degrees;
}

int sanitizeDegrees(int degrees) {
    degrees %= 360;
    return degrees < 0 ? degrees + 360 : degrees;
}

// ---- CAM16 ----

const ViewingConditions &ViewingConditions::standard() {
    // Built on first use and then shared; C++ makes the initialisation of a local static
    // thread-safe. The solver's two scaled-discount matrices already contain these conditions, so
    // changing a value here means recomputing them too.
    static const ViewingConditions vc = [] {
        // With the mid-grey Y of about 18.4 this comes to about 11.7.
        const double adaptingLuminance = 200.0 / pi * yFromLstar(50.0) / 100.0;
        const double backgroundLstar = 50.0;
        const double surround = 2.0;
        const Vec3 &w = whitePointD65;
        const Vec3 rgbW = multiply(w, xyzToCam16Rgb);
        const double f = 0.8 + surround / 10.0;
        // A surround of 2 gives f = 1, so the first branch applies and c is 0.69.
        const double c = f >= 0.9 ? lerp(0.59, 0.69, (f - 0.9) * 10.0)
                                  : lerp(0.525, 0.59, (f - 0.8) * 10.0);
        double d = f * (1.0 - (1.0 / 3.6) * std::exp((-adaptingLuminance - 42.0) / 92.0));
        d = std::clamp(d, 0.0, 1.0);
        // Mixes full adaptation to the white point with none, in the proportion d. At d = 1 white
        // would have three equal cone responses, at d = 0 the cones would stay as they are.
        const Vec3 rgbD{d * (100.0 / rgbW[0]) + 1.0 - d, d * (100.0 / rgbW[1]) + 1.0 - d,
                        d * (100.0 / rgbW[2]) + 1.0 - d};
        const double k = 1.0 / (5.0 * adaptingLuminance + 1.0);
        const double k4 = k * k * k * k;
        const double k4F = 1.0 - k4;
        const double fl =
            k4 * adaptingLuminance + 0.1 * k4F * k4F * std::cbrt(5.0 * adaptingLuminance);
        const double n = yFromLstar(backgroundLstar) / w[1];
        const double z = 1.48 + std::sqrt(n);
        const double nbb = 0.725 / std::pow(n, 0.2);
        Vec3 rgbA;
        for (int i = 0; i < 3; ++i) {
            const double factor = std::pow(fl * rgbD[static_cast<size_t>(i)] *
                                               rgbW[static_cast<size_t>(i)] / 100.0,
                                           0.42);
            rgbA[static_cast<size_t>(i)] = 400.0 * factor / (factor + 27.13);
        }
        // Weighs the cones as p2 does in Cam16::fromXyz (40, 20 and 1 over 20), so the white point
        // itself comes out at J = 100.
        const double aw = (2.0 * rgbA[0] + rgbA[1] + 0.05 * rgbA[2]) * nbb;
        // The values are matched by position, so their order must follow the field order of
        // ViewingConditions.
        return ViewingConditions{n, aw, nbb, nbb, c, f, fl, std::pow(fl, 0.25), z, rgbD};
    }();
    return vc;
}

Cam16 Cam16::fromArgb(uint32_t argb) {
    const Vec3 xyz = xyzFromArgb(argb);
    return fromXyz(xyz[0], xyz[1], xyz[2], ViewingConditions::standard());
}

Cam16 Cam16::fromXyz(double x, double y, double z, const ViewingConditions &vc) {
    const Vec3 cone = multiply({x, y, z}, xyzToCam16Rgb);
    Vec3 adapted;
    for (size_t i = 0; i < 3; ++i) {
        const double discounted = vc.rgbD[i] * cone[i];
        // A cone response can be negative, and a negative base with a fractional exponent gives
        // NaN. The power is therefore taken of the magnitude and the sign put back on the next
        // line.
        const double af = std::pow(vc.fl * std::abs(discounted) / 100.0, 0.42);
        adapted[i] = signum(discounted) * 400.0 * af / (af + 27.13);
    }
    const double a = (11.0 * adapted[0] - 12.0 * adapted[1] + adapted[2]) / 11.0;
    const double b = (adapted[0] + adapted[1] - 2.0 * adapted[2]) / 9.0;
    const double u = (20.0 * adapted[0] + 20.0 * adapted[1] + 21.0 * adapted[2]) / 20.0;
    const double p2 = (40.0 * adapted[0] + 20.0 * adapted[1] + adapted[2]) / 20.0;

    const double atanDegrees = std::atan2(b, a) * 180.0 / pi;
    const double hue = atanDegrees < 0       ? atanDegrees + 360.0
                       : atanDegrees >= 360.0 ? atanDegrees - 360.0
                                              : atanDegrees;
    const double ac = p2 * vc.nbb;
    const double j = 100.0 * std::pow(ac / vc.aw, vc.c * vc.z);
    // Adding a full turn leaves the cosine below unchanged, so findResultByJ can use the plain hue
    // for the same factor.
    const double huePrime = hue < 20.14 ? hue + 360.0 : hue;
    const double eHue = 0.25 * (std::cos(huePrime * pi / 180.0 + 2.0) + 3.8);
    const double p1 = 50000.0 / 13.0 * eHue * vc.nc * vc.ncb;
    // The 0.305 keeps the divisor above zero for black, where a, b and u are all 0; t and the
    // chroma are then 0 as well.
    const double t = p1 * std::hypot(a, b) / (u + 0.305);
    const double alpha = std::pow(1.64 - std::pow(0.29, vc.n), 0.73) * std::pow(t, 0.9);
    return Cam16{hue, alpha * std::sqrt(j / 100.0), j};
}

// ---- Solving HCT to sRGB ----
//
// First a guess: Newton steps on J at the requested hue and chroma, accepted when the colour
// lies inside the sRGB cube. Otherwise the chroma is out of reach, and the answer is the
// point of the requested hue on the cube's boundary within the plane of the requested
// luminance, found by bisecting the plane's polygon and then its edge at the sRGB grid.

namespace {

// The added four turns make the operand positive before fmod. The angles passed in are differences
// between hues, well within that margin.
double sanitizeRadians(double angle) { return std::fmod(angle + pi * 8.0, pi * 2.0); }

// Like delinearized but without rounding or clamping, so bisectToLimit can tell where a point lies
// between two channel values.
double trueDelinearized(double rgbComponent) {
    const double normalized = rgbComponent / 100.0;
    const double value = normalized <= 0.0031308 ? normalized * 12.92
                                                 : 1.055 * std::pow(normalized, 1.0 / 2.4) - 0.055;
    return value * 255.0;
}

// The same compression as in Cam16::fromXyz, but the input is already discounted and scaled by
// scaledDiscountFromLinrgb, so no viewing conditions appear.
double chromaticAdaptation(double component) {
    const double af = std::pow(std::abs(component), 0.42);
    return signum(component) * 400.0 * af / (af + 27.13);
}

double inverseChromaticAdaptation(double adapted) {
    const double adaptedAbs = std::abs(adapted);
    // Solves the compression for its power term: an adapted value of 200 gives 27.13 * 200 / 200 =
    // 27.13. Beyond 400 the quotient turns negative, and max keeps it out of pow.
    const double base = std::max(0.0, 27.13 * adaptedAbs / (400.0 - adaptedAbs));
    return signum(adapted) * std::pow(base, 1.0 / 0.42);
}

// Hue angle in radians of a linear RGB colour.
double hueOf(const Vec3 &linrgb) {
    const Vec3 sd = multiply(linrgb, scaledDiscountFromLinrgb);
    const double rA = chromaticAdaptation(sd[0]);
    const double gA = chromaticAdaptation(sd[1]);
    const double bA = chromaticAdaptation(sd[2]);
    const double a = (11.0 * rA - 12.0 * gA + bA) / 11.0;
    const double b = (rA + gA - 2.0 * bA) / 9.0;
    return std::atan2(b, a);
}

// True when b is met before c going up from a, across the wrap as well: from 350 degrees, 10 comes
// before 30 because 20 < 40. It is false whenever a equals c, which bisectToSegment has to allow
// for.
bool areInCyclicOrder(double a, double b, double c) {
    return sanitizeRadians(b - a) < sanitizeRadians(c - a);
}

Vec3 lerpPoint(const Vec3 &source, double t, const Vec3 &target) {
    return {source[0] + (target[0] - source[0]) * t, source[1] + (target[1] - source[1]) * t,
            source[2] + (target[2] - source[2]) * t};
}

// The point on the line through source and target whose given axis has the value coordinate. The
// two must differ on that axis, or this divides by zero; bisectToLimit skips axes where they are
// equal.
Vec3 setCoordinate(const Vec3 &source, double coordinate, const Vec3 &target, size_t axis) {
    const double t = (coordinate - source[axis]) / (target[axis] - source[axis]);
    return lerpPoint(source, t, target);
}

bool isBounded(double x) { return 0.0 <= x && x <= 100.0; }

// The n-th of the twelve edges of the RGB cube cut by the plane of luminance y; the point,
// or (-1, -1, -1) when the plane misses that edge.
Vec3 nthVertex(double y, int n) {
    const double kR = yFromLinrgb[0], kG = yFromLinrgb[1], kB = yFromLinrgb[2];
    // Two channels sit at 0 or 100 and the third is solved from the luminance. For y = 50 and n =
    // 4, blue and red are 0 and green is 50 / 0.7152, about 69.9, so the edge is cut; for n = 0,
    // red would be about 235, so it is missed.
    const double coordA = n % 4 <= 1 ? 0.0 : 100.0;
    const double coordB = n % 2 == 0 ? 0.0 : 100.0;
    if (n < 4) {
        const double g = coordA, b = coordB;
        const double r = (y - g * kG - b * kB) / kR;
        return isBounded(r) ? Vec3{r, g, b} : Vec3{-1.0, -1.0, -1.0};
    }
    if (n < 8) {
        const double b = coordA, r = coordB;
        const double g = (y - r * kR - b * kB) / kG;
        return isBounded(g) ? Vec3{r, g, b} : Vec3{-1.0, -1.0, -1.0};
    }
    const double r = coordA, g = coordB;
    const double b = (y - r * kR - g * kG) / kB;
    return isBounded(b) ? Vec3{r, g, b} : Vec3{-1.0, -1.0, -1.0};
}

// Finds the two neighbouring corners of the luminance polygon whose hues enclose the target. left
// and right bound an arc of increasing hue; each corner inside the arc replaces one end, and the
// part holding the target is kept.
std::array<Vec3, 2> bisectToSegment(double y, double targetHue) {
    Vec3 left{-1.0, -1.0, -1.0};
    Vec3 right = left;
    double leftHue = 0.0, rightHue = 0.0;
    bool initialized = false;
    bool uncut = true;
    for (int n = 0; n < 12; ++n) {
        const Vec3 mid = nthVertex(y, n);
        // Real corners have no negative coordinate, so a negative first one marks a missed edge.
        if (mid[0] < 0) {
            continue;
        }
        const double midHue = hueOf(mid);
        if (!initialized) {
            left = right = mid;
            leftHue = rightHue = midHue;
            initialized = true;
            continue;
        }
        // After the first corner both ends are the same, and the cyclic test would reject
        // everything. uncut lets the second corner in to split the full circle.
        if (uncut || areInCyclicOrder(leftHue, midHue, rightHue)) {
            uncut = false;
            if (areInCyclicOrder(leftHue, targetHue, midHue)) {
                right = mid;
                rightHue = midHue;
            } else {
                left = mid;
                leftHue = midHue;
            }
        }
    }
    return {left, right};
}

// Linear value of the boundary between two neighbouring 8-bit sRGB values (i + 0.5).
double criticalPlane(int index) {
    const double normalized = (std::clamp(index, 0, 254) + 0.5) / 255.0;
    return normalized <= 0.040449936 ? normalized / 12.92 * 100.0
                                     : std::pow((normalized + 0.055) / 1.055, 2.4) * 100.0;
}

// Plane i lies at i + 0.5, so for 100.2 the plane below is 99 (99.5) and the one above is 100
// (100.5). At the ends of the range this can give -1 or 255, which criticalPlane clamps.
int criticalPlaneBelow(double x) { return static_cast<int>(std::floor(x - 0.5)); }
int criticalPlaneAbove(double x) { return static_cast<int>(std::ceil(x - 0.5)); }

// Narrows the segment axis by axis until its ends fall between neighbouring rounding boundaries,
// always keeping the target hue between them. Every point stays on the same straight edge, so the
// luminance holds.
Vec3 bisectToLimit(double y, double targetHue) {
    auto [left, right] = bisectToSegment(y, targetHue);
    double leftHue = hueOf(left);
    for (size_t axis = 0; axis < 3; ++axis) {
        if (left[axis] == right[axis]) {
            continue;
        }
        int lPlane, rPlane;
        // The planes are chosen just outside the segment, so which end rounds down depends on the
        // direction in which this channel runs.
        if (left[axis] < right[axis]) {
            lPlane = criticalPlaneBelow(trueDelinearized(left[axis]));
            rPlane = criticalPlaneAbove(trueDelinearized(right[axis]));
        } else {
            lPlane = criticalPlaneAbove(trueDelinearized(left[axis]));
            rPlane = criticalPlaneBelow(trueDelinearized(right[axis]));
        }
        // Eight halvings are enough: the widest span, from -1 to 255, is 256 and shrinks to 1.
        for (int i = 0; i < 8; ++i) {
            if (std::abs(rPlane - lPlane) <= 1) {
                break;
            }
            const int mPlane = static_cast<int>(std::floor((lPlane + rPlane) / 2.0));
            const Vec3 mid = setCoordinate(left, criticalPlane(mPlane), right, axis);
            const double midHue = hueOf(mid);
            if (areInCyclicOrder(leftHue, targetHue, midHue)) {
                right = mid;
                rPlane = mPlane;
            } else {
                left = mid;
                leftHue = midHue;
                lPlane = mPlane;
            }
        }
    }
    return {(left[0] + right[0]) / 2.0, (left[1] + right[1]) / 2.0, (left[2] + right[2]) / 2.0};
}

// The answer by Newton steps on J, or 0 when the colour falls outside sRGB.
uint32_t findResultByJ(double hueRadians, double chroma, double y) {
    // Starting point for J; the square root matches the assumption behind the Newton step that Y
    // grows with J squared.
    double j = std::sqrt(y) * 11.0;
    const ViewingConditions &vc = ViewingConditions::standard();
    // Fixed by the viewing conditions: worked out once rather than twice a solve.
    static const double tInnerCoeff = 1.0 / std::pow(1.64 - std::pow(0.29, vc.n), 0.73);
    const double eHue = 0.25 * (std::cos(hueRadians + 2.0) + 3.8);
    const double p1 = eHue * (50000.0 / 13.0) * vc.nc * vc.ncb;
    const double hSin = std::sin(hueRadians);
    const double hCos = std::cos(hueRadians);
    for (int round = 0; round < 5; ++round) {
        const double jNormalized = j / 100.0;
        // Reverses the chroma formula of Cam16::fromXyz for the current J; the test for zero
        // avoids dividing by a zero root.
        const double alpha = chroma == 0.0 || j == 0.0 ? 0.0 : chroma / std::sqrt(jNormalized);
        const double t = std::pow(alpha * tInnerCoeff, 1.0 / 0.9);
        const double ac = vc.aw * std::pow(jNormalized, 1.0 / vc.c / vc.z);
        const double p2 = ac / vc.nbb;
        // Length of the (a, b) vector along the requested hue that yields this t, so a and b
        // follow without solving for the cones first.
        const double gamma = 23.0 * (p2 + 0.305) * t / (23.0 * p1 + 11.0 * t * hCos + 108.0 * t * hSin);
        const double a = gamma * hCos;
        const double b = gamma * hSin;
        const double rA = (460.0 * p2 + 451.0 * a + 288.0 * b) / 1403.0;
        const double gA = (460.0 * p2 - 891.0 * a - 261.0 * b) / 1403.0;
        const double bA = (460.0 * p2 - 220.0 * a - 6300.0 * b) / 1403.0;
        const Vec3 scaled{inverseChromaticAdaptation(rA), inverseChromaticAdaptation(gA),
                          inverseChromaticAdaptation(bA)};
        const Vec3 linrgb = multiply(scaled, linrgbFromScaledDiscount);
        // A negative channel means the colour lies outside the cube, so the search ends and
        // solveToArgb goes to the boundary instead.
        if (linrgb[0] < 0 || linrgb[1] < 0 || linrgb[2] < 0) {
            return 0;
        }
        const double fnj = yFromLinrgb[0] * linrgb[0] + yFromLinrgb[1] * linrgb[1] +
                           yFromLinrgb[2] * linrgb[2];
        if (fnj <= 0) {
            return 0;
        }
        // The last round accepts whatever it has reached, even if Y is still more than 0.002 off.
        if (round == 4 || std::abs(fnj - y) < 0.002) {
            // Leaves a little room for numerical error at the cube's faces; delinearized turns
            // 100.01 into 255.
            if (linrgb[0] > 100.01 || linrgb[1] > 100.01 || linrgb[2] > 100.01) {
                return 0;
            }
            return argbFromLinrgb(linrgb);
        }
        // Newton's step on J, taking Y as proportional to J squared.
        j = j - (fnj - y) * j / (2.0 * fnj);
    }
    return 0;
}

} // namespace

// Hue may be any angle in degrees. When the chroma cannot be reached, hue and tone are kept and
// the chroma gives way. Near-zero chroma, black and white return a grey at once, since hue means
// nothing there and the luminance plane shrinks to a corner at the extremes.
uint32_t solveToArgb(double hue, double chroma, double tone) {
    if (chroma < 0.0001 || tone < 0.0001 || tone > 99.9999) {
        return argbFromLstar(tone);
    }
    const double hueRadians = sanitizeDegrees(hue) / 180.0 * pi;
    const double y = yFromLstar(tone);
    const uint32_t exact = findResultByJ(hueRadians, chroma, y);
    // 0 can serve as the failure mark because even black carries alpha 255.
    if (exact != 0) {
        return exact;
    }
    return argbFromLinrgb(bisectToLimit(y, hueRadians));
}

// Hue and chroma come from CAM16 but tone is L*, not CAM16's J. All are measured from the colour,
// so one solved for an unreachable chroma reports the chroma it really has.
Hct::Hct(uint32_t argb) : argb_(argb) {
    const Cam16 cam = Cam16::fromArgb(argb);
    hue_ = cam.hue;
    chroma_ = cam.chroma;
    tone_ = lstarFromArgb(argb);
}

// ---- Contrast ----

namespace {
// The contrast formula of WCAG on a 0 to 100 scale: equal luminances give 1, white on black gives
// 105 / 5 = 21. The order of the arguments does not matter.
double ratioOfYs(double y1, double y2) {
    const double lighter = std::max(y1, y2);
    const double darker = std::min(y1, y2);
    return (lighter + 5.0) / (darker + 5.0);
}
} // namespace

double ratioOfTones(double toneA, double toneB) {
    toneA = std::clamp(toneA, 0.0, 100.0);
    toneB = std::clamp(toneB, 0.0, 100.0);
    return ratioOfYs(yFromLstar(toneA), yFromLstar(toneB));
}

// Solves the ratio for the lighter luminance, or returns -1 when no tone up to 100 will do. Tone
// 50 at ratio 3 gives Y of about 65.3 and tone 85.0; at 4.5 the Y needed is over 100, so the
// result is -1.
double lighterTone(double tone, double ratio) {
    if (tone < 0.0 || tone > 100.0) {
        return -1.0;
    }
    const double darkY = yFromLstar(tone);
    const double lightY = ratio * (darkY + 5.0) - 5.0;
    const double realContrast = ratioOfYs(lightY, darkY);
    const double delta = std::abs(realContrast - ratio);
    if (realContrast < ratio && delta > 0.04) {
        return -1.0;
    }
    // A small margin, so that rounding to sRGB does not bring the ratio under the target.
    const double value = lstarFromY(lightY) + 0.4;
    return value < 0.0 || value > 100.0 ? -1.0 : value;
}

// Mirror of lighterTone, with the margin taken downwards. Tone 50 at ratio 4.5 gives Y of about
// 0.2 and tone 1.4; at ratio 5 the Y needed is negative, so the result is -1.
double darkerTone(double tone, double ratio) {
    if (tone < 0.0 || tone > 100.0) {
        return -1.0;
    }
    const double lightY = yFromLstar(tone);
    const double darkY = (lightY + 5.0) / ratio - 5.0;
    const double realContrast = ratioOfYs(lightY, darkY);
    const double delta = std::abs(realContrast - ratio);
    if (realContrast < ratio && delta > 0.04) {
        return -1.0;
    }
    const double value = lstarFromY(darkY) - 0.4;
    return value < 0.0 || value > 100.0 ? -1.0 : value;
}

// Falls back to white when lighterTone finds nothing, so the result is always a usable tone but
// may miss the ratio.
double lighterToneUnsafe(double tone, double ratio) {
    const double safe = lighterTone(tone, ratio);
    return safe < 0.0 ? 100.0 : safe;
}

// Falls back to black in the same way, so a caller that needs the ratio guaranteed must check it
// with ratioOfTones.
double darkerToneUnsafe(double tone, double ratio) {
    const double safe = darkerTone(tone, ratio);
    return safe < 0.0 ? 0.0 : safe;
}

} // namespace novarel::color
