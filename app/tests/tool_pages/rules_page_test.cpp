// The added-rules page offscreen over the rule cell: the selection per opening, select all,
// delete after the question, reorder, back, and the editor's checks and submitted rule.
#include "l10n/app_localizations.h"
#include "loop.h"
#include "pages/rules/rules_page.h"
#include "providers/app.h"
#include "providers/config.h"
#include "providers/container.h"
#include "widgets/button/buttons.h"
#include "widgets/dialog/dialogs.h"

#include <QComboBox>
#include <QPlainTextEdit>
#include <QTest>

#include <gtest/gtest.h>

namespace novarel {
namespace {

using namespace std::chrono_literals;

class RulesPageTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { AppLocalizations::load(Locale::fromTag(QStringLiteral("en"))); }
    void SetUp() override {
        cells = std::make_unique<state::Container>(std::vector<state::Seed>{}, qtScheduler());
        env.cells = cells.get();
        env.hooks.applyProfile = [this]() -> QCoro::Task<void> {
            ++applied;
            if (applyFails) throw std::runtime_error("engine refused the configuration");
            co_return;
        };
        env.hooks.showMessage = [this](QWidget *, QString, QString message) -> QCoro::Task<std::optional<bool>> {
            asked.push_back(message);
            co_return answer;
        };
        env.hooks.showNotifier = [this](const QString &text) { notified.push_back(text); };
        // The stored rules are loaded before the page reads them.
        cells->read(globalRulesProvider);
        ASSERT_TRUE(test::waitUntil([&] { return cells->read(globalRulesProvider).hasValue(); }));
        for (auto line : {"DOMAIN,a.example,DIRECT", "DOMAIN,b.example,DIRECT", "DOMAIN,c.example,REJECT"})
            cells->notifier(globalRulesProvider).put(Rule::value(line));
    }
    std::vector<std::string> lines() {
        std::vector<std::string> out;
        for (const auto &rule : cells->notifier(globalRulesProvider).value()) out.push_back(rule.value());
        return out;
    }
    void run(QCoro::Task<void> task) { test::await(std::move(task), 10s); }

    std::unique_ptr<state::Container> cells;
    ToolPageEnv env;
    int applied = 0;
    bool applyFails = false;
    std::optional<bool> answer = true;
    std::vector<QString> asked, notified;
};

TEST_F(RulesPageTest, SelectionIsPerOpeningAndSelectAllToggles) {
    RulesPage page(env);
    const auto ids = page.rules();
    page.handleSelected(ids[0].id());
    EXPECT_EQ(page.selection().size(), 1u);
    page.handleSelectAll();
    EXPECT_EQ(page.selection().size(), 3u) << "some selected: all";
    page.handleSelectAll();
    EXPECT_TRUE(page.selection().empty()) << "all selected: none";
    page.handleSelected(ids[1].id());

    RulesPage second(env);
    EXPECT_NE(second.selectionKey(), page.selectionKey());
    EXPECT_TRUE(second.selection().empty()) << "a new opening starts with no selection";
}

TEST_F(RulesPageTest, DeleteAsksFirstAndCancelKeepsEverything) {
    RulesPage page(env);
    page.handleSelected(page.rules()[1].id());
    answer = false;
    run(page.handleDelete());
    EXPECT_EQ(lines().size(), 3u);
    EXPECT_EQ(page.selection().size(), 1u);
    EXPECT_EQ(asked, std::vector<QString>{"Are you sure you want to delete the selected Rule?"});
    answer = true;
    run(page.handleDelete());
    EXPECT_EQ(lines(), (std::vector<std::string>{"DOMAIN,a.example,DIRECT", "DOMAIN,c.example,REJECT"}));
    EXPECT_TRUE(page.selection().empty());
    EXPECT_EQ(applied, 1);
}

TEST_F(RulesPageTest, ReorderAsTheListReportsIt) {
    RulesPage page(env);
    run(page.handleReorder(0, 3)); // the first onto the third place
    EXPECT_EQ(lines(), (std::vector<std::string>{"DOMAIN,b.example,DIRECT", "DOMAIN,c.example,REJECT", "DOMAIN,a.example,DIRECT"}));
    run(page.handleReorder(2, 0)); // the third onto the first place
    EXPECT_EQ(lines(), (std::vector<std::string>{"DOMAIN,a.example,DIRECT", "DOMAIN,b.example,DIRECT", "DOMAIN,c.example,REJECT"}));
    EXPECT_EQ(applied, 2);
}

TEST_F(RulesPageTest, AFailedApplyIsShownAndTheChangeStays) {
    RulesPage page(env);
    applyFails = true;
    run(page.handleReorder(0, 2));
    EXPECT_EQ(notified, std::vector<QString>{"engine refused the configuration"});
    EXPECT_EQ(lines()[0], "DOMAIN,b.example,DIRECT");
}

TEST_F(RulesPageTest, BackClearsASelectionFirst) {
    RulesPage page(env);
    page.handleSelected(page.rules()[0].id());
    EXPECT_FALSE(page.handleBack());
    EXPECT_TRUE(page.selection().empty());
    EXPECT_TRUE(page.handleBack());
}

TEST_F(RulesPageTest, TheEditorRefusesEmptyAndSplittingFieldsAndSubmitsAsTyped) {
    auto result = std::make_shared<std::optional<Rule>>();
    AddOrEditRuleDialog editor(std::nullopt, result);
    editor.show();
    EXPECT_EQ(editor.actionButton()->text(), "DOMAIN");
    EXPECT_EQ(editor.targetField()->currentText(), "DIRECT");
    EXPECT_FALSE(editor.flagsRow()->isVisible());

    EXPECT_FALSE(editor.handleSubmit());
    EXPECT_EQ(editor.contentField()->error(), std::optional<QString>("Content cannot be empty"));
    editor.contentField()->editor()->setPlainText("a.example,DIRECT\nMATCH");
    EXPECT_FALSE(editor.handleSubmit());
    EXPECT_EQ(editor.contentField()->error(), std::optional<QString>("Content cannot contain a comma or a line break"));
    editor.contentField()->editor()->setPlainText(" a.example ");
    editor.targetField()->setEditText("");
    EXPECT_FALSE(editor.handleSubmit());
    EXPECT_EQ(editor.targetError(), std::optional<QString>("Rule target cannot be empty"));
    EXPECT_FALSE(*result);

    editor.setAction(RuleAction::IP_CIDR);
    EXPECT_TRUE(editor.flagsRow()->isVisibleTo(&editor));
    editor.toggleSrc();
    editor.toggleNoResolve();
    editor.targetField()->setEditText("My Group");
    EXPECT_TRUE(editor.handleSubmit());
    ASSERT_TRUE(*result);
    EXPECT_EQ((*result)->value(), "IP-CIDR, a.example ,My Group,src,no-resolve");
}

TEST_F(RulesPageTest, EditingKeepsIdAndPlace) {
    const Rule stored = cells->notifier(globalRulesProvider).value()[1];
    auto result = std::make_shared<std::optional<Rule>>();
    AddOrEditRuleDialog editor(stored, result);
    EXPECT_EQ(editor.contentField()->text(), "b.example");
    editor.contentField()->editor()->setPlainText("d.example");
    ASSERT_TRUE(editor.handleSubmit());
    EXPECT_EQ((*result)->id(), stored.id());
    cells->notifier(globalRulesProvider).put(**result);
    EXPECT_EQ(lines()[1], "DOMAIN,d.example,DIRECT");
}

} // namespace
} // namespace novarel
