#pragma once
// The rule editor's values and checks, and the selection steps of the added-rules page,
// apart from the widgets that show them.
#include "models/rule.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace novarel {

struct RuleFormValues {
    RuleAction action = RuleAction::DOMAIN_;
    QString content;
    QString target = QStringLiteral("DIRECT");
    bool noResolve = false;
    bool src = false;
    bool operator==(const RuleFormValues &) const = default;
};

// A new rule starts on DOMAIN with the target DIRECT; an existing one from its parsed line.
RuleFormValues ruleFormValues(const std::optional<Rule> &rule);

// The message the target field shows, or none when it passes: empty, or holding a separator
// that would split the line into another rule in the engine's configuration.
std::optional<QString> checkRuleField(const QString &text, const QString &label);

// How deep logical rules may nest inside one another, the outer one counted.
inline constexpr int kMaxLogicalDepth = 10;

// The message the content field shows for a rule of `action`, or none when it passes. The
// content is the middle of the line, so commas, braces and parentheses stay in it (a logical
// rule's sub-rules, a pattern's {2,3}); what is refused would break the line: nothing typed,
// a line break, or a logical rule (AND, OR, NOT) that the engine cannot read: parentheses that
// do not balance, anything but a parenthesised list of "(TYPE,value)" or nested logical
// sub-rules, a NOT without exactly one, or nesting deeper than kMaxLogicalDepth. The message
// for a malformed one shows the form: the label and an example of the content.
std::optional<QString> checkRuleContent(const QString &text, RuleAction action, const QString &label);
// The content a logical rule of `action` takes, as an example for its message.
QString logicalRuleExample(RuleAction action);

// The line the form writes: keyword, content and target as typed, then the flags for the
// keywords that take them.
std::string ruleLine(const RuleFormValues &values);

// The rule the editor closes with: an edit keeps the id and order, a new rule gets a fresh id.
Rule submittedRule(const RuleFormValues &values, const std::optional<Rule> &editing,
                   const std::function<Rule(std::string)> &makeNew = {});

// The selection keys of the rules page are the rules' ids in decimal.
std::string ruleKey(std::int64_t id);
// The checkbox of one row: the id leaves the selection when present, else joins it.
std::set<std::string> toggledSelection(const std::set<std::string> &selected, std::int64_t id);
// "Select all": every id, unless every id is already selected, which clears the selection.
std::set<std::string> selectAllToggled(const std::set<std::string> &selected, const std::vector<Rule> &rules);
// The ids the selection names.
std::set<std::int64_t> selectedIds(const std::set<std::string> &selected);

} // namespace novarel
