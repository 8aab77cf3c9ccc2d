/*
 * Gives painted buttons the keyboard behaviour of a radio group and the spoken role of a radio
 * button or check box. The link between the parts is dynamic properties on the button itself:
 * markChoice writes the kind, setChosen the chosen flag, and ChoiceGroup a pointer to itself. A
 * changed choice reaches the group's sync and tellState through toggled on a checkable button, or
 * through setChosen on another. The accessibility factory answers only for buttons that carry the
 * kind, so markChoice has to drop an interface made earlier.
 */
#include "widgets/style/choice_role.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QKeyEvent>
#include <QPointer>
#include <QVariant>

#include <algorithm>
#include <vector>

namespace novarel {

namespace {

constexpr const char *kKindProperty = "novarelChoiceKind";
constexpr const char *kChosenProperty = "novarelChosen";
constexpr const char *kGroupProperty = "novarelChoiceGroup";

// A property that was never set reads as false, so a card nobody has chosen yet counts as not
// chosen.
bool isChosen(const QAbstractButton *button) {
    return button->isCheckable() ? button->isChecked() : button->property(kChosenProperty).toBool();
}

// One group of choices: keeps its one Tab stop on the chosen button and moves the choice with
// the arrows. Lives as long as the first of its buttons.
class ChoiceGroup : public QObject {
public:
    // front() is read before the body runs, so the list must not be empty; groupChoices checks
    // that first.
    explicit ChoiceGroup(const QList<QAbstractButton *> &buttons) : QObject(buttons.front()) {
        for (QAbstractButton *button : buttons) {
            buttons_.emplace_back(button);
            // A plain pointer that does not notice the group's end, which is why the destructor
            // clears it on the buttons that remain.
            button->setProperty(kGroupProperty, QVariant::fromValue(static_cast<QObject *>(this)));
            button->installEventFilter(this);
            if (button->isCheckable()) connect(button, &QAbstractButton::toggled, this, &ChoiceGroup::sync);
        }
        sync();
    }
    ~ChoiceGroup() override {
        // The first button went, and the group with it: the others no longer belong to one.
        for (const auto &button : buttons_)
            if (button) button->setProperty(kGroupProperty, QVariant());
    }

    // Only the chosen button is reached with Tab; the others keep the focus a click gives.
    void sync() {
        // The first usable chosen button wins, otherwise the first usable one. With A disabled, B
        // plain and C chosen, C is the stop; once C is disabled too, B is. With none usable, stop
        // stays null and each button loses Tab.
        QAbstractButton *stop = nullptr;
        for (const auto &button : buttons_)
            if (button && usable(button) && isChosen(button)) {
                stop = button;
                break;
            }
        for (const auto &button : buttons_)
            if (!stop && button && usable(button)) stop = button;
        for (const auto &button : buttons_) {
            if (!button) continue;
            const Qt::FocusPolicy policy = button->focusPolicy();
            // Only the Tab bit is set or cleared, so the other focus bits survive while the stop
            // is elsewhere.
            button->setFocusPolicy(static_cast<Qt::FocusPolicy>(button == stop ? policy | Qt::TabFocus
                                                                               : policy & ~Qt::TabFocus));
        }
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override {
        switch (event->type()) {
        // Either change can make the current stop unusable or an earlier button usable again, so
        // the stop is picked anew; false lets the button handle the event itself.
        case QEvent::EnabledChange:
        case QEvent::ShowToParent:
        case QEvent::HideToParent: sync(); return false;
        case QEvent::KeyPress: break;
        default: return false;
        }
        auto *key = static_cast<QKeyEvent *>(event);
        // Keypad arrows, and all arrows on macOS, carry KeypadModifier, so that one is let
        // through; an arrow with Ctrl, Shift or Alt stays with the button.
        if (key->modifiers() & ~Qt::KeypadModifier) return false;
        auto *button = qobject_cast<QAbstractButton *>(watched);
        // In a right-to-left layout the following button lies to the left, so Left and Right swap
        // their steps while Up and Down keep theirs.
        const bool rtl = button && button->layoutDirection() == Qt::RightToLeft;
        int step = 0;
        switch (key->key()) {
        case Qt::Key_Up: step = -1; break;
        case Qt::Key_Down: step = 1; break;
        case Qt::Key_Left: step = rtl ? 1 : -1; break;
        case Qt::Key_Right: step = rtl ? -1 : 1; break;
        default: return false;
        }
        const auto at = std::find(buttons_.begin(), buttons_.end(), button);
        if (at == buttons_.end()) return false;
        // The neighbour in that direction that can be chosen; at the end the arrow does
        // nothing, and is not handed on to what holds the group.
        QPointer<QAbstractButton> next;
        // Unusable buttons are stepped over: from index 0 with index 1 disabled, Down tries 1 and
        // takes 2. The index is signed so that Up from 0 gives -1 and ends the loop.
        for (auto i = at - buttons_.begin() + step; i >= 0 && i < static_cast<std::ptrdiff_t>(buttons_.size());
             i += step) {
            if (QAbstractButton *candidate = buttons_[static_cast<std::size_t>(i)]; candidate && usable(candidate)) {
                next = candidate;
                break;
            }
        }
        if (next) {
            // Focus handlers run inside setFocus and could delete the button, hence the second
            // test of the QPointer. click() runs the same handlers as the mouse, and is skipped
            // for a chosen button, which a click might switch off.
            next->setFocus(step < 0 ? Qt::BacktabFocusReason : Qt::TabFocusReason);
            if (next && !isChosen(next)) next->click();
        }
        return true;
    }

private:
    // Enabled and not hidden on purpose: a button of a page not shown yet counts.
    static bool usable(const QAbstractButton *button) {
        // Qt marks a new widget hidden until it is first shown, so isHidden() alone would drop
        // such buttons; the attribute is set only once show or hide was asked for.
        return button->isEnabled() && !(button->isHidden() && button->testAttribute(Qt::WA_WState_ExplicitShowHide));
    }

    // Buttons after the first may be deleted while the group lives; their entries stay as nulls,
    // which the loops test for.
    std::vector<QPointer<QAbstractButton>> buttons_;
};

class ChoiceAccessible : public QAccessibleWidget {
public:
    explicit ChoiceAccessible(QWidget *widget) : QAccessibleWidget(widget, QAccessible::RadioButton) {
        addControllingSignal(QStringLiteral("clicked(bool)"));
    }

