#pragma once
// The look of stock Qt widgets derived from a colour scheme: a palette and a style sheet, so
// that plain QLineEdit, QComboBox, QScrollBar, QMenu, QToolTip … match our own widgets.
#include "common/color/color_scheme.h"

#include <QColor>
#include <QPalette>
#include <QString>

class QWidget;

namespace novarel {

// The dynamic property (set to true) of a stock widget placed inside one of ours that draws
// the frame and background around it: the style sheet gives it neither, and a multi-line
// editor no insets either (the owner paints them).
inline constexpr char bareWidgetProperty[] = "bare";

// Text of a label or field in `color`, through its palette: a style sheet of its own would
// set a text colour too, but takes the widget out of the app's one style sheet.
void setTextColor(QWidget *widget, const QColor &color);

QPalette paletteFor(const ColorScheme &scheme);

// A style sheet for the application (QApplication::setStyleSheet); deterministic for one
// scheme, so callers may compare texts to skip a re-polish.
QString styleSheetFor(const ColorScheme &scheme);

} // namespace novarel
