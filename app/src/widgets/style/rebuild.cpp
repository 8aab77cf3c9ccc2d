/*
 * Swaps one widget of a layout for its rebuilt successor and carries the keyboard focus across,
 * matching by accessible name first and by checked button second.
 */
#include "widgets/style/rebuild.h"

#include <QAbstractButton>
#include <QApplication>
#include <QBoxLayout>
#include <QPointer>
#include <QWidget>

namespace novarel {

void replaceRebuilt(QBoxLayout *layout, QWidget *old, QWidget *next) {
    QString focused;
    bool hadFocus = false;
    // Read before the old part is hidden, because hiding it moves the focus away.
    if (QWidget *now = QApplication::focusWidget(); now && old && (old == now || old->isAncestorOf(now))) {
        hadFocus = true;
        focused = now->accessibleName();
    }
    if (old) {
        layout->removeWidget(old);
        old->hide();
        // Deferred, since the call may come from a signal handler of a widget inside the old part.
        old->deleteLater();
    }
    layout->addWidget(next);
    next->show();
    if (!hadFocus) return;
    const auto candidates = next->findChildren<QWidget *>();
    // Visibility is judged relative to the new part, so it holds even if the window around it is
    // not on screen.
    auto focusable = [next](QWidget *w) { return w->focusPolicy() != Qt::NoFocus && w->isVisibleTo(next); };
    for (auto *widget : candidates) {
        if (focusable(widget) && !focused.isEmpty() && widget->accessibleName() == focused) {
            widget->setFocus(Qt::OtherFocusReason);
            return;
        }
    }
    // Its name changed with the rebuild (a new price): the chosen one takes the focus.
    for (auto *widget : candidates) {
        auto *button = qobject_cast<QAbstractButton *>(widget);
        if (button && focusable(button) && button->isChecked()) {
            button->setFocus(Qt::OtherFocusReason);
            return;
        }
    }
}

} // namespace novarel
