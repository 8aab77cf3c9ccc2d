/*
 * Moves rows by long press. An event filter on the rows and their children turns a press into a
 * timer; when it fires, a copy of the row is lifted, and mouse moves then set its top and the drop
 * index. The layout reads both to open a gap among the other rows. On release the copy goes to the
 * gap and shrinks, and only then is the move reported. The row list itself keeps its order
 * throughout; the owner applies the move.
 */
#include "widgets/input/reorderable_list.h"

#include "motion/curves.h"
#include "motion/snapshot.h"

#include <QAbstractScrollArea>
#include <QMouseEvent>
#include <QScrollBar>
#include <QPainter>

#include <algorithm>

namespace novarel {

int reorderDropIndex(const QList<int> &tops, const QList<int> &heights, int from, double centre) {
    // The slot among the other rows: how many of them have their middle above the copy's.
    int slot = 0;
    // With rows 50 high at 16, 66 and 116, row 0 held with its centre at 95 has passed the middle
    // of row 1 (91): slot 1, returned as 2.
    for (int j = 0; j < tops.size(); ++j)
        if (j != from && tops[j] + heights[j] / 2.0 < centre) ++slot;
    return slot <= from ? slot : slot + 1;
}

// The lifted row's copy: the decorator's picture, scaled about its centre with the lift.
class DragProxy : public QWidget {
public:
    // Takes over the decorator's widget as a hidden child, which serves only as the source of the
    // picture.
    DragProxy(QWidget *decorated, const Animation &lift, QWidget *parent) : QWidget(parent), lift_(lift) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        decorated->setParent(this);
        decorated->hide();
        decorated_ = decorated;
    }
    void setRect(const QRect &r) {
        setGeometry(r);
        // The picture is taken again only when the size changes, so following the pointer costs no
        // new grab.
        if (shot_.isNull() || shot_.deviceIndependentSize().toSize() != r.size()) {
            decorated_->resize(r.size());
            shot_ = grabAtDevicePixelRatio(decorated_, r.size());
        }
        update();
    }
    QWidget *decorated() const { return decorated_; }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter p(this);
        SnapshotTransform t;
        const double eased = curves::easeInOut.transform(lift_.value());
        // Lift 0 draws the picture at its own size, lift 1 at 1.02.
        t.scale = 1 + (kReorderableListStyle.liftScale - 1) * eased;
        const QRectF r(rect());
        paintSnapshot(p, shot_, r, t, QPointF(r.width() / 2, r.height() / 2));
    }

private:
    // The list's own animation, by reference, so each paint reads the current lift.
    const Animation &lift_;
    QPointer<QWidget> decorated_;
    QPixmap shot_;
};

ReorderableList::ReorderableList(QList<QWidget *> rows, Decorator decorator, std::function<void(int, int)> onReorder,
                                 QWidget *parent)
    : QWidget(parent), rows_(std::move(rows)), decorator_(std::move(decorator)), onReorder_(std::move(onReorder)),
      lift_(kReorderableListStyle.lift), shift_(kReorderableListStyle.shift) {
    setAttribute(Qt::WA_TranslucentBackground);
    // A scroll area asks the size policy before it lays out by height for width.
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    for (auto *row : rows_) {
        row->setParent(this);
        watch(row);
    }
    longPress_.setSingleShot(true);
    longPress_.setInterval(kReorderableListStyle.longPress);
    connect(&longPress_, &QTimer::timeout, this, [this] { startDrag(); });
    edgeTimer_.setInterval(kReorderableListStyle.edgeInterval);
    connect(&edgeTimer_, &QTimer::timeout, this, [this] { edgeScroll(); });
    lift_.onTick([this] {
        if (proxy_) proxy_->update();
    });
    // Dismissed means the lift has run back to 0 after the drop, which is the moment to report the
    // move.
    lift_.onStatus([this](AnimationStatus status) {
        if (status == AnimationStatus::dismissed) settle();
    });
    shift_.onTick([this] {
        const double t = curves::easeInOut.transform(shift_.value());
        for (auto it = sliding_.cbegin(); it != sliding_.cend(); ++it) {
            const QRect &a = it.value().first, &b = it.value().second;
            // Only the position is interpolated, the size is the target's at once: from y 16 to
            // 66, halfway is 41.
            it.key()->setGeometry(QRect(a.x() + qRound((b.x() - a.x()) * t), a.y() + qRound((b.y() - a.y()) * t),
                                        b.width(), b.height()));
        }
    });
    shift_.onStatus([this](AnimationStatus status) {
        if (status == AnimationStatus::completed) sliding_.clear();
    });
    place();
}

// Defined here because the conversion to `QWidget *` needs the full `DragProxy` type.
QWidget *ReorderableList::dragProxy() const { return proxy_; }

