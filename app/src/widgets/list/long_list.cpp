#include "widgets/list/long_list.h"

#include "l10n/app_localizations.h"
#include "widgets/list/painted_items.h"
#include "widgets/scroll/scrolling.h"
#include "widgets/style/view_context.h"

#include <QAccessible>
#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPointer>
#include <QScrollBar>
#include <QTimer>

namespace novarel {

// ---- Model ----

int LongListModel::rowCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : count(); }

QVariant LongListModel::data(const QModelIndex &index, int role) const {
    if (!index.isValid() || index.row() >= count()) return {};
    if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole) return textAt(index.row());
    if (role == Qt::CheckStateRole) {
        const std::optional<bool> checked = checkedAt(index.row());
        if (checked) return *checked ? Qt::Checked : Qt::Unchecked;
    }
    return {};
}

Qt::ItemFlags LongListModel::flags(const QModelIndex &index) const {
    if (!index.isValid() || index.row() >= count()) return Qt::NoItemFlags;
    // A header stays enabled (it paints as usual) but cannot become the current row.
    Qt::ItemFlags flags = activatableAt(index.row()) ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::ItemIsEnabled;
    if (checkedAt(index.row())) flags |= Qt::ItemIsUserCheckable;
    return flags;
}

RowState rowStateOf(const QStyleOptionViewItem &option, bool pressed, bool activatable) {
    RowState state;
    state.enabled = option.state.testFlag(QStyle::State_Enabled);
    if (!activatable) return state;
    state.hovered = option.state.testFlag(QStyle::State_MouseOver);
    state.pressed = pressed;
    state.selected = option.state.testFlag(QStyle::State_Selected);
    state.focused = option.state.testFlag(QStyle::State_HasFocus);
    return state;
}

// ---- View ----

namespace {

// The rows on the accessibility tree, one item per row of the model. The row the keyboard is
// on reads as focused only while the list has the keyboard: Qt's own reading of a list goes
// on saying so of its current row after the focus has gone to another control.
PaintedItems rowItems(LongListView *list) {
    PaintedItems items;
    items.keys = [list] {
        std::vector<QString> keys;
        const int rows = list->model() ? list->model()->rowCount() : 0;
        keys.reserve(static_cast<std::size_t>(std::max(0, rows)));
        for (int row = 0; row < rows; ++row) keys.push_back(QString::number(row));
        return keys;
    };
    const auto rowOf = [list](const QString &key) -> QModelIndex {
        bool ok = false;
        const int row = key.toInt(&ok);
        QAbstractItemModel *model = list->model();
        if (!ok || !model || row < 0 || row >= model->rowCount()) return {};
        return model->index(row, 0);
    };
    items.item = [list, rowOf](const QString &key) -> std::optional<PaintedItem> {
        const QModelIndex index = rowOf(key);
        if (!index.isValid()) return std::nullopt;
        const bool activatable = index.flags().testFlag(Qt::ItemIsSelectable);
        PaintedItem item;
        item.name = index.data(Qt::AccessibleTextRole).toString();
        item.role = QAccessible::ListItem;
        item.rect = list->rowRect(index.row());
        item.focusable = activatable;
        item.focused = activatable && list->currentIndex() == index;
        if (const QVariant check = index.data(Qt::CheckStateRole); check.isValid())
            item.checked = check.toInt() == Qt::Checked;
        if (activatable)
            item.actions = {QAccessibleActionInterface::pressAction(), QAccessibleActionInterface::setFocusAction()};
        return item;
    };
    // As the keyboard does: the row becomes the current one, and a press activates it.
    items.act = [list, rowOf](const QString &key, const QString &action) {
        const QModelIndex index = rowOf(key);
        if (!index.isValid()) return;
        list->setCurrentIndex(index);
        list->setFocus(Qt::OtherFocusReason);
        if (action == QAccessibleActionInterface::pressAction()) emit list->rowActivated(index.row());
    };
    return items;
}

} // namespace

