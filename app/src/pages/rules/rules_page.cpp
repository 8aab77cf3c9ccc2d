/*
 * Shows the added rules as a selectable, reorderable list, with a form for adding or editing one
 * rule. The rules and the selection live in env_.cells, not in the widgets: handlers write there,
 * the two listeners call scheduleRebuild, and rebuild copies both back into rows on the next turn
 * of the event loop. Delete, reorder and edit are coroutines that change the stored rules first
 * and then await applyRules. The editor hands its rule back through a shared optional that stays
 * empty unless the form passes its checks. Code running after a dialog has been awaited checks a
 * QPointer first, because the page may have gone meanwhile.
 */
#include "pages/rules/rules_page.h"

#include "widgets/text/window_retexting.h"
#include "common/detach.h"
#include "common/text_styles.h"
#include "common/utils.h"
#include "l10n/app_localizations.h"
#include "models/design_tokens.h"
#include "providers/app.h"
#include "providers/config.h"
#include "router/overlay.h"
#include "widgets/button/buttons.h"
#include "widgets/card/card.h"
#include "widgets/dialog/dialogs.h"
#include "widgets/empty/null_status.h"
#include "pages/tool_list.h"
#include "widgets/list/controls.h"
#include "widgets/list/list_item.h"
#include "widgets/scaffold/common_scaffold.h"
#include "widgets/style/choice_role.h"
#include "widgets/style/view_context.h"

#include <QApplication>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTimer>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace novarel {

namespace {

struct RulesPageStyle {
    int targetWidth = 200;
    int targetMenuRows = 6; // about 250 high
    int flagSpacing = tokens::space::sm;
    int fieldSpacing = tokens::space::md;
    int listTop = tokens::space::md;
    int actionSpacing = tokens::space::sm;
};
const RulesPageStyle kRulesPageStyle{};

QString wire(RuleAction action) {
    return QString::fromStdString(std::string(wireText(action)));
}

// Where the parts of a row lie: the card inside the row's margins, and the check box at the
// card's right end (a click there selects, anywhere else edits).
struct RuleRowGeometry {
    QRectF card;
    QRectF check;
    QRectF title;
};

// Painting and click handling both take their rectangles from here, so the box that is drawn is
// also the one that is hit. The title stops one paddingX short of the box: were paddingX 16 and
// checkBox 18, the box would end 16 before the card's right edge and the title 50 before it.
RuleRowGeometry ruleRowGeometry(const QRect &row) {
    const auto &st = kSelectedListItemStyle;
    RuleRowGeometry g;
    g.card = QRectF(row).marginsRemoved(QMarginsF(st.margin));
    g.check = QRectF(g.card.right() - st.paddingX - st.checkBox, g.card.center().y() - st.checkBox / 2.0, st.checkBox,
                     st.checkBox);
    g.title = g.card.adjusted(st.paddingX, 0, -(st.paddingX * 2 + st.checkBox), 0);
    return g;
}

// Rows share one height, the tallest of three candidates plus the margins that ruleRowGeometry
// takes off again. With fonts 18 and 20 high and a box of 18, the candidates are 50, 44 and 42, so
// 50 wins. No widget is passed to textTheme because the list asks for this while it is still being
// constructed.
int ruleRowHeight() {
    const auto &st = kSelectedListItemStyle;
    const TextStyles &text = textTheme(nullptr);
    const int inner = std::max({QFontMetrics(text.bodyMedium).height() + 32,
                                QFontMetrics(toJetBrainsMono(text.bodyLarge)).height() + 24,
                                st.checkBox + 24});
    return inner + st.margin.top() + st.margin.bottom();
}

// The order is back to front: card, hover or press layer, text, check box, and the focus ring last
// so that nothing covers it. The pen is off while the card is filled, which keeps it free of an
// outline, and is set to the content colour before the text is drawn.
void paintRuleRow(QPainter &p, const QRect &rect, const RuleRow &row, const RowState &state, const QWidget *view) {
    const auto &st = kSelectedListItemStyle;
    const ColorScheme &scheme = colorScheme(view);
    const TextStyles &text = textTheme(view);
    const RuleRowGeometry g = ruleRowGeometry(rect);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    // A painted row of the selectable list: the filled card's colours.
    const CardColors colors = commonCardColors(scheme, CommonCardType::filled, row.selected, false);
    p.setBrush(colors.background);
    p.drawRoundedRect(g.card, st.radius, st.radius);
    const QColor content = colors.foreground;
    paintStateLayer(p, g.card, st.radius, content, state);
    p.setPen(content);
    // A rule line in the monospace face, so its keyword, content and target read as code.
    const QFont face = toJetBrainsMono(text.bodyLarge);
    p.setFont(face);
    // The rule's own text, never markup.
    const QString title = QFontMetrics(face)
                              .elidedText(QString::fromStdString(row.rule.value()), Qt::ElideRight,
                                          static_cast<int>(g.title.width()));
    p.drawText(g.title, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, title);
    paintCheckBox(p, g.check, row.selected, scheme);
    if (state.focused) paintFocusRing(p, g.card, st.radius, scheme);
}

} // namespace

