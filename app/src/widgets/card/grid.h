#pragma once
// A small staggered grid: children fill columns of equal width, each child going to the
// highest place where its columns are free.
#include <QLayout>
#include <QPointF>
#include <QRectF>
#include <QString>

#include <functional>
#include <optional>
#include <span>
#include <vector>

namespace novarel {

// Offsets closer than this count as level: a little over one logical pixel, so that
// rounding in children's heights does not push a child one row down.
inline constexpr double kGridTolerance = 1.0000000001;

struct GridOrigin {
    int column = 0;
    double offset = 0;
    bool operator==(const GridOrigin &) const = default;
};

// Where a child `n` columns wide starts, given the running offset of every column.
GridOrigin gridOrigin(std::span<const double> offsets, int n);

// What one child asks of the grid.
struct GridItem {
    int crossAxisCellCount = 1;
    std::optional<double> mainAxisCellCount; // none: the child's own height
};

// The layout record of one child.
struct GridParentData {
    int crossAxisCellCount = 1;
    std::optional<double> mainAxisCellCount;
    double mainAxisExtent = 0;
    QPointF offset;
    QString toString() const;
};

struct GridPlacement {
    std::vector<QRectF> rects; // one per child, in order
    double height = 0;         // the largest column offset
};

// Lays out children in `width`; `freeHeight(i, w)` is the own height of child i at width w
// (asked only for children without a main-axis cell count).
GridPlacement layoutGrid(double width, int crossAxisCount, double mainAxisSpacing, double crossAxisSpacing,
                         std::span<const GridItem> items, const std::function<double(int, double)> &freeHeight);

class Grid : public QLayout {
    Q_OBJECT
public:
    explicit Grid(int crossAxisCount, double mainAxisSpacing = 0, double crossAxisSpacing = 0, QWidget *parent = nullptr);
    ~Grid() override;

    void addWidget(QWidget *widget, GridItem item);
    using QLayout::addWidget;
    // Changes the cell counts of a child already in the grid; the grid lays out again.
    void setGridItem(QWidget *widget, GridItem item);
    // The record of child `index` after the last layout.
    GridParentData parentData(int index) const;

    void addItem(QLayoutItem *item) override;
    int count() const override;
    QLayoutItem *itemAt(int index) const override;
    QLayoutItem *takeAt(int index) override;
    QSize sizeHint() const override;
    QSize minimumSize() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    Qt::Orientations expandingDirections() const override { return Qt::Horizontal; }
    void setGeometry(const QRect &rect) override;

private:
    GridPlacement compute(double width) const;
    struct Entry {
        QLayoutItem *item;
        GridItem cells;
        double extent = 0;
        QPointF offset;
    };
    std::vector<Entry> entries_;
    int count_;
    double mainSpacing_, crossSpacing_;
};

} // namespace novarel
