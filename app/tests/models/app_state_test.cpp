// Start-up values of the application state, the group-building input and the view states:
// equality decides when watchers hear of a change.
#include "models/app_state.h"
#include "models/view_state.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace novarel;

namespace {

// Sets just the type and the name, so two groups with the same name are equal and the name alone
// tells them apart.
Group group(const std::string &name) { return Group({.type = GroupType::Selector, .name = name}); }

} // namespace

TEST(AppStateTest, StartUpValues) {
    const AppState state = AppState::atStartUp(Brightness::dark, 10);
    EXPECT_FALSE(state.isInit());
    EXPECT_TRUE(state.packages().empty());
    EXPECT_TRUE(state.delayMap().empty());
    EXPECT_TRUE(state.groups().empty());
    EXPECT_TRUE(state.providers().empty());
    // These limits are part of the start-up state: 1000 entries each for requests and logs, 30 for
    // traffics.
    EXPECT_EQ(state.requests().maxLength(), 1000);
    EXPECT_EQ(state.logs().maxLength(), 1000);
    EXPECT_EQ(state.traffics().maxLength(), 30);
    EXPECT_TRUE(state.logs().empty());
    EXPECT_EQ(state.totalTraffic(), Traffic::fromJson(Json::parse(R"({"up":0,"down":0})")));
    EXPECT_EQ(state.coreStatus(), CoreStatus::connecting);
    EXPECT_FALSE(state.runTime().has_value());
    EXPECT_FALSE(state.localIp().has_value());
    EXPECT_EQ(state.version(), 10);

    const std::string text = state.toString();
    // rfind with start position 0 can only match at the very beginning, so a result of 0 means
    // that the text starts with this prefix.
    EXPECT_EQ(text.rfind("AppState(isInit: false, backBlock: false, packages: [], sortNum: 0, "
                         "viewSize: ViewSize(width: 0.0, height: 0.0), sideWidth: 0.0, delayMap: {}, groups: [], "
                         "brightness: Brightness.dark, runTime: null, providers: [], localIp: null, ",
                         0),
              0u)
        << text;
    const char *const order[] = {"requests: ", "version: 10", "logs: ", "traffics: FixedList(maxLength: 30",
                                 "totalTraffic: Traffic(up: 0, down: 0)", "realTunEnable: false", "loading: false",
                                 "systemUiOverlayStyle: ", "coreStatus: CoreStatus.connecting)"};
    // Each search starts where the previous part was found, so the parts must appear in this
    // order. Whatever stands between them is not checked.
    std::size_t at = 0;
    for (const char *part : order) {
        const auto found = text.find(part, at);
        ASSERT_NE(found, std::string::npos) << part << " in " << text;
        at = found;
    }
    EXPECT_TRUE(text.ends_with("coreStatus: CoreStatus.connecting)"));
}

TEST(AppStateTest, BoundedListsCompareByIdentity) {
    const AppState a = AppState::atStartUp(Brightness::light, 10);
    const AppState b = AppState::atStartUp(Brightness::light, 10);
    EXPECT_NE(a, b); // equal-looking but different bounded lists
    // An empty copyWith shares the same list objects, so the copy stays equal and keeps its hash.
    const AppState copy = a.copyWith();
    EXPECT_EQ(copy, a);
    EXPECT_EQ(copy.hash(), a.hash());
    // Copying the list gives the same entries in a new object, and that alone makes the states
    // differ. This is how a changed bounded list is announced: it is republished as a copy.
    const AppState republished = a.copyWith({.logs = a.logs().copyWith()});
    EXPECT_NE(republished, a);
}

TEST(AppStateTest, GroupBuildingInputComparesMapsByContent) {
    const auto data = ProxiesData({.proxies = JsonMap{{"a", Json::object()}}, .all = List<std::string>{"a"}});
    // data is shared by all the inputs, so the differences below can only come from the two maps.
    auto input = [&](DelayMap delays, SelectedMap selected) {
        return ComputeGroupsState({.proxiesData = data,
                                   .sortType = ProxiesSortType::delay,
                                   .delayMap = std::move(delays),
                                   .selectedMap = std::move(selected),
                                   .defaultTestUrl = "https://t"});
    };
    using Delays = Map<std::optional<std::int64_t>>;
    const auto one = input(DelayMap{{"u1", Delays{{"a", 1}, {"b", std::nullopt}}}, {"u2", Delays{}}},
                           SelectedMap{{"G", "a"}, {"H", "b"}});
    // The same entries in another order, in the outer map, the inner map and the selection.
    // Neither equality nor the hash may depend on the order of insertion.
    const auto same = input(DelayMap{{"u2", Delays{}}, {"u1", Delays{{"b", std::nullopt}, {"a", 1}}}},
                            SelectedMap{{"H", "b"}, {"G", "a"}});
    EXPECT_EQ(one, same);
    EXPECT_EQ(one.hash(), same.hash());
    EXPECT_NE(one, input(DelayMap{{"u1", Delays{{"a", 2}, {"b", std::nullopt}}}, {"u2", Delays{}}},
                         SelectedMap{{"G", "a"}, {"H", "b"}}));
    // A delay of 0 is not the same as no delay: replacing nullopt with 0 for "b" must count as a
    // change.
    EXPECT_NE(one, input(DelayMap{{"u1", Delays{{"a", 1}, {"b", 0}}}, {"u2", Delays{}}},
                         SelectedMap{{"G", "a"}, {"H", "b"}}));
    EXPECT_NE(one, input(DelayMap{{"u1", Delays{{"a", 1}, {"b", std::nullopt}}}, {"u2", Delays{}}},
                         SelectedMap{{"G", "b"}, {"H", "b"}}));
}

