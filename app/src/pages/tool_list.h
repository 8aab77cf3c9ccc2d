#pragma once
// The long list of the connections and logs screens, which also tells where in a row a click
// landed: chips and buttons painted in a row answer without a widget per row.
#include "widgets/list/long_list.h"

#include <QMouseEvent>

#include <optional>

namespace novarel {

template <class T, class Key = std::string_view> class PointedList : public LongList<T, Key> {
public:
    using LongList<T, Key>::LongList;

    // While an activation by the mouse is handled: where the click landed, relative to the
    // row's top left; none for the keyboard.
    std::optional<QPoint> pointInRow(int row) const {
        if (!lastPoint_) return std::nullopt;
        return *lastPoint_ - this->rowRect(row).topLeft();
    }

protected:
    void mouseReleaseEvent(QMouseEvent *event) override {
        lastPoint_ = event->position().toPoint();
        LongList<T, Key>::mouseReleaseEvent(event);
        lastPoint_.reset();
    }

private:
    std::optional<QPoint> lastPoint_;
};

} // namespace novarel
