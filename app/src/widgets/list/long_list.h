#pragma once
// The one view for lists that can grow past a screenful (proxies, connections, logs, rules,
// orders, tickets, commission records): a model of immutable rows, a delegate that paints
// them with one paint function, and a QListView that scrolls by pixels. A new list of rows
// is compared with the shown one by key, so the view hears precise inserts, removes, moves
// and changes, and repaints only the rows that changed.
//
//     auto *list = new LongList<Log>(keyOfLog, textOfLog, RowPainter<Log>{.paint = paintLog, .rowHeight = 64});
//     list->rows().watch(cells, logsProvider, [](const Logs &logs) { return logs.list(); });
//     list->onActivate([](const Log &log, int row) { ... });
#include "models/collections.h"
#include "state/cell.h"
#include "widgets/style/paint_kit.h"

#include <QAbstractItemDelegate>
#include <QAbstractListModel>
#include <QListView>
#include <QPainter>
#include <QPointer>
#include <QString>

#include <algorithm>

#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace novarel {

// The untyped part of the model: row count, accessible text and flags.
class LongListModel : public QAbstractListModel {
    Q_OBJECT
public:
    // Beyond this many moves in one update the view is reset instead of hearing each move.
    static constexpr int maxMovesPerUpdate = 64;

    using QAbstractListModel::QAbstractListModel;
    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

    virtual int count() const = 0;
    // The row's text for the accessibility tree (and the display role).
    virtual QString textAt(int row) const = 0;
    // Whether the row reacts to hover, press and activation (a section header does not).
    virtual bool activatableAt(int row) const = 0;
    // Whether the row carries a check mark, and its state, for assistive tools.
    virtual std::optional<bool> checkedAt(int row) const {
        Q_UNUSED(row);
        return std::nullopt;
    }

    // Keeps something alive as long as the model (a cell subscription).
    void hold(std::shared_ptr<void> thing) { held_.push_back(std::move(thing)); }

    // The rows whose content changes the view wants to hear of (the rows on screen); other
    // rows are read afresh whenever they come into view, so comparing them would be wasted.
    // A negative first row means every row (a model without a view, per-row heights).
    void setInterest(int first, int last) {
        interestFirst_ = first;
        interestLast_ = last;
    }
    bool interestedIn(int row) const { return interestFirst_ < 0 || (row >= interestFirst_ && row <= interestLast_); }

protected:
    // Row changes for the typed model, which cannot reach the protected signals itself
    // through a dependent base. A part other than 0 says only that part of the rows changed
    // (as the one role of the change).
    void rowsChangedFromTo(int first, int last, int part = 0) {
        emit dataChanged(index(first), index(last), part != 0 ? QList<int>{part} : QList<int>{});
    }

private:
    std::vector<std::shared_ptr<void>> held_;
    int interestFirst_ = -1;
    int interestLast_ = -1;
};

