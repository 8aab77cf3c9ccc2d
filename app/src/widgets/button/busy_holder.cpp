#include "widgets/button/busy_holder.h"

#include <QAbstractButton>
#include <QAccessibleWidget>
#include <QApplication>
#include <QFocusEvent>
#include <QHBoxLayout>

namespace novarel {

namespace {

// Reads as the button it holds the place of: its name, and busy while the wait runs. Focus
// rests on the holder during a wait, so a screen reader then says "busy", not "panel"; and
// after one that left the button disabled (nothing more to do), so the reader says the
// button, dimmed.
class BusyHolderAccessible : public QAccessibleWidget {
public:
    explicit BusyHolderAccessible(BusyHolder *holder) : QAccessibleWidget(holder, QAccessible::Button) {}

    // Otherwise the button itself is what a reader meets; the holder is only the pane around
    // it, so a search by role and name never finds it in place of the button.
    QAccessible::Role role() const override { return standsIn() ? QAccessible::Button : QAccessible::Pane; }

    QString text(QAccessible::Text t) const override {
        QAbstractButton *button = holder()->heldButton();
        if (t == QAccessible::Name && button && standsIn()) {
            const QString name = button->accessibleName();
            return name.isEmpty() ? button->text() : name;
        }
        return QAccessibleWidget::text(t);
    }

    QAccessible::State state() const override {
        QAccessible::State state = QAccessibleWidget::state();
        state.busy = holder()->busy();
        state.focusable = true;
        QAbstractButton *button = holder()->heldButton();
        if (!holder()->busy() && button && !button->isEnabled()) state.disabled = true;
        return state;
    }

private:
    BusyHolder *holder() const { return static_cast<BusyHolder *>(widget()); }
    bool standsIn() const {
        QAbstractButton *button = holder()->heldButton();
        return holder()->busy() || (holder()->hasFocus() && button && !button->isEnabled());
    }
};

QAccessibleInterface *busyHolderAccessible(const QString &className, QObject *object) {
    if (className == QLatin1String("novarel::BusyHolder") && object && object->isWidgetType())
        return new BusyHolderAccessible(static_cast<BusyHolder *>(object));
    return nullptr;
}

} // namespace

BusyHolder::BusyHolder(QWidget *parent) : QWidget(parent) {
    static const bool installed = [] {
        QAccessible::installFactory(busyHolderAccessible);
        return true;
    }();
    (void)installed;
    // Never a Tab stop of its own: it only ever gets the focus from its button.
    setFocusPolicy(Qt::NoFocus);
}

BusyHolder *BusyHolder::around(QAbstractButton *button) {
    auto *holder = new BusyHolder();
    auto *layout = new QHBoxLayout(holder);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(button);
    holder->setHeldButton(button);
    return holder;
}

void BusyHolder::setHeldButton(QAbstractButton *button) { held_ = button; }

void BusyHolder::setWaiting(bool busy) {
    busy_ = busy;
    if (!held_) return;
    if (busy) {
        // Taken before the button is disabled, which would pass the focus on by itself.
        QWidget *focus = QApplication::focusWidget();
        if (focus && focus != this && isAncestorOf(focus)) setFocus(Qt::OtherFocusReason);
        held_->setEnabled(false);
        return;
    }
    held_->setEnabled(true);
    if (hasFocus() && held_->isVisible()) held_->setFocus(Qt::OtherFocusReason);
}

void BusyHolder::focusInEvent(QFocusEvent *event) {
    QWidget::focusInEvent(event);
    // A dialog or page that took the keyboard during the wait gives it back here.
    if (!busy_ && held_ && held_->isEnabled() && held_->isVisible()) held_->setFocus(event->reason());
}

} // namespace novarel
