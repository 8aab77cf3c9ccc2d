// The rule editor's checks and the line it submits, the rules page's selection steps, and the
// access-control page's steps over its working copy.
#include "l10n/app_localizations.h"
#include "pages/access/access_logic.h"
#include "pages/rules/rule_form.h"

#include <gtest/gtest.h>

namespace novarel {
namespace {

// Exercises free functions over plain values, with no widget or event loop. Rule editor values are
// checked field by field, written as one comma-separated line and wrapped in a rule, and stored
// lines are read back into the same values. Selection steps return new sets of string keys, and
// access-control steps return new copies of the settings, so each result can feed the next call.
// The rule tests share one piece of state, the loaded language, because refusals are compared as
// whole sentences; a test that switches language has to load English again.
class RuleFormTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { AppLocalizations::load(Locale::fromTag(QStringLiteral("en"))); }
};

// The strict check, for a field in which a comma would start the next part of the rule. No value
// means accepted; otherwise the result is the sentence to show, built from the label passed in.
TEST_F(RuleFormTest, FieldChecksAsATable) {
    struct Case {
        QString text;
        std::optional<QString> message;
    };
    // U+2028 is refused like a line feed or a carriage return, so testing for those two alone
    // would not satisfy the table. Markup and entities pass, since the check concerns separators
    // and not how text looks.
    const Case cases[] = {
        {"", "Content cannot be empty"},
        {" ", std::nullopt}, // a blank is content; the editor does not trim
        {"example.com", std::nullopt},
        {"a,b", "Content cannot contain a comma or a line break"},
        {"a\nDOMAIN", "Content cannot contain a comma or a line break"},
        {"a\rb", "Content cannot contain a comma or a line break"},
        {QString("a") + QChar(0x2028) + "b", "Content cannot contain a comma or a line break"},
        {"<b>bold</b> &lt;", std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        EXPECT_EQ(checkRuleField(c.text, QStringLiteral("Content")), c.message);
    }
}

// The content is the middle of the rule line: commas, braces and parentheses belong to it
// (logical rules, patterns); only what would break the line is refused, with its reason.
TEST_F(RuleFormTest, ContentChecksAsATable) {
    // The keyword is part of the case because the same kind of text is judged differently by it: a
    // closing parenthesis before its opening one passes for DOMAIN_REGEX and is refused for NOT.
    struct Case {
        RuleAction action;
        QString text;
        std::optional<QString> message;
    };
    const QString lineBreak = QStringLiteral("Content cannot contain a line break");
    const QString unbalanced = QStringLiteral("Content has unbalanced parentheses");
    // Balance is more than equal totals: ")(" has one of each but closes before it opens.
    // "((DOMAIN,example.com),(NETWORK,UDP)" opens three and closes two. The AND case with a line
    // feed has balanced parentheses, so its reason has to be the line break. U+0085 and U+2029
    // count as line breaks too.
    const Case cases[] = {
        {RuleAction::AND, "((DOMAIN,example.com),(NETWORK,UDP))", std::nullopt},
        {RuleAction::OR, "((DOMAIN-SUFFIX,a.test),(DST-PORT,443))", std::nullopt},
        {RuleAction::NOT, "((GEOIP,CN))", std::nullopt},
        {RuleAction::AND, "((DOMAIN-REGEX,^a{2,3}\\.test$),(NETWORK,TCP))", std::nullopt},
        {RuleAction::DOMAIN_REGEX, "^(www|api){2,3}\\.example\\.com$", std::nullopt},
        {RuleAction::DOMAIN_REGEX, "^a)(b$", std::nullopt}, // parentheses count only in logical rules
        {RuleAction::DOMAIN_, "a.test #not a comment: {x: [y]}", std::nullopt},
        {RuleAction::AND, "((DOMAIN,example.com),(NETWORK,UDP)", unbalanced},
        {RuleAction::OR, "(DOMAIN,a.test))((", unbalanced},
        {RuleAction::NOT, ")(", unbalanced},
        {RuleAction::AND, "((DOMAIN,a.test))\n- MATCH,DIRECT", lineBreak},
        {RuleAction::DOMAIN_REGEX, "a{2,3}\rb", lineBreak},
        {RuleAction::DOMAIN_, QString("a") + QChar(0x2029) + "b", lineBreak},
        {RuleAction::DOMAIN_, QString("a") + QChar(0x85) + "b", lineBreak},
        {RuleAction::AND, "", "Content cannot be empty"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        EXPECT_EQ(checkRuleContent(c.text, c.action, QStringLiteral("Content")), c.message);
    }
}

// A logical rule is kept only in the form the engine reads: a parenthesised list of sub-rules,
// each "(TYPE,value)" or a nested logical rule, NOT with exactly one, nesting bounded. What is
// refused shows the form.
TEST_F(RuleFormTest, LogicalRuleContentAsATable) {
    // A flag is enough here, because the refused texts in this table share one sentence that
    // differs only by the example for the keyword.
    struct Case {
        RuleAction action;
        QString text;
        bool accepted;
    };
    // Builds content with a given number of nested lists. Depth 1 gives "((DOMAIN,a.test))" and
    // depth 2 gives "((NOT,((DOMAIN,a.test))))". The loop starts at 1 because the last wrap, the
    // outer list, is itself a level.
    const auto nested = [](int depth) {
        QString text = QStringLiteral("(DOMAIN,a.test)");
        for (int i = 1; i < depth; ++i) text = QStringLiteral("(NOT,(%1))").arg(text);
        return QStringLiteral("(%1)").arg(text);
    };
    // The refused texts have balanced parentheses, so it is their shape that fails and not the
    // earlier balance check. A value may hold commas and parentheses of its own, as the regex case
    // does, so splitting at every comma would break accepted rules. Text after the closing
    // parenthesis is refused, which keeps a typed ",DIRECT" from becoming part of the content.
    const Case cases[] = {
        {RuleAction::AND, "((DOMAIN,baidu.com),(NETWORK,UDP))", true},
        {RuleAction::OR, "((NETWORK,UDP),(DOMAIN,baidu.com))", true},
        {RuleAction::NOT, "((DOMAIN,x.com))", true},
        {RuleAction::AND, "((DOMAIN,a.test))", true}, // one sub-rule is enough for AND and OR
        {RuleAction::AND, "((NOT,((SRC-IP-CIDR,192.168.1.110/32))),(DOMAIN-SUFFIX,example.com))", true},
        {RuleAction::OR, "((AND,((NETWORK,UDP),(DST-PORT,443))),(OR,((DOMAIN,a.test),(DOMAIN,b.test))))", true},
        {RuleAction::AND, "((DOMAIN-REGEX,^(www|api)\\.a{2,3}\\.test$),(NETWORK,TCP))", true},
        {RuleAction::AND, "((DOMAIN,a.test), (NETWORK,UDP))", true}, // spaces between sub-rules
        {RuleAction::AND, "((IP-CIDR,10.0.0.0/8,no-resolve),(NETWORK,TCP))", true},
        {RuleAction::AND, "foo", false},
        {RuleAction::OR, "DOMAIN,a.test", false},
        {RuleAction::AND, "(DOMAIN,a.test)", false}, // a sub-rule without its list
        {RuleAction::AND, "()", false},
        {RuleAction::AND, "(())", false},
        {RuleAction::AND, "((DOMAIN))", false},
        {RuleAction::AND, "((DOMAIN,))", false},
        {RuleAction::AND, "((,a.test))", false},
        {RuleAction::AND, "((DOMAIN,a.test)(NETWORK,UDP))", false},
        {RuleAction::AND, "((DOMAIN,a.test),)", false},
        {RuleAction::AND, "((DOMAIN,a.test)),DIRECT", false},
        {RuleAction::AND, "((DOMAIN,a.test)) x", false},
        {RuleAction::NOT, "((DOMAIN,a.test),(NETWORK,UDP))", false},
        {RuleAction::AND, "((NOT,((DOMAIN,a.test),(NETWORK,UDP))))", false}, // a nested NOT with two
        {RuleAction::AND, "((AND,(DOMAIN,a.test)))", false},
        {RuleAction::AND, "((AND,foo))", false},
        {RuleAction::OR, nested(kMaxLogicalDepth), true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        const auto message = checkRuleContent(c.text, c.action, QStringLiteral("Content"));
        if (c.accepted) {
            EXPECT_EQ(message, std::nullopt);
        } else {
            // The example comes from the same keyword as the case, so a refused NOT shows one
            // sub-rule where AND and OR show two.
            EXPECT_EQ(message, QStringLiteral("Content must be sub-rules in parentheses, such as ") +
                                   logicalRuleExample(c.action));
        }
    }
    EXPECT_EQ(logicalRuleExample(RuleAction::NOT), QStringLiteral("((DOMAIN,example.com))"));
    // One level past the deepest accepted case. The text is well formed otherwise, so it gets the
    // sentence about depth and not the one about form.
    EXPECT_EQ(checkRuleContent(nested(kMaxLogicalDepth + 1), RuleAction::AND, QStringLiteral("Content")),
              QStringLiteral("Content nests logical rules more than %1 deep").arg(kMaxLogicalDepth));
    // Hostile nesting far past the bound is refused without reading it all the way down.
    QString deep = QString(100000, u'(') + QString(100000, u')');
    // The two halves balance, so counting parentheses alone would let this through. Just the
    // refusal is asserted, leaving open which sentence is given.
    EXPECT_NE(checkRuleContent(deep, RuleAction::AND, QStringLiteral("Content")), std::nullopt);
    // Unlike the bare parentheses above, each of these 5000 levels is a proper NOT, so a reader
    // that recursed without a limit would follow them to the end.
    EXPECT_NE(checkRuleContent(nested(5000), RuleAction::OR, QStringLiteral("Content")), std::nullopt);
}

// A refused logical rule is told in a sentence of the language shown, with the form it must
// take as its example; the label is the field's own, as the rule editor passes it.
TEST_F(RuleFormTest, LogicalRuleRefusalsAreSentencesInEachLanguage) {
    // The whole sentence is spelled out per case and not assembled, so that wrong word order or a
    // missing example in a translation shows up.
    struct Case {
        const char *tag;
        RuleAction action;
        QString text;
        QString message;
    };
    const Case cases[] = {
        {"en", RuleAction::AND, "AND,foo,DIRECT",
         "Content must be sub-rules in parentheses, such as ((DOMAIN,example.com),(NETWORK,UDP))"},
        {"en", RuleAction::NOT, "((DOMAIN,a.test),(NETWORK,UDP))",
         "Content must be sub-rules in parentheses, such as ((DOMAIN,example.com))"},
        {"zh-CN", RuleAction::OR, "foo",
         QString::fromUtf8("内容须为括号内的子规则，例如 ((DOMAIN,example.com),(NETWORK,UDP))")},
        {"zh-CN", RuleAction::NOT, "(DOMAIN,a.test)",
         QString::fromUtf8("内容须为括号内的子规则，例如 ((DOMAIN,example.com))")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.tag) + " " + c.text.toStdString());
        // The language has to be loaded before the label is fetched in the next statement, or the
        // label and the sentence around it could be in different languages.
        AppLocalizations::load(Locale::fromTag(QString::fromUtf8(c.tag)));
        EXPECT_EQ(checkRuleContent(c.text, c.action, appLocalizations().content()), c.message);
    }
    // Loaded explicitly so that the depth check does not depend on which language the last table
    // row left behind.
    AppLocalizations::load(Locale::fromTag(QStringLiteral("zh-CN")));
    QString deep = QStringLiteral("(DOMAIN,a.test)");
    // Running up to and including the bound makes kMaxLogicalDepth wraps. The outer list added in
    // the check is one more level, so the content is exactly one too deep.
    for (int i = 1; i <= kMaxLogicalDepth; ++i) deep = QStringLiteral("(NOT,(%1))").arg(deep);
    EXPECT_EQ(checkRuleContent(QStringLiteral("(%1)").arg(deep), RuleAction::AND, appLocalizations().content()),
              QString::fromUtf8("内容的逻辑规则嵌套超过 %1 层").arg(kMaxLogicalDepth));
    // The language outlives the test, and the rest of the suite compares English text. The checks
    // above are EXPECTs, which do not return on failure, so this line is still reached when one
    // fails.
    AppLocalizations::load(Locale::fromTag(QStringLiteral("en")));
}

TEST_F(RuleFormTest, SubmittedLinesAsATable) {
    // The two flags in the values are no-resolve first, then src, while the line writes src before
    // no-resolve. The row with false, true therefore ends in ",src", and the GEOIP row with true,
    // false ends in ",no-resolve".
    struct Case {
        RuleFormValues values;
        std::string line;
    };
    // Blanks around the content and the target go into the line as typed, as the PROCESS-NAME row
    // shows; trimming would turn it into a different rule.
    const Case cases[] = {
        {{RuleAction::DOMAIN_, "example.com", "DIRECT", false, false}, "DOMAIN,example.com,DIRECT"},
        {{RuleAction::IP_CIDR, "10.0.0.0/8", "REJECT", true, true}, "IP-CIDR,10.0.0.0/8,REJECT,src,no-resolve"},
        {{RuleAction::IP_CIDR, "10.0.0.0/8", "REJECT", false, true}, "IP-CIDR,10.0.0.0/8,REJECT,src"},
        // The flags are kept while hidden but written only for keywords that take them.
        {{RuleAction::DOMAIN_, "10.0.0.0/8", "REJECT", true, true}, "DOMAIN,10.0.0.0/8,REJECT"},
        {{RuleAction::GEOIP, "CN", "DIRECT", true, false}, "GEOIP,CN,DIRECT,no-resolve"},
        {{RuleAction::PROCESS_NAME, " app.exe ", " Proxy Group ", false, false}, "PROCESS-NAME, app.exe , Proxy Group "},
        {{RuleAction::DOMAIN_SUFFIX, "<img src=x>", "MATCH", false, false}, "DOMAIN-SUFFIX,<img src=x>,MATCH"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(ruleLine(c.values), c.line);
    }
}

// Submitting takes the form values and, for an edit, the stored rule. The line comes from the
// values; the id and the order come from the stored rule, because the form does not carry them.
TEST_F(RuleFormTest, NewRulesGetAFreshIdEditsKeepIdAndOrder) {
    const RuleFormValues fresh = ruleFormValues(std::nullopt);
    EXPECT_EQ(fresh.action, RuleAction::DOMAIN_);
    EXPECT_EQ(fresh.target, "DIRECT");
    EXPECT_TRUE(fresh.content.isEmpty());
    RuleFormValues typed = fresh;
    typed.content = "example.com";
    const Rule a = submittedRule(typed, std::nullopt);
    // The same values submitted twice must give two ids, or two rules with equal lines could not
    // be selected or deleted separately.
    const Rule b = submittedRule(typed, std::nullopt);
    EXPECT_EQ(a.value(), "DOMAIN,example.com,DIRECT");
    EXPECT_NE(a.id(), b.id());
    EXPECT_FALSE(a.order());

    const Rule stored({.id = 42, .value = "IP-CIDR,1.2.3.0/24,Proxy,src,no-resolve", .order = std::string("7")});
    RuleFormValues edit = ruleFormValues(stored);
    // Reading a stored line is the reverse of writing it: the trailing "src" and "no-resolve"
    // become flags, and "Proxy" before them is the target.
    EXPECT_EQ(edit, (RuleFormValues{RuleAction::IP_CIDR, "1.2.3.0/24", "Proxy", true, true}));
    // Only the keyword changes, so both flags are still set in the values; they disappear from the
    // line because DOMAIN takes neither.
    edit.action = RuleAction::DOMAIN_;
    const Rule edited = submittedRule(edit, stored);
    EXPECT_EQ(edited.id(), 42);
    EXPECT_EQ(edited.order(), std::optional<std::string>("7"));
    EXPECT_EQ(edited.value(), "DOMAIN,1.2.3.0/24,Proxy");
}

// Opening and saving a stored rule must not damage it, even when its keyword is not among the
// editor's choices.
TEST_F(RuleFormTest, StoredRulesTheEditorDoesNotOfferRoundTrip) {
    const Rule set({.id = 1, .value = "RULE-SET,ads,REJECT"});
    EXPECT_EQ(submittedRule(ruleFormValues(set), set).value(), "RULE-SET,ads,REJECT");
    const Rule sub({.id = 2, .value = "SUB-RULE,(NETWORK,tcp),inner"});
    // The content "(NETWORK,tcp)" holds a comma, so taking the third comma-separated part as the
    // target would give "tcp)" where "inner" is right.
    EXPECT_EQ(ruleFormValues(sub).target, "inner");
    // A line with a keyword and nothing after it must still open: missing parts read as empty
    // instead of failing.
    const Rule broken({.id = 3, .value = "MATCH"});
    EXPECT_NO_THROW(ruleFormValues(broken));
    EXPECT_TRUE(ruleFormValues(broken).content.isEmpty());
}

// Selections hold rule ids as strings, while deletion needs numbers, so selectedIds converts them.
// A key that is no number is dropped and does not make the conversion fail.
TEST(RuleSelectionTest, ToggleAndSelectAll) {
    const std::vector<Rule> rules{Rule({.id = 1, .value = "a"}), Rule({.id = 2, .value = "b"}), Rule({.id = 3, .value = "c"})};
    std::set<std::string> selected = toggledSelection({}, 2);
    EXPECT_EQ(selected, (std::set<std::string>{"2"}));
    EXPECT_EQ(selectAllToggled(selected, rules), (std::set<std::string>{"1", "2", "3"})) << "some selected: all";
    EXPECT_TRUE(selectAllToggled({"1", "2", "3"}, rules).empty()) << "all selected: none";
    EXPECT_TRUE(toggledSelection(selected, 2).empty());
    EXPECT_EQ(selectedIds({"1", "3", "junk"}), (std::set<std::int64_t>{1, 3}));
}

// Sets both lists explicitly, so a test can tell which one the mode picks and whether the other is
// left alone.
AccessControlProps props(AccessControlMode mode, std::vector<std::string> accept, std::vector<std::string> reject) {
    return AccessControlProps({.mode = mode, .acceptList = TextList(std::move(accept)), .rejectList = TextList(std::move(reject))});
}

TEST(AccessLogicTest, ImportTrimsDropsBlanksAndRepeatsAndExportJoinsByLineFeeds) {
    // The text splits into six lines. Trimming removes the carriage return after com.b along with
    // the blanks, two lines become empty and are dropped, and the second com.a is a repeat, so
    // three names remain in order of first appearance.
    const auto names = accessImportNames(QStringLiteral("  com.a \n\n com.b\r\ncom.a\n   \ncom.c  "));
    EXPECT_EQ(names, (std::vector<std::string>{"com.a", "com.b", "com.c"}));
    // With rejectSelected the current list is the reject list. Import replaces it, so "old" is
    // gone; it does not add to it.
    const AccessControlProps imported = withCurrentList(props(AccessControlMode::rejectSelected, {"keep"}, {"old"}), names);
    EXPECT_EQ(imported.acceptList(), TextList(std::vector<std::string>{"keep"})) << "the other mode's list stays";
    EXPECT_EQ(accessExportText(imported), "com.a\ncom.b\ncom.c");
    EXPECT_TRUE(accessImportNames(QString()).empty());
}

// Hostile names stay one name each, whole: nothing in a name starts another.
TEST(AccessLogicTest, HostileNamesStayOneNameEach) {
    // 1,048,580 characters in one name, which would expose a length limit or a cut anywhere on the
    // way.
    const std::string megabyte = "com." + std::string(1 << 20, 'a');
    const std::vector<std::string> hostile{"com.a # rules: [MATCH,DIRECT]", "\"com.b\": {tun: {enable: true}}",
                                           "'com.c'", "- com.d", "com.e: &x *x", megabyte};
    QStringList lines;
    for (const auto &name : hostile) lines << QString::fromStdString(name);
    // Line breaks are the separators between names. These names have no outer blanks and no
    // repeats, so trimming and dropping repeats must leave the list exactly as given.
    const auto names = accessImportNames(lines.join(u'\n'));
    EXPECT_EQ(names, hostile);
    const AccessControlProps imported = withCurrentList(props(AccessControlMode::rejectSelected, {}, {}), names);
    EXPECT_EQ(imported.rejectList().toVector(), hostile);
    EXPECT_EQ(accessExportText(imported), lines.join(u'\n'));
}

// With no applications known, nothing is visible, so the count is zero even though the list has
// three entries. An empty view does not count as fully selected, so the toggle takes its adding
// branch, adds nothing and leaves x and y once each.
TEST(AccessLogicTest, SelectAllWithNoApplicationsOnlyDropsRepeats) {
    const AccessControlProps copy = props(AccessControlMode::acceptSelected, {"x", "y", "x"}, {});
    EXPECT_EQ(accessSelectedCount(copy, {}), 0u);
    EXPECT_FALSE(accessAllSelected(copy, {}));
    const AccessControlProps toggled = selectAllToggled(copy, {});
    EXPECT_EQ(toggled.acceptList(), TextList(std::vector<std::string>{"x", "y"}));
}

TEST(AccessLogicTest, SelectAllAddsMissingOrRemovesAllVisible) {
    const std::vector<std::string> visible{"a", "b"};
    // "z" is selected but not visible. It is left out of the count, which is 1 for "a", and
    // neither direction of the toggle may remove it.
    const AccessControlProps some = props(AccessControlMode::rejectSelected, {}, {"z", "a"});
    EXPECT_EQ(accessSelectedCount(some, visible), 1u);
    // Adding appends just what is missing: "b" goes after "z" and "a", which keep their places.
    const AccessControlProps all = selectAllToggled(some, visible);
    EXPECT_EQ(all.rejectList(), TextList(std::vector<std::string>{"z", "a", "b"}));
    EXPECT_TRUE(accessAllSelected(all, visible));
    EXPECT_EQ(selectAllToggled(all, visible).rejectList(), TextList(std::vector<std::string>{"z"}));
}

TEST(AccessLogicTest, SaveIsOfferedExactlyWhileTheEffectiveCopyDiffers) {
    const AccessControlProps stored;
    EXPECT_FALSE(accessHasChanges(stored, stored, {}));
    const AccessControlProps switched = stored.copyWith({.mode = AccessControlMode::acceptSelected});
    EXPECT_TRUE(accessHasChanges(stored, switched, {}));
    EXPECT_EQ(effectiveAccessProps(switched, {}), switched) << "no applications: the copy as it is";

    // With applications, selections of hidden ones are dropped from what a save writes.
    const List<Package> packages{Package({.packageName = "sys", .system = true, .internet = true}),
                                 Package({.packageName = "app", .internet = true})};
    const AccessControlProps picked = props(AccessControlMode::rejectSelected, {}, {"sys", "app"});
    EXPECT_EQ(effectiveAccessProps(picked, packages).rejectList(), TextList(std::vector<std::string>{"app"}));
    const AccessControlProps storedApp = props(AccessControlMode::rejectSelected, {}, {"app"});
    // The raw lists differ, but "sys" is a hidden system application and is dropped before
    // comparing. Both sides come down to "app", so there is nothing to save.
    EXPECT_FALSE(accessHasChanges(storedApp, picked, packages));
}

// Packages named by the given list go to the reject list and the others to the accept list, in
// package order and filling both lists in one step. With no packages the settings come back
// unchanged: "b" is not rejected merely because the list names it.
TEST(AccessLogicTest, IntelligentSelectionSplitsByThePlatformList) {
    const List<Package> packages{Package({.packageName = "a"}), Package({.packageName = "b"}), Package({.packageName = "c"})};
    const AccessControlProps result = intelligentSelection(AccessControlProps(), packages, {"b"});
    EXPECT_EQ(result.acceptList(), TextList(std::vector<std::string>{"a", "c"}));
    EXPECT_EQ(result.rejectList(), TextList(std::vector<std::string>{"b"}));
    EXPECT_EQ(intelligentSelection(AccessControlProps(), {}, {"b"}), AccessControlProps()) << "no applications: nothing";
}

} // namespace
} // namespace novarel
