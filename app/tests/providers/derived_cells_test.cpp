/*
 * Checks the cells whose values are computed from other cells: visible groups, chosen proxies,
 * column counts, delays, test URLs, tray state, setup state and colour schemes. A test writes the
 * source cells through their notifiers and then reads the derived cell, or counts how often a
 * listener on it is called. DerivedCellsFixture supplies a container with one current profile and
 * short ways to set groups, mode and choice. The counts matter as much as the values, since a
 * derived cell should stay quiet when its result is the same. Most checks follow a write directly,
 * while the loading of rules and the release of unwatched cells need time to pass first.
 */
#include "providers/state.h"

#include "loop.h"
#include "providers/container.h"

#include <gtest/gtest.h>

namespace novarel {
namespace {

// The type is not just filler: a proxy that is no group is described by its type alone, so the
// description test relies on this default.
Proxy proxy(const std::string &name, const std::string &type = "Shadowsocks") {
    return Proxy({.name = name, .type = type});
}

// The default for hidden is false and not null, because rule mode leaves out a group whose flag is
// null. Without now, the engine reports no choice for the group.
Group group(const std::string &name, GroupType type, std::vector<Proxy> members, std::optional<std::string> now = {},
            std::optional<bool> hidden = false, std::optional<std::string> testUrl = {}) {
    return Group({.type = type, .all = List<Proxy>(std::move(members)), .now = std::move(now), .hidden = hidden,
                  .testUrl = std::move(testUrl), .name = name});
}

// Id 1 is also the currentProfileId that the tests set, so the selected map given here is the one
// the derived cells use. It maps a group name to a proxy name.
Profile currentProfile(SelectedMap selected = {}) {
    return Profile({.id = 1, .autoUpdateDuration = Duration::days(1), .selectedMap = std::move(selected)});
}

struct DerivedCellsFixture {
    // The default config has a current profile without stored choices. A test that needs choices
    // or rules passes its own config.
    explicit DerivedCellsFixture(Config config = Config::defaults().copyWith(
                                     {.currentProfileId = 1, .profiles = ProfileList{currentProfile()}}))
        : app(AppState::atStartUp(Brightness::light, 10), config) {}
    state::Container &cells() { return app.cells(); }
    // Replaces the whole list, as a new report from the engine would. Groups that are not passed
    // again are gone.
    void setGroups(std::vector<Group> groups) { cells().notifier(groupsProvider).setValue(List<Group>(std::move(groups))); }
    void setMode(Mode mode) {
        cells().notifier(patchClashConfigProvider).update([mode](const ClashConfig &c) { return c.copyWith({.mode = mode}); });
    }
    // Stores a choice in the first profile and builds a new list from that profile alone. The
    // container must therefore hold exactly one profile: with none there is no index 0, and
    // further ones would be dropped.
    void choose(const std::string &groupName, const std::string &proxyName) {
        cells().notifier(profilesProvider).update([&](const ProfileList &profiles) {
            const Profile &p = profiles[0];
            return ProfileList{p.copyWith({.selectedMap = p.selectedMap().with(groupName, proxyName)})};
        });
    }
    AppContainer app;
};

std::vector<std::string> names(const List<Group> &groups) {
    std::vector<std::string> out;
    for (const auto &g : groups) out.push_back(g.name());
    return out;
}

TEST(CurrentGroups, ShowTheGroupsOfTheMode) {
    DerivedCellsFixture f;
    // Four groups that differ in name and flag: GLOBAL, a plain one, one hidden and one with no
    // flag.
    f.setGroups({group("GLOBAL", GroupType::Selector, {proxy("a")}), group("Proxy", GroupType::Selector, {proxy("a")}),
                 group("Hidden", GroupType::Selector, {proxy("a")}, {}, true),
                 group("NoFlag", GroupType::Selector, {proxy("a")}, {}, std::nullopt)});
    // Rule mode drops GLOBAL, the hidden group and the one without a flag, so only Proxy is left.
    // Global mode keeps all four in their order, hidden or not, and direct mode shows none.
    const std::vector<std::pair<Mode, std::vector<std::string>>> cases{
        {Mode::rule, {"Proxy"}}, {Mode::global, {"GLOBAL", "Proxy", "Hidden", "NoFlag"}}, {Mode::direct, {}}};
    for (const auto &[mode, expected] : cases) {
        f.setMode(mode);
        EXPECT_EQ(names(f.cells().read(currentGroupsStateProvider).value()), expected) << enumText(mode);
    }
}

TEST(CurrentGroups, AChoiceMovingInsideAGroupNotifiesOnlyTheChoiceCells) {
    DerivedCellsFixture f;
    f.setGroups({group("Proxy", GroupType::Selector, {proxy("a"), proxy("b")}, "a")});
    // One counter per cell: the first three belong to cells that describe lists, the last two to
    // cells that give the name of a choice.
    int groupsNotified = 0, filterNotified = 0, listNotified = 0, nameNotified = 0, selectedNotified = 0;
    auto s1 = f.cells().listen(currentGroupsStateProvider, [&](const GroupsState &) { ++groupsNotified; });
    auto s2 = f.cells().listen(filterGroupsStateProvider(""), [&](const GroupsState &) { ++filterNotified; });
    auto s3 = f.cells().listen(proxiesListStateProvider, [&](const ProxiesListState &) { ++listNotified; });
    auto s4 = f.cells().listen(getProxyNameProvider("Proxy"), [&](const std::optional<std::string> &) { ++nameNotified; });
    // The subscriptions are kept in variables because a listener lasts only as long as its
    // subscription.
    auto s5 = f.cells().listen(getSelectedProxyNameProvider("Proxy"),
                               [&](const std::optional<std::string> &) { ++selectedNotified; });
    EXPECT_EQ(f.cells().read(getSelectedProxyNameProvider("Proxy")), "a") << "the engine's choice without a stored one";
    // The engine reports the new choice, and the profile stores it.
    f.setGroups({group("Proxy", GroupType::Selector, {proxy("a"), proxy("b")}, "b")});
    // The engine's report has already moved the selected name from "a" to "b". Storing "b" in the
    // profile gives the same name again, so the cell notifies once for the two steps.
    f.choose("Proxy", "b");
    // The group's now field did change, yet the three list cells stay quiet. Their values must not
    // depend on now, or each new choice would notify everything that shows the list.
    EXPECT_EQ(groupsNotified, 0);
    EXPECT_EQ(filterNotified, 0);
    EXPECT_EQ(listNotified, 0);
    EXPECT_EQ(nameNotified, 1);
    EXPECT_EQ(selectedNotified, 1);
    EXPECT_EQ(f.cells().read(getProxyNameProvider("Proxy")), "b");
    // An unknown group gives null and not an error, so callers have to handle an absent name.
    EXPECT_EQ(f.cells().read(getSelectedProxyNameProvider("Nope")), std::nullopt);
}

TEST(FilterGroups, MatchesMemberNamesIgnoringCase) {
    DerivedCellsFixture f;
    f.setGroups({group("HK group", GroupType::Selector, {proxy("jp-1")}),
                 group("Main", GroupType::Selector, {proxy("hk-01"), proxy("us-1"), proxy("HK-02")})});
    // The capital search text finds "hk-01" as well as "HK-02". "us-1" is removed, so Main comes
    // back with two of its three members, a narrowed copy and not the whole group.
    const GroupsState found = f.cells().read(filterGroupsStateProvider("HK"));
    ASSERT_EQ(found.value().size(), 1u) << "a group whose name matches but whose members do not is dropped";
    EXPECT_EQ(found.value()[0].name(), "Main");
    EXPECT_EQ(found.value()[0].all().size(), 2u);
    EXPECT_EQ(f.cells().read(filterGroupsStateProvider("")), f.cells().read(currentGroupsStateProvider));
}

TEST(Columns, FollowTheContentWidthAndLayout) {
    struct Case {
        double width;
        ProxiesLayout layout;
        std::int64_t columns;
    };
    // At 250 and at 1000 the loose layout gives one column fewer than standard and the tight one
    // gives one more. A width of exactly 1000 still gives 4 standard columns, and 1001 is the
    // first to give 5.
    const std::vector<Case> cases{{250, ProxiesLayout::standard, 2}, {250, ProxiesLayout::loose, 1},
                                  {250, ProxiesLayout::tight, 3},    {1000, ProxiesLayout::standard, 4},
                                  {1000, ProxiesLayout::loose, 3},   {1000, ProxiesLayout::tight, 5},
                                  {1001, ProxiesLayout::standard, 5}};
    // One container serves all the cases. This works because each case sets the width, the side
    // width and the layout again before it reads.
    DerivedCellsFixture f;
    for (const auto &c : cases) {
        // The content width is the view width less the side width. For the first case that is 290
        // - 40 = 250, so the width in the table is what the columns are worked out from.
        f.cells().notifier(viewSizeProvider).setValue(ViewSize({.width = c.width + 40, .height = 10}));
        f.cells().notifier(sideWidthProvider).setValue(40);
        f.cells().notifier(proxiesStyleSettingProvider).update([&](const ProxiesStyleProps &p) { return p.copyWith({.layout = c.layout}); });
        EXPECT_EQ(f.cells().read(getProxiesColumnsProvider), c.columns) << c.width << " " << enumText(c.layout);
    }
}

TEST(SelectedName, AGroupThatChoosesItselfShowsTheEnginesChoice) {
    // The profile stores "A" for both groups while the engine reports "B" for both, so the group
    // type alone decides which of the two is shown.
    DerivedCellsFixture f(Config::defaults().copyWith(
        {.currentProfileId = 1, .profiles = ProfileList{currentProfile({{"Auto", "A"}, {"Pick", "A"}})}}));
    f.setGroups({group("Auto", GroupType::URLTest, {proxy("A"), proxy("B")}, "B"),
                 group("Pick", GroupType::Selector, {proxy("A"), proxy("B")}, "B")});
    EXPECT_EQ(f.cells().read(getSelectedProxyNameProvider("Auto")), "B");
    // A selector follows the stored choice even though the engine still reports another one. The
    // URLTest group above ignores its stored choice.
    EXPECT_EQ(f.cells().read(getSelectedProxyNameProvider("Pick")), "A");
}

TEST(ProxyDescription, NamesWhatANestedGroupLeadsTo) {
    // The choices form a chain: Outer leads to Inner, and Inner leads to node-1.
    DerivedCellsFixture f(Config::defaults().copyWith(
        {.currentProfileId = 1,
         .profiles = ProfileList{currentProfile({{"Outer", "Inner"}, {"Inner", "node-1"}})}}));
    // None of these groups has a now value, so the name in the brackets can come only from the
    // stored choices.
    f.setGroups({group("Outer", GroupType::Selector, {proxy("Inner", "Selector"), proxy("Empty", "Selector")}),
                 group("Inner", GroupType::Selector, {proxy("node-1"), proxy("node-2")}),
                 group("Empty", GroupType::Selector, {})});
    EXPECT_EQ(f.cells().read(getProxyDescProvider(proxy("Inner", "Selector"))), "Selector(node-1)");
    // A group with no members and no stored choice still gets brackets, filled with its own name.
    EXPECT_EQ(f.cells().read(getProxyDescProvider(proxy("Empty", "Selector"))), "Selector(Empty)");
    // node-1 is a member but not a group, so there is nothing to follow and the bare type is
    // returned.
    EXPECT_EQ(f.cells().read(getProxyDescProvider(proxy("node-1"))), "Shadowsocks");
    EXPECT_EQ(f.cells().read(getProxyDescProvider(proxy("Ghost", "Selector"))), "Selector") << "no group of that name";
}

TEST(Delay, OnlyTheLookedUpEntryMatters) {
    DerivedCellsFixture f;
    // The group has its own test URL, which differs from the runtime one. The same proxy can
    // therefore have two delays, one per URL.
    f.setGroups({group("G", GroupType::Selector, {proxy("n1")}, "n1", false, "https://own.example")});
    auto &delays = f.cells().notifier(delayDataSourceProvider);
    // Read from the cell and not written out, so the test keeps working when the default URL
    // changes.
    const std::string runtime = f.cells().read(runtimeTestUrlProvider);
    delays.setDelay(Delay({.name = "n1", .url = runtime, .value = 50}));
    int notified = 0;
    // No test URL is given, so the cell looks up "n1" under the runtime URL.
    auto sub = f.cells().listen(getDelayProvider(DelayArg({.proxyName = "n1"})),
                                [&](const std::optional<std::int64_t> &) { ++notified; });
    EXPECT_EQ(f.cells().read(getDelayProvider(DelayArg({.proxyName = "n1"}))), 50);
    // The right name under another URL, then another name under the right URL. Neither is the
    // entry looked up, so the count stays at 0 until the value for both goes from 50 to 60.
    delays.setDelay(Delay({.name = "n1", .url = "https://other.example", .value = 80}));
    delays.setDelay(Delay({.name = "n2", .url = runtime, .value = 80}));
    EXPECT_EQ(notified, 0);
    delays.setDelay(Delay({.name = "n1", .url = runtime, .value = 60}));
    EXPECT_EQ(notified, 1);
    // The group's own test URL is the lookup URL for the group it leads to.
    delays.setDelay(Delay({.name = "n1", .url = "https://own.example", .value = 7}));
    // "G" resolves through its choice to "n1" and takes the URL of the group along, so it finds 7.
    // With the runtime URL it would find 60.
    EXPECT_EQ(f.cells().read(getDelayProvider(DelayArg({.proxyName = "G"}))), 7);
    // A test URL made of spaces counts as not given, so the lookup falls back to the runtime URL
    // and gives 60.
    EXPECT_EQ(f.cells().read(getDelayProvider(DelayArg({.proxyName = "n1", .testUrl = "  "}))), 60);
}

TEST(RuntimeTestUrl, ABlankCloudValueLeavesTheSettingInForce) {
    DerivedCellsFixture f;
    // Taken before a cloud value is set, so it is the value that must come back whenever the cloud
    // one is missing or blank.
    const std::string setting = f.cells().read(appSettingProvider).testUrl();
    const std::vector<std::pair<std::optional<std::string>, std::string>> cases{
        {std::nullopt, setting}, {"", setting}, {"   ", setting}, {" https://cloud.example ", "https://cloud.example"}};
    // The cases share one container, and the cloud settings are replaced as a whole in each round,
    // so nothing carries over from the round before.
    for (const auto &[cloud, expected] : cases) {
        CloudAppSettingsConfig config;
        config.values = CloudAppSettingsValues{cloud};
        f.cells().notifier(cloudAppSettingsProvider).setValue(config);
        EXPECT_EQ(f.cells().read(runtimeTestUrlProvider), expected) << cloud.value_or("none");
        // A URL passed in wins over both the cloud value and the setting, in each round, and loses
        // its surrounding spaces too.
        EXPECT_EQ(f.cells().read(realTestUrlProvider(" https://given.example ")), "https://given.example");
    }
}

TEST(Tray, TitleWithoutTrafficShowsZero) {
    DerivedCellsFixture f;
    // With no traffic recorded the cell gives a default Traffic and not a null, so the title can
    // be drawn before the first sample.
    EXPECT_EQ(f.cells().read(trayTitleStateProvider).traffic(), Traffic());
    f.cells().notifier(trafficsProvider).addTraffic(Traffic({.up = Number(3), .down = Number(4)}));
    EXPECT_EQ(f.cells().read(trayTitleStateProvider).traffic().up(), Number(3));
    // Having a run time is what marks the app as started. Both the tray state and isStartProvider
    // follow from it, with no separate flag to set.
    f.cells().notifier(runTimeProvider).setValue(1000);
    const TrayState tray = f.cells().read(trayStateProvider);
    EXPECT_TRUE(tray.isStart());
    EXPECT_TRUE(f.cells().read(isStartProvider));
    EXPECT_EQ(f.cells().read(proxyStateProvider).port(), 7890);
    EXPECT_EQ(f.cells().read(overlayTopOffsetProvider), 96.0);
}

TEST(SetupState, FollowsTheProfileAndTheRulesAsTheyLoad) {
    DerivedCellsFixture f(Config::defaults().copyWith(
        {.currentProfileId = 1,
         .profiles = ProfileList{currentProfile()},
         .globalAddedRules = RuleList{Rule({.id = 1, .value = "DOMAIN,a,DIRECT"})}}));
    std::vector<std::optional<SetupState>> seen;
    // fireImmediately delivers the current value at once, which becomes seen[0]. Without it the
    // list would start with the first change and miss the state before the rules are loaded.
    auto sub = f.cells().listen(
        currentSetupStateProvider, [&](const std::optional<SetupState> *, const std::optional<SetupState> &s) { seen.push_back(s); },
        state::fireImmediately);
    // Two entries are needed: the state during the load, and the one after it with the stored rule
    // added.
    ASSERT_TRUE(test::waitUntil([&] { return seen.size() >= 2; }));
    // Stops the test if the state is null, because the lines below dereference it.
    ASSERT_TRUE(seen[0]);
    EXPECT_TRUE(seen[0]->addedRules().empty()) << "the rules are still loading";
    EXPECT_EQ(seen[0]->profileLastUpdateDate(), std::nullopt);
    EXPECT_EQ(seen[0]->profileId(), 1);
    ASSERT_TRUE(seen[1]);
    EXPECT_EQ(seen[1]->addedRules().size(), 1u);

    // Without a current profile there is still a state, but with a null profile id. The stored
    // rule is left out of it, although it has been loaded.
    f.cells().notifier(currentProfileIdProvider).setValue(std::nullopt);
    const auto none = f.cells().read(currentSetupStateProvider);
    ASSERT_TRUE(none);
    EXPECT_EQ(none->profileId(), std::nullopt);
    EXPECT_TRUE(none->addedRules().empty());
}

TEST(Pruning, CellsOfVanishedProxiesGo) {
    DerivedCellsFixture f;
    // Both proxies have to be present first, so that the cells for "gone" are created while the
    // proxy is still there.
    f.setGroups({group("G", GroupType::Selector, {proxy("keep"), proxy("gone")})});
    // This subscription protects the delay cell from pruning. The cell read on the next line has
    // no listener.
    auto watched = f.cells().listen(getDelayProvider(DelayArg({.proxyName = "gone"})), [](const auto &) {});
    (void)f.cells().read(realSelectedProxyStateProvider("gone"));
    f.setGroups({group("G", GroupType::Selector, {proxy("keep")})});
    EXPECT_TRUE(f.cells().exists(getDelayProvider(DelayArg({.proxyName = "gone"})))) << "still watched";
    // Ends the protection. The cells do not have to vanish at this very moment, so the test lets a
    // short time pass before it checks.
    watched.close();
    test::spin(std::chrono::milliseconds(20));
    EXPECT_FALSE(f.cells().exists(realSelectedProxyStateProvider("gone")));
    // The delay cell goes too once its listener is closed, although the groups have not changed
    // again since.
    EXPECT_FALSE(f.cells().exists(getDelayProvider(DelayArg({.proxyName = "gone"}))));
}

} // namespace
} // namespace novarel

