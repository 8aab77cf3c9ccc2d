#pragma once
// A vertical list whose rows are moved by a long press anywhere on them (no drag handles):
// the lifted row's copy follows the pointer, grown to 102 %, the other rows make room, and the
// drop reports the move as (old index, new index) where the new index counts the moved row
// (moving down by one gives old + 2).
#include "motion/animation.h"
#include "models/design_tokens.h"

#include <QHash>
#include <QList>
#include <QPixmap>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <optional>

namespace novarel {

struct ReorderableListStyle {
    QMargins padding{16, 16, 16, 80};
    std::chrono::milliseconds longPress = tokens::longPress;
    int slop = 18;        // movement that cancels a long press before it fires
    double liftScale = 1.02;
    std::chrono::milliseconds lift{200};
    std::chrono::milliseconds shift{200}; // rows making room for the lifted one
    int edgeZone = 48;    // a lifted row this close to the view's edge scrolls the view
    int edgeStep = 12;    // pixels per step at the very edge
    std::chrono::milliseconds edgeInterval{16};
};
inline const ReorderableListStyle kReorderableListStyle{};

// Where a dragged row would be dropped: `centre` is the copy's vertical centre, `tops` and
// `heights` the rows as laid out without the drag, `from` the dragged row. The answer counts
// the dragged row, as the list reports it.
int reorderDropIndex(const QList<int> &tops, const QList<int> &heights, int from, double centre);

class ReorderableList : public QWidget {
    Q_OBJECT
public:
    // `decorator` builds the copy drawn under the pointer for the row at an index.
    using Decorator = std::function<QWidget *(int index)>;
    ReorderableList(QList<QWidget *> rows, Decorator decorator, std::function<void(int, int)> onReorder,
                    QWidget *parent = nullptr);

    QList<QWidget *> rows() const { return rows_; }
    std::optional<int> dragging() const { return dragging_; }
    // The copy under the pointer while a row is lifted (or settling after the drop).
    QWidget *dragProxy() const;
    double liftProgress() const { return lift_.value(); }

    QSize sizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void watch(QWidget *widget);
    void startDrag();
    void moveDrag(QPoint listPos);
    // Scrolls the enclosing view while the pointer holds a lifted row near its edge.
    void edgeScroll();
    void endDrag();
    void settle();
    // Lays the rows out; while a row is lifted the others slide to their new places.
    void place(bool animate = false);
    void moveRow(QWidget *row, const QRect &target, bool animate);
    QList<int> heights(int width) const;

    QList<QWidget *> rows_;
    Decorator decorator_;
    std::function<void(int, int)> onReorder_;
    QTimer longPress_;
    QTimer edgeTimer_;
    QPoint lastGlobal_;
    std::optional<int> pressed_;
    QPoint pressPos_; // in the list
    std::optional<int> dragging_;
    int grabOffset_ = 0; // pointer y minus the lifted row's top
    int dragTop_ = 0;
    int dropIndex_ = 0;
    int settleFrom_ = 0;
    class DragProxy *proxy_ = nullptr;
    Animation lift_;
    Animation shift_;
    QHash<QWidget *, QPair<QRect, QRect>> sliding_; // from, to
};

} // namespace novarel
