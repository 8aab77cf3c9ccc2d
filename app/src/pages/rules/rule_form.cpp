/*
 * Turns a stored rule into form values and back, checks the text typed into the fields, and works
 * out selections in a list of rules. ruleFormValues() and ruleLine() are each other's inverse in
 * how they place the provider and the sub-rule, so a change to one needs the same change in the
 * other. The selection functions return new sets and leave their arguments alone; their keys are
 * decimal ids, written by ruleKey() and read back by selectedIds().
 */
#include "pages/rules/rule_form.h"

#include "l10n/app_localizations.h"

#include <algorithm>
#include <charconv>

namespace novarel {

// Without a rule the struct's own defaults stand. With one, content and target come from the
// parsed line, and a part it lacks becomes empty text.
RuleFormValues ruleFormValues(const std::optional<Rule> &rule) {
    RuleFormValues values;
    if (!rule) return values;
    values.target.clear();
    ParsedRule parsed = [&] {
        try {
            return ParsedRule::parseString(rule->value());
        } catch (const RuleFormatError &) {
            // Older stored data may hold a line without a target: edit it from empty fields.
            return ParsedRule({.ruleAction = RuleAction::DOMAIN_});
        }
    }();
    values.action = parsed.ruleAction();
    // A rule-provider rule keeps its provider in the content field and a sub-rule its
    // sub-rule in the target field, so that saving the edit writes them back.
    const auto content = parsed.ruleAction() == RuleAction::RULE_SET ? parsed.ruleProvider() : parsed.content();
    const auto target = parsed.ruleAction() == RuleAction::SUB_RULE ? parsed.subRule() : parsed.ruleTarget();
    values.content = QString::fromStdString(content.value_or(""));
    values.target = QString::fromStdString(target.value_or(""));
    values.noResolve = parsed.noResolve();
    values.src = parsed.src();
    return values;
}

namespace {

// Besides the usual \n and \r this counts the Unicode line separator, paragraph separator and next
// line, which pasted text can carry.
bool isLineBreak(QChar c) {
    return c == u'\n' || c == u'\r' || c == u'\v' || c == u'\f' || c == QChar(0x2028) || c == QChar(0x2029) ||
           c == QChar(0x85);
}

bool isLogical(RuleAction action) {
    return action == RuleAction::AND || action == RuleAction::OR || action == RuleAction::NOT;
}

// Whether every ")" closes an earlier "(" and every "(" is closed.
bool balanced(const QString &text) {
    // The depth must never go below zero: ")(" has equal counts but fails at its first character,
    // while "(()" fails at the end with depth 1.
    int depth = 0;
    for (QChar c : text) {
        if (c == u'(') ++depth;
        else if (c == u')' && --depth < 0) return false;
    }
    return depth == 0;
}

// Excess depth is kept apart from a malformed list so that checkRuleContent() can name the limit.
enum class LogicalForm { ok, malformed, tooDeep };


// Reads a logical rule's content as the engine does: a parenthesised list of sub-rules, each
// "(TYPE,value)" or "(AND|OR|NOT,list)", NOT holding exactly one. A value may hold commas and
// balanced parentheses (a pattern's groups). Spaces between the sub-rules are passed over.
class LogicalReader {
public:
    // Keeps a reference to the text and never resets its position, so the text must outlive the
    // reader and a reader serves one read().
    explicit LogicalReader(const QString &text) : text_(text) {}

    LogicalForm read(bool isNot) {
        const LogicalForm form = list(isNot, 1);
        if (form != LogicalForm::ok) return form;
        skipSpaces();
        // Text left after the outer list makes the content malformed, as in "((DOMAIN,a.com))x".
        return at_ == text_.size() ? LogicalForm::ok : LogicalForm::malformed;
    }

private:
    // Moves on only when the character matches, so a caller can try one character after another.
    bool eat(QChar c) {
        if (at_ < text_.size() && text_[at_] == c) {
            ++at_;
            return true;
        }
        return false;
    }
    void skipSpaces() {
        while (at_ < text_.size() && text_[at_].isSpace()) ++at_;
    }