LongListView::LongListView(QWidget *parent) : QListView(parent) {
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setResizeMode(QListView::Adjust);
    setLayoutMode(QListView::SinglePass);
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setFrameShape(QFrame::NoFrame);
    setMouseTracking(true);
    viewport()->setAttribute(Qt::WA_Hover);
    viewport()->setAutoFillBackground(false);
    setFocusPolicy(Qt::StrongFocus);
    applyBaseScrollBehavior(this, ScrollBehaviorOptions{.dragScroll = false});
    // Before the model is set, which with a screen reader running asks for the list's reading.
    setPaintedItems(this, rowItems(this));
}

int LongListView::rowAt(int viewportY) const {
    const QModelIndex index = indexAt(QPoint(1, viewportY));
    return index.isValid() ? index.row() : -1;
}

QRect LongListView::rowRect(int row) const {
    if (!model() || row < 0 || row >= model()->rowCount()) return {};
    return visualRect(model()->index(row, 0));
}

int LongListView::firstVisibleRow() const { return rowAt(0); }

void LongListView::setOverlayPainter(std::function<void(QPainter &, const LongListView &)> painter) {
    overlay_ = std::move(painter);
    viewport()->update();
}

bool LongListView::activatable(int row) const {
    if (!model() || row < 0 || row >= model()->rowCount()) return false;
    return model()->flags(model()->index(row, 0)).testFlag(Qt::ItemIsSelectable);
}

void LongListView::setPressedRow(int row) {
    if (row == pressedRow_) return;
    const int before = pressedRow_;
    pressedRow_ = row;
    if (before >= 0) viewport()->update(rowRect(before));
    if (row >= 0) viewport()->update(rowRect(row));
}

void LongListView::updateInterest() {
    auto *rows = qobject_cast<LongListModel *>(model());
    if (!rows) return;
    if (!interestFollowsView_ || rows->count() == 0) {
        rows->setInterest(-1, -1);
        return;
    }
    const int first = std::max(0, rowAt(0));
    const int bottom = rowAt(viewport()->height() - 1);
    const int last = bottom < 0 ? rows->count() - 1 : bottom;
    // One row of slack each way for a row half scrolled in.
    rows->setInterest(std::max(0, first - 1), last + 1);
}

void LongListView::setBackdrop(std::function<QRgb()> colour) {
    backdrop_ = std::move(colour);
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent, static_cast<bool>(backdrop_));
    viewport()->update();
}

void LongListView::paintBackdrop(const QPaintEvent &event) {
    // Rows lie one under the other, each painting the view's width: only what no row lies on is
    // filled, as filling under the rows too would write every pixel of the view twice. Laid out
    // any other way, the whole of the event is filled and the rows paint over it.
    QRegion bare = event.region();
    const QRect area = event.rect();
    const int rows = model() ? model()->rowCount() : 0;
    if (rows > 0 && spacing() == 0 && viewMode() == QListView::ListMode && flow() == QListView::TopToBottom) {
        int first = rowAt(area.top());
        if (const QRect head = first < 0 ? rowRect(0) : QRect(); head.isValid() && area.top() < head.top()) first = 0;
        int last = rowAt(area.bottom());
        if (const QRect foot = last < 0 ? rowRect(rows - 1) : QRect(); foot.isValid() && area.bottom() > foot.bottom())
            last = rows - 1;
        const QRect top = first >= 0 ? rowRect(first) : QRect();
        const QRect bottom = last >= 0 ? rowRect(last) : QRect();
        if (top.isValid() && bottom.isValid() && bottom.bottom() >= top.top())
            bare -= QRect(0, top.top(), viewport()->width(), bottom.bottom() - top.top() + 1);
    }
    if (bare.isEmpty()) return;
    QPainter p(viewport());
    const QColor colour = QColor::fromRgba(backdrop_());
    for (const QRect &rect : bare) p.fillRect(rect, colour);
}

void LongListView::paintEvent(QPaintEvent *event) {
    if (backdrop_) paintBackdrop(*event);
    QListView::paintEvent(event);
    updateInterest();
    if (!overlay_ && dragRow_ < 0) return;
    QPainter p(viewport());
    if (overlay_) overlay_(p, *this);
    if (dragRow_ >= 0) paintDrag(p);
}

// ---- Moving rows ----

