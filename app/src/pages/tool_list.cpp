/*
 * Shows a long list drawn by callbacks rather than by a widget per row. The model holds just a row
 * count and a text lookup; the delegate turns to the view for each row's height and drawing, and a
 * left click or an activating key ends in the same click callback. The hovered row is a plain
 * number that the mouse handlers set and the delegate reads. New content comes in through
 * resetRows, which resets the model.
 */
#include "pages/tool_list.h"

#include "widgets/scroll/scrolling.h"
#include "widgets/style/view_context.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

namespace novarel {

QVariant PaintedRowsModel::data(const QModelIndex &index, int role) const {
    if (!index.isValid() || index.row() >= count_) return {};
    if ((role == Qt::DisplayRole || role == Qt::AccessibleTextRole || role == Qt::ToolTipRole) && textOf) {
        if (role == Qt::ToolTipRole) return {};
        return textOf(index.row());
    }
    return {};
}

void PaintedRowsModel::reset(int count) {
    beginResetModel();
    count_ = count;
    endResetModel();
}

class PaintedRowsDelegate : public QStyledItemDelegate {
public:
    explicit PaintedRowsDelegate(PaintedRowsView *view) : QStyledItemDelegate(view), view_(view) {}
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override {
        PaintedRowState state;
        state.hovered = index.row() == view_->hovered_;
        state.current = view_->currentIndex() == index;
        state.focused = state.current && view_->hasFocus();
        // One painter serves row after row, so a pen, clip or transform left behind by the
        // callback must not reach the next.
        painter->save();
        view_->paint_(*painter, option.rect, index.row(), state);
        painter->restore();
    }
    QSize sizeHint(const QStyleOptionViewItem &, const QModelIndex &index) const override {
        // Heights are computed for the viewport's present width, which is why resizeEvent has to
        // lay the rows out again.
        const int width = view_->viewport()->width();
        return {width, view_->heightOf_(index.row(), width)};
    }

private:
    PaintedRowsView *view_;
};

PaintedRowsView::PaintedRowsView(Paint paint, HeightOf heightOf, Click click, QWidget *parent)
    : QListView(parent), model_(new PaintedRowsModel(this)), paint_(std::move(paint)), heightOf_(std::move(heightOf)),
      click_(std::move(click)) {
    setModel(model_);
    setItemDelegate(new PaintedRowsDelegate(this));
    setMouseTracking(true);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setSelectionMode(QAbstractItemView::NoSelection);
    setFrameShape(QFrame::NoFrame);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setResizeMode(QListView::Adjust);
    setVerticalScrollBar(new CommonScrollBar(Qt::Vertical, false, false, this));
    viewport()->setAutoFillBackground(false);
    setAutoFillBackground(false);
    applyBaseScrollBehavior(this, ScrollBehaviorOptions{.dragScroll = false});
}

void PaintedRowsView::resetRows(int count, std::function<QString(int row)> textOf) {
    // The reset clears the current index, so its row number is taken beforehand and put back
    // clamped: with row 7 current and 5 rows left, row 4 becomes current. The text lookup is
    // replaced before the reset, because views may ask for data as soon as it ends.
    const int current = currentIndex().row();
    model_->textOf = std::move(textOf);
    model_->reset(count);
    if (current >= 0 && count > 0) setCurrentIndex(model_->index(std::min(current, count - 1)));
}

void PaintedRowsView::mouseMoveEvent(QMouseEvent *event) {
    // Off every row the index is invalid and its row is -1, the same value leaveEvent sets for no
    // hover.
    const int row = indexAt(event->position().toPoint()).row();
    if (row != hovered_) {
        hovered_ = row;
        viewport()->update();
    }
    QListView::mouseMoveEvent(event);
}

void PaintedRowsView::leaveEvent(QEvent *event) {
    hovered_ = -1;
    viewport()->update();
    QListView::leaveEvent(event);
}

void PaintedRowsView::mouseReleaseEvent(QMouseEvent *event) {
    QListView::mouseReleaseEvent(event);
    if (event->button() != Qt::LeftButton) return;
    const QPoint at = event->position().toPoint();
    const QModelIndex index = indexAt(at);
    if (!index.isValid() || !click_) return;
    setCurrentIndex(index);
    // The callback gets the point relative to the row: a click at y 130 in a row whose top is at
    // 100 arrives as 30.
    click_(index.row(), at - visualRect(index).topLeft());
}

void PaintedRowsView::keyPressEvent(QKeyEvent *event) {
    const QModelIndex index = currentIndex();
    if (index.isValid() && (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space)) {
        // The keyboard opens the row as a click on its free area would.
        if (click_) click_(index.row(), QPoint(-1, -1));
        event->accept();
        return;
    }
    QListView::keyPressEvent(event);
}

void PaintedRowsView::resizeEvent(QResizeEvent *event) {
    QListView::resizeEvent(event);
    doItemsLayout(); // heights depend on the width
}

} // namespace novarel