// The painted rows of the rules page. Space selects the current row, Enter edits it, Delete
// deletes it (or the selection, when there is one).
class RulesList : public PointedList<RuleRow, std::int64_t> {
public:
    // The painter captures this before the base class is constructed, so it may be stored then but
    // must not be called until construction has finished. The row's key is the rule's id, which
    // stays the same when an edit changes its text.
    RulesList()
        : PointedList<RuleRow, std::int64_t>(
              [](const RuleRow &row) { return row.rule.id(); },
              [](const RuleRow &row) { return QString::fromStdString(row.rule.value()); },
              RowPainter<RuleRow>{
                  .paint = [this](QPainter &p, const QRect &rect, const RuleRow &row,
                                  const RowState &state) { paintRuleRow(p, rect, row, state, this); },
                  .rowHeight = ruleRowHeight(),
                  .heightOf = {}}) {
        rows().setChecked([](const RuleRow &row) { return std::optional<bool>(row.selected); });
        // The gap is a margin outside the viewport, so it stays in place while the rows scroll
        // beneath it.
        setViewportMargins(0, kRulesPageStyle.listTop, 0, 0);
    }
    std::function<void(const RuleRow &)> onToggle;
    std::function<void(const RuleRow &)> onDelete;

protected:
    // Space and Delete are handled here and other keys go on to the base class, as do these two
    // with Shift, Ctrl or Alt held or with no current row. The keypad modifier counts as plain, so
    // the keypad's Delete works too.
    void keyPressEvent(QKeyEvent *event) override {
        const int row = currentIndex().isValid() ? currentIndex().row() : -1;
        const bool plain = event->modifiers() == Qt::NoModifier || event->modifiers() == Qt::KeypadModifier;
        if (plain && row >= 0 && row < rows().count()) {
            // The handler is bound by reference, which needs the branches to be lvalues of the
            // same type; nullHandler supplies an empty one for other keys. An empty handler fails
            // the test below, and the key then reaches the base class.
            const auto &handler = event->key() == Qt::Key_Space ? onToggle
                                  : event->key() == Qt::Key_Delete ? onDelete
                                                                   : nullHandler();
            if (handler) {
                handler(rows().at(row));
                event->accept();
                return;
            }
        }
        PointedList<RuleRow, std::int64_t>::keyPressEvent(event);
    }

private:
    static const std::function<void(const RuleRow &)> &nullHandler() {
        static const std::function<void(const RuleRow &)> none;
        return none;
    }
};

