/*
 * Derives a black variant of a scheme and a softened text colour, working on copies so the inputs
 * stay unchanged.
 */
#include "widgets/theme/theme.h"

#include "common/colors.h"

namespace novarel {

ColorScheme toPureBlack(const ColorScheme &scheme, bool on) {
    if (!on) {
        return scheme;
    }
    ColorScheme black = scheme;
    black.surface = tokens::color::black;
    black.background = tokens::color::black;
    // Works from the scheme passed in, so a second application darkens the container further.
    black.surfaceContainer = darken(qcolor(scheme.surfaceContainer), 5).rgba();
    return black;
}

std::optional<QColor> toLight(const std::optional<QColor> &textColor) {
    if (!textColor) {
        return std::nullopt;
    }
    return opacity80(*textColor);
}

} // namespace novarel
