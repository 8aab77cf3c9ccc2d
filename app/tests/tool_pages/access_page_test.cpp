// The access-control page offscreen with this platform's empty application list: the working
// copy, Save only while it differs, the back question, the clipboard, and the settings sheet's
// edits reaching the copy.
#include "l10n/app_localizations.h"
#include "loop.h"
#include "pages/access/access_page.h"
#include "providers/app.h"
#include "providers/config.h"
#include "providers/container.h"
#include "widgets/button/buttons.h"

#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QPointer>
#include <QTest>

#include <gtest/gtest.h>

namespace novarel {
namespace {

using namespace std::chrono_literals;

// Gives each test a fresh container with one saved setting and hooks that answer without a device
// or a dialog. Members are destroyed in reverse order, so env, which holds a plain pointer to the
// container, goes before cells. Pages and panels are locals of the test body and are gone before
// either.
class AccessPageTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { AppLocalizations::load(Locale::fromTag(QStringLiteral("en"))); }
    // Also called by hand inside a test to start over. It replaces the container and the hooks but
    // leaves answer and asked alone, so a test that calls it again has to reset those itself.
    void SetUp() override {
        cells = std::make_unique<state::Container>(std::vector<state::Seed>{}, qtScheduler());
        env.cells = cells.get();
        env.hooks.getPackages = []() -> QCoro::Task<List<Package>> { co_return List<Package>(); };
        // Stands in for the question dialog: it records the message and finishes at once with the
        // answer the test has set. The lambda is stored in env, so the captured fixture pointer
        // outlives the coroutine.
        env.hooks.showMessage = [this](QWidget *, LocalText, LocalText message) -> QCoro::Task<std::optional<bool>> {
            asked.push_back(message.text());
            co_return answer;
        };
        // What the user saved before.
        auto &vpn = cells->notifier(vpnSettingProvider);
        // The mode is not set, so it keeps its default, rejectSelected, and "com.kept" sits in the
        // list that mode uses.
        vpn.setValue(vpn.value().copyWith(
            {.accessControlProps = AccessControlProps({.enable = true, .rejectList = TextList(std::vector<std::string>{"com.kept"})})}));
    }
    std::unique_ptr<state::Container> cells;
    ToolPageEnv env;
    std::optional<bool> answer;
    std::vector<QString> asked;
};

TEST_F(AccessPageTest, OpensOnTheStoredSettingsAndEndsInNoData) {
    AccessPage page(env);
    page.show();
    // The stored settings have enable on, so seeing it in the working copy is the sign that the
    // copy has been filled from them.
    ASSERT_TRUE(test::waitUntil([&] { return page.packagesLoaded() && page.working().enable(); }));
    EXPECT_EQ(page.working(), page.stored());
    EXPECT_TRUE(page.showsNoData());
    EXPECT_FALSE(page.saveButton()->isVisible()) << "no changes, no Save";
    EXPECT_EQ(page.banner()->text(), "Selected apps will be excluded from VPN");
    // The saved list holds "com.kept", yet the chip counts 0 while the application list is empty.
    EXPECT_EQ(page.selectedChipText(), "Selected 0");
    EXPECT_EQ(page.selectAllButton()->accessibleName(), "Select all");
}

TEST_F(AccessPageTest, ModeSwitchOffersSaveAndSaveWritesTheCopy) {
    AccessPage page(env);
    page.show();
    ASSERT_TRUE(test::waitUntil([&] { return page.working().enable(); }));
    // updateWorking() takes a function from the present copy to the next one, so fields the
    // function does not name are carried over.
    page.updateWorking([](const AccessControlProps &p) { return p.copyWith({.mode = AccessControlMode::acceptSelected}); });
    EXPECT_EQ(page.banner()->text(), "Only allow selected apps into VPN");
    EXPECT_TRUE(page.saveButton()->isVisible());
    // Saving makes the stored settings equal to the copy, and that equality is what hides the
    // button again at the end.
    page.handleSave();
    EXPECT_EQ(page.stored().mode(), AccessControlMode::acceptSelected);
    EXPECT_EQ(page.stored().rejectList(), TextList(std::vector<std::string>{"com.kept"})) << "the other list stays";
    EXPECT_FALSE(page.saveButton()->isVisible());
}

TEST_F(AccessPageTest, BackAsksOnlyWithChangesAndConfirmSaves) {
    struct Case {
        bool change;
        std::optional<bool> answer;
        bool asked;
        bool saved;
    };
    // Each row reads: change made, answer given, question expected, save expected. The first has a
    // confirming answer ready that must go unused, as nothing changed. Declining (false) and
    // giving no answer (nullopt) both leave the stored settings alone; only true saves.
    const Case cases[] = {{false, true, false, false}, {true, false, true, false}, {true, std::nullopt, true, false}, {true, true, true, true}};
    for (const auto &c : cases) {
        // Starts from the saved settings again, since the last row changes them. The page of the
        // previous row is already destroyed, so nothing still points to the container being
        // replaced.
        SetUp();
        answer = c.answer;
        AccessPage page(env);
        page.show();
        ASSERT_TRUE(test::waitUntil([&] { return page.working().enable(); }));
        if (c.change) page.handleToggle();
        const bool leaves = test::await(page.handleBack());
        EXPECT_TRUE(leaves) << "back always closes the page";
        EXPECT_EQ(!asked.empty(), c.asked);
        // enable starts as true and the toggle turns the copy to false, so the stored value
        // becomes false only when the copy was saved.
        EXPECT_EQ(page.stored().enable(), !c.saved) << "a saved toggle turned access control off";
        asked.clear();
    }
}

TEST_F(AccessPageTest, ClipboardImportAndExport) {
    AccessPage page(env);
    page.show();
    ASSERT_TRUE(test::waitUntil([&] { return page.working().enable(); }));
    QGuiApplication::clipboard()->setText(QStringLiteral("  com.a\n\ncom.b \ncom.a\n"));
    page.importFromClipboard();
    // Lines are trimmed, the blank one is skipped and the second "com.a" is dropped, leaving the
    // order of first appearance. The import replaces the list, so "com.kept" is gone.
    EXPECT_EQ(page.working().rejectList(), TextList(std::vector<std::string>{"com.a", "com.b"}));
    QGuiApplication::clipboard()->setText(QString());
    page.importFromClipboard();
    EXPECT_EQ(page.working().rejectList().size(), 2u) << "an empty clipboard changes nothing";
    page.exportToClipboard();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "com.a\ncom.b");
    // Select all with no applications only drops repeats.
    page.updateWorking([](const AccessControlProps &p) { return withCurrentList(p, {"x", "x", "y"}); });
    // The list {"x", "x", "y"} went into the reject list because that is the current mode's list;
    // entries without a listed application survive the selection.
    page.handleSelectAll();
    EXPECT_EQ(page.working().rejectList(), TextList(std::vector<std::string>{"x", "y"}));
}

