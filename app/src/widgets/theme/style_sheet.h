#pragma once
// The look of stock Qt widgets derived from a colour scheme: a palette and a style sheet, so
// that plain QLineEdit, QComboBox, QScrollBar, QMenu, QToolTip … match our own widgets.
#include "common/color/color_scheme.h"

#include <QPalette>
#include <QString>

namespace novarel {

QPalette paletteFor(const ColorScheme &scheme);

// A style sheet for the application (QApplication::setStyleSheet); deterministic for one
// scheme, so callers may compare texts to skip a re-polish.
QString styleSheetFor(const ColorScheme &scheme);

} // namespace novarel