void LongListView::setReorderable(std::function<void(int, int)> onMove) {
    onMove_ = std::move(onMove);
    if (!onMove_) endDrag(false);
}

int LongListView::dropGapAt(int viewportY) const {
    const int rows = model() ? model()->rowCount() : 0;
    if (rows == 0) return 0;
    const QRect first = rowRect(0);
    if (viewportY < first.top()) return 0;
    const int row = rowAt(viewportY);
    if (row < 0) return rows; // below the last row
    const QRect rect = rowRect(row);
    return viewportY < rect.center().y() ? row : row + 1;
}

void LongListView::paintDrag(QPainter &p) {
    const auto &st = kLongListStyle;
    const ColorScheme &scheme = colorScheme(this);
    const int rows = model() ? model()->rowCount() : 0;
    if (dragRow_ >= rows) return;
    p.setRenderHint(QPainter::Antialiasing);
    // The carried row's place is dimmed; the line shows where it lands.
    QColor veil = QColor::fromRgba(scheme.surface);
    veil.setAlphaF(1.0 - st.draggedOpacity);
    p.fillRect(rowRect(dragRow_), veil);
    if (dropGap_ < 0 || dropGap_ == dragRow_ || dropGap_ == dragRow_ + 1) return;
    const int y = dropGap_ < rows ? rowRect(dropGap_).top() : rowRect(rows - 1).bottom() + 1;
    const QColor line = QColor::fromRgba(scheme.primary);
    const double left = st.dropDotRadius * 2;
    p.setPen(QPen(line, st.dropLineWidth));
    p.drawLine(QPointF(left, y), QPointF(viewport()->width() - st.dropDotRadius, y));
    p.setPen(Qt::NoPen);
    p.setBrush(line);
    p.drawEllipse(QPointF(left, y), st.dropDotRadius, st.dropDotRadius);
}

void LongListView::endDrag(bool drop) {
    const int from = dragRow_;
    const int gap = dropGap_;
    dragCandidate_ = -1;
    if (from < 0) return;
    dragRow_ = -1;
    dropGap_ = -1;
    unsetCursor();
    viewport()->update();
    if (drop && onMove_ && gap >= 0 && gap != from && gap != from + 1) onMove_(from, gap);
}

bool LongListView::moveCurrentBy(int step) {
    const int rows = model() ? model()->rowCount() : 0;
    const int row = currentIndex().isValid() ? currentIndex().row() : -1;
    if (!onMove_ || row < 0 || row + step < 0 || row + step >= rows) return false;
    onMove_(row, step < 0 ? row + step : row + step + 1);
    // The list hears of the move when the rows' owner has stored it; say where the row
    // stands once it has (the current row follows its row through the move).
    QPointer<LongListView> self(this);
    QTimer::singleShot(0, this, [self] {
        if (!self || !self->currentIndex().isValid() || !self->model()) return;
        const int position = self->currentIndex().row() + 1;
        self->setAccessibleDescription(appLocalizations().movedToPosition(position, self->model()->rowCount()));
        QAccessibleEvent focus(self, QAccessible::Focus);
        focus.setChild(self->currentIndex().row());
        QAccessible::updateAccessibility(&focus);
    });
    return true;
}

void LongListView::setBottomInset(int inset) {
    if (bottomInset_ == inset) return;
    bottomInset_ = std::max(0, inset);
    updateGeometries();
}

void LongListView::updateGeometries() {
    QListView::updateGeometries();
    if (bottomInset_ <= 0) return;
    QScrollBar *bar = verticalScrollBar();
    const int maximum = std::max(0, contentsSize().height() + bottomInset_ - viewport()->height());
    if (bar->maximum() != maximum) bar->setRange(0, maximum);
}

// Where a moved row stands is said until the rows change otherwise: after a deletion or an
// addition the position it gave is no longer true.
void LongListView::forgetMovedPosition() {
    // Only a said position is taken back: setting the description announces a change, and an
    // announcement asks for the list's accessible reading before its painted items are known.
    if (!accessibleDescription().isEmpty()) setAccessibleDescription(QString());
}