    LogicalForm list(bool isNot, int depth) {
        // The outer list has depth 1 and each nested logical rule adds one. Checking before
        // reading on bounds the mutual recursion with subRule(), however long the input is.
        if (depth > kMaxLogicalDepth) return LogicalForm::tooDeep;
        skipSpaces();
        if (!eat(u'(')) return LogicalForm::malformed;
        int count = 0;
        for (;;) {
            skipSpaces();
            const LogicalForm form = subRule(depth);
            if (form != LogicalForm::ok) return form;
            ++count;
            skipSpaces();
            // A comma demands another sub-rule, so "((DOMAIN,a.com),)" is malformed; "()" fails
            // too, because a sub-rule is read before the closing parenthesis is looked for.
            if (eat(u',')) continue;
            if (eat(u')')) break;
            return LogicalForm::malformed;
        }
        return isNot && count != 1 ? LogicalForm::malformed : LogicalForm::ok;
    }

    LogicalForm subRule(int depth) {
        if (!eat(u'(')) return LogicalForm::malformed;
        const qsizetype typeStart = at_;
        while (at_ < text_.size() && (text_[at_].isLetterOrNumber() || text_[at_] == u'-')) ++at_;
        // Upper-casing lets "and" count as AND. A type other than the three logical ones is not
        // checked against a list of known types.
        const QString type = text_.mid(typeStart, at_ - typeStart).toUpper();
        if (type.isEmpty() || !eat(u',')) return LogicalForm::malformed;
        if (type == QLatin1String("AND") || type == QLatin1String("OR") || type == QLatin1String("NOT")) {
            const LogicalForm form = list(type == QLatin1String("NOT"), depth + 1);
            if (form != LogicalForm::ok) return form;
            skipSpaces();
            return eat(u')') ? LogicalForm::ok : LogicalForm::malformed;
        }
        // The value runs to the parenthesis that closes this sub-rule.
        const qsizetype valueStart = at_;
        // Counts the parentheses opened inside the value. In "(DOMAIN-REGEX,(a|b),c)" the first
        // ")" brings the count from 1 to 0, and the next one finds 0 and ends the value "(a|b),c".
        int open = 0;
        for (; at_ < text_.size(); ++at_) {
            if (text_[at_] == u'(') ++open;
            else if (text_[at_] == u')' && open-- == 0) break;
        }
        // Reaching the end of the text means that the closing parenthesis was never found.
        if (at_ == text_.size() || text_.mid(valueStart, at_ - valueStart).trimmed().isEmpty())
            return LogicalForm::malformed;
        ++at_;
        return LogicalForm::ok;
    }