template <class T, class Key = std::string_view> class RowsModel : public LongListModel {
public:
    using KeyOf = std::function<Key(const T &)>;
    using TextOf = std::function<QString(const T &)>;

    RowsModel(KeyOf keyOf, TextOf textOf, QObject *parent = nullptr)
        : LongListModel(parent), keyOf_(std::move(keyOf)), textOf_(std::move(textOf)) {}

    int count() const override { return working_ ? static_cast<int>(work_.size()) : static_cast<int>(rows_.size()); }
    QString textAt(int row) const override { return textOf_ ? textOf_(at(row)) : QString(); }
    bool activatableAt(int row) const override { return !activatable_ || activatable_(at(row)); }
    std::optional<bool> checkedAt(int row) const override { return checked_ ? checked_(at(row)) : std::nullopt; }

    const List<T> &rows() const { return rows_; }
    const T &at(int row) const { return working_ ? *work_[static_cast<std::size_t>(row)] : rows_[static_cast<std::size_t>(row)]; }

    // Rows for which hover, press and activation do nothing; by default every row reacts.
    void setActivatable(std::function<bool(const T &)> activatable) { activatable_ = std::move(activatable); }
    // Rows that carry a check mark (a selectable row): its state, or none for a row without.
    void setChecked(std::function<std::optional<bool>(const T &)> checked) { checked_ = std::move(checked); }

    // Shows `next`, telling the view exactly what differs from the rows shown now.
    void setRows(List<T> next);
    // Which part of a changed row differs, for a view that repaints just that part (see
    // LongListView::setPartArea): a role of the list's own, or 0 for the whole row.
    void setChangedPart(std::function<int(const T &was, const T &now)> part) { part_ = std::move(part); }

    // Feeds the model from a cell: `project` turns the cell's value into rows, now and at
    // every change, for as long as the model lives.
    template <class P, class Project> void watch(state::Container &cells, const P &provider, Project project) {
        QPointer<LongListModel> self(this);
        auto subscription = cells.listen(
            provider,
            [self, this, project](const auto &value) {
                if (self) setRows(project(value));
            },
            state::fireImmediately);
        hold(std::make_shared<state::Subscription>(std::move(subscription)));
    }

private:
    void reset(List<T> next) {
        beginResetModel();
        rows_ = std::move(next);
        endResetModel();
    }
    KeyOf keyOf_;
    TextOf textOf_;
    std::function<bool(const T &)> activatable_;
    std::function<std::optional<bool>(const T &)> checked_;
    std::function<int(const T &, const T &)> part_;
    List<T> rows_;
    // While an update runs, the rows the view has heard of so far, pointing into the old
    // and the new storage (both alive until the update ends).
    std::vector<const T *> work_;
    bool working_ = false;
};

