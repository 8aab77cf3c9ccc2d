// The added-rules page offscreen over the rule cell: the selection per opening, select all,
// delete after the question, reorder, back, and the editor's checks and submitted rule.
#include "common/text_styles.h"
#include "l10n/app_localizations.h"
#include "loop.h"
#include "pages/rules/rules_page.h"
#include "providers/app.h"
#include "providers/config.h"
#include "providers/container.h"
#include "router/overlay.h"
#include "widgets/button/buttons.h"
#include "widgets/dialog/dialogs.h"
#include "widgets/list/long_list.h"
#include "widgets/style/view_context.h"
#include "common/color/color_scheme.h"

#include <QApplication>
#include <QComboBox>
#include <QFontMetricsF>
#include <QImage>
#include <QPlainTextEdit>
#include <QTest>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

#include <gtest/gtest.h>

namespace novarel {
namespace {

using namespace std::chrono_literals;

// Drives the rules page and its editor dialog against a real state container, with the outside
// world replaced by hooks. A handler call or a simulated key or mouse action may first ask through
// showMessage, then changes the stored rules, then calls applyProfile; the hooks record what
// reached them, and the fixture's fields steer their outcome. Handlers return tasks that need the
// event loop, so tests await them or poll until an effect appears. The editor does not store
// anything itself: it puts its rule into a shared result that the caller reads.
class RulesPageTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { AppLocalizations::load(Locale::fromTag(QStringLiteral("en"))); }
    // A fresh container for each test, so selections and rules do not carry over. The three rules
    // put at the end are the rows 0, 1 and 2 that the tests refer to.
    void SetUp() override {
        cells = std::make_unique<state::Container>(std::vector<state::Seed>{}, qtScheduler());
        env.cells = cells.get();
        // The call is counted before the throw, so a refused apply counts as well. A coroutine
        // lambda reaches its captures through the closure, which must therefore outlive the
        // running task.
        env.hooks.applyProfile = [this]() -> QCoro::Task<void> {
            ++applied;
            if (applyFails) throw std::runtime_error("engine refused the configuration");
            co_return;
        };
        // Stands in for the confirmation dialog: it keeps the question and answers at once. The
        // answer is read at the time of the call, so a test can change it between two deletions.
        env.hooks.showMessage = [this](QWidget *, LocalText, LocalText message) -> QCoro::Task<std::optional<bool>> {
            asked.push_back(message.text());
            co_return answer;
        };
        env.hooks.showNotifier = [this](const QString &text) { notified.push_back(text); };
        // The stored rules are loaded before the page reads them.
        cells->read(globalRulesProvider);
        // Reading starts the load and the value arrives through the event loop. An ASSERT, because
        // the rules put below and every row number in the tests depend on it.
        ASSERT_TRUE(test::waitUntil([&] { return cells->read(globalRulesProvider).hasValue(); }));
        for (auto line : {"DOMAIN,a.example,DIRECT", "DOMAIN,b.example,DIRECT", "DOMAIN,c.example,REJECT"})
            cells->notifier(globalRulesProvider).put(Rule::value(line));
    }
    // Reads the stored rules and not the page's model, so it shows what was really changed even
    // before the list has caught up.
    std::vector<std::string> lines() {
        std::vector<std::string> out;
        for (const auto &rule : cells->notifier(globalRulesProvider).value()) out.push_back(rule.value());
        return out;
    }
    // For handlers called directly. The time limit turns a task that never finishes into the end
    // of a wait instead of a hanging run.
    void run(QCoro::Task<void> task) { test::await(std::move(task), 10s); }

    // Declared before env, which holds a raw pointer to it: members are destroyed in reverse
    // order, so the container goes after env.
    std::unique_ptr<state::Container> cells;
    ToolPageEnv env;
    int applied = 0;
    bool applyFails = false;
    std::optional<bool> answer = true;
    std::vector<QString> asked, notified;
};

// Both pages are alive over the same container at the end, so it is the differing selection key
// that keeps the first page's choice out of the second.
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
    // Cancel must leave both the rules and the selection, so the same deletion can be asked for
    // again without selecting anew.
    answer = false;
    run(page.handleDelete());
    EXPECT_EQ(lines().size(), 3u);
    EXPECT_EQ(page.selection().size(), 1u);
    EXPECT_EQ(asked, std::vector<QString>{"Are you sure you want to delete the selected Rule?"});
    answer = true;
    run(page.handleDelete());
    EXPECT_EQ(lines(), (std::vector<std::string>{"DOMAIN,a.example,DIRECT", "DOMAIN,c.example,REJECT"}));
    EXPECT_TRUE(page.selection().empty());
    // Counts both attempts: one apply in total means the cancelled one never reached the engine.
    EXPECT_EQ(applied, 1);
}

