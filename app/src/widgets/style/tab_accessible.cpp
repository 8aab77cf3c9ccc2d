/*
 * Builds the accessibility tree of a tab bar: a page tab list whose children are its tabs, then
 * its visible buttons. tabBarFactory gives Qt a TabBarAccessible, which creates a TabAccessible
 * when an index is first asked for, registers it with Qt and remembers the id. A tab stores just
 * the bar and its index, so text, state and position are read live. installTabBarReading has to
 * run before a bar is first queried, because Qt keeps the interface it has made.
 */
#include "widgets/style/tab_accessible.h"

#include <QAbstractButton>
#include <QAccessibleWidget>
#include <QPointer>
#include <QTabBar>
#include <QWindow>

#include <map>

namespace novarel {

namespace {

// One tab of a bar, found again by its index at every question.
class TabAccessible : public QAccessibleInterface, public QAccessibleActionInterface {
public:
    TabAccessible(QTabBar *bar, int index) : bar_(bar), index_(index) {}

    // Fails when the bar is gone or has lost so many tabs that the index lies past the end; the
    // methods that read a tab test this first.
    bool isValid() const override { return bar_ && index_ < bar_->count(); }
    // A tab is no QObject of its own; it is reached through its parent and index.
    QObject *object() const override { return nullptr; }
    QWindow *window() const override { return bar_ ? bar_->window()->windowHandle() : nullptr; }
    QAccessibleInterface *parent() const override { return QAccessible::queryAccessibleInterface(bar_.data()); }
    QAccessibleInterface *child(int) const override { return nullptr; }
    QAccessibleInterface *childAt(int, int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface *) const override { return -1; }

    QString text(QAccessible::Text t) const override {
        if (!isValid()) return {};
        if (t == QAccessible::Name) {
            const QString name = bar_->accessibleTabName(index_);
            if (!name.isEmpty()) return name;
            QString shown = bar_->tabText(index_);
            // The ampersand marks the shortcut letter: "&File" is read as "File".
            return shown.remove(QLatin1Char('&'));
        }
        if (t == QAccessible::Description) return bar_->tabToolTip(index_);
        return {};
    }
    void setText(QAccessible::Text, const QString &) override {}

    QRect rect() const override {
        if (!isValid()) return {};
        const QRect tab = bar_->tabRect(index_);
        // tabRect is in the bar's coordinates, while assistive technology expects screen ones.
        return QRect(bar_->mapToGlobal(tab.topLeft()), tab.size());
    }
    QAccessible::Role role() const override { return QAccessible::PageTab; }
    QAccessible::State state() const override {
        QAccessible::State s;
        if (!isValid()) {
            s.invalid = true;
            return s;
        }
        const bool current = bar_->currentIndex() == index_;
        s.selectable = true;
        s.selected = current;
        s.focusable = bar_->focusPolicy() != Qt::NoFocus;
        // Both conditions are needed: the current tab stays selected when the keyboard leaves the
        // bar, but is no longer focused.
        s.focused = current && bar_->hasFocus();
        s.disabled = !bar_->isEnabled() || !bar_->isTabEnabled(index_);
        s.invisible = !bar_->isVisible() || !bar_->isTabVisible(index_);
        // A tab scrolled out of the bar still counts as visible to Qt, so its rectangle is
        // compared with the bar's.
        if (!s.invisible && !bar_->rect().intersects(bar_->tabRect(index_))) s.offscreen = true;
        return s;
    }

