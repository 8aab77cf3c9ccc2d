/*
 * Computes heights, scroll offsets, colours and texts for the proxies views from plain values.
 * Offsets are content offsets, counted from the first item and without the view's padding.
 */
#include "pages/proxies/proxies_common.h"

#include "common/formatting.h"
#include "enum/enum_traits.h"
#include "common/colors.h"

#include <algorithm>
#include <cmath>
#include <unordered_set>

namespace novarel {

double getItemHeight(ProxyCardType type, const ProxiesLineHeights &lines) {
    // With lines of 20 (bodyMedium), 16 (bodySmall) and 14 (labelSmall) this is 84; expand gives
    // 104 and min_ 64.
    const double shrink = 2 * lines.bodyMedium + 16 + lines.bodySmall + 8 + 4;
    switch (type) {
    case ProxyCardType::expand: return shrink + lines.labelSmall + 6;
    case ProxyCardType::shrink: return shrink;
    case ProxyCardType::min_: return shrink - lines.bodyMedium;
    }
    return shrink;
}

double listHeaderHeight(const ProxiesLineHeights &lines) {
    return lines.titleMedium + 20 + 4 + lines.bodyMedium + 2;
}

double scrollToSelectedOffset(std::ptrdiff_t index, std::int64_t columns, double itemHeight) {
    // At least one column, so the division below has a valid divisor.
    const std::int64_t perRow = std::max<std::int64_t>(columns, 1);
    const auto row = static_cast<double>(std::max<std::ptrdiff_t>(index, 0) / perRow);
    // Index 7 in 3 columns is row 2: at height 100 that gives 208. Row 0 gives −8, which callers
    // make up for with what they add.
    return row * itemHeight + (row - 1) * kProxiesGap;
}

std::ptrdiff_t selectedIndexOf(const std::vector<std::string> &members, const std::optional<std::string> &selected) {
    if (!selected) return 0;
    auto found = std::find(members.begin(), members.end(), *selected);
    return found == members.end() ? 0 : found - members.begin();
}

// With headers at 0 and 300, a height of 60 and x = 250, the push starts at 232, so the pinned
// header has moved up by 18.
StickyHeader stickyHeaderAt(const std::vector<double> &headerOffsets, double x, double headerHeight) {
    const std::ptrdiff_t index = findInterval(headerOffsets, x);
    double push = 0;
    if (index >= 0 && static_cast<std::size_t>(index + 1) < headerOffsets.size()) {
        const double next = headerOffsets[static_cast<std::size_t>(index + 1)];
        const double start = next - headerHeight - kProxiesGap;
        if (start < x && x < next) push = x - start;
    }
    return {index, std::max(push, 0.0)};
}

std::optional<double> makeVisibleTarget(double h, double end, double c, double start) {
    const double bottom = c + h;
    // With h 500 and c 100 the view ends at 600. A header at 700 to 760 lies below it and gives
    // 760 − 500 + 24 = 284.
    if (start >= c && end <= bottom) return std::nullopt;
    if (end <= c) return start;
    if (start >= bottom) return end - h + 24;
    // Cut by an edge, the nearer edge decides: 80 to 140 gives its start, 80, while 580 to 640
    // gives 164.
    return std::abs(end - c) >= std::abs(bottom - start) ? end - h + 24 : start;
}

DelayShape delayShape(std::optional<std::int64_t> delay) {
    // The order matters: a missing value is ruled out before it is read, and 0 marks a running
    // test, not a fast one. 599 is fast, 600 slow.
    if (!delay) return DelayShape::untested;
    if (*delay == 0) return DelayShape::testing;
    if (*delay < 0) return DelayShape::failed;
    return *delay < 600 ? DelayShape::fast : DelayShape::slow;
}

QString delayText(std::optional<std::int64_t> delay) {
    switch (delayShape(delay)) {
    case DelayShape::fast:
    case DelayShape::slow: return QString::number(*delay) + QStringLiteral(" ms");
    case DelayShape::failed: return QStringLiteral("Timeout");
    default: return {};
    }
}

QColor delayColor(std::optional<std::int64_t> delay) {
    switch (delayShape(delay)) {
    case DelayShape::fast: return QColor::fromRgba(tokens::color::green);
    case DelayShape::slow: return QColor::fromRgba(tokens::color::amber);
    case DelayShape::failed: return QColor::fromRgba(tokens::color::red);
    default: return {};
    }
}

std::optional<QColor> homeDelayColor(std::optional<std::int64_t> delay) {
    if (!delay || *delay <= 0) return std::nullopt;
    // 200 is still green, 201 to 500 orange, 501 red.
    if (*delay <= 200) return QColor::fromRgba(tokens::color::green);
    if (*delay <= 500) return QColor::fromRgba(tokens::color::orange);
    return QColor::fromRgba(tokens::color::red);
}

std::vector<std::string> dedupeNames(const std::vector<std::string> &names) {
    std::vector<std::string> out;
    std::unordered_set<std::string> seen;
    for (const auto &name : names)
        if (seen.insert(name).second) out.push_back(name);
    return out;
}

QString groupHeaderSubtitle(GroupType type, const std::optional<std::string> &selected) {
    QString text = QString::fromUtf8(std::string(enumName(type)));
    const QString chosen = selected ? QString::fromStdString(*selected).trimmed() : QString();
    if (!chosen.isEmpty()) text += QStringLiteral(" · ") + chosen;
    return text;
}

// The two characters are Unicode's first strong isolate and its closing mark. Escaping makes "<b>"
// appear as typed, and the pre style keeps spaces and line breaks.
QString plainToolTip(const QString &text) {
    // A leading element makes the tooltip read the rest as escaped rich text.
    return QStringLiteral("<p style='white-space:pre'>") + QChar(0x2068) + text.toHtmlEscaped() + QChar(0x2069) +
           QStringLiteral("</p>");
}

} // namespace novarel
