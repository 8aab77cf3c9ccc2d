#pragma once
// The desktop's light or dark preference and its accent colour, as the platform reports
// them, and their changes. Linux: the desktop portal's appearance settings where a portal
// runs, else light and no accent. Windows: the personalisation settings, read again on the
// setting-change message.
#include <QColor>
#include <QObject>

#include <cstdint>
#include <optional>

namespace novarel {

class DesktopTheme : public QObject {
    Q_OBJECT
public:
    // Made at first use; the platform's watch starts then.
    static DesktopTheme &instance();

    bool prefersDark() const { return dark_; }
    std::optional<QColor> accentColor() const { return accent_; }

    // A reading of the platform's settings; `changed` when it differs from what was known.
    void updateDark(bool dark);
    void updateAccent(std::optional<QColor> accent);

signals:
    void changed();

private:
    DesktopTheme() = default;
    bool dark_ = false;
    std::optional<QColor> accent_;
};

// The portal's "color-scheme": 1 asks for dark; 0 (no preference), 2 (light) and any other
// value mean light.
bool portalPrefersDark(std::uint32_t colorScheme);
// The portal's "accent-color": red, green and blue from 0 to 1; a channel outside that range
// (or not a number) means the desktop has none.
std::optional<QColor> portalAccentColor(double red, double green, double blue);
// Windows' accent value (0xAABBGGRR) as an opaque colour.
QColor windowsAccentColor(std::uint32_t abgr);

// Starts the platform's first reading, where it may wait, on a thread of its own (the desktop
// portal may take a while to answer), so that what the start does meanwhile hides the wait;
// the first instance() then takes its result. Once, after the application object exists;
// nothing to do where a reading is quick (defined per platform).
void prefetchDesktopTheme();
// Starts the platform's watch on `theme`: one reading now (the prefetched one, waited for,
// when there is one), then every change (defined per platform).
void watchDesktopTheme(DesktopTheme &theme);

} // namespace novarel