    void *interface_cast(QAccessible::InterfaceType type) override {
        // The cast matters: with two base classes the action part lies at another address than the
        // object's start, and a void pointer cannot be adjusted afterwards.
        return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface *>(this) : nullptr;
    }
    QStringList actionNames() const override { return {pressAction()}; }
    void doAction(const QString &name) override {
        if (name == pressAction() && isValid()) bar_->setCurrentIndex(index_);
    }
    QStringList keyBindingsForAction(const QString &) const override { return {}; }

private:
    QPointer<QTabBar> bar_;
    int index_;
};

// The bar: its tabs, then its own buttons (the scroll arrows) while they are shown.
class TabBarAccessible : public QAccessibleWidget {
public:
    explicit TabBarAccessible(QTabBar *bar) : QAccessibleWidget(bar, QAccessible::PageTabList) {}
    ~TabBarAccessible() override {
        // The tabs are registered with Qt under their own ids and do not go with the bar, so they
        // are removed here, unless Qt has already dropped them.
        for (auto &[index, id] : tabs_)
            if (QAccessible::accessibleInterface(id)) QAccessible::deleteAccessibleInterface(id);
    }

    int childCount() const override { return tabCount() + static_cast<int>(buttons().size()); }
    // Tabs come first, then buttons: with 3 tabs and 2 scroll arrows, 0 to 2 are tabs, 3 and 4 the
    // arrows, and 5 gives null.
    QAccessibleInterface *child(int index) const override {
        if (index < 0) return nullptr;
        if (index < tabCount()) return tab(index);
        const auto extra = buttons();
        const auto at = static_cast<std::size_t>(index - tabCount());
        return at < extra.size() ? QAccessible::queryAccessibleInterface(extra[at]) : nullptr;
    }
    // Comparing pointers works because child() returns the same registered object for an index
    // each time.
    int indexOfChild(const QAccessibleInterface *child) const override {
        for (int i = 0; i < childCount(); ++i)
            if (this->child(i) == child) return i;
        return -1;
    }
    QAccessibleInterface *childAt(int x, int y) const override {
        for (int i = 0; i < childCount(); ++i)
            if (QAccessibleInterface *c = child(i); c && c->rect().contains(x, y)) return c;
        return nullptr;
    }
    QAccessibleInterface *focusChild() const override {
        QTabBar *b = bar();
        if (!b || !b->hasFocus() || b->currentIndex() < 0) return nullptr;
        return tab(b->currentIndex());
    }

private:
    QTabBar *bar() const { return qobject_cast<QTabBar *>(widget()); }
    int tabCount() const { return bar() ? bar()->count() : 0; }
    // Gathered anew on each call, so the indices after the tabs shift when a button is shown or
    // hidden.
    std::vector<QWidget *> buttons() const {
        std::vector<QWidget *> shown;
        if (QTabBar *b = bar())
            for (auto *button : b->findChildren<QAbstractButton *>(Qt::FindDirectChildrenOnly))
                if (button->isVisible()) shown.push_back(button);
        return shown;
    }
    // One interface per index, kept while the bar lives, so a reader that holds a tab keeps
    // talking to the same object.
    QAccessibleInterface *tab(int index) const {
        // A new index starts with id 0, meaning none yet. The reference lets the new id land in
        // the map; a tab whose interface Qt has dropped is registered again.
        QAccessible::Id &id = tabs_[index];
        if (!id || !QAccessible::accessibleInterface(id))
            id = QAccessible::registerAccessibleInterface(new TabAccessible(bar(), index));
        return QAccessible::accessibleInterface(id);
    }

    // Mutable because the const child() fills it. Entries outlive removed tabs: their interface
    // turns invalid and serves again once a tab takes that index.
    mutable std::map<int, QAccessible::Id> tabs_;
};

// Qt asks with the object's class name and then with each base class in turn, so a subclass of
// QTabBar is declined under its own name and accepted under this one.
QAccessibleInterface *tabBarFactory(const QString &className, QObject *object) {
    if (className != QLatin1String("QTabBar")) return nullptr;
    auto *bar = qobject_cast<QTabBar *>(object);
    return bar ? new TabBarAccessible(bar) : nullptr;
}

} // namespace

void installTabBarReading() {
    // The static makes repeated calls harmless: the factory is installed once.
    static const bool installed = [] {
        QAccessible::installFactory(tabBarFactory);
        return true;
    }();
    (void)installed;
}

} // namespace novarel