// key_ picks out this page's selection in selectedItemsProvider, and every read, write and
// listener below has to use it.
RulesPage::RulesPage(ToolPageEnv env, QWidget *parent) : QWidget(parent), env_(std::move(env)), key_(Utils::id()) {
    setObjectName(QStringLiteral("RulesPage"));
    actions_ = new QWidget;
    actionsLayout_ = new QHBoxLayout(actions_);
    actionsLayout_->setContentsMargins(0, 0, 0, 0);
    actionsLayout_->setSpacing(kRulesPageStyle.actionSpacing);

    // The order of the pages matters: the empty state is index 0 and the list index 1, and both
    // rebuild and showsEmptyState rely on those numbers.
    stack_ = new QStackedWidget;
    stack_->addWidget(
        new NullStatus([] { return appLocalizations().nullTip(appLocalizations().rule()); }, EmptyIllustration::rule));
    list_ = new RulesList;
    list_->setObjectName(QStringLiteral("rulesList"));
    nameFromCatalogue(list_, &AppLocalizations::addedRules);
    QPointer<RulesPage> guard(this);
    list_->onToggle = [guard](const RuleRow &row) {
        if (guard) guard->handleSelected(row.rule.id());
    };
    list_->onDelete = [guard](const RuleRow &row) {
        if (!guard) return;
        // The id is copied out because the row belongs to the list and may be replaced while the
        // question is open.
        const std::int64_t id = row.rule.id();
        detach(guard.data(), [guard, id](OwnerGuard) { return guard->handleDelete(id); }, "delete rules");
    };
    list_->onActivate([guard](const RuleRow &row, int index) {
        if (!guard) return;
        // The point is relative to the row, so the row's rectangle is moved to the origin before
        // the comparison. The box is widened by 8 on each side to make it easier to hit: an 18
        // wide box takes clicks across 34. Without a point the row is opened for editing.
        const std::optional<QPoint> at = guard->list_->pointInRow(index);
        if (at && ruleRowGeometry(QRect(QPoint(0, 0), guard->list_->rowRect(index).size()))
                      .check.adjusted(-8, -8, 8, 8)
                      .contains(*at)) {
            guard->handleSelected(row.rule.id());
            return;
        }
        // A copy, since the edit outlives this call and a rebuild may replace the row while the
        // editor is open.
        const Rule rule = row.rule;
        detach(guard.data(), [guard, rule](OwnerGuard) { return guard->handleAddOrUpdate(rule); }, "edit rule");
    });
    list_->setReorderable([guard](int from, int gap) {
        if (!guard) return;
        detach(guard.data(), [guard, from, gap](OwnerGuard) { return guard->handleReorder(from, gap); }, "reorder rules");
    });
    stack_->addWidget(list_);

    auto *scaffold = new BaseScaffold(&AppLocalizations::addedRules, {actions_}, stack_);
    QPointer<RulesPage> self(this);
    // True lets the page close. When handleBack has just cleared a selection it answers false and
    // the page stays; if the page is already gone there is nothing to hold back.
    auto *scope = new CommonPopScope(scaffold, [self](QWidget *) -> QCoro::Task<bool> {
        co_return self ? self->handleBack() : true;
    });
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(scope);

    // Without cells there is nothing to listen to, and rules() and selection() return empty, so
    // the page shows its empty state.
    if (env_.cells) {
        rulesWatch_ = env_.cells->listen(
            globalRulesProvider, [self](const state::AsyncValue<RuleList> &) { if (self) self->scheduleRebuild(); });
        selectionWatch_ = env_.cells->listen(selectedItemsProvider(key_), [self](const Set<std::string> &) {
            if (self) self->scheduleRebuild();
        });
    }
    // The first fill happens at once rather than through the timer, so the page has its content
    // and buttons when the constructor returns.
    rebuild();
}

RulesPage::~RulesPage() {
    rulesWatch_.close();
    selectionWatch_.close();
}

// Returns a copy, so a caller may keep walking it while the stored list changes.
std::vector<Rule> RulesPage::rules() const {
    if (!env_.cells) return {};
    return env_.cells->notifier(globalRulesProvider).value().toVector();
}

