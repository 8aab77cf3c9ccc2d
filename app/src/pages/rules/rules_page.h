#pragma once
// The user's added rules: add, edit, reorder by dragging (or Ctrl+Up/Down), select and
// delete; every change is applied to the engine at once. And the editor of one rule.
#include "pages/rules/rule_form.h"
#include "pages/tool_page_hooks.h"

#include <QWidget>

#include <memory>

class QComboBox;
class QLabel;
class QStackedWidget;
class QHBoxLayout;

namespace novarel {

class CommonDialog;
class FilledButton;
class OutlinedField;
class LongListView;
class RulesList;

// One row of the rules list: the rule and whether it is selected.
struct RuleRow {
    Rule rule;
    bool selected = false;
    bool operator==(const RuleRow &) const = default;
};

class RulesPage : public QWidget {
    Q_OBJECT
public:
    explicit RulesPage(ToolPageEnv env, QWidget *parent = nullptr);
    ~RulesPage() override;

    const std::string &selectionKey() const { return key_; }
    std::vector<Rule> rules() const;
    std::set<std::string> selection() const;
    bool showsEmptyState() const;
    QWidget *actionsArea() const { return actions_; }
    LongListView *list() const;

    void handleSelected(std::int64_t id);
    void handleSelectAll();
    // Asks, then deletes the selected rules; with none selected, the rule `current` (the row
    // the keyboard is on) when given.
    QCoro::Task<void> handleDelete(std::optional<std::int64_t> current = std::nullopt);
    QCoro::Task<void> handleReorder(int oldIndex, int newIndex);
    QCoro::Task<void> handleAddOrUpdate(std::optional<Rule> rule);
    QCoro::Task<void> applyRules();
    // The back request: clears a selection and stays, else lets the page go.
    bool handleBack();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void scheduleRebuild();
    void rebuild();
    void rebuildActions();

    ToolPageEnv env_;
    std::string key_;
    QWidget *actions_ = nullptr;
    QHBoxLayout *actionsLayout_ = nullptr;
    QStackedWidget *stack_ = nullptr;
    RulesList *list_ = nullptr;
    state::Subscription rulesWatch_;
    state::Subscription selectionWatch_;
    bool rebuildPending_ = false;
    bool selecting_ = false; // the actions show the selection's buttons
};

// Edits one rule; `result` holds the rule once Confirm passes.
class AddOrEditRuleDialog : public QWidget {
    Q_OBJECT
public:
    AddOrEditRuleDialog(std::optional<Rule> rule, std::shared_ptr<std::optional<Rule>> result, QWidget *parent = nullptr);

    const RuleFormValues &values() const { return values_; }
    OutlinedField *contentField() const { return content_; }
    QComboBox *targetField() const { return target_; }
    FilledButton *actionButton() const { return action_; }
    QWidget *flagsRow() const { return flags_; }
    std::optional<QString> targetError() const { return targetError_; }
    void setAction(RuleAction action);
    void toggleSrc();
    void toggleNoResolve();
    // Checks both fields; when they pass, closes with the rule.
    bool handleSubmit();

private:
    void chooseAction();
    void syncFlags();

    std::optional<Rule> rule_;
    std::shared_ptr<std::optional<Rule>> result_;
    RuleFormValues values_;
    FilledButton *action_ = nullptr;
    OutlinedField *content_ = nullptr;
    QComboBox *target_ = nullptr;
    QLabel *targetMessage_ = nullptr;
    QWidget *flags_ = nullptr;
    QHBoxLayout *flagsLayout_ = nullptr;
    std::optional<QString> targetError_;
};

} // namespace novarel