void ReorderableList::watch(QWidget *widget) {
    widget->installEventFilter(this);
    // Mouse events go to the innermost widget first, so the children are watched too. Children
    // added to a row later are not.
    for (auto *child : widget->findChildren<QWidget *>()) child->installEventFilter(this);
}

QList<int> ReorderableList::heights(int width) const {
    const auto &pad = kReorderableListStyle.padding;
    const int inner = std::max(1, width - pad.left() - pad.right());
    QList<int> out;
    for (auto *row : rows_) out << (row->hasHeightForWidth() ? row->heightForWidth(inner) : row->sizeHint().height());
    return out;
}

int ReorderableList::heightForWidth(int width) const {
    const auto &pad = kReorderableListStyle.padding;
    int h = pad.top() + pad.bottom();
    for (int rowHeight : heights(width)) h += rowHeight;
    return h;
}

QSize ReorderableList::sizeHint() const {
    const int w = std::max(width(), 360);
    return {w, heightForWidth(w)};
}

void ReorderableList::resizeEvent(QResizeEvent *) { place(); }

void ReorderableList::moveRow(QWidget *row, const QRect &target, bool animate) {
    // Called without animation on each pointer move that leaves the drop index alone, so running
    // slides must survive it.
    if (!animate) {
        // A row on its way to the same place keeps sliding.
        if (auto it = sliding_.constFind(row); it != sliding_.cend() && it.value().second == target) return;
        sliding_.remove(row);
        row->setGeometry(target);
        return;
    }
    // A sliding row that happens to stand on the target still needs a new entry, or its old slide
    // would carry it away.
    if (row->geometry() == target && !sliding_.contains(row)) return;
    sliding_[row] = {row->geometry(), target};
}

void ReorderableList::place(bool animate) {
    const auto &pad = kReorderableListStyle.padding;
    const int inner = std::max(1, width() - pad.left() - pad.right());
    const QList<int> h = heights(width());
    // Nothing lifted or settling: plain stacking, which also drops unfinished slides.
    if (!dragging_ && !proxy_) {
        sliding_.clear();
        int y = pad.top();
        for (int i = 0; i < rows_.size(); ++i) {
            rows_[i]->setGeometry(pad.left(), y, inner, h[i]);
            y += h[i];
        }
        return;
    }
    // After the release `dragging_` is empty while the copy still settles, so the row's index
    // comes from `settleFrom_`.
    const int from = dragging_ ? *dragging_ : settleFrom_;
    // Back from the reported index to a slot among the other rows: from 0 with drop index 2 is
    // slot 1.
    const int slot = dropIndex_ > from ? dropIndex_ - 1 : dropIndex_;
    int y = pad.top();
    int other = 0;
    int slotTop = pad.top();
    for (int i = 0; i < rows_.size(); ++i) {
        if (i == from) continue;
        if (other == slot) {
            slotTop = y;
            y += h[from]; // the gap the lifted row will fill
        }
        moveRow(rows_[i], QRect(pad.left(), y, inner, h[i]), animate);
        y += h[i];
        ++other;
    }
    // A slot behind all other rows is not met in the loop. With three rows 60 high and row 0 going
    // last, the others take 16 and 76 and the slot starts at 136.
    if (other == slot) slotTop = y;
    const int top = dragging_ ? dragTop_ : slotTop;
    const QRect lifted(pad.left(), top, inner, h[from]);
    // The lifted row itself moves along under its copy, without a slide.
    moveRow(rows_[from], lifted, false);
    if (animate && !sliding_.isEmpty()) {
        // Each change of the drop place slides the rows on from where they stand.
        shift_.setValue(0);
        shift_.forward();
    }
    if (proxy_) {
        proxy_->setRect(lifted);
        proxy_->raise();
    }
}

bool ReorderableList::eventFilter(QObject *watched, QEvent *event) {
    const auto type = event->type();
    if (type != QEvent::MouseButtonPress && type != QEvent::MouseMove && type != QEvent::MouseButtonRelease)
        return QWidget::eventFilter(watched, event);
    auto *mouse = static_cast<QMouseEvent *>(event);
    const QPoint pos = mapFromGlobal(mouse->globalPosition()).toPoint();
    if (type == QEvent::MouseButtonPress) {
        // Another press during a drag is swallowed; one while the copy settles passes through but
        // starts no new lift.
        if (mouse->button() != Qt::LeftButton || dragging_ || proxy_) return dragging_.has_value();
        pressed_.reset();
        for (int i = 0; i < rows_.size(); ++i) {
            auto *w = static_cast<QWidget *>(watched);
            if (w == rows_[i] || rows_[i]->isAncestorOf(w)) pressed_ = i;
        }
        pressPos_ = pos;
        if (pressed_) longPress_.start();
        // The press still reaches the row, so a short tap works as usual.
        return false;
    }
    if (type == QEvent::MouseMove) {
        if (dragging_) {
            lastGlobal_ = mouse->globalPosition().toPoint();
            moveDrag(pos);
            edgeScroll();
            return true;
        }
        // Distance is across plus down: 10 and 9 make 19, more than 18, and the press no longer
        // lifts.
        if (pressed_ && (pos - pressPos_).manhattanLength() > kReorderableListStyle.slop) {
            longPress_.stop();
            pressed_.reset();
        }
        return false;
    }
    // Release.
    longPress_.stop();
    pressed_.reset();
    if (!dragging_) return false;
    endDrag();
    return true; // the lifting press is no tap
}