template <class T, class Key> void RowsModel<T, Key>::setRows(List<T> next) {
    if (rows_.sameStorage(next)) return;
    const List<T> old = rows_;
    const std::size_t oldSize = old.size();
    const std::size_t nextSize = next.size();
    // Rows that keep their key and place at either end are only compared; most updates
    // (a changed row, an appended or trimmed log) end there without any lookup table.
    std::size_t head = 0;
    const std::size_t shorter = std::min(oldSize, nextSize);
    while (head < shorter && keyOf_(old[head]) == keyOf_(next[head])) ++head;
    std::size_t tail = 0;
    while (tail < shorter - head && keyOf_(old[oldSize - 1 - tail]) == keyOf_(next[nextSize - 1 - tail])) ++tail;
    const int base = static_cast<int>(head);
    const std::size_t oldEnd = oldSize - tail;
    const std::size_t nextEnd = nextSize - tail;

    std::unordered_map<Key, int> nextIndex;
    std::unordered_map<Key, int> oldIndex;
    if (head < oldEnd || head < nextEnd) {
        // A key that names two rows in the middle cannot say which row went where.
        nextIndex.reserve(nextEnd - head);
        oldIndex.reserve(oldEnd - head);
        for (std::size_t i = head; i < nextEnd; ++i) {
            if (!nextIndex.emplace(keyOf_(next[i]), static_cast<int>(i)).second) return reset(std::move(next));
        }
        for (std::size_t i = head; i < oldEnd; ++i) {
            if (!oldIndex.emplace(keyOf_(old[i]), static_cast<int>(i)).second) return reset(std::move(next));
        }
    }

    work_.clear();
    work_.reserve(std::max(oldSize, nextSize));
    for (const T &row : old) work_.push_back(&row);
    working_ = true;
    struct Finish {
        RowsModel *model;
        ~Finish() {
            model->working_ = false;
            model->work_.clear();
        }
    } finish{this};
    std::vector<std::pair<int, int>> changed; // the row and the part of it
    auto compare = [&](std::size_t at, const T &wanted) {
        if (interestedIn(static_cast<int>(at)) && !(*work_[at] == wanted))
            changed.emplace_back(static_cast<int>(at), part_ ? part_(*work_[at], wanted) : 0);
        work_[at] = &wanted;
    };
    for (std::size_t i = 0; i < head; ++i) compare(i, next[i]);

    // Rows of the middle whose key is gone, removed from its end backwards, one signal per run.
    int middleEnd = static_cast<int>(oldEnd);
    for (int i = middleEnd - 1; i >= base;) {
        if (nextIndex.count(keyOf_(*work_[static_cast<std::size_t>(i)]))) {
            --i;
            continue;
        }
        int first = i;
        while (first > base && !nextIndex.count(keyOf_(*work_[static_cast<std::size_t>(first - 1)]))) --first;
        beginRemoveRows(QModelIndex(), first, i);
        work_.erase(work_.begin() + first, work_.begin() + i + 1);
        endRemoveRows();
        middleEnd -= i - first + 1;
        i = first - 1;
    }

    // Walk the middle in its new order: keep, move or insert.
    int moves = 0;
    const int n = static_cast<int>(nextEnd);
    for (int i = base; i < n; ++i) {
        const T &wanted = next[static_cast<std::size_t>(i)];
        const Key key = keyOf_(wanted);
        const auto at = static_cast<std::size_t>(i);
        if (i < middleEnd && keyOf_(*work_[at]) == key) {
            compare(at, wanted);
            continue;
        }
        if (oldIndex.count(key)) {
            if (++moves > maxMovesPerUpdate) {
                working_ = false;
                work_.clear();
                return reset(std::move(next));
            }
            // The row here is wanted further down and the wanted row comes right after it:
            // one move of this row down settles both (a row dragged down the list).
            if (i + 1 < middleEnd && keyOf_(*work_[at + 1]) == key) {
                const int to = std::min(nextIndex.at(keyOf_(*work_[at])), middleEnd - 1);
                beginMoveRows(QModelIndex(), i, i, QModelIndex(), to + 1);
                const T *moving = work_[at];
                work_.erase(work_.begin() + i);
                work_.insert(work_.begin() + to, moving);
                endMoveRows();
                --i;
                continue;
            }
            int from = i + 1;
            while (keyOf_(*work_[static_cast<std::size_t>(from)]) != key) ++from;
            beginMoveRows(QModelIndex(), from, from, QModelIndex(), i);
            const T *moving = work_[static_cast<std::size_t>(from)];
            work_.erase(work_.begin() + from);
            work_.insert(work_.begin() + i, moving);
            endMoveRows();
            compare(at, wanted);
            continue;
        }
        // A run of new rows goes in with one signal.
        int last = i;
        while (last + 1 < n && !oldIndex.count(keyOf_(next[static_cast<std::size_t>(last + 1)]))) ++last;
        beginInsertRows(QModelIndex(), i, last);
        for (int k = i; k <= last; ++k) work_.insert(work_.begin() + k, &next[static_cast<std::size_t>(k)]);
        endInsertRows();
        middleEnd += last - i + 1;
        i = last;
    }
    for (std::size_t k = 0; k < tail; ++k) compare(nextEnd + k, next[nextEnd + k]);

    rows_ = std::move(next);
    working_ = false;
    work_.clear();
    std::sort(changed.begin(), changed.end());
    for (std::size_t k = 0; k < changed.size();) {
        std::size_t end = k;
        while (end + 1 < changed.size() && changed[end + 1].first == changed[end].first + 1 &&
               changed[end + 1].second == changed[k].second)
            ++end;
        rowsChangedFromTo(changed[k].first, changed[end].first, changed[k].second);
        k = end + 1;
    }
}

// How the rows of a list look: one paint function shared by the list's delegate and by
// RowWidget, and either one height for every row (the fast path) or a height per row.
template <class T> struct RowPainter {
    std::function<void(QPainter &, const QRect &, const T &, const RowState &)> paint;
    int rowHeight = 56;
    std::function<int(const T &, int width)> heightOf;
};

// How a reorderable list shows a row being moved.
struct LongListStyle {
    int dropLineWidth = 2;
    int dropDotRadius = 4;
    double draggedOpacity = 0.38; // the dragged row's place, dimmed while it is carried
    int edgeZone = 48;            // a drag this close to the view's edge scrolls the view
    int edgeStep = 12;            // pixels per pointer move at the very edge
};
inline const LongListStyle kLongListStyle{};

// The view. Keyboard: the arrows, Home, End and the page keys move the current row, Enter
// and Space activate it; a click activates the row under it. A reorderable list also moves
// rows: a row dragged with the mouse lands where the drop line shows, and Ctrl+Up and
// Ctrl+Down move the current row one place, saying its new position to assistive tools.
class LongListView : public QListView {
    Q_OBJECT
public:
    explicit LongListView(QWidget *parent = nullptr);