    // Asked afresh each time, so a later markChoice with another kind takes effect without a new
    // interface.
    QAccessible::Role role() const override {
        return button()->property(kKindProperty).toInt() == static_cast<int>(ChoiceKind::single)
                   ? QAccessible::RadioButton
                   : QAccessible::CheckBox;
    }

    QAccessible::State state() const override {
        QAccessible::State state = QAccessibleWidget::state();
        state.checkable = true;
        state.checked = chosen();
        return state;
    }

    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Name && button()->accessibleName().isEmpty()) return button()->text();
        return QAccessibleWidget::text(t);
    }

    QStringList actionNames() const override {
        return QStringList{pressAction(), toggleAction()} + QAccessibleWidget::actionNames();
    }

    void doAction(const QString &name) override {
        if (name == pressAction() || name == toggleAction()) button()->click();
        else QAccessibleWidget::doAction(name);
    }

private:
    QAbstractButton *button() const { return static_cast<QAbstractButton *>(widget()); }
    bool chosen() const {
        return button()->isCheckable() ? button()->isChecked() : button()->property(kChosenProperty).toBool();
    }
};

// Null passes the question on to Qt's other factories, so unmarked buttons keep their usual
// reading.
QAccessibleInterface *choiceAccessible(const QString &, QObject *object) {
    auto *button = qobject_cast<QAbstractButton *>(object);
    if (!button) return nullptr;
    if (!button->property(kKindProperty).isValid()) return nullptr;
    return new ChoiceAccessible(button);
}

void tellState(QAbstractButton *button) {
    if (!QAccessible::isActive()) return;
    // These bits name what changed, not the new value: checked is set here for an unchecked button
    // too, and the reader then asks state().
    QAccessible::State changed;
    changed.checked = true;
    QAccessibleStateChangeEvent event(button, changed);
    QAccessible::updateAccessibility(&event);
}

} // namespace

void markChoice(QAbstractButton *button, ChoiceKind kind) {
    static const bool installed = [] {
        QAccessible::installFactory(choiceAccessible);
        return true;
    }();
    (void)installed;
    if (!button) return;
    // Must be read before the property is written. A repeated call updates the kind only, as a
    // second toggled connection would report each change twice.
    const bool first = !button->property(kKindProperty).isValid();
    button->setProperty(kKindProperty, static_cast<int>(kind));
    if (!first) return;
    // An interface made before the mark (setting the accessible name makes one) is made again.
    if (QAccessibleInterface *earlier = QAccessible::queryAccessibleInterface(button);
        earlier && !dynamic_cast<ChoiceAccessible *>(earlier))
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(earlier));
    if (button->isCheckable()) QObject::connect(button, &QAbstractButton::toggled, button, [button] { tellState(button); });
}

void setChosen(QAbstractButton *button, bool chosen) {
    // An unset flag equals false, so a first setChosen(button, false) only stores it and announces
    // nothing.
    if (!button || button->property(kChosenProperty).toBool() == chosen) {
        if (button) button->setProperty(kChosenProperty, chosen);
        return;
    }
    // Stored before the two calls below, because state() and sync both read it back.
    button->setProperty(kChosenProperty, chosen);
    tellState(button);
    if (auto *group = dynamic_cast<ChoiceGroup *>(button->property(kGroupProperty).value<QObject *>())) group->sync();
}

void groupChoices(const QList<QAbstractButton *> &buttons) {
    if (buttons.isEmpty()) return;
    new ChoiceGroup(buttons);
}

} // namespace novarel
