#pragma once
// The editor pages for a list of texts (`ListInputPage`) and a map from text to text
// (`MapInputPage`). Each edits a private copy, keeps its selection in its own member of
// selectedItemsProvider, and hands the whole list or map back as the page's result when the
// user leaves it; a back request with a selection only clears the selection. An opener that
// stores the values also takes them after every change, since a page can go without its back
// rule (another tab chosen, the app quit).
#include "models/collections.h"
#include "providers/app.h"
#include "state/cell.h"
#include "widgets/editor/list_ops.h"
#include "widgets/empty/null_status.h"
#include "widgets/input/reorderable_list.h"

#include <QPointer>
#include <QStringList>
#include <QVariant>
#include <QWidget>
#include <QCoroTask>

#include <functional>
#include <optional>
#include <string>

class QAbstractButton;
class QHBoxLayout;
class QVBoxLayout;

namespace novarel {

class CommonScaffold;

enum class InputTitleBarState {
    add,                // nothing selected, values as opened
    resetAndAdd,        // nothing selected, values changed
    deleteAndSelectAll, // something selected
};

// The title bar's state for a selection and whether the values differ from the opened ones.
InputTitleBarState inputTitleBarState(bool selectionEmpty, bool changed);

// What a back request does on an editor page.
enum class InputBackAction { clearSelection, leaveWithResult };
InputBackAction inputBackAction(bool selectionEmpty);

// The behaviour both editor pages share; the two pages supply their values.
class InputPageBase : public QWidget {
    Q_OBJECT
public:
    ~InputPageBase() override;

    const std::string &pageId() const { return pageId_; }
    InputTitleBarState titleBarState() const;
    // The selected values (list page) or keys (map page).
    QStringList selection() const;
    virtual bool changed() const = 0;
    // The page's result: the list of texts (QStringList) or the map as ordered entries
    // (MapEntries); a QVariantMap would lose the user's order.
    virtual QVariant result() const = 0;

    CommonScaffold *scaffold() const { return scaffold_; }
    ReorderableList *list() const { return list_; } // none while there are no values
    NullStatus *emptyState() const { return empty_; }
    // The title bar's buttons, in order.
    QList<QAbstractButton *> actionButtons() const;

    void handleSelected(const QString &key);
    void handleSelectAll();
    void handleDelete();
    QCoro::Task<void> handleReset();
    void handleReorder(int oldIndex, int newIndex);
    // Adds (no index) or edits the row at the index through the add dialog.
    QCoro::Task<void> handleAddOrEdit(std::optional<int> index);
    // The back rule: clears a selection, else closes the page with its result. Never lets the
    // default back action remove the page.
    QCoro::Task<bool> handleBack();

    // Hands the page's result to `save` after every change of its values.
    void saveEachChange(std::function<void(const QVariant &)> save);

signals:
    void valuesChanged();

protected:
    InputPageBase(const QString &title, state::Container *cells, QWidget *parent);
    // Builds the page; the subclass calls it once its values are in place.
    void init();

    virtual int count() const = 0;
    virtual QString keyAt(int index) const = 0;
    virtual QString titleAt(int index) const = 0;
    virtual QString subtitleAt(int) const { return {}; }
    virtual void removeKeys(const QStringList &keys) = 0;
    virtual void reorder(int oldIndex, int newIndex) = 0;
    virtual void resetValues() = 0;
    struct Edit {
        QWidget *dialog;
        std::function<void(const QVariant &)> apply;
    };
    virtual Edit editFor(std::optional<int> index) = 0;
    // Values changed: the body and the title bar follow.
    void refresh();

private:
    // Where on the page the keyboard is, told by what the control does rather than by the
    // widget, which a rebuild replaces.
    struct FocusSpot {
        enum class Kind { none, action, row } kind = Kind::none;
        QString action; // the title bar button's object name
        int row = -1;
        bool checkBox = false; // the row's check box rather than the row
    };
    FocusSpot focusSpot() const;
    void restoreFocus(const FocusSpot &spot);
    void writeSelection(Set<std::string> selection);
    Set<std::string> readSelection() const;
    // Each builds the new controls and hands back the ones they replace, still in place, so
    // that the keyboard can move to the new ones before the old ones go.
    QList<QWidget *> rebuildActions();
    QList<QWidget *> rebuildBody();
    QWidget *buildRow(int index, bool decorator);

    QString title_;
    state::Container *cells_;
    std::string pageId_;
    std::optional<state::NotifierProvider<SelectedItems>> selectionCell_;
    state::Subscription selectionWatch_;
    CommonScaffold *scaffold_ = nullptr;
    QWidget *actions_ = nullptr;
    QHBoxLayout *actionsLayout_ = nullptr;
    QList<QAbstractButton *> buttons_; // the title bar's current buttons, in order
    QWidget *body_ = nullptr;
    QVBoxLayout *bodyLayout_ = nullptr;
    QPointer<ReorderableList> list_;
    QPointer<NullStatus> empty_;
    std::function<void(const QVariant &)> save_;
};

class ListInputPage : public InputPageBase {
    Q_OBJECT
public:
    // `cells` none: the app's state container.
    ListInputPage(const QString &title, QStringList items, std::function<QString(const QString &)> titleBuilder,
                  state::Container *cells = nullptr, QWidget *parent = nullptr);
    const QStringList &items() const { return items_; }
    bool changed() const override { return items_ != originItems_; }
    QVariant result() const override { return QVariant::fromValue(items_); }

    // The add dialog's check: a value the list holds is refused, unless it is the one edited.
    static std::optional<std::string> uniqueValidator(const QStringList &items, const std::optional<QString> &edited,
                                                      const std::string &text);

protected:
    int count() const override { return static_cast<int>(items_.size()); }
    QString keyAt(int index) const override { return items_[index]; }
    QString titleAt(int index) const override;
    void removeKeys(const QStringList &keys) override;
    void reorder(int oldIndex, int newIndex) override;
    void resetValues() override { items_ = originItems_; }
    Edit editFor(std::optional<int> index) override;

private:
    QStringList items_;
    const QStringList originItems_;
    std::function<QString(const QString &)> titleBuilder_;
};

class MapInputPage : public InputPageBase {
    Q_OBJECT
public:
    using Entry = QPair<QString, QString>;
    MapInputPage(const QString &title, MapEntries map, std::function<QString(const Entry &)> titleBuilder,
                 std::function<QString(const Entry &)> subtitleBuilder, state::Container *cells = nullptr,
                 QWidget *parent = nullptr);
    const MapEntries &entries() const { return items_; }
    bool changed() const override { return items_ != originItems_; }
    QVariant result() const override { return QVariant::fromValue(items_); }

    // The key field's check: a key another entry holds is refused; values may repeat.
    static std::optional<std::string> uniqueValidator(const MapEntries &entries, const std::optional<QString> &editedKey,
                                                      const std::string &text);

protected:
    int count() const override { return static_cast<int>(items_.size()); }
    QString keyAt(int index) const override { return items_[index].first; }
    QString titleAt(int index) const override;
    QString subtitleAt(int index) const override;
    void removeKeys(const QStringList &keys) override;
    void reorder(int oldIndex, int newIndex) override;
    void resetValues() override { items_ = originItems_; }
    Edit editFor(std::optional<int> index) override;

private:
    MapEntries items_;
    const MapEntries originItems_;
    std::function<QString(const Entry &)> titleBuilder_;
    std::function<QString(const Entry &)> subtitleBuilder_;
};

} // namespace novarel