// Delete on the list removes the rule the keyboard is on, or the selected rules when there are
// any, after a question that names what goes: that rule by its line, or the selected ones as
// the button asks; the list then no longer says where a moved rule stood.
TEST_F(RulesPageTest, DeleteKeyRemovesTheCurrentOrSelectedRulesAfterTheQuestion) {
    RulesPage page(env);
    page.resize(480, 600);
    page.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
    LongListView *list = page.list();
    QTest::qWait(30);
    list->setFocus();
    // The keyboard starts on the third rule and moves it up, giving a, c, b with c.example current
    // in row 1. This makes the later deletion prove that the current row follows the moved rule.
    list->setCurrentIndex(list->model()->index(2, 0));
    QTest::keyClick(list, Qt::Key_Up, Qt::ControlModifier);
    ASSERT_TRUE(test::waitUntil([&] { return list->accessibleDescription() == QStringLiteral("Moved to position 2 of 3"); }));
    ASSERT_EQ(list->currentIndex().row(), 1);

    answer = false;
    QTest::keyClick(list, Qt::Key_Delete);
    // The key press only starts the deletion, so the recorded question is the sign that it has got
    // that far.
    ASSERT_TRUE(test::waitUntil([&] { return asked.size() == 1; }));
    EXPECT_EQ(asked.back(), QStringLiteral("Are you sure you want to delete the current Rule?\nDOMAIN,c.example,REJECT"))
        << "nothing is selected: the question names the rule the keyboard is on";
    // Gives a deletion that wrongly ignored the answer time to happen before the rules are
    // counted.
    QTest::qWait(30);
    EXPECT_EQ(lines().size(), 3u) << "Cancel keeps every rule";

    answer = true;
    QTest::keyClick(list, Qt::Key_Delete);
    ASSERT_TRUE(test::waitUntil([&] { return lines().size() == 2; }));
    EXPECT_EQ(lines(), (std::vector<std::string>{"DOMAIN,a.example,DIRECT", "DOMAIN,b.example,DIRECT"}))
        << "the moved rule, where the keyboard was, is gone";
    EXPECT_EQ(asked.size(), 2u);
    // The model follows the stored rules with a delay, so its row count is waited for even though
    // the rules are already gone.
    EXPECT_TRUE(test::waitUntil([&] { return list->model()->rowCount() == 2; }));
    EXPECT_EQ(list->accessibleDescription(), QString()) << "no stale position after the deletion";

    // With a selection, Delete removes the selection, whichever row the keyboard is on.
    page.handleSelected(page.rules()[0].id());
    QTest::qWait(30);
    list->setFocus();
    // The selected rule is a.example in row 0 and the keyboard is on b.example in row 1. That
    // b.example survives shows that the selection wins over the current row.
    list->setCurrentIndex(list->model()->index(1, 0));
    QTest::keyClick(list, Qt::Key_Delete);
    ASSERT_TRUE(test::waitUntil([&] { return lines().size() == 1; }));
    EXPECT_EQ(lines(), std::vector<std::string>{"DOMAIN,b.example,DIRECT"});
    EXPECT_TRUE(page.selection().empty());
    ASSERT_EQ(asked.size(), 3u);
    EXPECT_EQ(asked.back(), QStringLiteral("Are you sure you want to delete the selected Rule?"));
}

