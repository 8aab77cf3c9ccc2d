#pragma once
// Variants of a text style; each returns a changed copy.
#include <QFont>
#include <QString>

namespace novarel {

// Font weight 700.
QFont toBold(const QFont &style);
// The monospace family of rule lines. The app ships its font files (see app_fonts.h).
inline constexpr QLatin1String jetBrainsMonoFamily{"JetBrainsMono"};

// The family "JetBrainsMono", falling back to the system's monospace font where it is missing.
QFont toJetBrainsMono(const QFont &style);

} // namespace novarel
