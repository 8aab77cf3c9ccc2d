#pragma once
// Variants of a text style; each returns a changed copy.
#include <QFont>

namespace novarel {

// Font weight 700.
QFont toBold(const QFont &style);
// The family "JetBrainsMono", falling back to the system's monospace font where it is missing.
QFont toJetBrainsMono(const QFont &style);

} // namespace novarel