std::set<std::string> RulesPage::selection() const {
    if (!env_.cells) return {};
    const Set<std::string> selected = env_.cells->read(selectedItemsProvider(key_));
    return std::set<std::string>(selected.begin(), selected.end());
}

bool RulesPage::showsEmptyState() const { return stack_->currentIndex() == 0; }

// Needs env_.cells. With "3" and "7" selected, id 7 leaves "3", and the same call again brings "7"
// back. The row is not touched here: its check mark changes when the selection's listener leads to
// a rebuild.
void RulesPage::handleSelected(std::int64_t id) {
    const std::set<std::string> next = toggledSelection(selection(), id);
    env_.cells->notifier(selectedItemsProvider(key_)).setValue(Set<std::string>(std::vector<std::string>(next.begin(), next.end())));
}

// With rules 1, 2 and 3 and only "2" selected, the first call selects the three and the second
// clears them. Clearing also brings the add button back, since the buttons follow whether the
// selection is empty.
void RulesPage::handleSelectAll() {
    const std::set<std::string> next = selectAllToggled(selection(), rules());
    env_.cells->notifier(selectedItemsProvider(key_)).setValue(Set<std::string>(std::vector<std::string>(next.begin(), next.end())));
}

// Called after the stored rules have changed. A failure is reported but does not undo that change,
// so the list keeps showing the new rules.
QCoro::Task<void> RulesPage::applyRules() {
    QPointer<RulesPage> self(this);
    // The hooks are copied into the coroutine, so the notifier can still be called after the await
    // if the page has been destroyed by then.
    ToolPageHooks hooks = env_.hooks;
    QString failure;
    try {
        if (hooks.applyProfile) {
            auto applying = hooks.applyProfile();
            co_await applying;
        }
    } catch (const std::exception &error) {
        failure = QString::fromUtf8(error.what());
    }
    if (!failure.isEmpty() && hooks.showNotifier) hooks.showNotifier(failure);
}

// A selection takes precedence over the row in focus: with 3 and 7 selected and Delete pressed on
// 5, rules 3 and 7 go and 5 stays. The toolbar button passes no id, so with nothing selected the
// search below finds no rule and the call ends without a question.
QCoro::Task<void> RulesPage::handleDelete(std::optional<std::int64_t> current) {
    QPointer<RulesPage> self(this);
    ToolPageHooks hooks = env_.hooks;
    if (!hooks.showMessage) co_return;
    // What is asked about is what goes: the selected rules, or else the one the keyboard is
    // on, named by its line.
    const bool byRow = selection().empty();
    LocalText question([] { return appLocalizations().deleteMultipTip(appLocalizations().rule()); });
    std::set<std::int64_t> ids;
    if (byRow) {
        const std::vector<Rule> all = rules();
        const auto rule = std::find_if(all.begin(), all.end(), [&](const Rule &r) { return current && r.id() == *current; });
        if (rule == all.end()) co_return;
        ids.insert(rule->id());
        // The line is copied into the closure, because the text may be produced again after the
        // local list of rules has gone.
        question = LocalText([line = QString::fromStdString(rule->value())] {
            return appLocalizations().deleteTip(appLocalizations().rule()) + QLatin1Char('\n') + line;
        });
    }
    auto asking = hooks.showMessage(this, &AppLocalizations::tip, question);
    const std::optional<bool> answer = co_await asking;
    // The answer is optional, and comparing it with true treats a dismissed dialog like a refusal.
    // self is tested first because the page may have closed during the question.
    if (!self || answer != true) co_return;
    // The selection is read again after the answer, so the ids are those selected at the moment of
    // deletion.
    if (!byRow) ids = selectedIds(self->selection());
    self->env_.cells->notifier(globalRulesProvider).delAll(ids);
    // The selection is stored apart from the rules, so deleting them does not empty it. Left in
    // place, the old keys would keep the page in selection mode with no row checked.
    self->env_.cells->notifier(selectedItemsProvider(self->key_)).setValue(Set<std::string>());
    auto applying = self->applyRules();
    co_await applying;
}

