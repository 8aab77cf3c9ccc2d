#pragma once
// The painted long list of the connections and logs screens: a model over the rows, one
// paint function per row and a click handler that gets the point inside the row, so that
// chips and buttons drawn in a row answer without a widget per row.
#include "models/collections.h"

#include <QAbstractListModel>
#include <QListView>
#include <QStyledItemDelegate>

#include <functional>

namespace novarel {

struct PaintedRowState {
    bool hovered = false;
    bool current = false;
    bool focused = false;
};

class PaintedRowsModel : public QAbstractListModel {
    Q_OBJECT
public:
    using QAbstractListModel::QAbstractListModel;
    int rowCount(const QModelIndex &parent = {}) const override { return parent.isValid() ? 0 : count_; }
    QVariant data(const QModelIndex &index, int role) const override;
    std::function<QString(int row)> textOf;
    // Replaces every row at once (the lists change as a whole).
    void reset(int count);

private:
    int count_ = 0;
};

class PaintedRowsView : public QListView {
    Q_OBJECT
public:
    using Paint = std::function<void(QPainter &, const QRect &, int row, const PaintedRowState &)>;
    using HeightOf = std::function<int(int row, int width)>;
    // The click: the row and the point relative to the row's top left.
    using Click = std::function<void(int row, QPoint inRow)>;

    PaintedRowsView(Paint paint, HeightOf heightOf, Click click, QWidget *parent = nullptr);
    PaintedRowsModel *rowsModel() const { return model_; }
    // Tells the view that the rows are now `count` rows, each row's text given by textOf.
    void resetRows(int count, std::function<QString(int row)> textOf);
    int hoveredRow() const { return hovered_; }

protected:
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    friend class PaintedRowsDelegate;
    PaintedRowsModel *model_;
    Paint paint_;
    HeightOf heightOf_;
    Click click_;
    int hovered_ = -1;
};

} // namespace novarel
