/*
 * Runs an editor page whose title bar and body are rebuilt from the current values and selection
 * after a change. A subclass constructor puts its values in place and then calls init, which
 * builds the frame and starts watching the selection cell. User actions go through the handle
 * methods: those that alter values call the subclass hooks, emit valuesChanged and then cause a
 * redraw, while those that alter the selection write the cell and let its notification redraw. The
 * free functions at the top decide which buttons show and what a back request does. Callbacks hold
 * a QPointer to the page, because a dialog or a queued event can outlast it.
 */
#include "pages/input_page.h"

#include "common/utils.h"
#include "global_state.h"
#include "l10n/app_localizations.h"
#include "router/overlay_navigation.h"
#include "widgets/button/buttons.h"
#include "widgets/dialog/dialogs.h"
#include "widgets/empty/null_status.h"
#include "widgets/input/input_list_item.h"
#include "widgets/input/reorderable_list.h"
#include "widgets/list/controls.h"
#include "widgets/scaffold/common_scaffold.h"
#include "widgets/scroll/scrolling.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

namespace novarel {

// A selection outranks changed values: with something selected and the values changed the answer
// is deleteAndSelectAll, and resetAndAdd returns once the selection is cleared.
InputTitleBarState inputTitleBarState(bool selectionEmpty, bool changed) {
    if (!selectionEmpty) return InputTitleBarState::deleteAndSelectAll;
    return changed ? InputTitleBarState::resetAndAdd : InputTitleBarState::add;
}

InputBackAction inputBackAction(bool selectionEmpty) {
    return selectionEmpty ? InputBackAction::leaveWithResult : InputBackAction::clearSelection;
}

namespace {

// The gaps of the title bar: 2 after the first button and 8 after the second, on top of the
// 4 the frame puts between actions and the 8 after the last.
constexpr int kFirstGap = 2 + 4 + 4;
constexpr int kSecondGap = 8 + 4;

// The keys come in the set's own iteration order, which callers should not take for the order of
// the rows.
QStringList keysOf(const Set<std::string> &set) {
    QStringList out;
    for (const auto &s : set) out << QString::fromStdString(s);
    return out;
}

} // namespace

// ---- InputPageBase ----

InputPageBase::InputPageBase(const QString &title, state::Container *cells, QWidget *parent)
    : QWidget(parent), title_(title), cells_(cells ? cells : &GlobalState::instance().cells()), pageId_(Utils::id()) {
    // save_ is looked up when the signal fires, so it may be set long after construction, and
    // nothing is stored until then. This connection is made first and Qt runs slots in connection
    // order, so the save happens before other listeners hear of the change.
    connect(this, &InputPageBase::valuesChanged, this, [this] {
        if (save_) save_(result());
    });
}

InputPageBase::~InputPageBase() {
    // The page's selection cell goes with the page.
    selectionWatch_.close();
}

// Kept out of the base constructor because refresh calls count, changed and other pure virtual
// methods, which cannot be dispatched to the subclass until its own constructor runs. The order
// inside matters as well: the cell and both layouts must exist before the first refresh.
void InputPageBase::init() {
    selectionCell_.emplace(selectedItemsProvider(pageId_));
    actions_ = new QWidget();
    actionsLayout_ = new QHBoxLayout(actions_);
    actionsLayout_->setContentsMargins(0, 0, 0, 0);
    actionsLayout_->setSpacing(0);
    body_ = new QWidget();
    bodyLayout_ = new QVBoxLayout(body_);
    bodyLayout_->setContentsMargins(0, 0, 0, 0);
    CommonScaffoldProps props;
    props.title = title_;
    props.body = body_;
    props.actions = {actions_};
    scaffold_ = new CommonScaffold(props);
    QPointer<InputPageBase> self(this);
    // handleBack answers false in both of its branches, so the scope does not pop the page itself;
    // leaving happens through popRoute inside handleBack.
    auto *scope = new CommonPopScope(scaffold_, [self](QWidget *) -> QCoro::Task<bool> {
        if (!self) co_return false;
        auto back = self->handleBack();
        const bool pop = co_await back;
        co_return pop;
    });
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(scope);
    // Watching the cell keeps it for as long as the page lives.
    selectionWatch_ = cells_->listen(*selectionCell_, [self](const Set<std::string> &) {
        if (self) self->refresh();
    });
    // The first fill: up to here the title bar and body layouts are empty.
    refresh();
}

// Dereferences selectionCell_, so it must not be called before init has set it.
Set<std::string> InputPageBase::readSelection() const { return cells_->read(*selectionCell_); }

// The watch set up in init turns the change into a refresh, so callers need not redraw after it.
void InputPageBase::writeSelection(Set<std::string> selection) {
    cells_->notifier(*selectionCell_).setValue(std::move(selection));
}

// Replaces an earlier save function; an empty one turns saving off. Nothing is saved at the time
// of this call, only at the next change.
void InputPageBase::saveEachChange(std::function<void(const QVariant &)> save) { save_ = std::move(save); }

QStringList InputPageBase::selection() const { return keysOf(readSelection()); }

// Compares the present values with the opened ones instead of keeping a flag, so undoing a change
// by hand brings the bar back to its add state.
InputTitleBarState InputPageBase::titleBarState() const { return inputTitleBarState(readSelection().empty(), changed()); }

QList<QAbstractButton *> InputPageBase::actionButtons() const { return buttons_; }

void InputPageBase::refresh() {
    // Every change rebuilds the title bar and the rows, the control the keyboard is on with
    // them: the keyboard moves to the control that took its place before that one goes, so
    // it is never left on a hidden or deleted widget (the Add button after an addition).
    const FocusSpot spot = focusSpot();
    // Both rebuilds must come before restoreFocus, which looks up its target in the new buttons_
    // and list_.
    QList<QWidget *> replaced = rebuildActions();
    replaced += rebuildBody();
    restoreFocus(spot);
    // A refresh can start inside a click on one of these very widgets, so they are deleted later
    // from the event loop, not here. They have left the layout but are still children of the page,
    // hence hidden until then.
    for (QWidget *w : replaced) w->hide(), w->deleteLater();
}

// Must run before a rebuild, while buttons_ and list_ still describe the widgets on screen. Focus
// outside the page, or on a part of it that is not rebuilt, gives kind none, and restoreFocus then
// leaves the keyboard alone.
InputPageBase::FocusSpot InputPageBase::focusSpot() const {
    QWidget *focus = QApplication::focusWidget();
    if (!focus || !isAncestorOf(focus)) return {};
    if (actions_->isAncestorOf(focus)) {
        // The focus may sit on a widget inside a button, so the walk goes up through the parents
        // until it meets one listed in buttons_.
        for (QWidget *w = focus; w && w != actions_; w = w->parentWidget()) {
            if (auto *button = qobject_cast<QAbstractButton *>(w); button && buttons_.contains(button))
                return {.kind = FocusSpot::Kind::action, .action = button->objectName(), .row = -1, .checkBox = false};
        }
        // An empty action name matches no button, so restoreFocus falls back to the last one.
        return {.kind = FocusSpot::Kind::action, .action = {}, .row = -1, .checkBox = false};
    }
    if (!list_) return {};
    const QList<QWidget *> rows = list_->rows();
    for (int i = 0; i < rows.size(); ++i) {
        if (rows[i] != focus && !rows[i]->isAncestorOf(focus)) continue;
        // The cast relies on buildRow being the source of the rows handed to the list.
        auto *row = static_cast<CommonSelectedInputListItem *>(rows[i]);
        return {.kind = FocusSpot::Kind::row, .action = {}, .row = i, .checkBox = focus == row->checkBox()};
    }
    return {};
}

void InputPageBase::restoreFocus(const FocusSpot &spot) {
    if (spot.kind == FocusSpot::Kind::none || buttons_.isEmpty()) return;
    // The title bar's last button (Add, or Select all while selecting) stands in for a
    // control that went: a deleted row, the bin once nothing is selected.
    QWidget *target = buttons_.last();
    if (spot.kind == FocusSpot::Kind::action) {
        for (auto *button : buttons_)
            if (button->objectName() == spot.action) target = button;
    } else if (list_ && !list_->rows().isEmpty()) {
        const QList<QWidget *> rows = list_->rows();
        // The row number is clamped to the new list: with the keyboard on row 4 of five and one
        // row gone, min(4, 3) picks row 3, the new last one. An emptied list does not get here and
        // keeps the title bar's last button.
        auto *row = static_cast<CommonSelectedInputListItem *>(rows[std::min(spot.row, int(rows.size()) - 1)]);
        target = spot.checkBox ? static_cast<QWidget *>(row->checkBox()) : row->tile();
    }
    target->setFocus(Qt::OtherFocusReason);
}

// Takes the old widgets out of the layout without deleting them. Deleting a layout item leaves its
// widget alive, and a spacing item has no widget to hand back.
QList<QWidget *> InputPageBase::rebuildActions() {
    QList<QWidget *> replaced;
    while (auto *item = actionsLayout_->takeAt(0)) {
        if (auto *w = item->widget()) replaced << w;
        delete item;
    }
    buttons_.clear();
    // The themed wrapper goes into the layout while buttons_ keeps the button itself. The object
    // name is what focusSpot records and restoreFocus matches, so it has to stay the same from one
    // rebuild to the next.
    const auto add = [this](QAbstractButton *button, QWidget *themed, const char *name) {
        button->setObjectName(QString::fromLatin1(name));
        buttons_ << button;
        actionsLayout_->addWidget(themed);
        // Shown at once instead of when the layout gets to it, so that restoreFocus can move the
        // keyboard here in the same pass.
        themed->show();
    };
    const auto &l10n = appLocalizations();
    QPointer<InputPageBase> self(this);
    const auto state = titleBarState();
    if (state != InputTitleBarState::add) {
        const bool selecting = state == InputTitleBarState::deleteAndSelectAll;
        auto *button = new IconButton(selecting ? "delete" : "replay", selecting ? l10n.delete_() : l10n.reset());
        button->setFilledTonal(true);
        // The lambda keeps the state the button was drawn for. The task handleReset returns can be
        // dropped, since a QCoro task starts at once and runs on without its handle.
        connect(button, &QAbstractButton::clicked, this, [self, selecting] {
            if (!self) return;
            if (selecting) self->handleDelete();
            else self->handleReset();
        });
        add(button, new CommonMinIconButtonTheme(button), selecting ? "delete" : "reset");
        actionsLayout_->addSpacing(kFirstGap);
    }
    if (state == InputTitleBarState::deleteAndSelectAll) {
        auto *selectAll = new FilledButton(l10n.selectAll());
        connect(selectAll, &QAbstractButton::clicked, this, [self] {
            if (self) self->handleSelectAll();
        });
        add(selectAll, new CommonMinFilledButtonTheme(selectAll), "selectAll");
    } else {
        auto *addButton = new FilledButton(l10n.add());
        addButton->setTonal(true);
        connect(addButton, &QAbstractButton::clicked, this, [self] {
            if (self) self->handleAddOrEdit(std::nullopt);
        });
        add(addButton, new CommonMinFilledButtonTheme(addButton), "add");
    }
    actionsLayout_->addSpacing(kSecondGap);
    return replaced;
}

// Serves both the rows in the list and, with decorator set, the copy the list asks for by index.
// Selecting is bound to the key and pressing to the index; the index holds because a change of the
// values rebuilds the rows. A single row is both first and last.
QWidget *InputPageBase::buildRow(int index, bool decorator) {
    const QString key = keyAt(index);
    const Set<std::string> selected = readSelection();
    QPointer<InputPageBase> self(this);
    CommonSelectedInputListItemProps props;
    props.isSelected = selected.contains(key.toStdString());
    props.selecting = !selected.empty();
    props.title = titleAt(index);
    props.subtitle = subtitleAt(index);
    props.isFirst = index == 0;
    props.isLast = index == count() - 1;
    props.isDecorator = decorator;
    props.onSelected = [self, key] {
        if (self) self->handleSelected(key);
    };
    props.onPressed = [self, index] {
        if (self) self->handleAddOrEdit(index);
    };
    return new CommonSelectedInputListItem(props);
}

QList<QWidget *> InputPageBase::rebuildBody() {
    int scroll = 0;
    QList<QWidget *> replaced;
    while (auto *item = bodyLayout_->takeAt(0)) {
        if (auto *area = qobject_cast<QScrollArea *>(item->widget())) scroll = area->verticalScrollBar()->value();
        if (auto *w = item->widget()) replaced << w;
        delete item;
    }
    // The old widgets live on until refresh disposes of them, so these pointers would not clear by
    // themselves yet.
    list_ = nullptr;
    empty_ = nullptr;
    if (count() == 0) {
        empty_ = new NullStatus([] { return appLocalizations().noData(); }, EmptyIllustration::data);
        bodyLayout_->addWidget(empty_);
        empty_->show();
        return replaced;
    }
    QList<QWidget *> rows;
    for (int i = 0; i < count(); ++i) rows << buildRow(i, false);
    QPointer<InputPageBase> self(this);
    list_ = new ReorderableList(
        rows, [self](int index) { return self ? self->buildRow(index, true) : nullptr; },
        [self](int oldIndex, int newIndex) {
            if (self) self->handleReorder(oldIndex, newIndex);
        });
    auto *area = new QScrollArea();
    area->setFrameShape(QFrame::NoFrame);
    area->setWidgetResizable(true);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area->setWidget(list_);
    // The scroll area paints its content's background; the page's surface shows instead.
    list_->setAutoFillBackground(false);
    area->viewport()->setAutoFillBackground(false);
    // A press and hold lifts a row, so the mouse does not drag the view.
    applyBaseScrollBehavior(area, {.dragScroll = false});
    bodyLayout_->addWidget(area);
    area->show();
    // The new scroll bar has no range before the area is laid out, and a value set now would be
    // cut to zero. The zero timer waits for the event loop, with the area as context so that the
    // call is dropped if the area goes first. A shorter list limits the value to its new maximum.
    QTimer::singleShot(0, area, [area, scroll] { area->verticalScrollBar()->setValue(scroll); });
    return replaced;
}

// Toggles one key by building a new set: with a and b selected, b leaves a, and c gives a, b and
// c.
void InputPageBase::handleSelected(const QString &key) {
    std::vector<std::string> next;
    bool had = false;
    for (const auto &s : readSelection()) {
        if (s == key.toStdString()) had = true;
        else next.push_back(s);
    }
    if (!had) next.push_back(key.toStdString());
    writeSelection(Set<std::string>(std::move(next)));
}

// Also toggles: with rows a, b and c, a selection of a and b becomes all three, and a further call
// finds nothing missing and clears it.
void InputPageBase::handleSelectAll() {
    const Set<std::string> selected = readSelection();
    std::vector<std::string> all;
    bool everything = true;
    for (int i = 0; i < count(); ++i) {
        const std::string key = keyAt(i).toStdString();
        all.push_back(key);
        if (!selected.contains(key)) everything = false;
    }
    writeSelection(everything ? Set<std::string>() : Set<std::string>(std::move(all)));
}

void InputPageBase::handleDelete() {
    removeKeys(selection());
    // The values change first: the selection's notification then redraws the new list.
    emit valuesChanged();
    // With nothing selected, writing an empty set would change nothing that a redraw could depend
    // on, so the page is refreshed directly.
    if (readSelection().empty()) refresh();
    else writeSelection({});
}

QCoro::Task<void> InputPageBase::handleReset() {
    QPointer<InputPageBase> self(this);
    ShowMessageOptions options;
    options.context = this;
    auto asked = GlobalState::instance().showMessage({MessageText{MessageText::Style::plain,
                                                                  &AppLocalizations::resetPageChangesTip}},
                                                     options);
    const std::optional<bool> answer = co_await asked;
    // No answer and a plain no both stop here, as an empty optional also differs from true. The
    // page is checked first because it can be closed while the question is open.
    if (!self || answer != true) co_return;
    self->resetValues();
    emit self->valuesChanged();
    self->refresh();
}

// The selection is held by key, so it stays with the moved values and is not rewritten; that is
// why the redraw is called for here.
void InputPageBase::handleReorder(int oldIndex, int newIndex) {
    reorder(oldIndex, newIndex);
    emit valuesChanged();
    refresh();
}

QCoro::Task<void> InputPageBase::handleAddOrEdit(std::optional<int> index) {
    // The index comes from a row's callback, so it is checked against the present count before
    // editFor reads the value there.
    if (index && (*index < 0 || *index >= count())) co_return;
    QPointer<InputPageBase> self(this);
    // The edit stays in the coroutine's frame while the dialog is open, which keeps its apply
    // function alive for the result.
    Edit edit = editFor(index);
    auto shown = showCommonDialog(this, edit.dialog);
    const std::optional<QVariant> result = co_await shown;
    // A dialog closed without a result leaves the values as they are, with no signal and no
    // redraw.
    if (!self || !result) co_return;
    edit.apply(*result);
    emit self->valuesChanged();
    self->refresh();
}

// A selection takes two back requests to leave: the first clears it, the second finds it empty and
// closes the page.
QCoro::Task<bool> InputPageBase::handleBack() {
    if (inputBackAction(readSelection().empty()) == InputBackAction::clearSelection) {
        writeSelection({});
        co_return false;
    }
    // The page leaves by itself so that it can hand its values over.
    popRoute(this, result());
    co_return false;
}

// ---- ListInputPage ----

ListInputPage::ListInputPage(const QString &title, QStringList items, std::function<QString(const QString &)> titleBuilder,
                             state::Container *cells, QWidget *parent)
    : InputPageBase(title, cells, parent), items_(items), originItems_(std::move(items)),
      titleBuilder_(std::move(titleBuilder)) {
    // items_ is declared before originItems_, so it copies the parameter before that is moved
    // from. The member order in the class must stay that way.
    init();
}

// An empty optional means the text is accepted. With a and b in the list and a being edited, a and
// c pass and b is refused; the comparison is case-sensitive.
std::optional<std::string> ListInputPage::uniqueValidator(const QStringList &items, const std::optional<QString> &edited,
                                                          const std::string &text) {
    const QString value = QString::fromStdString(text);
    if (!items.contains(value) || (edited && *edited == value)) return std::nullopt;
    return appLocalizations().existsTip(appLocalizations().value()).toStdString();
}

QString ListInputPage::titleAt(int index) const { return titleBuilder_ ? titleBuilder_(items_[index]) : items_[index]; }

void ListInputPage::removeKeys(const QStringList &keys) { items_ = listDelete(items_, keys); }

void ListInputPage::reorder(int oldIndex, int newIndex) { items_ = listReorder(items_, oldIndex, newIndex); }

// Remembers the edited text by value, not by index, for both the check and the change. The apply
// function touches items_ alone; handleAddOrEdit sends the signal and redraws.
InputPageBase::Edit ListInputPage::editFor(std::optional<int> index) {
    const auto &l10n = appLocalizations();
    const std::optional<QString> edited = index ? std::optional<QString>(items_[*index]) : std::nullopt;
    QPointer<ListInputPage> self(this);
    // The check reads the page's items at the time it runs, not a copy from when the dialog
    // opened. Once the page is gone it accepts the text, and apply then does nothing.
    Field field{l10n.value().toStdString(), edited.value_or(QString()).toStdString(),
                [self, edited](const std::string &text) -> std::optional<std::string> {
                    if (!self) return std::nullopt;
                    return uniqueValidator(self->items_, edited, text);
                }};
    auto *dialog = new AddDialog(LocalText(edited ? &AppLocalizations::edit : &AppLocalizations::add), std::nullopt, field);
    return {dialog, [self, edited](const QVariant &result) {
                if (!self) return;
                const QString value = result.toString();
                self->items_ = edited ? listEdit(self->items_, *edited, value) : listAdd(self->items_, value);
            }};
}

// ---- MapInputPage ----

MapInputPage::MapInputPage(const QString &title, MapEntries map, std::function<QString(const Entry &)> titleBuilder,
                           std::function<QString(const Entry &)> subtitleBuilder, state::Container *cells, QWidget *parent)
    : InputPageBase(title, cells, parent), items_(map), originItems_(std::move(map)),
      titleBuilder_(std::move(titleBuilder)), subtitleBuilder_(std::move(subtitleBuilder)) {
    // As on the list page, items_ has to be declared before originItems_ so that the copy precedes
    // the move.
    init();
}

// Looks at keys alone. With keys a and b and a being edited, keeping a passes, renaming it to b is
// refused and renaming it to c passes.
std::optional<std::string> MapInputPage::uniqueValidator(const MapEntries &entries, const std::optional<QString> &editedKey,
                                                         const std::string &text) {
    const QString key = QString::fromStdString(text);
    const bool exists = std::any_of(entries.begin(), entries.end(), [&key](const Entry &e) { return e.first == key; });
    if (!exists || (editedKey && *editedKey == key)) return std::nullopt;
    return appLocalizations().existsTip(appLocalizations().key()).toStdString();
}

QString MapInputPage::titleAt(int index) const { return titleBuilder_ ? titleBuilder_(items_[index]) : items_[index].first; }

QString MapInputPage::subtitleAt(int index) const {
    return subtitleBuilder_ ? subtitleBuilder_(items_[index]) : items_[index].second;
}

void MapInputPage::removeKeys(const QStringList &keys) { items_ = mapDelete(items_, keys); }

void MapInputPage::reorder(int oldIndex, int newIndex) { items_ = mapReorder(items_, oldIndex, newIndex); }

InputPageBase::Edit MapInputPage::editFor(std::optional<int> index) {
    const auto &l10n = appLocalizations();
    const std::optional<Entry> edited = index ? std::optional<Entry>(items_[*index]) : std::nullopt;
    const std::optional<QString> editedKey = edited ? std::optional<QString>(edited->first) : std::nullopt;
    QPointer<MapInputPage> self(this);
    Field keyField{l10n.key().toStdString(), editedKey.value_or(QString()).toStdString(),
                   [self, editedKey](const std::string &text) -> std::optional<std::string> {
                       if (!self) return std::nullopt;
                       return uniqueValidator(self->items_, editedKey, text);
                   }};
    // The value field gets an empty validator, so no uniqueness check applies to it.
    Field valueField{l10n.value().toStdString(), edited ? edited->second.toStdString() : std::string(), {}};
    auto *dialog = new AddDialog(LocalText(edited ? &AppLocalizations::edit : &AppLocalizations::add), keyField, valueField);
    return {dialog, [self, editedKey](const QVariant &result) {
                if (!self) return;
                const auto pair = result.value<std::pair<QString, QString>>();
                // An edit passes the key as it was at opening beside the new one, because the
                // dialog may have changed it.
                self->items_ = editedKey ? mapEdit(self->items_, *editedKey, pair.first, pair.second)
                                         : mapPut(self->items_, pair.first, pair.second);
            }};
}

} // namespace novarel