    // `onMove(from, gap)`: the row `from` is to stand in the gap before row `gap`, counted
    // before it leaves its place (so one place down is from + 2, the end is the row count).
    void setReorderable(std::function<void(int from, int gap)> onMove);
    bool reorderable() const { return static_cast<bool>(onMove_); }
    // The row carried by the mouse and the gap it would land in, or -1.
    int draggedRow() const { return dragRow_; }
    int dropGap() const { return dropGap_; }
    // The gap a drop at this viewport height lands in.
    int dropGapAt(int viewportY) const;

    // The row at a viewport height, or -1; the rectangle of a row in viewport coordinates.
    int rowAt(int viewportY) const;
    QRect rowRect(int row) const;
    int firstVisibleRow() const;
    // The row held down by the mouse, or -1.
    int pressedRow() const { return pressedRow_; }

    // Paints over the rows after each paint of the viewport (sticky section headers).
    void setOverlayPainter(std::function<void(QPainter &, const LongListView &)> painter);
    // Makes the list opaque: it fills what its rows leave bare with this colour, and its rows
    // paint every pixel of the view's width over their height (as a RowsDelegate's do), over
    // this colour where they are not opaque. What lies under the list (the page, the window) is
    // then not painted where the list is. An empty function leaves the list transparent, its
    // rows painted over what lies under it.
    void setBackdrop(std::function<QRgb()> colour);
    // Where a part of a row lies, for a change the model says touched that part only (its
    // one role, see RowsModel::setChangedPart): only that area of each changed row is
    // repainted. Without it, or for a part it answers an empty area for, the whole row is.
    void setPartArea(std::function<QRect(int part, const QRect &row)> area) { partArea_ = std::move(area); }
    // Room below the last row that the list scrolls into, so that what floats over the list's
    // bottom (a floating action button) can be scrolled clear of the last row.
    void setBottomInset(int inset);
    int bottomInset() const { return bottomInset_; }

signals:
    void rowActivated(int row);

protected:
    void paintEvent(QPaintEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    QModelIndex moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) override;
    void resizeEvent(QResizeEvent *event) override;
    void dataChanged(const QModelIndex &topLeft, const QModelIndex &bottomRight,
                     const QList<int> &roles = QList<int>()) override;
    void updateGeometries() override;
    void rowsAboutToBeRemoved(const QModelIndex &parent, int start, int end) override;
    void rowsInserted(const QModelIndex &parent, int start, int end) override;
    void reset() override;

    // Whether a row's height may differ from the one laid out (per-row heights only).
    virtual bool heightChanged(int row) const {
        Q_UNUSED(row);
        return false;
    }

    // Whether only the rows on screen need to hear of content changes (uniform heights).
    void setInterestFollowsView(bool follows) { interestFollowsView_ = follows; }

private:
    bool activatable(int row) const;
    void setPressedRow(int row);
    void updateInterest();
    void paintDrag(QPainter &p);
    void endDrag(bool drop);
    bool moveCurrentBy(int step);
    void forgetMovedPosition();
    bool interestFollowsView_ = false;
    int bottomInset_ = 0;
    void paintBackdrop(const QPaintEvent &event);
    std::function<void(QPainter &, const LongListView &)> overlay_;
    std::function<QRgb()> backdrop_;
    std::function<QRect(int, const QRect &)> partArea_;
    std::function<void(int, int)> onMove_;
    int pressedRow_ = -1;
    int dragCandidate_ = -1; // the row under a press that may become a drag
    QPoint pressPoint_;
    int dragRow_ = -1;
    int dropGap_ = -1;
};

// The row state a delegate hands to the paint function.
RowState rowStateOf(const QStyleOptionViewItem &option, bool pressed, bool activatable);

