/*
 * Flows items into rows, breaking a row when the next item would pass the available width. The
 * arrange method does both the measuring and the placing, so the height promised by heightForWidth
 * is the one setGeometry uses. Empty items, such as hidden widgets, take neither room nor spacing.
 * The layout owns its items until takeAt hands one back to the caller.
 */
#include "widgets/card/wrap_layout.h"

#include <QWidget>

#include <algorithm>

namespace novarel {

WrapLayout::WrapLayout(QWidget *parent, int spacing, int runSpacing, Qt::Alignment rows)
    : QLayout(parent), spacing_(spacing), runSpacing_(runSpacing), toEnd_(rows.testFlag(Qt::AlignRight)) {}

// Deletes the layout items that are left; the widgets they stand for belong to their parent widget
// and are not deleted here.
WrapLayout::~WrapLayout() {
    while (QLayoutItem *item = takeAt(0)) delete item;
}

void WrapLayout::addItem(QLayoutItem *item) { items_.push_back(item); }
int WrapLayout::count() const { return static_cast<int>(items_.size()); }
QLayoutItem *WrapLayout::itemAt(int index) const { return index >= 0 && index < count() ? items_[static_cast<std::size_t>(index)] : nullptr; }

QLayoutItem *WrapLayout::takeAt(int index) {
    if (index < 0 || index >= count()) return nullptr;
    QLayoutItem *item = items_[static_cast<std::size_t>(index)];
    items_.erase(items_.begin() + index);
    return item;
}

Qt::Orientations WrapLayout::expandingDirections() const { return {}; }

// The height of 0 does no harm, because arrange breaks rows by width alone and never reads the
// height.
int WrapLayout::heightForWidth(int width) const { return arrange(QRect(0, 0, width, 0), false); }

QSize WrapLayout::sizeHint() const {
    // One row of everything, as wide as it gets; the height follows the width given.
    const auto m = contentsMargins();
    int width = 0, height = 0, shown = 0;
    for (QLayoutItem *item : items_) {
        if (item->isEmpty()) continue;
        const QSize s = item->sizeHint();
        // Spacing goes before every shown item except the first: widths 30, 40 and 50 with spacing
        // 8 make 136.
        width += s.width() + (shown++ ? spacing_ : 0);
        height = std::max(height, s.height());
    }
    return {width + m.left() + m.right(), height + m.top() + m.bottom()};
}

QSize WrapLayout::minimumSize() const {
    // The widest item alone: narrower than that nothing can be shown whole.
    QSize s;
    for (QLayoutItem *item : items_)
        if (!item->isEmpty()) s = s.expandedTo(item->minimumSize());
    const auto m = contentsMargins();
    return s + QSize(m.left() + m.right(), m.top() + m.bottom());
}

void WrapLayout::setGeometry(const QRect &rect) {
    QLayout::setGeometry(rect);
    arrange(rect, true);
}

int WrapLayout::arrange(const QRect &rect, bool place) const {
    const auto m = contentsMargins();
    const QRect area = rect.adjusted(m.left(), m.top(), -m.right(), -m.bottom());
    const int width = std::max(0, area.width());
    std::vector<QLayoutItem *> row;
    int rowWidth = 0, rowHeight = 0, y = area.y();
    // Ends the current row. Only here is its full height known, so items are centred vertically at
    // this point. With toEnd_, a row 88 wide in a width of 100 starts 12 further right.
    const auto flush = [&] {
        if (row.empty()) return;
        int x = area.x() + (toEnd_ ? std::max(0, width - rowWidth) : 0);
        for (QLayoutItem *item : row) {
            const QSize s = item->sizeHint().boundedTo(QSize(width, QWIDGETSIZE_MAX));
            if (place) item->setGeometry(QRect(QPoint(x, y + (rowHeight - s.height()) / 2), s));
            x += s.width() + spacing_;
        }
        y += rowHeight + runSpacing_;
        row.clear();
        rowWidth = rowHeight = 0;
    };
    for (QLayoutItem *item : items_) {
        if (item->isEmpty()) continue;
        // The same bound as in flush, so measured and placed widths agree; an item wider than the
        // area is cut to its width.
        const QSize s = item->sizeHint().boundedTo(QSize(width, QWIDGETSIZE_MAX));
        // With width 100, spacing 8 and three items of 40, the first two fill 88 and the third
        // would reach 136, so it starts a new row. An empty row never breaks, so a wide item
        // cannot leave a blank row before it.
        if (!row.empty() && rowWidth + spacing_ + s.width() > width) flush();
        rowWidth += (row.empty() ? 0 : spacing_) + s.width();
        rowHeight = std::max(rowHeight, s.height());
        row.push_back(item);
    }
    flush();
    // Each flush adds runSpacing_ after its row, so the last one is taken off: two rows 20 high
    // with spacing 4 move y by 48 and use 44.
    const int used = y == area.y() ? 0 : y - runSpacing_ - area.y();
    return used + m.top() + m.bottom();
}

} // namespace novarel
