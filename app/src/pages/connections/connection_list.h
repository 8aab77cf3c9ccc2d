#pragma once
// The connections screen's list: rows painted with their chain chips and close button, the
// chips scrolling sideways within their row, and every part reachable by the keyboard.
#include "pages/connections/connections_page.h"
#include "pages/tool_list.h"
#include "widgets/list/kept_rows.h"

#include <functional>
#include <string>
#include <unordered_map>

namespace novarel {

// The list of connections. Each row's chain chips scroll sideways when they run past the
// row's width (a sideways wheel, or Shift with the wheel, over them). Keyboard: Left and
// Right walk the current row's chips and its close button, scrolling the chips into view;
// Enter or Space presses the one walked to (else opens the details); Delete closes the
// current connection.
class ConnectionList;

// Paints one row of the list: its chips as scrolled, the keyboard's part ringed.
void paintConnectionRow(QPainter &p, const QRect &rect, const TrackerInfo &info, const RowState &state,
                        const ConnectionList &list);

class ConnectionList : public PointedList<TrackerInfo, std::string_view> {
public:
    ConnectionList(std::function<void(const TrackerInfo &)> close, std::function<void(const QString &chain)> keyword,
                   QWidget *parent = nullptr);

    // The part of the current row the keyboard is on: -1 the row, a chip's index, or the
    // chip count for the close button.
    int focusedPart() const { return focusedPart_; }
    // How far a row's chips are scrolled, and how far they can be.
    int chipOffset(const TrackerInfo &info) const;
    int maxChipOffset(const TrackerInfo &info) const;
    void setChipOffset(const TrackerInfo &info, int offset);
    // Where a chip is painted inside its row now, cut to the chip strip; empty when scrolled out.
    QRect shownChipRect(const ConnectionRowGeometry &g, const TrackerInfo &info, std::size_t chip) const;
    // Puts the keyboard on a part of a row (see focusedPart), and presses the part it is on
    // (the row itself opens its details).
    void focusPart(int row, int part);
    void pressFocused();
    // Drops what is kept for connections no longer listed.
    void forgetGone();
    // The kept pictures of the rows at rest, less their subtitles.
    KeptRows &keptRows() const { return keptRows_; }

protected:
    void hideEvent(QHideEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void currentChanged(const QModelIndex &current, const QModelIndex &previous) override;

private:
    void press(int row, int part);
    void showChip(int row, int chip);
    std::function<void(const TrackerInfo &)> close_;
    std::function<void(const QString &)> keyword_;
    std::unordered_map<std::string, int> offsets_;
    int focusedPart_ = -1;
    mutable KeptRows keptRows_;
};

} // namespace novarel