// Both positions go to the provider as the list reports them: the row's old index and the gap it
// was dropped into, with no adjustment here.
QCoro::Task<void> RulesPage::handleReorder(int oldIndex, int newIndex) {
    env_.cells->notifier(globalRulesProvider).order(oldIndex, newIndex);
    auto applying = applyRules();
    co_await applying;
}

QCoro::Task<void> RulesPage::handleAddOrUpdate(std::optional<Rule> rule) {
    QPointer<RulesPage> self(this);
    // Shared between this coroutine and the editor, so the answer can still be read once the
    // dialog and its editor are gone. It starts empty and stays so when the dialog is cancelled.
    auto result = std::make_shared<std::optional<Rule>>();
    auto *editor = new AddOrEditRuleDialog(rule, result);
    QPointer<AddOrEditRuleDialog> editorGuard(editor);
    auto *confirm = new TextButton(appLocalizations().confirm());
    textFromCatalogue(confirm, &AppLocalizations::confirm);
    confirm->setObjectName(QStringLiteral("ruleConfirm"));
    // The button only asks the editor to submit. Closing is left to handleSubmit, which keeps the
    // dialog open while a field is refused.
    connect(confirm, &QAbstractButton::clicked, editor, [editorGuard] {
        if (editorGuard) editorGuard->handleSubmit();
    });
    auto *dialog = new CommonDialog(
        CommonDialogProps{.title = LocalText(rule ? &AppLocalizations::editRule : &AppLocalizations::addRule),
                          .child = editor,
                          .actions = {confirm},
                          .contentPadding = std::nullopt});
    dialog->setObjectName(QStringLiteral("AddOrEditRuleDialog"));
    auto showing = showCommonDialog(this, dialog);
    co_await showing;
    // What the dialog itself returns is ignored; the outcome is whether the editor left a rule
    // behind. One put serves both cases, since an edited rule keeps its id and a new one has a
    // fresh id.
    if (!self || !*result) co_return;
    self->env_.cells->notifier(globalRulesProvider).put(**result);
    auto applying = self->applyRules();
    co_await applying;
}

// Going back takes two steps when rules are selected: the first clears the selection and keeps the
// page, the second closes it.
bool RulesPage::handleBack() {
    if (!selection().empty()) {
        env_.cells->notifier(selectedItemsProvider(key_)).setValue(Set<std::string>());
        return false;
    }
    return true;
}

void RulesPage::rebuildActions() {
    while (QLayoutItem *item = actionsLayout_->takeAt(0)) {
        // Taking an item out of the layout leaves its widget a child of actions_, so the widget
        // and the item have to be released separately.
        if (item->widget()) item->widget()->deleteLater();
        delete item;
    }
    QPointer<RulesPage> self(this);
    if (!selection().empty()) {
        auto *remove = new IconButton("delete", &AppLocalizations::delete_, nullptr);
        remove->setFilledTonal(true);
        connect(remove, &QAbstractButton::clicked, this, [this] {
            detach(this, [this](OwnerGuard) { return handleDelete(); }, "delete rules");
        });
        auto *all = new FilledButton(QString());
        textFromCatalogue(all, &AppLocalizations::selectAll);
        connect(all, &QAbstractButton::clicked, this, [this] { handleSelectAll(); });
        actionsLayout_->addWidget(new CommonMinIconButtonTheme(remove));
        actionsLayout_->addWidget(new CommonMinFilledButtonTheme(all));
    } else {
        auto *add = new FilledButton(QString());
        textFromCatalogue(add, &AppLocalizations::add);
        add->setTonal(true);
        connect(add, &QAbstractButton::clicked, this, [this] {
            detach(this, [this](OwnerGuard) { return handleAddOrUpdate(std::nullopt); }, "add rule");
        });
        actionsLayout_->addWidget(new CommonMinFilledButtonTheme(add));
    }
}