TEST_F(AccessPageTest, TheSettingsPanelEditsTheWorkingCopy) {
    AccessPage page(env);
    page.show();
    ASSERT_TRUE(test::waitUntil([&] { return page.working().enable(); }));
    // The panel is given only the container, not the page, so an edit can reach the page's copy
    // only through the state they share.
    AccessControlPanel panel(cells.get());
    panel.show();
    QAbstractButton *whitelist = nullptr;
    for (auto *button : panel.findChildren<QAbstractButton *>())
        if (button->accessibleName() == "Whitelist mode" || button->text() == "Whitelist mode") whitelist = button;
    ASSERT_NE(whitelist, nullptr);
    whitelist->click();
    EXPECT_EQ(page.working().mode(), AccessControlMode::acceptSelected);
    EXPECT_EQ(page.stored().mode(), AccessControlMode::rejectSelected) << "nothing is stored before Save";
}

// The sheet by the keyboard alone: Space picks the focused card, the focus stays on it
// while the panel rebuilds, and Tab walks on from there in reading order.
TEST_F(AccessPageTest, TheSettingsPanelWorksByKeyboardAlone) {
    AccessPage page(env);
    page.show();
    ASSERT_TRUE(test::waitUntil([&] { return page.working().enable(); }));
    AccessControlPanel panel(cells.get());
    panel.show();
    panel.activateWindow();
    // A widget has keyboard focus only in the active window; without this wait focusWidget() could
    // still be null when the first key is sent.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&panel));
    QAbstractButton *whitelist = nullptr;
    for (auto *button : panel.findChildren<QAbstractButton *>())
        if (button->accessibleName() == "Whitelist mode") whitelist = button;
    ASSERT_NE(whitelist, nullptr);
    whitelist->setFocus();
    auto focusedName = [] { return QApplication::focusWidget() ? QApplication::focusWidget()->accessibleName() : QString(); };
    struct Step {
        Qt::Key key;
        const char *focused;
        AccessControlMode mode;
    };
    // Each row gives a key, then the focused card and the mode expected after it. Tab moves the
    // focus and leaves the mode as it was; Space picks the card and keeps the focus. The second
    // Space thus brings the mode back to rejectSelected.
    const Step steps[] = {
        {Qt::Key_Space, "Whitelist mode", AccessControlMode::acceptSelected},
        {Qt::Key_Tab, "Blacklist mode", AccessControlMode::acceptSelected},
        {Qt::Key_Space, "Blacklist mode", AccessControlMode::rejectSelected},
        {Qt::Key_Tab, "Default", AccessControlMode::rejectSelected},
        {Qt::Key_Tab, "Name", AccessControlMode::rejectSelected},
    };
    for (const Step &step : steps) {
        // Guarded because the rebuild may delete the card that took the key: the pointer then
        // turns null, which the wait below accepts as well as a hidden card.
        QPointer<QWidget> pressed = QApplication::focusWidget();
        QTest::keyClick(pressed, step.key);
        // A pick rebuilds the panel on a later pass, hiding the old cards: the next key waits
        // for that (a fixed 20 ms let it land first on a slow sanitizer run).
        if (step.key == Qt::Key_Space) test::waitUntil([&] { return !pressed || !pressed->isVisible(); });
        // Names are compared, not pointers, as after a pick the focus belongs to the new card that
        // took the old one's place.
        EXPECT_EQ(focusedName(), QString::fromUtf8(step.focused));
        EXPECT_EQ(page.working().mode(), step.mode);
    }
}

} // namespace
} // namespace novarel