template <class T, class Key> class RowsDelegate : public QAbstractItemDelegate {
public:
    RowsDelegate(const RowsModel<T, Key> &model, RowPainter<T> painter, const LongListView &view)
        : QAbstractItemDelegate(const_cast<LongListView *>(&view)), model_(model), painter_(std::move(painter)), view_(view) {}

    void paint(QPainter *p, const QStyleOptionViewItem &option, const QModelIndex &index) const override {
        const int row = index.row();
        if (!painter_.paint || row < 0 || row >= model_.count()) return;
        const QRect rect(option.rect.left(), option.rect.top(), view_.viewport()->width(), option.rect.height());
        p->save();
        painter_.paint(*p, rect, model_.at(row), rowStateOf(option, view_.pressedRow() == row, model_.activatableAt(row)));
        p->restore();
    }

    QSize sizeHint(const QStyleOptionViewItem &, const QModelIndex &index) const override {
        const int width = view_.viewport()->width();
        if (!painter_.heightOf || index.row() < 0 || index.row() >= model_.count()) return {width, painter_.rowHeight};
        return {width, painter_.heightOf(model_.at(index.row()), width)};
    }

    const RowPainter<T> &painter() const { return painter_; }

private:
    const RowsModel<T, Key> &model_;
    RowPainter<T> painter_;
    const LongListView &view_;
};

// Model, painted delegate and view in one.
template <class T, class Key = std::string_view> class LongList : public LongListView {
public:
    LongList(typename RowsModel<T, Key>::KeyOf keyOf, typename RowsModel<T, Key>::TextOf textOf, RowPainter<T> painter,
             QWidget *parent = nullptr)
        : LongListView(parent), model_(new RowsModel<T, Key>(std::move(keyOf), std::move(textOf), this)) {
        const bool uniform = !painter.heightOf;
        delegate_ = new RowsDelegate<T, Key>(*model_, std::move(painter), *this);
        setUniformItemSizes(uniform);
        setInterestFollowsView(uniform);
        setItemDelegate(delegate_);
        setModel(model_);
        QObject::connect(this, &LongListView::rowActivated, this, [this](int row) {
            if (onActivate_ && row >= 0 && row < model_->count()) onActivate_(model_->at(row), row);
        });
    }

    RowsModel<T, Key> &rows() { return *model_; }
    const RowsModel<T, Key> &rows() const { return *model_; }
    void onActivate(std::function<void(const T &, int row)> handler) { onActivate_ = std::move(handler); }
    void setActivatable(std::function<bool(const T &)> activatable) {
        model_->setActivatable(std::move(activatable));
        viewport()->update();
    }

protected:
    bool heightChanged(int row) const override {
        const auto &painter = delegate_->painter();
        if (!painter.heightOf) return false;
        return painter.heightOf(model_->at(row), viewport()->width()) != rowRect(row).height();
    }

private:
    RowsModel<T, Key> *model_;
    RowsDelegate<T, Key> *delegate_;
    std::function<void(const T &, int)> onActivate_;
};

// One row as a widget, painted by the same function as the list's rows (short lists,
// previews, a pinned row). Click, Enter and Space activate it.
class RowWidgetBase : public QWidget {
    Q_OBJECT
public:
    explicit RowWidgetBase(QWidget *parent = nullptr);
    void onActivate(std::function<void()> handler) { onActivate_ = std::move(handler); }
    RowState state() const;

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

private:
    std::function<void()> onActivate_;
    bool hovered_ = false;
    bool pressed_ = false;
};

template <class T> class RowWidget : public RowWidgetBase {
public:
    RowWidget(RowPainter<T> painter, T row, QWidget *parent = nullptr)
        : RowWidgetBase(parent), painter_(std::move(painter)), row_(std::move(row)) {
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    }
    const T &row() const { return row_; }
    void setRow(T row) {
        row_ = std::move(row);
        updateGeometry();
        update();
    }
    QSize sizeHint() const override { return {std::max(width(), 1), heightFor(width())}; }
    bool hasHeightForWidth() const override { return static_cast<bool>(painter_.heightOf); }
    int heightForWidth(int width) const override { return heightFor(width); }

protected:
    void paintEvent(QPaintEvent *) override {
        if (!painter_.paint) return;
        QPainter p(this);
        painter_.paint(p, rect(), row_, state());
    }

private:
    int heightFor(int width) const { return painter_.heightOf ? painter_.heightOf(row_, width) : painter_.rowHeight; }
    RowPainter<T> painter_;
    T row_;
};

} // namespace novarel
