/*
 * Handles scrolling, keyboard and presses for connection rows whose chips may be wider than the
 * row. Scroll offsets are kept by connection id, so they follow a connection when rows move, and
 * are limited to the current width when read. One part index serves the keyboard and presses
 * alike: chips count from 0 and the number after the last chip is the close button. Changing the
 * current row resets that index, and forgetGone drops the offsets of connections that have left
 * the list.
 */
#include "pages/connections/connection_list.h"

#include <QKeyEvent>
#include <QWheelEvent>

#include <algorithm>
#include <unordered_set>

namespace novarel {

namespace {

// Pixels a notch of the wheel moves the chips.
constexpr int chipWheelStep = 40;

} // namespace

// The row height is taken from the parent because this widget does not exist yet while the base
// class arguments are evaluated. The paint function may capture this, as it runs only later.
ConnectionList::ConnectionList(std::function<void(const TrackerInfo &)> close,
                               std::function<void(const QString &)> keyword, QWidget *parent)
    : PointedList<TrackerInfo, std::string_view>(
          [](const TrackerInfo &info) { return std::string_view(info.id()); },
          [](const TrackerInfo &info) {
              return QString::fromStdString(TrackerInfoExt::desc(info)) + QStringLiteral(" · ") +
                     connectionSubtitle(info);
          },
          RowPainter<TrackerInfo>{.paint = [this](QPainter &p, const QRect &rect, const TrackerInfo &info,
                                                  const RowState &state) { paintConnectionRow(p, rect, info, state, *this); },
                                  .rowHeight = connectionRowHeight(parent),
                                  .heightOf = {}},
          parent),
      close_(std::move(close)), keyword_(std::move(keyword)) {}

void ConnectionList::hideEvent(QHideEvent *event) {
    // The rows' pictures are the memory of a list on screen.
    keptRows_.clear();
    PointedList<TrackerInfo, std::string_view>::hideEvent(event);
}

// The stored offset is limited on reading, not rewritten. With 90 stored and a maximum of 50 after
// widening, 50 is used, and narrowing the list again brings 90 back.
int ConnectionList::chipOffset(const TrackerInfo &info) const {
    auto found = offsets_.find(info.id());
    return found == offsets_.end() ? 0 : std::min(found->second, maxChipOffset(info));
}

int ConnectionList::maxChipOffset(const TrackerInfo &info) const {
    const ConnectionRowGeometry g = connectionRowGeometry(info, viewport()->width(), this);
    if (g.chips.empty()) return 0;
    // A last chip ending at 349 in a strip ending at 299 leaves 50 pixels to scroll; chips that
    // fit give 0.
    return std::max(0, g.chips.back().right() + 1 - (g.chipStrip.right() + 1));
}

void ConnectionList::setChipOffset(const TrackerInfo &info, int offset) {
    offset = std::clamp(offset, 0, maxChipOffset(info));
    if (offset == chipOffset(info)) return;
    // Zero is the default, so it is stored as no entry, which keeps the map to the rows actually
    // scrolled.
    if (offset == 0) offsets_.erase(info.id());
    else offsets_[info.id()] = offset;
    const auto &items = rows().rows().items();
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (items[i].id() != info.id()) continue;
        viewport()->update(rowRect(static_cast<int>(i)));
        break;
    }
}

QRect ConnectionList::shownChipRect(const ConnectionRowGeometry &g, const TrackerInfo &info, std::size_t chip) const {
    if (chip >= g.chips.size()) return {};
    return g.chips[chip].translated(-chipOffset(info), 0).intersected(g.chipStrip);
}

void ConnectionList::forgetGone() {
    if (offsets_.empty()) return;
    // The set holds views into the listed rows' ids, so the rows must not change while it is in
    // use.
    std::unordered_set<std::string_view> listed;
    for (const auto &info : rows().rows()) listed.insert(info.id());
    std::erase_if(offsets_, [&listed](const auto &entry) { return !listed.count(entry.first); });
}

// Scrolls no further than needed. With a strip from 20 to 219 and a chip from 250 to 309, offset 0
// becomes 90 and the chip ends at 219. The right edge is tested last, so a chip wider than the
// strip shows its end.
void ConnectionList::showChip(int row, int chip) {
    if (row < 0 || row >= rows().count()) return;
    const TrackerInfo &info = rows().at(row);
    const ConnectionRowGeometry g = connectionRowGeometry(info, viewport()->width(), this);
    if (chip < 0 || static_cast<std::size_t>(chip) >= g.chips.size()) return;
    const QRect rect = g.chips[static_cast<std::size_t>(chip)];
    int offset = chipOffset(info);
    if (rect.left() - offset < g.chipStrip.left()) offset = rect.left() - g.chipStrip.left();
    if (rect.right() - offset > g.chipStrip.right()) offset = rect.right() - g.chipStrip.right();
    setChipOffset(info, offset);
}

