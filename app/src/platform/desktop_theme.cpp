/*
 * Keeps the last known theme and accent, announcing a reading only when it changes one of them,
 * and converts the platforms' raw values.
 */
#include "platform/desktop_theme.h"

#include <cmath>

namespace novarel {

DesktopTheme &DesktopTheme::instance() {
    // Never deleted, so the platform's watch can hold its reference until the process ends.
    static DesktopTheme *theme = [] {
        auto *made = new DesktopTheme;
        watchDesktopTheme(*made);
        return made;
    }();
    return *theme;
}

void DesktopTheme::updateDark(bool dark) {
    if (dark == dark_) return;
    dark_ = dark;
    emit changed();
}

void DesktopTheme::updateAccent(std::optional<QColor> accent) {
    if (accent == accent_) return;
    accent_ = std::move(accent);
    emit changed();
}

bool portalPrefersDark(std::uint32_t colorScheme) { return colorScheme == 1; }

std::optional<QColor> portalAccentColor(double red, double green, double blue) {
    for (double channel : {red, green, blue}) {
        if (!std::isfinite(channel) || channel < 0.0 || channel > 1.0) return std::nullopt;
    }
    return QColor::fromRgbF(static_cast<float>(red), static_cast<float>(green), static_cast<float>(blue));
}

// Red sits in the lowest byte and the top byte is dropped: 0xFF332211 gives red 0x11, green 0x22,
// blue 0x33.
QColor windowsAccentColor(std::uint32_t abgr) {
    return QColor(static_cast<int>(abgr & 0xFF), static_cast<int>((abgr >> 8) & 0xFF),
                  static_cast<int>((abgr >> 16) & 0xFF));
}

} // namespace novarel
