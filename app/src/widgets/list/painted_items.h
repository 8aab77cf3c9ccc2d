#pragma once
// Painted items on the accessibility tree. A view that paints its items itself (the cards of
// a long list, the proxy cards) has no child widgets for a screen reader to find; it hands
// this module what each shown item is, and the view's accessible interface lists them as
// leaf children with their names, roles, states, places and actions.
//
//     setPaintedItems(list, {.keys = [list] { return shownKeys(list); },
//                            .item = [list](const QString &key) { return describe(list, key); },
//                            .act = [list](const QString &key, const QString &action) { run(list, key, action); }});
#include <QAccessible>
#include <QRect>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <vector>

class QAbstractScrollArea;

namespace novarel {

// What one painted item is now.
struct PaintedItem {
    QString name;
    QString description;
    QAccessible::Role role = QAccessible::StaticText;
    // Where it is painted, in the view's viewport; an item outside the viewport is offscreen.
    QRect rect;
    bool focusable = false;
    bool focused = false;
    // A check mark and its state, for an item that has one.
    std::optional<bool> checked;
    // Whether it is unfolded, for an item that folds (a group header).
    std::optional<bool> expanded;
    // The names of QAccessibleActionInterface actions it answers (pressAction, setFocusAction).
    QStringList actions;
};

struct PaintedItems {
    // A stable key for each item shown now, in reading order.
    std::function<std::vector<QString>()> keys;
    // The item of a key now; none once it is gone.
    std::function<std::optional<PaintedItem>(const QString &key)> item;
    // Runs one of the item's actions as the mouse or keyboard would.
    std::function<void(const QString &key, const QString &action)> act;
};

// Gives `view` an accessible interface (role List) whose children are its painted items.
// Call before the view is first asked for its interface (in its constructor).
void setPaintedItems(QAbstractScrollArea *view, PaintedItems items);

// The items' keys now name other things (a new list behind the same keys): their interfaces
// are made anew, and assistive tools hear that the children changed.
void resetPaintedItems(QAbstractScrollArea *view);

} // namespace novarel