    const QString &text_;
    qsizetype at_ = 0;
};

} // namespace

// Returns the error to show, or nullopt when the text is fine. A comma is refused because it
// separates the parts of a rule line. Without loaded localizations the English wording is used.
std::optional<QString> checkRuleField(const QString &text, const QString &label) {
    const AppLocalizations *texts = AppLocalizations::current();
    if (text.isEmpty()) return texts ? texts->emptyTip(label) : label + QStringLiteral(" cannot be empty");
    const bool splits = std::any_of(text.begin(), text.end(), [](QChar c) { return c == u',' || isLineBreak(c); });
    if (splits) return texts ? texts->ruleFieldSeparatorTip(label) : label + QStringLiteral(" cannot hold a comma or a line break");
    return std::nullopt;
}

// Lets commas through, unlike checkRuleField(), since a logical list needs them. Actions other
// than AND, OR and NOT are done after the line-break check.
std::optional<QString> checkRuleContent(const QString &text, RuleAction action, const QString &label) {
    const AppLocalizations *texts = AppLocalizations::current();
    if (text.isEmpty()) return texts ? texts->emptyTip(label) : label + QStringLiteral(" cannot be empty");
    if (std::any_of(text.begin(), text.end(), isLineBreak))
        return texts ? texts->ruleLineBreakTip(label) : label + QStringLiteral(" cannot contain a line break");
    if (!isLogical(action)) return std::nullopt;
    // Checked before the full reading so that "((DOMAIN,a.com)" is reported as unbalanced, not
    // merely as a wrong form.
    if (!balanced(text))
        return texts ? texts->ruleUnbalancedTip(label) : label + QStringLiteral(" has unbalanced parentheses");
    switch (LogicalReader(text).read(action == RuleAction::NOT)) {
    case LogicalForm::ok: return std::nullopt;
    case LogicalForm::tooDeep:
        return texts ? texts->ruleLogicalDepthTip(label, kMaxLogicalDepth)
                     : label + QStringLiteral(" nests logical rules more than %1 deep").arg(kMaxLogicalDepth);
    case LogicalForm::malformed: break;
    }
    // The example reads the same in every language: the sentence around it says what it is.
    const QString example = logicalRuleExample(action);
    return texts ? texts->ruleLogicalFormTip(label, example)
                 : label + QStringLiteral(" must be sub-rules in parentheses, such as ") + example;
}

QString logicalRuleExample(RuleAction action) {
    return action == RuleAction::NOT ? QStringLiteral("((DOMAIN,example.com))")
                                     : QStringLiteral("((DOMAIN,example.com),(NETWORK,UDP))");
}

// Puts the content into the provider for RULE_SET and the target into the sub-rule for SUB_RULE,
// the reverse of what ruleFormValues() reads.
std::string ruleLine(const RuleFormValues &values) {
    ParsedRule::Fields fields{.ruleAction = values.action, .noResolve = values.noResolve, .src = values.src};
    if (values.action == RuleAction::RULE_SET) fields.ruleProvider = values.content.toStdString();
    else fields.content = values.content.toStdString();
    if (values.action == RuleAction::SUB_RULE) fields.subRule = values.target.toStdString();
    else fields.ruleTarget = values.target.toStdString();
    return ParsedRule(std::move(fields)).value();
}

Rule submittedRule(const RuleFormValues &values, const std::optional<Rule> &editing,
                   const std::function<Rule(std::string)> &makeNew) {
    std::string line = ruleLine(values);
    // An edit starts from the existing rule and hands over only the new line, where a new rule is
    // made from the line alone.
    if (editing) return editing->copyWith({.value = std::move(line)});
    return makeNew ? makeNew(std::move(line)) : Rule::value(std::move(line));
}

std::string ruleKey(std::int64_t id) { return std::to_string(id); }

std::set<std::string> toggledSelection(const std::set<std::string> &selected, std::int64_t id) {
    std::set<std::string> next = selected;
    const std::string key = ruleKey(id);
    // erase() returns 0 when the id was not selected, and only then is it added.
    if (!next.erase(key)) next.insert(key);
    return next;
}

std::set<std::string> selectAllToggled(const std::set<std::string> &selected, const std::vector<Rule> &rules) {
    std::set<std::string> all;
    for (const auto &rule : rules) all.insert(ruleKey(rule.id()));
    // Both sets are sorted, as includes() requires. With rules 1 and 2, a selection of 1 becomes
    // both and a selection of 1, 2 and 9 becomes empty. An empty rule list counts as complete and
    // also gives an empty set.
    const bool complete = std::includes(selected.begin(), selected.end(), all.begin(), all.end());
    return complete ? std::set<std::string>{} : all;
}

std::set<std::int64_t> selectedIds(const std::set<std::string> &selected) {
    std::set<std::int64_t> ids;
    for (const auto &key : selected) {
        std::int64_t id = 0;
        const auto [end, error] = std::from_chars(key.data(), key.data() + key.size(), id);
        // The whole key must be a number: "12x" parses as 12 but stops early and is skipped, as is
        // a value too large for 64 bits.
        if (error == std::errc() && end == key.data() + key.size()) ids.insert(id);
    }
    return ids;
}

} // namespace novarel
