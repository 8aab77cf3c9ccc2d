// The proxies page offscreen over a bare cell container: the list plan's offsets, what a card
// press does per group type, tab and list mode, the empty state and the pinned header.
#include "l10n/app_localizations.h"
#include "loop.h"
#include "pages/proxies/proxies_page.h"
#include "providers/app.h"
#include "providers/config.h"
#include "providers/container.h"
#include "providers/state.h"

#include <QTabBar>

#include <gtest/gtest.h>

namespace novarel {
namespace {

using namespace std::chrono_literals;

Group group(std::string name, GroupType type, std::vector<std::string> members, std::string now = "") {
    std::vector<Proxy> all;
    for (auto &m : members) all.push_back(Proxy({.name = m, .type = "Shadowsocks"}));
    return Group({.type = type, .all = List<Proxy>(all), .now = now, .hidden = false, .name = name});
}

TEST(ProxiesPlan, ListOffsetsFollowFoldsRowsAndGaps) {
    const List<Group> groups({group("A", GroupType::Selector, {"a1", "a2", "a3"}), group("B", GroupType::Selector, {"b1"}),
                              group("C", GroupType::Selector, {})});
    // A unfolded with 2 columns: header 50, gap, row, gap, row, gap; B folded: header, gap.
    const ProxiesLayoutPlan plan = planProxiesList(groups, Set<std::string>({"A"}), 2, 100, 50);
    EXPECT_EQ(plan.headerOffsets, (std::vector<double>{0, 50 + 8 + 100 + 8 + 100 + 8, 2 * 50 + 4 * 8 + 200}));
    EXPECT_DOUBLE_EQ(plan.contentHeight, 3 * 58 + 200 + 16);
    const ProxiesLayoutPlan grid = planProxiesGrid(groups[0], 2, 100);
    EXPECT_DOUBLE_EQ(grid.contentHeight, 208);
    EXPECT_TRUE(planProxiesGrid(groups[2], 3, 100).items.empty());
}

class ProxiesPageTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { AppLocalizations::load(Locale::fromTag(QStringLiteral("en"))); }
    void SetUp() override {
        cells = std::make_unique<state::Container>(std::vector<state::Seed>{}, qtScheduler());
        env.cells = cells.get();
        env.notify = [this](const QString &t) { notes.push_back(t); };
        env.updateCurrentSelectedMap = [this](const std::string &g, const std::string &p) { stored.emplace_back(g, p); };
        env.changeProxyDebounce = [this](const std::string &g, const std::string &p) { sent.emplace_back(g, p); };
        env.updateCurrentGroupName = [this](const std::string &g) { currentGroups.push_back(g); };
        env.delays.groups = [this] { return cells->read(groupsProvider); };
        env.delays.selectedMap = [] { return SelectedMap(); };
        env.delays.realTestUrl = [](const std::optional<std::string> &) { return std::string("http://t"); };
        cells->notifier(viewSizeProvider).setValue(ViewSize({.width = 800, .height = 600}));
    }
    void profilesPin(const std::string &g, const std::string &p) {
        cells->notifier(profilesProvider)
            .put(Profile({.id = 1, .autoUpdateDuration = Duration::days(1), .selectedMap = TextMap({{g, p}})}));
        cells->notifier(currentProfileIdProvider).setValue(1);
    }
    void setGroups(List<Group> groups) { cells->notifier(groupsProvider).setValue(std::move(groups)); }
    void useStyle(ProxiesType type) {
        cells->notifier(proxiesStyleSettingProvider).update([type](const ProxiesStyleProps &p) { return p.copyWith({.type = type}); });
    }