TEST(ViewStateTest, CollectionsCompareAsTheirKindSays) {
    auto tray = [](List<Group> groups, SelectedMap selected) {
        return TrayState({.mode = Mode::rule,
                          .port = 7890,
                          .autoLaunch = false,
                          .systemProxy = true,
                          .tunEnable = false,
                          .isStart = true,
                          .locale = std::nullopt,
                          .brightness = Brightness::light,
                          .groups = std::move(groups),
                          .selectedMap = std::move(selected),
                          .showTrayTitle = false});
    };
    // Groups are a list, so swapping A and B is a change. The selected entries are a map, so their
    // order is ignored by both equality and the hash.
    const auto base = tray(List<Group>{group("A"), group("B")}, SelectedMap{{"A", "x"}, {"B", "y"}});
    EXPECT_EQ(base, tray(List<Group>{group("A"), group("B")}, SelectedMap{{"B", "y"}, {"A", "x"}}));
    EXPECT_EQ(base.hash(), tray(List<Group>{group("A"), group("B")}, SelectedMap{{"B", "y"}, {"A", "x"}}).hash());
    EXPECT_NE(base, tray(List<Group>{group("B"), group("A")}, SelectedMap{{"A", "x"}, {"B", "y"}}));
    EXPECT_NE(base, base.copyWith({.locale = std::string("en")}));

    auto list = [](Set<std::string> unfold) {
        return ProxiesListState({.groups = List<Group>{group("A")},
                                 .currentUnfoldSet = std::move(unfold),
                                 .proxyCardType = ProxyCardType::expand,
                                 .columns = 2});
    };
    // The unfolded names form a set: order does not matter, but membership does.
    EXPECT_EQ(list(Set<std::string>{"A", "B"}), list(Set<std::string>{"B", "A"}));
    EXPECT_NE(list(Set<std::string>{"A"}), list(Set<std::string>{"A", "B"}));

    const ProxyState proxy({.isStart = true, .systemProxy = true, .bassDomain = List<std::string>{"a", "b"}, .port = 1});
    // The domains are a list, so the same two entries in another order count as a change.
    EXPECT_NE(proxy, proxy.copyWith({.bassDomain = List<std::string>{"b", "a"}}));
    EXPECT_EQ(proxy, proxy.copyWith({.bassDomain = List<std::string>{"a", "b"}}));

    const ProxiesListHeaderSelectorState header({.offset = 0.0, .currentIndex = 3});
    // 0.0 and -0.0 are equal, as they are for the == operator on doubles.
    EXPECT_EQ(header, header.copyWith({.offset = -0.0}));
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Here NaN equals NaN, unlike with the plain == operator. Otherwise a state holding a NaN
    // offset would never equal itself, and each comparison would look like a change.
    EXPECT_EQ(header.copyWith({.offset = nan}), header.copyWith({.offset = nan}));
    EXPECT_NE(header, header.copyWith({.offset = 1.5}));

    const TrayTitleState title({.showTrayTitle = true});
    // No traffic was given, so it defaults to zero in both directions.
    EXPECT_EQ(title.traffic().up(), Number(0));
    EXPECT_EQ(title.traffic().down(), Number(0));
    EXPECT_EQ(title.toString(), "TrayTitleState(traffic: Traffic(up: 0, down: 0), showTrayTitle: true)");

    // The two lists are built separately, so this shows that the wrapper compares their content
    // and not their identity, unlike the bounded lists of AppState.
    EXPECT_EQ(GroupsState({.value = List<Group>{group("A")}}), GroupsState({.value = List<Group>{group("A")}}));
    EXPECT_NE(GroupsState({.value = List<Group>{group("A")}}), GroupsState({.value = List<Group>{group("B")}}));
}