// The second argument is a gap between rows, counted before the moved row is taken out. Moving 0
// to 3 takes a from the front and drops it behind c, so it ends at index 2. Moving 2 to 0 goes
// upward, where taking the row out shifts nothing before the gap.
TEST_F(RulesPageTest, ReorderAsTheListReportsIt) {
    RulesPage page(env);
    run(page.handleReorder(0, 3)); // the first onto the third place
    EXPECT_EQ(lines(), (std::vector<std::string>{"DOMAIN,b.example,DIRECT", "DOMAIN,c.example,REJECT", "DOMAIN,a.example,DIRECT"}));
    run(page.handleReorder(2, 0)); // the third onto the first place
    EXPECT_EQ(lines(), (std::vector<std::string>{"DOMAIN,a.example,DIRECT", "DOMAIN,b.example,DIRECT", "DOMAIN,c.example,REJECT"}));
    EXPECT_EQ(applied, 2);
}

// The painted list used as a user does: the check box selects, Space selects the current
// row, a drag moves a row, Ctrl+Up moves the current row; each move reaches the engine.
TEST_F(RulesPageTest, TheListSelectsAndMovesByMouseAndKeyboard) {
    RulesPage page(env);
    page.resize(480, 600);
    page.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
    LongListView *list = page.list();
    // Lets queued updates reach the list before it is read. Steps whose effect can be tested
    // directly wait for that condition instead.
    auto settle = [&] { QTest::qWait(30); };
    settle();
    ASSERT_EQ(list->model()->rowCount(), 3);
    // Check state and text are read from the model, so these checks do not depend on painting.
    auto checked = [&](int row) { return list->model()->index(row, 0).data(Qt::CheckStateRole).toInt() == Qt::Checked; };
    auto text = [&](int row) { return list->model()->index(row, 0).data(Qt::DisplayRole).toString(); };
    EXPECT_EQ(text(1), QStringLiteral("DOMAIN,b.example,DIRECT"));
    EXPECT_TRUE(list->model()->flags(list->model()->index(1, 0)).testFlag(Qt::ItemIsUserCheckable));

    // The check box at the card's right end.
    const QRect second = list->rowRect(1);
    // The click lands 44 pixels in from the row's right edge, at mid-height. A change in the
    // card's margins or in the check box's size can move the box from under it.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, QPoint(second.right() - 16 - 16 - 12, second.center().y()));
    settle();
    EXPECT_EQ(page.selection(), (std::set<std::string>{ruleKey(page.rules()[1].id())}));
    EXPECT_TRUE(checked(1));
    EXPECT_FALSE(checked(0));

    list->setFocus();
    list->setCurrentIndex(list->model()->index(0, 0));
    QTest::keyClick(list, Qt::Key_Space);
    settle();
    // Space adds row 0 to the row 1 chosen by mouse; it does not replace the selection.
    EXPECT_EQ(page.selection().size(), 2u);
    EXPECT_TRUE(checked(0));
    QTest::keyClick(list, Qt::Key_Space);
    settle();
    EXPECT_FALSE(checked(0)) << "Space again clears it";

    // Drag the first row below the third.
    const QPoint from = list->rowRect(0).center();
    // Four pixels above the bottom of the last row, so the drop falls in its lower part and means
    // below it, not before it.
    const QPoint to(from.x(), list->rowRect(2).bottom() - 4);
    QTest::mousePress(list->viewport(), Qt::LeftButton, {}, from);
    // The pointer travels in six steps, as a real drag does, because a single jump may not be
    // taken for one. Multiplying before dividing makes the sixth step land exactly on the target.
    for (int i = 1; i <= 6; ++i) QTest::mouseMove(list->viewport(), from + (to - from) * i / 6);
    QTest::mouseRelease(list->viewport(), Qt::LeftButton, {}, to);
    ASSERT_TRUE(test::waitUntil([&] { return applied == 1; }));
    EXPECT_EQ(lines(), (std::vector<std::string>{"DOMAIN,b.example,DIRECT", "DOMAIN,c.example,REJECT", "DOMAIN,a.example,DIRECT"}));
    settle();
    EXPECT_EQ(text(2), QStringLiteral("DOMAIN,a.example,DIRECT"));
    // Rule b was checked in row 1 and is in row 0 after the drag. Had the selection been kept by
    // row number, the check mark would now sit on c.
    EXPECT_TRUE(checked(0)) << "the selection stays with its rule";

    // The keyboard: the last row one place up.
    list->setCurrentIndex(list->model()->index(2, 0));
    QTest::keyClick(list, Qt::Key_Up, Qt::ControlModifier);
    ASSERT_TRUE(test::waitUntil([&] { return applied == 2; }));
    EXPECT_EQ(lines(), (std::vector<std::string>{"DOMAIN,b.example,DIRECT", "DOMAIN,a.example,DIRECT", "DOMAIN,c.example,REJECT"}));
    // The current row moves along with its rule, so pressing the keys again would move the same
    // rule further.
    ASSERT_TRUE(test::waitUntil([&] { return list->currentIndex().row() == 1; }));
    EXPECT_TRUE(test::waitUntil([&] { return list->accessibleDescription() == QStringLiteral("Moved to position 2 of 3"); }));
}