void LongListView::rowsAboutToBeRemoved(const QModelIndex &parent, int start, int end) {
    forgetMovedPosition();
    QListView::rowsAboutToBeRemoved(parent, start, end);
}

void LongListView::rowsInserted(const QModelIndex &parent, int start, int end) {
    forgetMovedPosition();
    QListView::rowsInserted(parent, start, end);
}

void LongListView::reset() {
    forgetMovedPosition();
    QListView::reset();
}

void LongListView::scrollContentsBy(int dx, int dy) {
    QListView::scrollContentsBy(dx, dy);
    // A blit would carry the overlay along with the rows.
    if (overlay_) viewport()->update();
}

void LongListView::mousePressEvent(QMouseEvent *event) {
    QListView::mousePressEvent(event);
    if (event->button() != Qt::LeftButton) return;
    const int row = rowAt(event->position().toPoint().y());
    setPressedRow(activatable(row) ? row : -1);
    dragCandidate_ = onMove_ && activatable(row) ? row : -1;
    pressPoint_ = event->position().toPoint();
}

void LongListView::mouseMoveEvent(QMouseEvent *event) {
    const QPoint at = event->position().toPoint();
    if (dragRow_ < 0 && dragCandidate_ >= 0 && event->buttons().testFlag(Qt::LeftButton) &&
        (at - pressPoint_).manhattanLength() >= QApplication::startDragDistance()) {
        dragRow_ = dragCandidate_;
        setPressedRow(-1);
        setCursor(Qt::ClosedHandCursor);
    }
    if (dragRow_ >= 0) {
        // The view's own drag handling (selection, its auto-scroll) stays out of a move.
        const auto &st = kLongListStyle;
        const int height = viewport()->height();
        int scroll = 0;
        if (at.y() < st.edgeZone) scroll = -st.edgeStep * (st.edgeZone - std::max(0, at.y())) / st.edgeZone;
        else if (at.y() > height - st.edgeZone)
            scroll = st.edgeStep * (at.y() - (height - st.edgeZone)) / st.edgeZone;
        if (scroll != 0) verticalScrollBar()->setValue(verticalScrollBar()->value() + scroll);
        const int gap = dropGapAt(std::clamp(at.y(), 0, std::max(0, height - 1)));
        if (gap != dropGap_) {
            dropGap_ = gap;
            viewport()->update();
        }
        event->accept();
        return;
    }
    QListView::mouseMoveEvent(event);
    if (pressedRow_ >= 0 && rowAt(at.y()) != pressedRow_) setPressedRow(-1);
}

void LongListView::mouseReleaseEvent(QMouseEvent *event) {
    if (event->button() == Qt::LeftButton && dragRow_ >= 0) {
        // A drop is a move, never a click on the row under it.
        setPressedRow(-1);
        endDrag(true);
        event->accept();
        return;
    }
    dragCandidate_ = -1;
    QListView::mouseReleaseEvent(event);
    if (event->button() != Qt::LeftButton) return;
    const int pressed = pressedRow_;
    setPressedRow(-1);
    if (pressed >= 0 && rowAt(event->position().toPoint().y()) == pressed) emit rowActivated(pressed);
}

void LongListView::keyPressEvent(QKeyEvent *event) {
    if (dragRow_ >= 0 && event->key() == Qt::Key_Escape) {
        endDrag(false);
        event->accept();
        return;
    }
    if (onMove_ && event->modifiers() == Qt::ControlModifier &&
        (event->key() == Qt::Key_Up || event->key() == Qt::Key_Down)) {
        moveCurrentBy(event->key() == Qt::Key_Up ? -1 : 1);
        event->accept();
        return;
    }
    switch (event->key()) {
    case Qt::Key_Enter:
    case Qt::Key_Return:
    case Qt::Key_Space:
        if (event->modifiers() == Qt::NoModifier || event->modifiers() == Qt::KeypadModifier) {
            const int row = currentIndex().isValid() ? currentIndex().row() : -1;
            if (activatable(row)) {
                emit rowActivated(row);
                event->accept();
                return;
            }
        }
        break;
    default: break;
    }
    QListView::keyPressEvent(event);
}

