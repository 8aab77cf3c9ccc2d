/*
 * Packs items that span one or more equal columns, each into the highest free place, leftmost on a
 * tie. The packing is plain arithmetic over one running bottom per column, and the QLayout class
 * wraps it. Its height-for-width and its placement both go through the same computation, so the
 * height it asks for matches what it lays out. Each entry also keeps its last placement, for
 * reading back.
 */
#include "widgets/card/grid.h"

#include <QWidget>

#include <algorithm>
#include <cmath>
#include <limits>

namespace novarel {

namespace {

// Bottoms reached through different sums of doubles may differ in the last digits; they still have
// to count as one level.
bool level(double a, double b) { return std::abs(a - b) < kGridTolerance; }

} // namespace

// Tries each column's bottom as a candidate height and looks for the first run of n adjacent
// columns that end at or above it; the smallest candidate with a run wins. For {50, 20, 30, 10}
// and n = 2, 50 gives column 0, 20 finds no run, 30 gives columns 1 and 2, and 10 finds none: the
// result is column 1 at 30.
GridOrigin gridOrigin(std::span<const double> offsets, int n) {
    const int columns = static_cast<int>(offsets.size());
    // A span wider than the grid is cut to fit, so a run exists whenever there are columns. The
    // inner max keeps the clamp bounds in order when there are none.
    n = std::clamp(n, 1, std::max(1, columns));
    GridOrigin origin{0, std::numeric_limits<double>::infinity()};
    for (int i = 0; i < columns; ++i) {
        const double o = offsets[i];
        if (o > origin.offset || level(o, origin.offset)) continue;
        int start = 0;
        int run = 0;
        for (int j = 0; j < columns && run < n; ++j) {
            if (run == 0 && columns - j < n) break; // too few columns left to complete a run
            if (offsets[j] < o || level(offsets[j], o)) {
                if (run == 0) start = j;
                ++run;
            } else {
                run = 0;
            }
        }
        if (run == n) origin = {start, o};
    }
    if (std::isinf(origin.offset)) origin.offset = 0; // no columns at all
    return origin;
}

QString GridParentData::toString() const {
    const QString main = mainAxisCellCount ? QString::number(*mainAxisCellCount) : QStringLiteral("null");
    return QStringLiteral("crossAxisCellCount=%1; mainAxisCellCount=%2;").arg(crossAxisCellCount).arg(main);
}

GridPlacement layoutGrid(double width, int crossAxisCount, double mainAxisSpacing, double crossAxisSpacing,
                         std::span<const GridItem> items, const std::function<double(int, double)> &freeHeight) {
    GridPlacement out;
    const int count = std::max(1, crossAxisCount);
    // A width of 320 with 3 columns and gaps of 10 gives (320 - 20) / 3 = 100; an item spanning 2
    // is then 210 wide.
    const double extent = std::max(0.0, (width - crossAxisSpacing * (count - 1)) / count);
    std::vector<double> offsets(static_cast<size_t>(count), 0.0);
    out.rects.reserve(items.size());
    for (size_t i = 0; i < items.size(); ++i) {
        const int n = std::clamp(items[i].crossAxisCellCount, 1, count);
        const double w = n * extent + (n - 1) * crossAxisSpacing;
        // A cell count may be fractional: 1.5 cells of 100 with gaps of 10 give 150 plus one gap,
        // 160. The max keeps a count of 0 from adding a negative gap.
        double h;
        if (items[i].mainAxisCellCount)
            h = *items[i].mainAxisCellCount * extent + std::max(0.0, std::ceil(*items[i].mainAxisCellCount) - 1) * mainAxisSpacing;
        else
            h = freeHeight ? freeHeight(static_cast<int>(i), w) : 0;
        const GridOrigin origin = gridOrigin(offsets, n);
        out.rects.emplace_back(origin.column * (extent + crossAxisSpacing), origin.offset, w, h);
        for (int c = origin.column; c < origin.column + n; ++c)
            offsets[static_cast<size_t>(c)] = origin.offset + h + mainAxisSpacing;
    }
    // Each used column ends with a gap below its last item, which is not part of the height.
    for (double o : offsets) out.height = std::max(out.height, o - (items.empty() ? 0 : mainAxisSpacing));
    out.height = std::max(0.0, out.height);
    return out;
}

Grid::Grid(int crossAxisCount, double mainAxisSpacing, double crossAxisSpacing, QWidget *parent)
    : QLayout(parent), count_(std::max(1, crossAxisCount)), mainSpacing_(mainAxisSpacing), crossSpacing_(crossAxisSpacing) {
    setContentsMargins(0, 0, 0, 0);
}

Grid::~Grid() {
    // QLayout leaves its items to the subclass. Deleting a QWidgetItem does not delete its widget.
    for (auto &e : entries_) delete e.item;
}

void Grid::addWidget(QWidget *widget, GridItem item) {
    addChildWidget(widget);
    entries_.push_back({new QWidgetItem(widget), item, 0, QPointF()});
    invalidate();
}

void Grid::setGridItem(QWidget *widget, GridItem item) {
    for (auto &e : entries_)
        if (e.item->widget() == widget) {
            if (e.cells.crossAxisCellCount == item.crossAxisCellCount && e.cells.mainAxisCellCount == item.mainAxisCellCount) return;
            e.cells = item;
            invalidate();
            // The grid's height may have changed, so the layout around the parent has to ask for
            // its size again.
            if (auto *w = parentWidget()) w->updateGeometry();
            return;
        }
}

GridParentData Grid::parentData(int index) const {
    if (index < 0 || index >= static_cast<int>(entries_.size())) return {};
    const Entry &e = entries_[static_cast<size_t>(index)];
    return {e.cells.crossAxisCellCount, e.cells.mainAxisCellCount, e.extent, e.offset};
}

void Grid::addItem(QLayoutItem *item) {
    entries_.push_back({item, GridItem{}, 0, QPointF()});
    invalidate();
}

int Grid::count() const { return static_cast<int>(entries_.size()); }

QLayoutItem *Grid::itemAt(int index) const {
    if (index < 0 || index >= count()) return nullptr;
    return entries_[static_cast<size_t>(index)].item;
}

QLayoutItem *Grid::takeAt(int index) {
    // The caller owns the returned item from here on, since the destructor no longer sees it.
    if (index < 0 || index >= count()) return nullptr;
    QLayoutItem *item = entries_[static_cast<size_t>(index)].item;
    entries_.erase(entries_.begin() + index);
    invalidate();
    return item;
}

GridPlacement Grid::compute(double width) const {
    std::vector<GridItem> items;
    items.reserve(entries_.size());
    for (const auto &e : entries_) items.push_back(e.cells);
    return layoutGrid(width, count_, mainSpacing_, crossSpacing_, items, [this](int i, double w) {
        QLayoutItem *item = entries_[static_cast<size_t>(i)].item;
        if (item->isEmpty()) return 0.0;
        const int iw = static_cast<int>(std::floor(w));
        return static_cast<double>(item->hasHeightForWidth() ? item->heightForWidth(iw) : item->sizeHint().height());
    });
}

QSize Grid::sizeHint() const {
    int w = 0;
    for (const auto &e : entries_) w = std::max(w, e.item->sizeHint().width() / std::max(1, e.cells.crossAxisCellCount));
    const int width = w * count_ + static_cast<int>(crossSpacing_ * (count_ - 1));
    return {width, heightForWidth(width)};
}

QSize Grid::minimumSize() const { return {0, 0}; }

int Grid::heightForWidth(int width) const { return static_cast<int>(std::ceil(compute(width).height)); }

void Grid::setGeometry(const QRect &rect) {
    QLayout::setGeometry(rect);
    const GridPlacement placed = compute(rect.width());
    for (size_t i = 0; i < entries_.size(); ++i) {
        const QRectF r = placed.rects[i].translated(rect.topLeft());
        entries_[i].extent = placed.rects[i].height();
        entries_[i].offset = placed.rects[i].topLeft();
        // Edges are rounded, not widths, so neighbours keep meeting: three columns over 100
        // without gaps have edges 0, 33, 67 and 100, hence widths 33, 34 and 33.
        const int l = static_cast<int>(std::lround(r.left())), t = static_cast<int>(std::lround(r.top()));
        entries_[i].item->setGeometry(QRect(l, t, static_cast<int>(std::lround(r.right())) - l, static_cast<int>(std::lround(r.bottom())) - t));
    }
}

} // namespace novarel