void ConnectionList::press(int row, int part) {
    if (row < 0 || row >= rows().count()) return;
    const TrackerInfo info = rows().at(row); // the rows may change below
    // Any part that is not a chip index closes the connection, -1 included, so pressFocused must
    // deal with the row itself before calling this.
    if (part >= 0 && static_cast<std::size_t>(part) < info.chains().size()) {
        if (keyword_) keyword_(QString::fromStdString(info.chains()[static_cast<std::size_t>(part)]));
    } else if (close_) {
        close_(info);
    }
}

void ConnectionList::focusPart(int row, int part) {
    if (row < 0 || row >= rows().count()) return;
    setCurrentIndex(model()->index(row, 0));
    setFocus(Qt::OtherFocusReason);
    scrollTo(model()->index(row, 0));
    // Must follow setCurrentIndex, since currentChanged resets the part to -1 when the row
    // changes.
    focusedPart_ = std::clamp(part, -1, static_cast<int>(rows().at(row).chains().size()));
    if (focusedPart_ >= 0) showChip(row, focusedPart_);
    viewport()->update(rowRect(row));
}

void ConnectionList::pressFocused() {
    const QModelIndex current = currentIndex();
    if (!current.isValid()) return;
    if (focusedPart_ < 0) emit rowActivated(current.row());
    else press(current.row(), focusedPart_);
}

void ConnectionList::keyPressEvent(QKeyEvent *event) {
    const QModelIndex current = currentIndex();
    const int row = current.isValid() && current.row() < rows().count() ? current.row() : -1;
    // Enter on the number pad carries the keypad modifier and still counts as plain; other
    // modifiers leave the key to the base class.
    const bool plain = event->modifiers() == Qt::NoModifier || event->modifiers() == Qt::KeypadModifier;
    if (row >= 0 && plain) {
        const int chips = static_cast<int>(rows().at(row).chains().size());
        switch (event->key()) {
        case Qt::Key_Delete:
            // The chip count lies one past the last chip, which press takes as the close button.
            press(row, chips);
            event->accept();
            return;
        case Qt::Key_Left:
        case Qt::Key_Right: {
            // From the row itself, Right goes to the first chip and Left to the close button.
            int part = focusedPart_;
            // With three chips, Right goes from -1 to 0, 1, 2 and then 3, the close button, where
            // it stays. Left starts at 3 and stops at 0. Without chips both keys land on the close
            // button.
            if (event->key() == Qt::Key_Right) part = part < 0 ? 0 : std::min(part + 1, chips);
            else part = part < 0 ? chips : std::max(part - 1, 0);
            focusedPart_ = part;
            if (part < chips) showChip(row, part);
            viewport()->update(rowRect(row));
            event->accept();
            return;
        }
        case Qt::Key_Return:
        case Qt::Key_Enter:
        case Qt::Key_Space:
            if (focusedPart_ >= 0) {
                pressFocused();
                event->accept();
                return;
            }
            break;
        default: break;
        }
    }
    PointedList<TrackerInfo, std::string_view>::keyPressEvent(event);
}

void ConnectionList::wheelEvent(QWheelEvent *event) {
    const QPoint at = event->position().toPoint();
    const int row = rowAt(at.y());
    int delta = event->angleDelta().x();
    if (delta == 0 && event->modifiers().testFlag(Qt::ShiftModifier)) delta = event->angleDelta().y();
    if (row >= 0 && delta != 0) {
        const TrackerInfo &info = rows().at(row);
        const QRect rect = rowRect(row);
        const ConnectionRowGeometry g = connectionRowGeometry(info, viewport()->width(), this);
        if (g.chipStrip.translated(rect.topLeft()).contains(at) && maxChipOffset(info) > 0) {
            // A notch of 120 moves 40 pixels: at offset 100, a delta of -120 gives 140. The event
            // is accepted even at the end of the chips, so the list does not scroll instead.
            setChipOffset(info, chipOffset(info) - delta * chipWheelStep / 120);
            event->accept();
            return;
        }
    }
    PointedList<TrackerInfo, std::string_view>::wheelEvent(event);
}

// Both rows are repainted because the ring around the focused part must leave the old row and the
// new one starts with none.
void ConnectionList::currentChanged(const QModelIndex &current, const QModelIndex &previous) {
    PointedList<TrackerInfo, std::string_view>::currentChanged(current, previous);
    focusedPart_ = -1;
    if (previous.isValid()) viewport()->update(rowRect(previous.row()));
    if (current.isValid()) viewport()->update(rowRect(current.row()));
}

} // namespace novarel