QModelIndex LongListView::moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) {
    const QModelIndex target = QListView::moveCursor(action, modifiers);
    if (!target.isValid() || activatable(target.row())) return target;
    // Headers never become current: step on in the direction of travel, else back.
    const bool backwards = action == MoveUp || action == MovePageUp || action == MovePrevious || action == MoveEnd ||
                           action == MoveLeft;
    const int rows = model()->rowCount();
    for (int step : {backwards ? -1 : 1, backwards ? 1 : -1}) {
        for (int row = target.row() + step; row >= 0 && row < rows; row += step) {
            if (activatable(row)) return model()->index(row, 0);
        }
    }
    return currentIndex();
}

void LongListView::resizeEvent(QResizeEvent *event) {
    QListView::resizeEvent(event);
    // Rows span the viewport: uniform sizes keep the width of the first measurement, so a
    // new width needs a new layout.
    scheduleDelayedItemsLayout();
}

void LongListView::dataChanged(const QModelIndex &topLeft, const QModelIndex &bottomRight, const QList<int> &roles) {
    for (int row = topLeft.row(); row <= bottomRight.row(); ++row) {
        if (heightChanged(row)) {
            scheduleDelayedItemsLayout();
            break;
        }
    }
    // QListView lays every row out again on any change; rows keep their heights here
    // (checked above), so only their pixels change.
    if (partArea_ && roles.size() == 1) {
        // Only a part of the rows changed (a connection's traffic): the rest of each row is
        // not painted again, nor copied, where the row keeps a picture of it.
        const QRect shown = viewport()->rect();
        QRegion area;
        bool whole = false;
        for (int row = topLeft.row(); row <= bottomRight.row() && !whole; ++row) {
            const QRect rect = rowRect(row);
            if (!rect.intersects(shown)) continue;
            const QRect part = partArea_(roles.front(), rect).intersected(rect);
            whole = part.isEmpty();
            area += part;
        }
        if (!whole) {
            viewport()->update(area);
            return;
        }
    }
    if (topLeft == bottomRight) {
        QAbstractItemView::dataChanged(topLeft, bottomRight, roles);
        return;
    }
    // A range would repaint the whole viewport; repaint just its rows.
    QRect area;
    for (int row = topLeft.row(); row <= bottomRight.row(); ++row) area |= rowRect(row);
    viewport()->update(area.intersected(viewport()->rect()));
}

// ---- One row as a widget ----

RowWidgetBase::RowWidgetBase(QWidget *parent) : QWidget(parent) {
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_Hover);
}

RowState RowWidgetBase::state() const {
    return RowState{.hovered = hovered_, .pressed = pressed_, .selected = false, .focused = hasFocus(),
                    .enabled = isEnabled()};
}

void RowWidgetBase::mousePressEvent(QMouseEvent *event) {
    if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
    pressed_ = true;
    update();
}

void RowWidgetBase::mouseReleaseEvent(QMouseEvent *event) {
    if (event->button() != Qt::LeftButton) return QWidget::mouseReleaseEvent(event);
    const bool wasPressed = pressed_;
    pressed_ = false;
    update();
    if (wasPressed && rect().contains(event->position().toPoint()) && onActivate_) onActivate_();
}

void RowWidgetBase::keyPressEvent(QKeyEvent *event) {
    const int key = event->key();
    if ((key == Qt::Key_Enter || key == Qt::Key_Return || key == Qt::Key_Space) && onActivate_) {
        event->accept();
        onActivate_();
        return;
    }
    QWidget::keyPressEvent(event);
}

void RowWidgetBase::enterEvent(QEnterEvent *event) {
    hovered_ = true;
    update();
    QWidget::enterEvent(event);
}

void RowWidgetBase::leaveEvent(QEvent *event) {
    hovered_ = false;
    pressed_ = false;
    update();
    QWidget::leaveEvent(event);
}

void RowWidgetBase::focusInEvent(QFocusEvent *event) {
    update();
    QWidget::focusInEvent(event);
}

void RowWidgetBase::focusOutEvent(QFocusEvent *event) {
    update();
    QWidget::focusOutEvent(event);
}

} // namespace novarel