TEST_F(RulesPageTest, RuleTextIsShownAsPlainText) {
    // Added before the page is built, so it is the fourth row from the start. Tags and an entity
    // together would show either kind of interpretation: tags vanishing or the entity turning into
    // a sign.
    cells->notifier(globalRulesProvider).put(Rule::value("PROCESS-NAME,<b>x</b><img src=y>&lt;.exe,DIRECT"));
    RulesPage page(env);
    page.resize(480, 600);
    page.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
    QTest::qWait(30);
    LongListView *list = page.list();
    ASSERT_EQ(list->model()->rowCount(), 4);
    EXPECT_EQ(list->model()->index(3, 0).data(Qt::DisplayRole).toString(),
              QStringLiteral("PROCESS-NAME,<b>x</b><img src=y>&lt;.exe,DIRECT"));
}

// A rule line is drawn in the monospace face: a run of narrow letters takes the room that face
// gives it, not the little the interface face would.
TEST_F(RulesPageTest, RuleLinesAreDrawnInTheMonospaceFace) {
    const QString line = QStringLiteral("DOMAIN,iiiiiiiiiiiiiiiiiiiiiiii.example,DIRECT");
    cells->notifier(globalRulesProvider).put(Rule::value(line.toStdString()));
    RulesPage page(env);
    // Wider than in the other tests, to give the long line room; a shortened line would have less
    // ink and spoil the measurement.
    page.resize(900, 600);
    page.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
    QTest::qWait(30);
    LongListView *list = page.list();
    const QRect row = list->visualRect(list->model()->index(3, 0));
    ASSERT_FALSE(row.isEmpty());
    const QImage shot = list->viewport()->grab(row).toImage();
    // The grabbed image is in device pixels while the layout and the font metrics are in logical
    // ones. Offsets are multiplied by this ratio and the measured width is divided by it.
    const qreal ratio = shot.devicePixelRatio();
    // The ink of the text: columns of the row's middle band that differ from the card's colour
    // just inside its left edge, left of the check box at the right end.
    const int top = static_cast<int>(shot.height() * 0.3), bottom = static_cast<int>(shot.height() * 0.7);
    const QColor card = shot.pixelColor(static_cast<int>(12 * ratio), shot.height() / 2);
    // The three channel differences are summed. A pixel off by 10, 15 and 20 gives 45 and still
    // counts as card, which keeps slight shading from being taken for text.
    const auto inked = [&](int x) {
        for (int y = top; y < bottom; ++y) {
            const QColor c = shot.pixelColor(x, y);
            if (std::abs(c.red() - card.red()) + std::abs(c.green() - card.green()) + std::abs(c.blue() - card.blue()) > 60)
                return true;
        }
        return false;
    };
    int first = -1, last = -1;
    // Stops 80 logical pixels short of the right end, because the check box would otherwise count
    // as the last ink and stretch the width.
    for (int x = static_cast<int>(12 * ratio); x < shot.width() - static_cast<int>(80 * ratio); ++x)
        if (inked(x)) {
            // The first hit is kept while the last one moves on, so gaps between letters do not
            // matter, just the outer ends.
            if (first < 0) first = x;
            last = x;
        }
    ASSERT_GE(first, 0) << "no text drawn";
    // Both end columns belong to the text, hence the added one: columns 24 to 423 are 400 device
    // pixels, or 200 logical ones at a ratio of 2.
    const double ink = (last - first + 1) / ratio;
    const QFont face = textTheme(list).bodyLarge;
    const double mono = QFontMetricsF(toJetBrainsMono(face)).horizontalAdvance(line);
    const double interface = QFontMetricsF(face).horizontalAdvance(line);
    // A guard on the test itself. If the faces gave nearly equal widths, the comparison below
    // would say nothing, so a difference of more than 15 percent is demanded first.
    ASSERT_GT(mono, interface * 1.15) << "the line tells the two faces apart";
    // Asks which width is nearer and not for an exact match, since ink leaves out the space beside
    // the outer letters. With 400 for monospace and 300 for the other, ink of 395 passes and 320
    // fails.
    EXPECT_LT(std::abs(ink - mono), std::abs(ink - interface)) << "ink " << ink << ", monospace " << mono
                                                             << ", interface face " << interface;
}

