/*
 * Evaluates the easing curves: Curve::transform clamps the time and handles flipping, then the
 * kind's table row decides whether a cubic Bézier is solved or a formula applied. The result can
 * leave [0, 1], since only the x values of the control points are bound to that range.
 */
#include "motion/curves.h"

#include <algorithm>
#include <cmath>

namespace novarel {

namespace {

// Indexed by the numeric value of CurveKind, so the rows must stay in the order of its
// enumerators.
constexpr std::array<CurveSpec, 11> table{{
    {CurveKind::linear, "linear", false, {0, 0, 1, 1}},
    {CurveKind::ease, "ease", true, {0.25, 0.1, 0.25, 1.0}},
    {CurveKind::easeIn, "easeIn", true, {0.42, 0.0, 1.0, 1.0}},
    {CurveKind::easeOut, "easeOut", true, {0.0, 0.0, 0.58, 1.0}},
    {CurveKind::easeInOut, "easeInOut", true, {0.42, 0.0, 0.58, 1.0}},
    {CurveKind::easeOutBack, "easeOutBack", true, {0.175, 0.885, 0.32, 1.275}},
    {CurveKind::easeInBack, "easeInBack", true, {0.6, -0.28, 0.735, 0.045}},
    {CurveKind::standard, "standard", true, {0.4, 0.0, 0.2, 1.0}},
    {CurveKind::decelerate, "decelerate", false, {0, 0, 1, 1}},
    {CurveKind::standardDecelerate, "standardDecelerate", true, {0.0, 0.0, 0.0, 1.0}},
    {CurveKind::easeInOutBack, "easeInOutBack", true, {0.68, -0.55, 0.265, 1.55}},
}};

double bezier(double p1, double p2, double m) {
    // One coordinate of the cubic with end points 0 and 1 at parameter m.
    const double u = 1 - m;
    return 3 * p1 * u * u * m + 3 * p2 * u * m * m + m * m * m;
}

double rawTransform(CurveKind kind, double t) {
    const auto &spec = table[static_cast<std::size_t>(kind)];
    if (spec.bezier) return spec.cubic.transform(t);
    if (kind == CurveKind::decelerate) {
        // At t = 0.5 this gives 1 - 0.25 = 0.75.
        const double u = 1 - t;
        return 1 - u * u;
    }
    return t;
}

} // namespace

double Cubic::transform(double t) const {
    if (t <= 0) return 0;
    if (t >= 1) return 1;
    // Bisection on x(m) = t; x is monotonic because both control x values lie in [0, 1].
    double lo = 0, hi = 1;
    // The count caps the halving in case the tolerance below is not met.
    for (int i = 0; i < 64; ++i) {
        const double mid = (lo + hi) / 2;
        const double x = bezier(a, c, mid);
        if (std::abs(t - x) < 1e-7) return bezier(b, d, mid);
        (x < t ? lo : hi) = mid;
    }
    return bezier(b, d, (lo + hi) / 2);
}

double Curve::transform(double t) const {
    t = std::clamp(t, 0.0, 1.0);
    // Flipped decelerate at 0.25 reads the curve at 0.75, which is 1 - 0.0625 = 0.9375, and
    // returns 0.0625.
    if (flipped_) return 1 - rawTransform(kind_, 1 - t);
    return rawTransform(kind_, t);
}

const std::array<CurveSpec, 11> &curveTable() { return table; }

} // namespace novarel
