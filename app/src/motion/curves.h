#pragma once
// The one table of easing curves that every animation of the app uses. Each curve maps the
// linear progress t in [0, 1] to the eased progress; all run from (0, 0) to (1, 1).
#include "models/design_tokens.h"

#include <array>
#include <string_view>

namespace novarel {

// A cubic Bézier from (0, 0) to (1, 1) through the control points (a, b) and (c, d).
struct Cubic {
    double a, b, c, d;
    double transform(double t) const;
};

class Curve {
public:
    constexpr Curve(CurveKind kind = CurveKind::linear, bool flipped = false) : kind_(kind), flipped_(flipped) {}

    double transform(double t) const;
    // f'(t) = 1 - f(1 - t): the same motion played backwards in time.
    constexpr Curve flipped() const { return Curve(kind_, !flipped_); }
    constexpr CurveKind kind() const { return kind_; }
    constexpr bool isFlipped() const { return flipped_; }
    bool operator==(const Curve &) const = default;

private:
    CurveKind kind_;
    bool flipped_;
};

namespace curves {
inline constexpr Curve linear{CurveKind::linear};
inline constexpr Curve ease{CurveKind::ease};
inline constexpr Curve easeIn{CurveKind::easeIn};
inline constexpr Curve easeOut{CurveKind::easeOut};
inline constexpr Curve easeInOut{CurveKind::easeInOut};
inline constexpr Curve easeOutBack{CurveKind::easeOutBack};
inline constexpr Curve easeInBack{CurveKind::easeInBack};
inline constexpr Curve standard{CurveKind::standard};
inline constexpr Curve decelerate{CurveKind::decelerate};
inline constexpr Curve standardDecelerate{CurveKind::standardDecelerate};
inline constexpr Curve easeInOutBack{CurveKind::easeInOutBack};
} // namespace curves

// One row of the table: the curve's name and, for a Bézier, its control points.
struct CurveSpec {
    CurveKind kind;
    std::string_view name;
    bool bezier;
    Cubic cubic;
};
const std::array<CurveSpec, 11> &curveTable();

} // namespace novarel
