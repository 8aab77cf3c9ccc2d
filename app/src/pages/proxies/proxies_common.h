#pragma once
// The arithmetic the proxies views lay out by: fixed item heights from measured one-line text
// heights, the pinned header of the list, scrolling a header into view and to the selected
// proxy, and how a stored delay is shown. Pure functions, so that scrolling to a group or a
// proxy never needs a laid-out widget.
#include "enum/enums.h"

#include <QColor>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace novarel {

// One-line text heights of the theme's styles at the current text scale.
struct ProxiesLineHeights {
    double bodyMedium = 0;  // bM
    double bodySmall = 0;   // bS
    double labelSmall = 0;  // lS
    double titleMedium = 0;
};

inline constexpr double kProxiesGap = 8;
inline constexpr double kProxiesListPadding = 16;

// The height of a proxy card of that type.
double getItemHeight(ProxyCardType type, const ProxiesLineHeights &lines);
// The height of a group header of the proxies list.
double listHeaderHeight(const ProxiesLineHeights &lines);

// The offset of the row holding the member at `index` (0 when the selection is not among
// them), as the locate actions scroll to it: row × height + (row − 1) × gap.
double scrollToSelectedOffset(std::ptrdiff_t index, std::int64_t columns, double itemHeight);
// The position of the first member of that name, 0 when there is none.
std::ptrdiff_t selectedIndexOf(const std::vector<std::string> &members, const std::optional<std::string> &selected);

// The pinned header of the list at scroll offset x: which group's header is pinned (−1 for
// none) and how far the next header pushes it up.
struct StickyHeader {
    std::ptrdiff_t index = -1;
    double push = 0;
    bool operator==(const StickyHeader &) const = default;
};
StickyHeader stickyHeaderAt(const std::vector<double> &headerOffsets, double x, double headerHeight);

// Where to jump so that [start, end] becomes visible in a view of height h scrolled to c;
// none when it is visible already. Not yet clamped to the scroll range.
std::optional<double> makeVisibleTarget(double h, double end, double c, double start);

// What the delay area of a proxy card shows for a stored delay.
enum class DelayShape { untested, testing, fast, slow, failed };
DelayShape delayShape(std::optional<std::int64_t> delay);
// "123 ms", "Timeout", or empty for the untested and running shapes.
QString delayText(std::optional<std::int64_t> delay);
// The text colour of the shown delay; invalid for the untested and running shapes.
QColor delayColor(std::optional<std::int64_t> delay);

// The colour of the home page's node delay; none for a delay of 0 or below (no dot, no text).
std::optional<QColor> homeDelayColor(std::optional<std::int64_t> delay);

// A tooltip that shows outside text as it is: never read as markup, and isolated from the
// direction of the text around it.
QString plainToolTip(const QString &text);

// Names in order with repeats dropped (the first occurrence keeps its place).
std::vector<std::string> dedupeNames(const std::vector<std::string> &names);

// The text the type line of a group header shows: the type, then " · " and the trimmed
// selection when there is one.
QString groupHeaderSubtitle(GroupType type, const std::optional<std::string> &selected);

} // namespace novarel
