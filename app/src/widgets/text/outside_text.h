#pragma once
// Text that comes from outside (the panel, profiles, the engine, what the user typed) as the
// screens show it: never markup, never able to turn the direction of the text around it, and
// never so long that laying it out holds up the window.
#include <QString>

class QPoint;
class QWidget;

namespace novarel {

// How much of one text a label, a tooltip or a message part lays out at once. Far above what
// a screen can show on one line or in a tooltip; a longer text is cut with "…".
inline constexpr qsizetype kShownTextLimit = 2000;
// How much of one text a scrolling message shows per page.
inline constexpr qsizetype kMessagePageLimit = 8000;

// The text between the first-strong isolate and the pop directional isolate marks, line by
// line (isolatedLines): a right-to-left override inside it ends at its end, whatever follows.
QString isolatedText(const QString &text);

// The text cut to `limit` characters with "…" after it (never inside a surrogate pair).
QString boundedText(const QString &text, qsizetype limit = kShownTextLimit);

// What a tooltip shows for a plain text: bounded, isolated, and as escaped rich text so that
// Qt's detection of markup never takes tags in the text as formatting.
QString plainToolTipMarkup(const QString &text);

// Shows `text` as a plain tooltip at a global position, for the widget.
void showPlainToolTip(const QPoint &globalPos, const QString &text, QWidget *widget);

// From now on every widget's tooltip, and every item view's tooltip role, shows as plain
// text; once per process, after the QApplication exists.
void installPlainToolTips();

} // namespace novarel
