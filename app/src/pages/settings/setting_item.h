#pragma once
// The setting-item pattern: one stateless row per setting. A row watches one value selected
// from a settings cell, is rebuilt (texts, current value, delegate) whenever that value
// changes or the language changes, and writes a change by reading the cell's record at the
// moment the result arrives and replacing only its own field.
#include "models/clash_config.h"
#include "models/cloud.h"
#include "state/cell.h"
#include "widgets/list/list_item.h"

#include <QPointer>
#include <QScrollArea>
#include <QWidget>

#include <functional>
#include <optional>
#include <string>
#include <vector>

class QVBoxLayout;

namespace novarel::settings {

class SettingItem : public QWidget {
    Q_OBJECT
public:
    using Build = std::function<ListItemProps()>;
    // `name` is the item's name (LogLevelItem, ...), also its object name.
    SettingItem(const QString &name, Build build, QWidget *parent = nullptr);

    ListItem *row() const { return row_; }
    void rebuild();
    void keep(state::Subscription subscription) { watches_.push_back(std::move(subscription)); }

protected:
    void changeEvent(QEvent *event) override;

private:
    Build build_;
    QVBoxLayout *layout_;
    QPointer<ListItem> row_;
    std::vector<state::Subscription> watches_;
};

// An item over `select(cell value)`: `props` builds the row from the selected value.
template <class P, class F, class B>
SettingItem *watchItem(state::Container &cells, const P &provider, F select, const QString &name, B props) {
    auto *item = new SettingItem(name, [&cells, provider, select, props] { return props(select(cells.read(provider))); });
    QPointer<SettingItem> self(item);
    item->keep(cells.listen(state::select(provider, select), [self](const auto &) {
        if (self) self->rebuild();
    }));
    return item;
}

// The write rule: the cell's record now, with the change applied.
template <class P, class F> void writeCell(state::Container &cells, const P &provider, F change) {
    cells.notifier(provider).update(change);
}

// ---- Rows ----

QWidget *leadingIcon(const std::string &icon);
ListItemProps switchRow(const std::string &icon, const QString &title, const QString &subtitle, bool value,
                        std::function<void(bool)> onChanged);
ListItemProps inputRow(const std::string &icon, const QString &title, const QString &subtitle, InputDelegate delegate);
ListItemProps tapRow(const std::string &icon, const QString &title, const QString &subtitle, std::function<void()> onTap,
                     QWidget *trailing = nullptr);

// A row that opens the list editor over `items` and writes a fresh copy of its values after
// every change in it, and again when it closes.
ListItemProps listEditorRow(state::Container &cells, const std::string &icon, const QString &title,
                            const QString &subtitle, const QString &editorTitle, const std::vector<std::string> &items,
                            std::function<void(TextList)> write);
// The same over a text-to-text map: each entry shows its key as title and value as subtitle.
ListItemProps mapEditorRow(state::Container &cells, const std::string &icon, const QString &title,
                           const QString &subtitle, const QString &editorTitle,
                           const std::vector<TextMap::Entry> &entries, std::function<void(TextMap)> write);

// ---- Cloud visibility ----

using VisibilityFlag = std::optional<bool> CloudAppSettingsVisibility::*;

// A row is left out exactly when the record is present and its flag is false.
bool rowShown(const std::optional<CloudAppSettingsVisibility> &visibility, std::optional<VisibilityFlag> flag);

// The flags as one comparable value, for a selector on the visibility record.
std::vector<std::optional<bool>> visibilityKey(const std::optional<CloudAppSettingsVisibility> &visibility);

// A list of rows with zero-height dividers between them (no header).
QList<QWidget *> flatRows(const QList<QWidget *> &rows);

} // namespace novarel::settings