TEST_F(RulesPageTest, AFailedApplyIsShownAndTheChangeStays) {
    RulesPage page(env);
    // Set before the handler runs, so the hook throws inside the page's task. The page has to
    // catch it and show its text; otherwise the exception would come out of the awaited task.
    applyFails = true;
    run(page.handleReorder(0, 2));
    EXPECT_EQ(notified, std::vector<QString>{"engine refused the configuration"});
    // Moving the first rule to gap 2 puts it behind b, which makes b the first. The new order
    // stays although the engine refused it.
    EXPECT_EQ(lines()[0], "DOMAIN,b.example,DIRECT");
}

// The result tells whether the page may be left: false while back was used up by clearing the
// selection, true once nothing is selected.
TEST_F(RulesPageTest, BackClearsASelectionFirst) {
    RulesPage page(env);
    page.handleSelected(page.rules()[0].id());
    EXPECT_FALSE(page.handleBack());
    EXPECT_TRUE(page.selection().empty());
    EXPECT_TRUE(page.handleBack());
}

// The type button is read by what it chooses and what is chosen, then and after a change.
TEST_F(RulesPageTest, TheRuleTypeButtonIsReadWithItsValue) {
    auto result = std::make_shared<std::optional<Rule>>();
    AddOrEditRuleDialog editor(Rule::value("IP-CIDR,10.0.0.0/8,DIRECT"), result);
    EXPECT_EQ(editor.actionButton()->accessibleName(), "Rule name: IP-CIDR");
    // The spoken name includes the chosen keyword, so it has to be renewed on a change along with
    // the visible text.
    editor.setAction(RuleAction::AND);
    EXPECT_EQ(editor.actionButton()->accessibleName(), "Rule name: AND");
    EXPECT_EQ(editor.actionButton()->text(), "AND");
}

TEST_F(RulesPageTest, TheEditorRefusesEmptyAndSplittingFieldsAndSubmitsAsTyped) {
    auto result = std::make_shared<std::optional<Rule>>();
    AddOrEditRuleDialog editor(std::nullopt, result);
    // Shown first because a child of a hidden window reports itself invisible anyway, and the
    // check on the flags below would then prove nothing.
    editor.show();
    EXPECT_EQ(editor.actionButton()->text(), "DOMAIN");
    EXPECT_EQ(editor.targetField()->currentText(), "DIRECT");
    EXPECT_FALSE(editor.flagsRow()->isVisible());

    EXPECT_FALSE(editor.handleSubmit());
    EXPECT_EQ(editor.contentField()->error(), std::optional<QString>("Content cannot be empty"));
    // Holds a comma as well as a line break. Just the line break is named, because the content may
    // hold commas.
    editor.contentField()->editor()->setPlainText("a.example,DIRECT\nMATCH");
    EXPECT_FALSE(editor.handleSubmit());
    EXPECT_EQ(editor.contentField()->error(), std::optional<QString>("Content cannot contain a line break"));
    // From here the content is valid, so the refusals that follow can come from the target alone.
    editor.contentField()->editor()->setPlainText(" a.example ");
    editor.targetField()->setEditText("");
    EXPECT_FALSE(editor.handleSubmit());
    EXPECT_EQ(editor.targetError(), std::optional<QString>("Rule target cannot be empty"));
    // The target ends the line: a comma in it would split the rule.
    editor.targetField()->setEditText("A,B");
    EXPECT_FALSE(editor.handleSubmit());
    EXPECT_EQ(editor.targetError(), std::optional<QString>("Rule target cannot contain a comma or a line break"));
    // After four refused submissions the shared result is still empty: it is written only when
    // both fields pass.
    EXPECT_FALSE(*result);

    // Changing the keyword keeps the content and brings in the flags, which start unset, so one
    // toggle each turns them on.
    editor.setAction(RuleAction::IP_CIDR);
    EXPECT_TRUE(editor.flagsRow()->isVisibleTo(&editor));
    editor.toggleSrc();
    editor.toggleNoResolve();
    editor.targetField()->setEditText("My Group");
    EXPECT_TRUE(editor.handleSubmit());
    ASSERT_TRUE(*result);
    // The blanks around a.example are kept, and a host name passes under IP-CIDR: the editor
    // checks what would break the line, not whether the value suits the keyword.
    EXPECT_EQ((*result)->value(), "IP-CIDR, a.example ,My Group,src,no-resolve");
}

