#include "widgets/list/painted_items.h"

#include "router/focus_rules.h"

#include <QAbstractScrollArea>
#include <QAccessibleWidget>
#include <QHash>
#include <QPointer>
#include <QWindow>

#include <map>

namespace novarel {

namespace {

// The views that describe their painted items, read by the accessibility factory. Only the
// UI thread touches it.
QHash<const QObject *, PaintedItems> &registry() {
    static QHash<const QObject *, PaintedItems> views;
    return views;
}

const PaintedItems *itemsOf(const QObject *view) {
    auto found = registry().constFind(view);
    return found == registry().constEnd() ? nullptr : &*found;
}

// One painted item, found again by its key at every question: the view's rows move and go
// under it.
class PaintedItemAccessible : public QAccessibleInterface, public QAccessibleActionInterface {
public:
    PaintedItemAccessible(QAbstractScrollArea *view, QString key) : view_(view), key_(std::move(key)) {}

    std::optional<PaintedItem> item() const {
        const PaintedItems *items = view_ ? itemsOf(view_) : nullptr;
        if (!items || !items->item) return std::nullopt;
        return items->item(key_);
    }
    bool isValid() const override { return item().has_value(); }
    QObject *object() const override { return nullptr; }
    QWindow *window() const override { return view_ ? view_->window()->windowHandle() : nullptr; }
    QAccessibleInterface *parent() const override { return QAccessible::queryAccessibleInterface(view_.data()); }
    QAccessibleInterface *child(int) const override { return nullptr; }
    QAccessibleInterface *childAt(int, int) const override { return nullptr; }
    QAccessibleInterface *focusChild() const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface *) const override { return -1; }
    QString text(QAccessible::Text t) const override {
        const auto shown = item();
        if (!shown) return {};
        if (t == QAccessible::Name) return shown->name;
        if (t == QAccessible::Description) return shown->description;
        return {};
    }
    void setText(QAccessible::Text, const QString &) override {}
    QRect rect() const override {
        const auto shown = item();
        if (!shown || shown->rect.isEmpty()) return {};
        return QRect(view_->viewport()->mapToGlobal(shown->rect.topLeft()), shown->rect.size());
    }
    QAccessible::Role role() const override {
        const auto shown = item();
        return shown ? shown->role : QAccessible::StaticText;
    }
    QAccessible::State state() const override {
        QAccessible::State s;
        const auto shown = item();
        if (!shown) {
            s.invalid = true;
            return s;
        }
        if (!view_->viewport()->rect().intersects(shown->rect)) s.offscreen = true;
        s.focusable = shown->focusable;
        // The view's current item is focused only while the view itself has the keyboard.
        s.focused = shown->focused && view_->hasFocus();
        if (shown->checked) {
            s.checkable = true;
            s.checked = *shown->checked;
        }
        if (shown->expanded) {
            s.expandable = true;
            s.expanded = *shown->expanded;
            s.collapsed = !*shown->expanded;
        }
        return s;
    }
    void *interface_cast(QAccessible::InterfaceType type) override {
        if (type != QAccessible::ActionInterface) return nullptr;
        const auto shown = item();
        return shown && !shown->actions.isEmpty() ? static_cast<QAccessibleActionInterface *>(this) : nullptr;
    }
    QStringList actionNames() const override {
        const auto shown = item();
        return shown ? shown->actions : QStringList();
    }
    void doAction(const QString &name) override {
        const auto shown = item();
        if (!shown || !shown->actions.contains(name)) return;
        if (const PaintedItems *items = itemsOf(view_); items && items->act) items->act(key_, name);
    }
    QStringList keyBindingsForAction(const QString &) const override { return {}; }

private:
    QPointer<QAbstractScrollArea> view_;
    QString key_;
};

// The view with its shown items as children, in reading order.
class PaintedItemsAccessible : public QAccessibleWidget {
public:
    explicit PaintedItemsAccessible(QAbstractScrollArea *view) : QAccessibleWidget(view, QAccessible::List) {}
    ~PaintedItemsAccessible() override { forget(); }

    // The view is a plain QWidget again while its base destructor runs, and accessibility
    // events are still sent from there.
    QAbstractScrollArea *view() const { return qobject_cast<QAbstractScrollArea *>(widget()); }
    std::vector<QString> keys() const {
        const PaintedItems *items = itemsOf(view());
        return items && items->keys ? items->keys() : std::vector<QString>();
    }

    int childCount() const override { return static_cast<int>(keys().size()); }
    QAccessibleInterface *child(int index) const override {
        const auto all = keys();
        if (index < 0 || static_cast<std::size_t>(index) >= all.size()) return nullptr;
        return childFor(all[static_cast<std::size_t>(index)]);
    }
    int indexOfChild(const QAccessibleInterface *child) const override {
        const auto all = keys();
        for (std::size_t i = 0; i < all.size(); ++i)
            if (childFor(all[i]) == child) return static_cast<int>(i);
        return -1;
    }
    QAccessibleInterface *childAt(int x, int y) const override {
        for (const QString &key : keys())
            if (QAccessibleInterface *c = childFor(key); c->rect().contains(x, y)) return c;
        return nullptr;
    }
    QAccessibleInterface *focusChild() const override {
        if (!view()->hasFocus()) return nullptr;
        for (const QString &key : keys())
            if (QAccessibleInterface *c = childFor(key); c->state().focused) return c;
        return nullptr;
    }

    void forget() {
        for (auto &[key, id] : children_)
            if (QAccessible::accessibleInterface(id)) QAccessible::deleteAccessibleInterface(id);
        children_.clear();
    }

private:
    // One interface per key, kept while the key lives on, so a screen reader that holds an
    // item keeps talking to the same object.
    QAccessibleInterface *childFor(const QString &key) const {
        QAccessible::Id &id = children_[key];
        if (!id || !QAccessible::accessibleInterface(id))
            id = QAccessible::registerAccessibleInterface(new PaintedItemAccessible(view(), key));
        return QAccessible::accessibleInterface(id);
    }

    mutable std::map<QString, QAccessible::Id> children_;
};

QAccessibleInterface *paintedItemsFactory(const QString &, QObject *object) {
    auto *view = qobject_cast<QAbstractScrollArea *>(object);
    if (!view || !itemsOf(view)) return nullptr;
    return new PaintedItemsAccessible(view);
}

} // namespace

void setPaintedItems(QAbstractScrollArea *view, PaintedItems items) {
    static const bool factoryInstalled = [] {
        QAccessible::installFactory(paintedItemsFactory);
        return true;
    }();
    (void)factoryInstalled;
    // Its items take the keyboard, so the view is a list with a Tab stop of its own.
    markAsList(view);
    const bool known = registry().contains(view);
    registry().insert(view, std::move(items));
    if (!known) QObject::connect(view, &QObject::destroyed, [view] { registry().remove(view); });
    // A reading made before (a screen reader asked while the view was being set up) is Qt's
    // own, without the items: it is made again.
    if (!QAccessible::isActive()) return;
    if (QAccessibleInterface *earlier = QAccessible::queryAccessibleInterface(view);
        earlier && !dynamic_cast<PaintedItemsAccessible *>(earlier))
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(earlier));
}

void resetPaintedItems(QAbstractScrollArea *view) {
    if (!QAccessible::isActive()) return;
    if (auto *tree = dynamic_cast<PaintedItemsAccessible *>(QAccessible::queryAccessibleInterface(view))) tree->forget();
    QAccessibleEvent changed(view, QAccessible::ObjectReorder);
    QAccessible::updateAccessibility(&changed);
}

} // namespace novarel
