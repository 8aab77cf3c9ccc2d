/*
 * Hosts one list row whose props come from a stored build callback, and supplies helpers that fill
 * such props. The first rebuild creates the row and later ones push new props into it. The two
 * editor helpers copy their entries into Qt types, open a page on that copy and send both the
 * saves during editing and the closing result through one store closure. The remaining helpers
 * decide which rows appear and put dividers between them.
 */
#include "pages/settings/setting_item.h"

#include "widgets/card/card.h"
#include "pages/input_page.h"

#include <QApplication>
#include <QEvent>
#include <QVBoxLayout>

namespace novarel::settings {

SettingItem::SettingItem(const QString &name, Build build, QWidget *parent)
    : QWidget(parent), build_(std::move(build)), layout_(new QVBoxLayout(this)) {
    // The name must be set before rebuild() runs, because the inner row's name is derived from it:
    // LogLevelItem gives LogLevelItemRow.
    setObjectName(name);
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->setSpacing(0);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    // Runs the build callback inside the constructor, so whatever it captures must be ready before
    // the item is created.
    rebuild();
}

// row_ is a QPointer, so if the row was destroyed elsewhere it reads as null and a new one is
// created.
void SettingItem::rebuild() {
    if (row_) {
        // In place: a row replaced by a new widget would hand its focus down the list.
        row_->setProps(build_());
        return;
    }
    row_ = new ListItem(build_(), this);
    row_->setObjectName(objectName() + QStringLiteral("Row"));
    layout_->addWidget(row_);
}

void SettingItem::changeEvent(QEvent *event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LanguageChange) rebuild();
}

// Makes a new widget without a parent on each call; an empty icon name gives null, meaning no
// leading widget.
QWidget *leadingIcon(const std::string &icon) {
    if (icon.empty()) return nullptr;
    constexpr int iconSize = 24;
    return new IconView(icon, iconSize);
}

// The value is fixed when the props are built, so the switch follows its setting only through a
// rebuild.
ListItemProps switchRow(const std::string &icon, const QString &title, const QString &subtitle, bool value,
                        std::function<void(bool)> onChanged) {
    ListItemProps props;
    props.leading = leadingIcon(icon);
    props.title = title;
    props.subtitle = subtitle;
    props.delegate = SwitchDelegate{value, std::move(onChanged)};
    return props;
}

ListItemProps inputRow(const std::string &icon, const QString &title, const QString &subtitle, InputDelegate delegate) {
    ListItemProps props;
    props.leading = leadingIcon(icon);
    props.title = title;
    props.subtitle = subtitle;
    props.delegate = std::move(delegate);
    return props;
}

ListItemProps tapRow(const std::string &icon, const QString &title, const QString &subtitle, std::function<void()> onTap,
                     QWidget *trailing) {
    ListItemProps props;
    props.leading = leadingIcon(icon);
    props.title = title;
    props.subtitle = subtitle;
    props.trailing = trailing;
    props.onTap = std::move(onTap);
    return props;
}

ListItemProps listEditorRow(state::Container &cells, const std::string &icon, const QString &title,
                            const QString &subtitle, const QString &editorTitle, const std::vector<std::string> &items,
                            std::function<void(TextList)> write) {
    // A snapshot taken when the row is built; the editor opens on these texts and not on a fresh
    // read of the cell.
    QStringList texts;
    for (const auto &item : items) texts << QString::fromStdString(item);
    // A result of another type is dropped without a write. Otherwise the whole list is replaced,
    // so an emptied editor writes an empty list.
    auto store = [write](const QVariant &result) {
        if (!result.canConvert<QStringList>()) return;
        std::vector<std::string> next;
        for (const auto &t : result.value<QStringList>()) next.push_back(t.toStdString());
        write(TextList(std::move(next)));
    };
    OpenDelegate d;
    // The container is captured by reference and must outlive the row, while the title, texts and
    // store closure are copies.
    d.page = [&cells, editorTitle, texts, store] {
        auto *page = new ListInputPage(editorTitle, texts, [](const QString &t) { return t; }, &cells);
        page->saveEachChange(store);
        return page;
    };
    // Closing without a result writes nothing here; changes already saved during editing stay.
    d.onChanged = [store](std::optional<QVariant> result) {
        if (result) store(*result);
    };
    ListItemProps props;
    props.leading = leadingIcon(icon);
    props.title = title;
    props.subtitle = subtitle;
    props.delegate = std::move(d);
    return props;
}

ListItemProps mapEditorRow(state::Container &cells, const std::string &icon, const QString &title,
                           const QString &subtitle, const QString &editorTitle,
                           const std::vector<TextMap::Entry> &entries, std::function<void(TextMap)> write) {
    MapEntries texts;
    for (const auto &[k, v] : entries) texts.push_back({QString::fromStdString(k), QString::fromStdString(v)});
    // Converts the pairs one by one in the editor's order and replaces the whole map; a result
    // that is not MapEntries is ignored.
    auto store = [write](const QVariant &result) {
        if (!result.canConvert<MapEntries>()) return;
        std::vector<TextMap::Entry> next;
        for (const auto &[k, v] : result.value<MapEntries>()) next.emplace_back(k.toStdString(), v.toStdString());
        write(TextMap(std::move(next)));
    };
    OpenDelegate d;
    d.page = [&cells, editorTitle, texts, store] {
        auto *page = new MapInputPage(
            editorTitle, texts, [](const MapInputPage::Entry &e) { return e.first; },
            [](const MapInputPage::Entry &e) { return e.second; }, &cells);
        page->saveEachChange(store);
        return page;
    };
    d.onChanged = [store](std::optional<QVariant> result) {
        if (result) store(*result);
    };
    ListItemProps props;
    props.leading = leadingIcon(icon);
    props.title = title;
    props.subtitle = subtitle;
    props.delegate = std::move(d);
    return props;
}

// The flag is a pointer to a member, so one function serves every row. A row without a flag is
// shown, and so is one whose flag is unset in a present record.
bool rowShown(const std::optional<CloudAppSettingsVisibility> &visibility, std::optional<VisibilityFlag> flag) {
    if (!visibility || !flag) return true;
    const std::optional<bool> &value = (*visibility).*(*flag);
    return value.value_or(true);
}

// An absent record gives an empty vector and a present one gives 14 elements, so the two differ
// even when every flag is unset. A flag missing from this list would not make a selector notice
// its change.
std::vector<std::optional<bool>> visibilityKey(const std::optional<CloudAppSettingsVisibility> &visibility) {
    if (!visibility) return {};
    const auto &v = *visibility;
    return {true,           v.testUrl,         v.logLevel,        v.allowLan,      v.keepAliveInterval,
            v.hosts,        v.unifiedDelay,    v.appendSystemDns, v.findProcessMode, v.tcpConcurrent,
            v.geodataLoader, v.externalController, v.toolsLogs,   v.toolsConnections};
}

// The divider goes before each row except the first, so three rows give five widgets and an empty
// list stays empty.
QList<QWidget *> flatRows(const QList<QWidget *> &rows) {
    QList<QWidget *> out;
    for (qsizetype i = 0; i < rows.size(); ++i) {
        if (i > 0) out << new Divider();
        out << rows[i];
    }
    return out;
}

} // namespace novarel::settings