// A logical rule's content holds commas and parentheses: it saves whole once they balance.
TEST_F(RulesPageTest, TheEditorSavesALogicalRuleAndRefusesAnUnbalancedOne) {
    auto result = std::make_shared<std::optional<Rule>>();
    AddOrEditRuleDialog editor(std::nullopt, result);
    editor.show();
    editor.setAction(RuleAction::AND);
    // Three opening parentheses against two closing ones. The target still has its valid default,
    // so the content is the sole reason for the refusal.
    editor.contentField()->editor()->setPlainText("((DOMAIN,a.example),(NETWORK,UDP)");
    EXPECT_FALSE(editor.handleSubmit());
    EXPECT_EQ(editor.contentField()->error(), std::optional<QString>("Content has unbalanced parentheses"));
    EXPECT_FALSE(*result);
    editor.contentField()->editor()->setPlainText("((DOMAIN,a.example),(NETWORK,UDP))");
    editor.targetField()->setEditText("REJECT");
    EXPECT_TRUE(editor.handleSubmit());
    ASSERT_TRUE(*result);
    EXPECT_EQ((*result)->value(), "AND,((DOMAIN,a.example),(NETWORK,UDP)),REJECT");
}

// The editor by the keyboard alone: the keyword button, the content, the target and the
// flags in reading order, Space on the keyword button opens its choices, Enter submits
// from the content and from the target.
TEST_F(RulesPageTest, TheEditorWorksByKeyboardAlone) {
    struct Case {
        const char *name;
        bool enterInTarget;
    };
    for (const Case c : {Case{"Enter in the content", false}, Case{"Enter in the target", true}}) {
        SCOPED_TRACE(c.name);
        auto result = std::make_shared<std::optional<Rule>>();
        AddOrEditRuleDialog editor(std::nullopt, result);
        // Chosen because this keyword takes the flags; with the default DOMAIN they are hidden and
        // could not be reached by Tab.
        editor.setAction(RuleAction::IP_CIDR);
        editor.show();
        editor.activateWindow();
        // Keyboard focus exists only in an active window, so everything below depends on this
        // wait.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&editor));
        editor.actionButton()->setFocus();
        // Asked anew on every use, so each key goes to whatever the previous one left in focus, as
        // with a real keyboard.
        auto focused = [] { return QApplication::focusWidget(); };
        QTest::keyClick(focused(), Qt::Key_Tab);
        EXPECT_EQ(focused(), editor.contentField()->editor()) << "the content follows the keyword";
        QTest::keyClicks(focused(), "10.0.0.0/8");
        QTest::keyClick(focused(), Qt::Key_Tab);
        // An editable combo box may hand the focus to its inner line edit, so either of the two is
        // accepted.
        ASSERT_TRUE(editor.targetField()->isAncestorOf(focused()) || focused() == editor.targetField());
        // Selects the default target so that typing replaces it; otherwise the new text would be
        // added to DIRECT.
        QTest::keyClick(focused(), Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(focused(), "REJECT");
        QTest::keyClick(focused(), Qt::Key_Tab);
        EXPECT_EQ(focused()->accessibleName(), QStringLiteral("Source IP")) << "then the two flags";
        QTest::keyClick(focused(), Qt::Key_Space);
        // Lets any update caused by the toggle finish before the focus is checked, since redrawing
        // the flag might lose it.
        QTest::qWait(20);
        EXPECT_TRUE(editor.values().src);
        ASSERT_NE(focused(), nullptr);
        EXPECT_EQ(focused()->accessibleName(), QStringLiteral("Source IP")) << "the focus stays on the flag";
        QTest::keyClick(focused(), Qt::Key_Tab);
        EXPECT_EQ(focused()->accessibleName(), QStringLiteral("No resolve IP"));
        if (c.enterInTarget) {
            editor.targetField()->setFocus();
            QTest::keyClick(focused(), Qt::Key_Return);
        } else {
            editor.contentField()->setFocus();
            QTest::keyClick(focused(), Qt::Key_Return);
        }
        ASSERT_TRUE(*result);
        // Of the two flags just the source one was switched on, so the second, though passed by
        // Tab, must not appear in the line.
        EXPECT_EQ((*result)->value(), "IP-CIDR,10.0.0.0/8,REJECT,src");
        EXPECT_EQ(editor.contentField()->text(), QStringLiteral("10.0.0.0/8")) << "Enter adds no line break";
    }
}

// The editor opens with the keyboard in the Content field, for a new rule and for an
// existing one, so that what is typed at once is the rule's content; the keyword button is
// one Backtab away.
TEST_F(RulesPageTest, TheEditorOpensInTheContentField) {
    QWidget window;
    auto *column = new QVBoxLayout(&window);
    column->setContentsMargins(0, 0, 0, 0);
    auto *host = new QWidget(&window);
    column->addWidget(host);
    // The page opens its dialog through the overlay, and this marks the widget that is to carry
    // it, so it has to happen before the first dialog is asked for.
    OverlayLayer::markHost(host);
    auto *hostColumn = new QVBoxLayout(host);
    // Not on the stack as in the other tests: adding it to the host's layout gives it a parent,
    // and the window deletes it with its other children.
    auto *page = new RulesPage(env);
    hostColumn->addWidget(page);
    window.resize(640, 640);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    // A copy, so it stays valid whatever happens to the stored list while the dialogs are open.
    const Rule stored = cells->notifier(globalRulesProvider).value()[0];
    for (const std::optional<Rule> &rule : {std::optional<Rule>(), std::optional<Rule>(stored)}) {
        SCOPED_TRACE(rule ? "edit" : "add");
        // The task stays open as long as the dialog does, so it is kept aside and awaited only
        // after closing; awaiting it here would run into the time limit.
        auto editing = page->handleAddOrUpdate(rule);
        AddOrEditRuleDialog *editor = nullptr;
        // The assignment inside the condition keeps the found dialog for the steps below. It must
        // be visible too, because it can exist before it is shown.
        ASSERT_TRUE(test::waitUntil([&] { return (editor = window.findChild<AddOrEditRuleDialog *>()) && editor->isVisible(); }, 3s));
        ASSERT_TRUE(test::waitUntil([&] { return QApplication::focusWidget() != nullptr; }, 2s));
        EXPECT_EQ(QApplication::focusWidget(), editor->contentField()->editor())
            << "focus on " << QApplication::focusWidget()->metaObject()->className() << " "
            << QApplication::focusWidget()->accessibleName().toStdString();
        // For the stored rule the field already holds a.example. Going to the end first makes the
        // typed text the ending that is checked, wherever the cursor was.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_End);
        QTest::keyClicks(QApplication::focusWidget(), "x.example");
        EXPECT_TRUE(editor->contentField()->text().endsWith("x.example")) << "typed text reaches the field";
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
        EXPECT_EQ(QApplication::focusWidget(), editor->actionButton()) << "the keyword is one Backtab away";
        closeDialog(editor, std::nullopt);
        run(std::move(editing));
        // Closing and deleting are separate moments. Without this wait the second round could find
        // the first dialog and test that one.
        ASSERT_TRUE(test::waitUntil([&] { return !window.findChild<AddOrEditRuleDialog *>(); }, 3s));
    }
    EXPECT_EQ(lines().size(), 3u) << "closing without Confirm changes nothing";
}

// Saving an edit stores a rule with the id it had. Putting it replaces the entry with that id, so
// d.example shows up at index 1 and not as a fourth line.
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

namespace novarel {
namespace {

// Takes the largest difference in any one channel, not the sum: (10,20,30) against (12,20,25)
// gives 5. The tolerances below are limits per channel.
int colourDistance(QColor a, QColor b) {
    return std::max({std::abs(a.red() - b.red()), std::abs(a.green() - b.green()), std::abs(a.blue() - b.blue())});
}

// The painted rule rows take the filled card's colours: selected, secondaryContainer at alpha
// 204 with onSecondaryContainer text; otherwise surfaceContainerHigh with onSurfaceVariant text.
TEST_F(RulesPageTest, RuleRowsTakeTheFilledCardColoursInLightAndDark) {
    for (const bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        const ColorScheme s = generateColorScheme(0xFF6750A4u, dark, SchemeVariant::tonalSpot);
        RulesPage page(env);
        // Set on this page alone and before it is shown, so the first painting already uses these
        // colours and the expected values come from the same scheme.
        ThemeHost::setScopedScheme(&page, s);
        page.resize(480, 600);
        page.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
        page.handleSelected(page.rules()[1].id());
        QTest::qWait(30);
        LongListView *list = page.list();
        list->clearFocus();
        // Without focus and without a current row, no highlight of either can tint the card and
        // shift the colours measured below.
        list->setCurrentIndex(QModelIndex());
        for (const int index : {0, 1}) {
            const bool selected = index == 1;
            SCOPED_TRACE(selected ? "selected" : "not selected");
            const QRect row = list->visualRect(list->model()->index(index, 0));
            ASSERT_FALSE(row.isEmpty());
            const QImage shot = list->viewport()->grab(row).toImage();
            const qreal ratio = shot.devicePixelRatio();
            // Sampled four logical pixels from the left, beside the card. It is what shows through
            // a selected card, so the expected blend has to start from it.
            const QColor ground = shot.pixelColor(static_cast<int>(4 * ratio), shot.height() / 2);
            QColor fill = QColor::fromRgba(s.surfaceContainerHigh);
            if (selected) {
                const QColor top = QColor::fromRgba(s.secondaryContainer);
                // Alpha 204 of 255 is 0.8, so a channel of 200 over a ground of 100 gives 160 + 20
                // = 180.
                const auto mix = [](int t, int o) { return static_cast<int>(std::lround(t * 0.8 + o * 0.2)); };
                fill = QColor(mix(top.red(), ground.red()), mix(top.green(), ground.green()), mix(top.blue(), ground.blue()));
            }
            const QColor card = shot.pixelColor(static_cast<int>(20 * ratio), shot.height() / 2);
            // One step per channel is allowed, since the painter may round the blend differently
            // than the calculation above.
            EXPECT_LE(colourDistance(card, fill), 1) << card.name().toStdString() << " for " << fill.name().toStdString();
            const QColor text = QColor::fromRgba(selected ? s.onSecondaryContainer : s.onSurfaceVariant);
            // Starts as the card's own colour and is replaced by whatever pixel lies further from
            // it. Letter edges are blends, so the furthest pixel is the best sample of the text
            // colour.
            QColor ink = card;
            // Only the card's own lines: above and below it the list's ground shows, which in a
            // test window outside the app's themed root is the toolkit's default.
            for (int y = 0; y < shot.height(); ++y) {
                // Decides line by line from the sample at 20 pixels, which lies inside the card
                // and left of the text searched from 32 on, so letters do not get a line skipped.
                if (colourDistance(shot.pixelColor(static_cast<int>(20 * ratio), y), card) > 1) continue;
                for (int x = static_cast<int>(32 * ratio); x < static_cast<int>(200 * ratio); ++x) {
                    const QColor c = shot.pixelColor(x, y);
                    if (colourDistance(c, card) > colourDistance(ink, card)) ink = c;
                }
            }
            // Wider than the tolerance for the card, because thin strokes may contain no pixel of
            // the full text colour.
            EXPECT_LE(colourDistance(ink, text), 12) << ink.name().toStdString() << " for " << text.name().toStdString();
        }
        // Removed while the page still exists, so that neither the dark round nor a later test
        // starts with a scheme left over from this one.
        ThemeHost::setScopedScheme(&page, std::nullopt);
    }
}

} // namespace
} // namespace novarel
