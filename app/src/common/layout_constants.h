#pragma once
// Layout constants shared by the screens, in logical pixels.

namespace novarel {

// Height of the app's own window title bar.
inline constexpr double kHeaderHeight = 40;

// The platform's text scale factor, used when the theme's own text scale is off; read once.
double defaultTextScaleFactor();

} // namespace novarel