namespace novarel {
namespace {

TEST(ColorSchemeCell, SeedsFromTheGivenColourTheAccentOrThePrimaryColour) {
    const std::int64_t accent = 0xFF2196F3, primary = 0xFF4CAF50, own = 0xFFE91E63;
    // Built directly, because DerivedCellsFixture takes no overrides. The accent colour has to be
    // fixed here so that the result does not depend on the machine that runs the test.
    AppContainer app(AppState::atStartUp(Brightness::light, 10),
                     Config::defaults().copyWith({.themeProps = defaultThemeProps().copyWith(
                                                      {.primaryColor = primary, .schemeVariant = SchemeVariant::vibrant})}),
                     {accentColorProvider.overrideWithValue(accent)});
    auto &cells = app.cells();
    auto scheme = [&](ColorSchemeArg arg) { return cells.read(genColorSchemeProvider(arg)); };
    // Gives neither a colour nor ignoreConfig, so the primary colour of the theme is used, ahead
    // of the accent colour.
    const auto dark = ColorSchemeArg({.brightness = Brightness::dark});
    EXPECT_EQ(scheme(dark), generateColorScheme(primary, true, SchemeVariant::vibrant));
    EXPECT_EQ(scheme(ColorSchemeArg({.brightness = Brightness::light, .ignoreConfig = true})),
              generateColorScheme(accent, false, SchemeVariant::vibrant))
        << "the accent colour even with a primary colour set, but still the theme's variant";
    // A colour given in the argument comes first, even when ignoreConfig is set. The variant is
    // still taken from the theme.
    EXPECT_EQ(scheme(ColorSchemeArg({.brightness = Brightness::light, .color = own, .ignoreConfig = true})),
              generateColorScheme(own, false, SchemeVariant::vibrant));

    int notified = 0;
    auto sub = cells.listen(genColorSchemeProvider(dark), [&](const ColorScheme &) { ++notified; });
    cells.notifier(themeSettingProvider).update([](const ThemeProps &t) { return t.copyWith({.pureBlack = true}); });
    EXPECT_EQ(notified, 0) << "only the primary colour and the variant matter";
    // Clearing the primary colour makes the accent colour the next source. The scheme changes, so
    // the listener is called once.
    cells.notifier(themeSettingProvider).update([](const ThemeProps &t) { return t.copyWith({.primaryColor = std::nullopt}); });
    EXPECT_EQ(notified, 1);
    EXPECT_EQ(cells.read(genColorSchemeProvider(dark)), generateColorScheme(accent, true, SchemeVariant::vibrant));
}

} // namespace
} // namespace novarel