void RulesPage::scheduleRebuild() {
    // A change usually comes from a row's own handler: the rows are replaced after it returns.
    if (rebuildPending_) return;
    // One delete changes both the rules and the selection, and the flag folds the two notices into
    // a single rebuild. The timer is bound to this page, so it does not fire once the page is
    // destroyed.
    rebuildPending_ = true;
    QTimer::singleShot(0, this, [this] {
        // Cleared before the rebuild, so that a change made during it can schedule another.
        rebuildPending_ = false;
        rebuild();
    });
}

// Rules and selection are each read once, so rows, buttons and the visible page agree. Going from
// "2" to "2" and "3" keeps the buttons, while going from "2" to nothing replaces them. On the
// first call the bar is empty, and that alone forces the buttons to be built.
void RulesPage::rebuild() {
    const std::vector<Rule> current = rules();
    const std::set<std::string> selected = selection();
    // The buttons change only between the two modes; rebuilt on every change they would take
    // the keyboard focus away from the list.
    if (!actions_->layout()->count() || selecting_ != !selected.empty()) {
        selecting_ = !selected.empty();
        rebuildActions();
    }
    stack_->setCurrentIndex(current.empty() ? 0 : 1);
    std::vector<RuleRow> rows;
    rows.reserve(current.size());
    // Selection keys are ids in decimal, so the id has to go through ruleKey before the lookup.
    for (const Rule &rule : current) rows.push_back(RuleRow{rule, selected.contains(ruleKey(rule.id()))});
    list_->rows().setRows(List<RuleRow>(std::move(rows)));
}

LongListView *RulesPage::list() const { return list_; }

void RulesPage::paintEvent(QPaintEvent *) {
    // The page is opaque: the page it covers must not show between the rows.
    QPainter p(this);
    p.fillRect(rect(), roleColor(this, &ColorScheme::surface));
}

// ---- The editor ----