void ReorderableList::startDrag() {
    if (!pressed_ || rows_.isEmpty()) return;
    const int i = *pressed_;
    dragging_ = i;
    settleFrom_ = i;
    // The drop index starts at the row's own place, so the first layout leaves the other rows
    // where they are.
    dropIndex_ = i;
    dragTop_ = rows_[i]->y();
    // Pressed at 130 on a row whose top is 116, the offset is 14; with the pointer at 180 the
    // copy's top is then 166.
    grabOffset_ = pressPos_.y() - dragTop_;
    QWidget *copy = decorator_ ? decorator_(i) : nullptr;
    // An empty widget stands in for a missing copy, since settling and reporting depend on a
    // proxy.
    if (!copy) copy = new QWidget();
    proxy_ = new DragProxy(copy, lift_, this);
    proxy_->show();
    lift_.forward();
    place();
}

void ReorderableList::moveDrag(QPoint listPos) {
    const auto &pad = kReorderableListStyle.padding;
    const QList<int> h = heights(width());
    const int from = *dragging_;
    int total = 0;
    for (int v : h) total += v;
    // Keeps the copy's centre within the rows: for three rows 60 high its top stays between -14
    // and 166.
    dragTop_ = std::clamp(listPos.y() - grabOffset_, pad.top() - h[from] / 2, pad.top() + total - h[from] / 2);
    // The tops are those without a drag, not the current geometry, so the gap and running slides
    // don't sway the choice.
    QList<int> tops;
    int y = pad.top();
    for (int v : h) {
        tops << y;
        y += v;
    }
    const int drop = reorderDropIndex(tops, h, from, dragTop_ + h[from] / 2.0);
    const bool moved = drop != dropIndex_;
    dropIndex_ = drop;
    place(moved);
}

void ReorderableList::edgeScroll() {
    // Inside a scroll area the parent is the viewport and its parent the area; anywhere else there
    // is no edge scrolling.
    auto *area = qobject_cast<QAbstractScrollArea *>(parentWidget() ? parentWidget()->parentWidget() : nullptr);
    if (!dragging_ || !area) {
        edgeTimer_.stop();
        return;
    }
    const auto &st = kReorderableListStyle;
    const int y = area->viewport()->mapFromGlobal(lastGlobal_).y();
    const int h = area->viewport()->height();
    int step = 0;
    // The step grows towards the edge: 24 pixels away gives -6, at or past it -12. Integer
    // division makes it 0 at 45 pixels.
    if (y < st.edgeZone) step = -st.edgeStep * (st.edgeZone - std::max(0, y)) / st.edgeZone;
    else if (y > h - st.edgeZone) step = st.edgeStep * (std::min(h, y) - (h - st.edgeZone)) / st.edgeZone;
    auto *bar = area->verticalScrollBar();
    const int before = bar->value();
    if (step != 0) bar->setValue(before + step);
    // No step, or the bar is at its end. The next mouse move tries again.
    if (bar->value() == before) {
        edgeTimer_.stop();
        return;
    }
    // The content moved under a still pointer: the lifted row goes with the pointer.
    moveDrag(mapFromGlobal(lastGlobal_));
    if (!edgeTimer_.isActive()) edgeTimer_.start();
}

void ReorderableList::endDrag() {
    edgeTimer_.stop();
    // Cleared before the layout, which then uses the slot's top, and before `settle`, which does
    // nothing during a drag.
    dragging_.reset();
    place(); // the copy goes to its slot and shrinks back there
    if (lift_.value() <= 0) settle();
    else lift_.reverse();
}

void ReorderableList::settle() {
    if (dragging_ || !proxy_) return;
    // The move is reported once the copy has shrunk back; the owner rebuilds the rows then,
    // outside this object's event handling.
    proxy_->deleteLater();
    // Cleared before `place`, so the rows go back to plain stacking in their old order until the
    // owner acts.
    proxy_ = nullptr;
    const int from = settleFrom_;
    const int to = dropIndex_;
    place();
    // Indices are passed by value, as a new drag may change the members first. A drop on the old
    // place is reported too, with both equal.
    QTimer::singleShot(0, this, [self = QPointer<ReorderableList>(this), from, to] {
        if (self && self->onReorder_) self->onReorder_(from, to);
    });
}

} // namespace novarel