    std::unique_ptr<state::Container> cells;
    ProxyScreensEnv env;
    std::vector<QString> notes;
    std::vector<std::pair<std::string, std::string>> stored, sent;
    std::vector<std::string> currentGroups;
};

TEST_F(ProxiesPageTest, CardPressesByGroupType) {
    setGroups(List<Group>({group("S", GroupType::Selector, {"x", "y"}, "x"), group("U", GroupType::URLTest, {"x", "y"}, "y"),
                           group("L", GroupType::LoadBalance, {"x"}, "x")}));
    ProxyCardsView view(env, true);
    view.setGroups(cells->read(groupsProvider), Set<std::string>(), 2, ProxyCardType::expand);
    view.pressCard(0, 0); // the selected card of a Selector: the same name again
    EXPECT_EQ(sent.back(), (std::pair<std::string, std::string>{"S", "x"}));
    view.pressCard(1, 0); // pins x in the URLTest group
    EXPECT_EQ(sent.back(), (std::pair<std::string, std::string>{"U", "x"}));
    profilesPin("U", "x");
    view.pressCard(1, 0); // pressing the pinned card releases the pin
    EXPECT_EQ(sent.back(), (std::pair<std::string, std::string>{"U", ""}));
    EXPECT_EQ(stored.size(), 3u);
    view.pressCard(2, 0);
    EXPECT_EQ(sent.size(), 3u);
    EXPECT_EQ(notes, std::vector<QString>{QStringLiteral("The current proxy group cannot be selected.")});
}

TEST_F(ProxiesPageTest, TabModeOffersLocateAndTheDelayButtonListModeNeither) {
    setGroups(List<Group>({group("S", GroupType::Selector, {"x", "y"}, "x"), group("T", GroupType::Selector, {"z"}, "z")}));
    ProxiesPage page(env);
    page.resize(800, 600);
    page.show();
    test::spin(20ms);
    ASSERT_TRUE(page.tabMode());
    ASSERT_NE(page.tabBar(), nullptr);
    EXPECT_EQ(page.tabBar()->count(), 2);
    EXPECT_TRUE(page.findChild<QWidget *>(QStringLiteral("locateProxy"))->isVisible());
    EXPECT_TRUE(page.findChild<QWidget *>(QStringLiteral("delayTestButton"))->isVisible());
    page.tabBar()->setCurrentIndex(1);
    EXPECT_EQ(currentGroups.back(), "T");
    useStyle(ProxiesType::list);
    test::spin(20ms);
    EXPECT_FALSE(page.tabMode());
    EXPECT_FALSE(page.findChild<QWidget *>(QStringLiteral("locateProxy"))->isVisible());
    EXPECT_FALSE(page.findChild<QWidget *>(QStringLiteral("delayTestButton"))->isVisible());
}

TEST_F(ProxiesPageTest, NoGroupsShowTheEmptyState) {
    ProxiesPage page(env);
    page.resize(800, 600);
    page.show();
    test::spin(20ms);
    EXPECT_TRUE(page.findChild<QWidget *>(QStringLiteral("proxiesEmpty"))->isVisible());
    EXPECT_FALSE(page.cardsView()->isVisible());
}

TEST_F(ProxiesPageTest, PinnedHeaderFollowsTheScroll) {
    std::vector<std::string> many;
    for (int i = 0; i < 40; ++i) many.push_back(std::string("n") + std::to_string(i));
    const List<Group> groups({group("A", GroupType::Selector, many), group("B", GroupType::Selector, many)});
    ProxyCardsView view(env, true);
    view.resize(600, 400);
    view.show();
    view.setGroups(groups, Set<std::string>({"A", "B"}), 2, ProxyCardType::shrink);
    EXPECT_EQ(view.sticky().index, 0);
    const double second = view.plan().headerOffsets[1];
    view.setScrollOffset(static_cast<int>(second) - 4);
    const StickyHeader pushed = view.sticky();
    EXPECT_EQ(pushed.index, 0);
    EXPECT_NEAR(pushed.push, view.headerHeight() + 8 - 4, 1.0);
    view.setScrollOffset(static_cast<int>(second) + 1);
    EXPECT_EQ(view.sticky().index, 1);
}

} // namespace
} // namespace novarel