AddOrEditRuleDialog::AddOrEditRuleDialog(std::optional<Rule> rule, std::shared_ptr<std::optional<Rule>> result, QWidget *parent)
    : QWidget(parent), rule_(std::move(rule)), result_(std::move(result)), values_(ruleFormValues(rule_)) {
    // values_ is filled from rule_ in the initialiser list, so rule_ must be declared before it in
    // the class. The fields below start from values_, whether the rule is new or being edited.
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(kRulesPageStyle.fieldSpacing);

    action_ = new FilledButton(wire(values_.action));
    action_->setTonal(true);
    // Read as what it chooses and what is chosen: "Rule name: DOMAIN".
    action_->setAccessibleName(appLocalizations().ruleName() + QStringLiteral(": ") + wire(values_.action));
    connect(action_, &QAbstractButton::clicked, this, &AddOrEditRuleDialog::chooseAction);
    auto *actionRow = new QHBoxLayout;
    actionRow->addWidget(action_);
    actionRow->addStretch(1);
    layout->addLayout(actionRow);

    content_ = new OutlinedField(values_.content, 1);
    content_->setLabel(appLocalizations().content());
    content_->setAccessibleName(appLocalizations().content());
    content_->editor()->setAccessibleName(appLocalizations().content());
    // The keyword is read when the check runs, not when it is installed, so a later choice of
    // keyword applies at once. An unbalanced "(abc" passes for DOMAIN but is refused for AND.
    content_->setValidator([this](const QString &text) {
        return checkRuleContent(text, values_.action, appLocalizations().content());
    });
    connect(content_, &OutlinedField::submitted, this, [this] { handleSubmit(); });
    layout->addWidget(content_);
    // The rule's content is what is typed first; the keyword above it keeps its default more
    // often than not, and is one Backtab away.
    startFocusHere(content_->editor());

    auto *targetLabel = new QLabel(appLocalizations().ruleTarget());
    targetLabel->setTextFormat(Qt::PlainText);
    layout->addWidget(targetLabel);
    target_ = new QComboBox;
    target_->setEditable(true);
    // The list offers fixed targets, but any name may be typed. NoInsert keeps Enter from adding
    // the typed text to the list, and without a completer the text is not filled in to match an
    // item.
    target_->setInsertPolicy(QComboBox::NoInsert);
    target_->setCompleter(nullptr);
    target_->setMaxVisibleItems(kRulesPageStyle.targetMenuRows);
    target_->setFixedWidth(kRulesPageStyle.targetWidth);
    target_->setAccessibleName(appLocalizations().ruleTarget());
    for (RuleTarget target : enumValues<RuleTarget>())
        target_->addItem(QString::fromStdString(std::string(enumName(target))));
    // Has to follow the loop, because adding the first item to an empty combo box makes it current
    // and puts its text in the field. Setting the text also shows a target that is not among the
    // items.
    target_->setEditText(values_.target);
    target_->lineEdit()->setAccessibleName(appLocalizations().ruleTarget());
    // Enter in the target submits, as it does in the content field.
    connect(target_->lineEdit(), &QLineEdit::returnPressed, this, [this] { handleSubmit(); });
    layout->addWidget(target_);
    targetMessage_ = new QLabel;
    targetMessage_->setTextFormat(Qt::PlainText);
    QPalette error = targetMessage_->palette();
    error.setColor(QPalette::WindowText, roleColor(this, &ColorScheme::error));
    targetMessage_->setPalette(error);
    targetMessage_->hide();
    layout->addWidget(targetMessage_);

    flags_ = new QWidget;
    flagsLayout_ = new QHBoxLayout(flags_);
    flagsLayout_->setContentsMargins(0, 0, 0, 0);
    flagsLayout_->setSpacing(kRulesPageStyle.flagSpacing);
    layout->addWidget(flags_);
    syncFlags();
    // Open while the language changes, the editor speaks the new one; what was typed stays.
    onLanguageChange(this, [this, targetLabel] {
        const auto &l10n = appLocalizations();
        action_->setAccessibleName(l10n.ruleName() + QStringLiteral(": ") + wire(values_.action));
        content_->setLabel(l10n.content());
        content_->setAccessibleName(l10n.content());
        content_->editor()->setAccessibleName(l10n.content());
        targetLabel->setText(l10n.ruleTarget());
        target_->setAccessibleName(l10n.ruleTarget());
        target_->lineEdit()->setAccessibleName(l10n.ruleTarget());
        // The flag cards are given their words when they are built, so a new language means
        // building them again.
        syncFlags();
    });
}

// The flags keep their values when the new keyword takes none: the cards are hidden and ruleLine
// leaves the flags out, and choosing a keyword that takes them brings the earlier settings back.
void AddOrEditRuleDialog::setAction(RuleAction action) {
    values_.action = action;
    action_->setText(wire(action));
    action_->setAccessibleName(appLocalizations().ruleName() + QStringLiteral(": ") + wire(action));
    action_->updateGeometry();
    syncFlags();
}

void AddOrEditRuleDialog::toggleSrc() {
    values_.src = !values_.src;
    syncFlags();
}

void AddOrEditRuleDialog::toggleNoResolve() {
    values_.noResolve = !values_.noResolve;
    syncFlags();
}

