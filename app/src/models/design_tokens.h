#pragma once
// The one table of design tokens: every opacity, corner radius, spacing step, duration,
// easing curve and press time the app's look uses, and the seed colour its schemes grow
// from. Components, pages and managers build their `…Style` structs from these values;
// colours otherwise come from the colour scheme. Plain C++, so every layer can read it.
#include <chrono>
#include <cstdint>

namespace novarel {

// The easing curves of the app (their formulas live with the animations).
enum class CurveKind {
    linear,
    ease,
    easeIn,
    easeOut,
    easeInOut,
    easeOutBack,        // overshoots past 1 before it settles
    easeInBack,         // first pulls back below 0
    standard,           // fast out, slow in
    decelerate,         // linear out, slow in: 1 - (1 - t)^2
    standardDecelerate, // the side sheet's slide: cubic (0, 0, 0, 1)
    easeInOutBack,      // pulls back, then overshoots before it settles
};

namespace tokens {

// The seed of the generated colour schemes until the user or the system picks another.
inline constexpr std::uint32_t seedColor = 0xFFD8C0C3u;

// Opacities of the state layers painted over a component and of disabled parts.
namespace opacity {
inline constexpr double hover = 0.08;
inline constexpr double focus = 0.10;
inline constexpr double pressed = 0.12;
inline constexpr double dragged = 0.16;
inline constexpr double disabledContent = 0.38;
inline constexpr double disabledContainer = 0.12;
inline constexpr double scrim = 0.32;
} // namespace opacity

// Corner radii in logical pixels; `full` rounds a side completely.
namespace radius {
inline constexpr int none = 0;
inline constexpr int extraSmall = 4;
inline constexpr int small = 8;
inline constexpr int medium = 12;
inline constexpr int large = 16;
inline constexpr int extraLarge = 28;
inline constexpr int full = 9999;
inline constexpr int card = 14; // the app's cards and the panels drawn like them
} // namespace radius

// Spacing steps on a grid of four logical pixels.
namespace space {
inline constexpr int step = 4;
inline constexpr int xs = 4;
inline constexpr int sm = 8;
inline constexpr int md = 12;
inline constexpr int lg = 16;
inline constexpr int xl = 20;
inline constexpr int xxl = 24;
inline constexpr int xxxl = 32;
inline constexpr int huge = 48;
inline constexpr int compactY = 6; // above and below the label of a compact button
} // namespace space

// Sizes of parts that recur: outlines, compact controls, badges and readable columns.
namespace size {
inline constexpr int outline = 1;
inline constexpr int compactControl = 36; // height of a compact button
inline constexpr int badge = 64;
inline constexpr int badgeIcon = 32;
inline constexpr int readableWidth = 520; // a column of running text at most this wide
} // namespace size

// Durations of motion.
namespace duration {
using std::chrono::milliseconds;
inline constexpr milliseconds exit{75};
inline constexpr milliseconds short2{100};
inline constexpr milliseconds short3{150};
inline constexpr milliseconds short4{200};
inline constexpr milliseconds medium1{250};
inline constexpr milliseconds medium2{300};
inline constexpr milliseconds long2{500};
inline constexpr milliseconds extraLong{1000};
} // namespace duration

// How long a press must be held to count as a long press.
inline constexpr std::chrono::milliseconds longPress{500};

// A duration with the curve it eases along.
struct Motion {
    std::chrono::milliseconds duration;
    CurveKind curve;
};

namespace motion {
inline constexpr Motion page{duration::medium2, CurveKind::easeInOut};
inline constexpr Motion fade{duration::short4, CurveKind::easeInOut};
inline constexpr Motion dialogEnter{duration::short3, CurveKind::easeOut};
inline constexpr Motion dialogExit{duration::exit, CurveKind::easeIn};
inline constexpr Motion state{duration::short4, CurveKind::easeInOut};
inline constexpr Motion overlay{duration::short4, CurveKind::easeInOut};
// A section that opens or closes in place, growing from its top (quadratic ease-out).
inline constexpr Motion expand{duration::short4, CurveKind::decelerate};
// The old look of the window fading into a new theme.
inline constexpr Motion themeChange{duration::short4, CurveKind::linear};
} // namespace motion

} // namespace tokens
} // namespace novarel
