#include "widgets/style/choice_role.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QVariant>

namespace novarel {

namespace {

constexpr const char *kKindProperty = "novarelChoiceKind";
constexpr const char *kChosenProperty = "novarelChosen";

class ChoiceAccessible : public QAccessibleWidget {
public:
    explicit ChoiceAccessible(QWidget *widget) : QAccessibleWidget(widget, QAccessible::RadioButton) {
        addControllingSignal(QStringLiteral("clicked(bool)"));
    }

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

QAccessibleInterface *choiceAccessible(const QString &, QObject *object) {
    auto *button = qobject_cast<QAbstractButton *>(object);
    if (!button) return nullptr;
    if (!button->property(kKindProperty).isValid()) return nullptr;
    return new ChoiceAccessible(button);
}

void tellState(QAbstractButton *button) {
    if (!QAccessible::isActive()) return;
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
    if (!button || button->property(kChosenProperty).toBool() == chosen) {
        if (button) button->setProperty(kChosenProperty, chosen);
        return;
    }
    button->setProperty(kChosenProperty, chosen);
    tellState(button);
}

} // namespace novarel