// Builds the two cards afresh from values_, so that is what must be changed before calling this.
// For a keyword without parameters the row is emptied and hidden.
void AddOrEditRuleDialog::syncFlags() {
    // A flag flipped with Space is rebuilt under the keyboard: its new card takes the focus.
    QString focused;
    if (QWidget *now = QApplication::focusWidget(); now && flags_->isAncestorOf(now)) focused = now->accessibleName();
    while (QLayoutItem *item = flagsLayout_->takeAt(0)) {
        if (item->widget()) {
            // Deletion waits for the event loop, because this may run inside the click of the very
            // card being removed. Until then the old card is still a child of flags_, so it is
            // hidden to keep it from showing beside its replacement.
            item->widget()->hide();
            item->widget()->deleteLater();
        }
        delete item;
    }
    const bool shown = RuleActionExt::hasParams(values_.action);
    flags_->setVisible(shown);
    if (!shown) return;
    QPointer<AddOrEditRuleDialog> self(this);
    auto *src = new SettingTextCard(appLocalizations().sourceIp(), values_.src, [self] {
        if (self) self->toggleSrc();
    });
    src->setAccessibleName(appLocalizations().sourceIp());
    markChoice(src, ChoiceKind::toggle);
    auto *noResolve = new SettingTextCard(appLocalizations().noResolve(), values_.noResolve, [self] {
        if (self) self->toggleNoResolve();
    });
    noResolve->setAccessibleName(appLocalizations().noResolve());
    markChoice(noResolve, ChoiceKind::toggle);
    flagsLayout_->addWidget(src, 1);
    flagsLayout_->addWidget(noResolve, 1);
    if (focused == src->accessibleName()) src->setFocus(Qt::OtherFocusReason);
    else if (focused == noResolve->accessibleName()) noResolve->setFocus(Qt::OtherFocusReason);
}

void AddOrEditRuleDialog::chooseAction() {
    // Labels are added in the order of the offered keywords, so the index picked in the dialog
    // also finds the keyword. An edited rule whose keyword is not offered leaves current empty,
    // and no option is marked.
    const std::vector<RuleAction> offered = RuleActionExt::addedRuleActions();
    QStringList labels;
    std::optional<int> current;
    for (std::size_t i = 0; i < offered.size(); ++i) {
        labels << wire(offered[i]);
        if (offered[i] == values_.action) current = static_cast<int>(i);
    }
    QPointer<AddOrEditRuleDialog> self(this);
    // The lambda takes parameters instead of captures because it is a coroutine: parameters are
    // copied into its frame, while captures would die with the temporary lambda before the dialog
    // is answered.
    [](QPointer<AddOrEditRuleDialog> self, std::vector<RuleAction> offered, QStringList labels,
       std::optional<int> current) -> QCoro::Task<void> {
        if (!self) co_return;
        auto *dialog = new OptionsDialog(&AppLocalizations::ruleName, labels, current);
        auto choosing = showCommonDialog(self, dialog, DialogOptions{.dismissible = true, .filter = false});
        const std::optional<QVariant> picked = co_await choosing;
        const std::optional<int> index = resultAs<int>(picked);
        // A dismissed dialog gives no index. The range is checked before the index is used on the
        // vector.
        if (!self || !index || *index < 0 || static_cast<std::size_t>(*index) >= offered.size()) co_return;
        self->setAction(offered[static_cast<std::size_t>(*index)]);
    }(self, offered, labels, current);
}

// Returns true when the rule was accepted and the dialog is closing. Both fields are checked
// before anything is decided, so two bad fields show their messages together; a field that now
// passes has its old message cleared.
bool AddOrEditRuleDialog::handleSubmit() {
    values_.content = content_->text();
    values_.target = target_->currentText();
    const bool contentOk = content_->validate();
    targetError_ = checkRuleField(values_.target, appLocalizations().ruleTarget());
    targetMessage_->setText(targetError_.value_or(QString()));
    targetMessage_->setVisible(targetError_.has_value());
    if (!contentOk || targetError_) return false;
    *result_ = submittedRule(values_, rule_);
    // The result is stored before closing, because closing resumes handleAddOrUpdate, which reads
    // it to tell a submitted rule from a cancelled one.
    closeDialog(this, QVariant(true));
    return true;
}

} // namespace novarel
