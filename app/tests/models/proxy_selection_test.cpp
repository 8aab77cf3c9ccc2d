// Following choices through nested groups, the latency that applies, and member order.
#include "models/proxy_selection.h"

#include <gtest/gtest.h>

using namespace novarel;

namespace {

Proxy member(const std::string &name, const std::string &type = "Shadowsocks") {
    return Proxy({.name = name, .type = type});
}

// Both optional arguments default to absent: now stands for the engine's own choice, testUrl for
// the address the group's latency is measured against.
Group group(const std::string &name, GroupType type, std::vector<Proxy> all, std::optional<std::string> now = std::nullopt,
            std::optional<std::string> testUrl = std::nullopt) {
    return Group({.type = type, .all = List<Proxy>(std::move(all)), .now = std::move(now), .testUrl = std::move(testUrl),
                  .name = name});
}

std::vector<std::string> names(const Group &g) {
    std::vector<std::string> out;
    for (const auto &p : g.all()) out.push_back(p.name());
    return out;
}

} // namespace

// Each case starts a walk at a name: while the name belongs to a group, its entry in the selected
// map, or else its now value, gives the next name. A test URL met later on the way replaces an
// earlier one.
TEST(ProxySelectionTest, FollowsChoicesThroughNestedGroups) {
    const List<Group> groups{
        group("Proxy", GroupType::Selector, {member("Auto", "URLTest"), member("hk")}, "hk", "https://outer"),
        group("Auto", GroupType::URLTest, {member("jp"), member("us")}, "jp", "https://auto"),
        group("Manual", GroupType::Selector, {member("us")}),
        // Stale choices that point back at each other.
        group("A", GroupType::Selector, {member("B", "Selector")}, std::nullopt, "https://a"),
        group("B", GroupType::Selector, {member("A", "Selector")}, std::nullopt, "https://b"),
        group("Self", GroupType::Selector, {member("Self", "Selector")}),
    };
    // The entry for Proxy names Auto while the group's now says hk; the expected jp shows that the
    // map takes precedence. A, B and Self form cycles, so the walk must stop at a name it has
    // already met or it would never return.
    const SelectedMap selected{{"Proxy", "Auto"}, {"A", "B"}, {"B", "A"}, {"Self", "Self"}};
    struct Case {
        std::string name;
        SelectedProxyState expected;
    };
    // The group flag is false for the empty name alone; even the plain proxy hk gets true. From A
    // the walk goes to B and back to A, so it ends on the name A with B's URL, the last one
    // passed.
    const Case cases[] = {
        {"", SelectedProxyState({.proxyName = "", .group = false})},
        {"hk", SelectedProxyState({.proxyName = "hk", .group = true})},
        {"Proxy", SelectedProxyState({.proxyName = "jp", .group = true, .testUrl = "https://auto"})},
        {"Auto", SelectedProxyState({.proxyName = "jp", .group = true, .testUrl = "https://auto"})},
        // No choice and no engine choice: the walk ends at the group itself.
        {"Manual", SelectedProxyState({.proxyName = "Manual", .group = true})},
        {"A", SelectedProxyState({.proxyName = "A", .group = true, .testUrl = "https://b"})},
        {"B", SelectedProxyState({.proxyName = "B", .group = true, .testUrl = "https://a"})},
        {"Self", SelectedProxyState({.proxyName = "Self", .group = true})},
    };
    for (const auto &c : cases)
        EXPECT_EQ(computeRealSelectedProxyState(c.name, groups, selected), c.expected) << c.name;
}

// Latency is looked up in two steps, first by test URL and then by the name the walk ends on. The
// URL argument serves when the walk yields none.
TEST(ProxySelectionTest, DelayComesFromTheInnermostGroupsTestUrl) {
    const List<Group> groups{
        group("Proxy", GroupType::Selector, {member("Auto", "URLTest"), member("hk")}, std::nullopt, " "),
        group("Auto", GroupType::URLTest, {member("jp")}, "jp", " https://auto "),
        group("Loop", GroupType::Selector, {member("Loop", "Selector")}),
    };
    const DelayMap delays{{"https://default", Map<std::optional<std::int64_t>>{{"hk", 80}, {"jp", 999}, {"Loop", 5}}},
                          {"https://auto", Map<std::optional<std::int64_t>>{{"jp", 42}, {"none", std::nullopt}}}};
    const SelectedMap selected{{"Proxy", "Auto"}, {"Loop", "Loop"}};
    struct Case {
        std::string name;
        std::string url;
        DelayState expected;
    };
    // Proxy resolves through Auto to jp, and Auto's URL, trimmed of its spaces, finds 42 rather
    // than 999. An unknown URL and a stored null both read as 0. Loop stops at itself without a
    // URL, so the default table gives 5.
    const Case cases[] = {
        {"Proxy", " https://default ", DelayState({.delay = 42, .group = true})},
        {"hk", "https://default", DelayState({.delay = 80, .group = true})},
        {"hk", "https://other", DelayState({.delay = 0, .group = true})},
        {"none", "https://auto", DelayState({.delay = 0, .group = true})},
        {"Loop", "https://default", DelayState({.delay = 5, .group = true})},
        {"", "https://default", DelayState({.delay = 0, .group = false})},
    };
    for (const auto &c : cases)
        EXPECT_EQ(computeProxyDelayState(delays, groups, c.name, selected, c.url), c.expected) << c.name;
}

TEST(ProxySelectionTest, SortsMembersPerGroup) {
    // The blank URL of Delays counts as none, so its members are looked up under the default URL.
    const List<Group> groups{
        group("Names", GroupType::Selector, {member("b"), member("A"), member("a"), member("\xF0\x9F\x98\x80"), member("\xEF\xBD\x81")},
              "b", "https://names"),
        group("Delays", GroupType::Selector, {member("p120"), member("p0"), member("pFail"), member("p35")}, std::nullopt,
              "  "),
        group("Nested", GroupType::Selector, {member("Delays", "Selector"), member("p120"), member("Auto", "URLTest")}),
        group("Auto", GroupType::URLTest, {member("p35")}, "p35"),
    };
    // Zero and -1 do not count as fast: positive delays come first in rising order, then 0, then
    // -1, which gives p35, p120, p0, pFail.
    const DelayMap delays{{"https://default",
                           Map<std::optional<std::int64_t>>{{"p120", 120}, {"p0", 0}, {"pFail", -1}, {"p35", 35}}}};
    const SelectedMap selected{{"Delays", "pFail"}};

    const auto byNone = computeSort(groups, ProxiesSortType::none, delays, selected, "https://default");
    for (std::size_t i = 0; i < groups.size(); ++i) EXPECT_EQ(byNone[i], groups[i]);

    const auto byName = computeSort(groups, ProxiesSortType::name, delays, selected, "https://default");
    // UTF-16 order: U+FF41 sorts after the surrogate pair of U+1F600.
    EXPECT_EQ(names(byName[0]), (std::vector<std::string>{"A", "a", "b", "\xF0\x9F\x98\x80", "\xEF\xBD\x81"}));
    EXPECT_EQ(byName[0].copyWith({.all = groups[0].all()}), groups[0]); // nothing else changed

    // In Nested, Auto leads to p35 (35), p120 is a plain proxy (120), and Delays leads through the
    // selected map to pFail (-1), hence the order Auto, p120, Delays.
    const auto byDelay = computeSort(groups, ProxiesSortType::delay, delays, selected, " https://default ");
    EXPECT_EQ(names(byDelay[1]), (std::vector<std::string>{"p35", "p120", "p0", "pFail"}));
    // A nested group sorts by the delay of the proxy it uses.
    EXPECT_EQ(names(byDelay[2]), (std::vector<std::string>{"Auto", "p120", "Delays"}));
    EXPECT_EQ(byDelay[2].name(), "Nested");
    ASSERT_EQ(byDelay.size(), groups.size());
}

// Strings are held as UTF-8 but ordered by UTF-16 code units. U+1F600 starts with the surrogate
// D83D, below FF41, so it sorts first, although its first byte F0 is above EF.
TEST(ProxySelectionTest, Utf16Order) {
    EXPECT_TRUE(utf16Less("A", "a"));
    EXPECT_TRUE(utf16Less("Z", "a"));
    EXPECT_TRUE(utf16Less("a", "ab"));
    EXPECT_FALSE(utf16Less("b", "b"));
    EXPECT_TRUE(utf16Less("\xF0\x9F\x98\x80", "\xEF\xBD\x81"));  // byte order would say otherwise
    EXPECT_FALSE(std::string("\xF0\x9F\x98\x80") < std::string("\xEF\xBD\x81"));
}

// Here the walk starts from a whole state, whose test URL survives unless a group on the way
// brings its own.
TEST(ProxySelectionTest, ResolvesFromAGivenStateKeepingItsTestUrlForAPlainProxy) {
    const List<Group> groups({
        group("Auto", GroupType::URLTest, {member("Pick", "Selector"), member("jp")}, "Pick", "https://auto"),
        group("Pick", GroupType::Selector, {member("hk"), member("us")}, "hk", "https://pick"),
        group("Empty", GroupType::Selector, {}),
    });
    const SelectedMap selected({{"Pick", "us"}});
    struct Row {
        SelectedProxyState from;
        SelectedProxyState expected;
    };
    // The empty name comes back untouched, flag included. jp is no group, so only its flag turns
    // true. Auto goes to Pick by its now value, then to us because the map overrides hk, and takes
    // Pick's URL. Empty has neither choice nor URL and keeps its own name and the caller's URL.
    const std::vector<Row> rows{
        {SelectedProxyState({.proxyName = "", .group = false, .testUrl = "https://caller"}),
         SelectedProxyState({.proxyName = "", .group = false, .testUrl = "https://caller"})},
        {SelectedProxyState({.proxyName = "jp", .group = false, .testUrl = "https://caller"}),
         SelectedProxyState({.proxyName = "jp", .group = true, .testUrl = "https://caller"})},
        {SelectedProxyState({.proxyName = "Auto", .group = false, .testUrl = "https://caller"}),
         SelectedProxyState({.proxyName = "us", .group = true, .testUrl = "https://pick"})},
        {SelectedProxyState({.proxyName = "Empty", .group = false, .testUrl = "https://caller"}),
         SelectedProxyState({.proxyName = "Empty", .group = true, .testUrl = "https://caller"})},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.from.toString());
        EXPECT_EQ(getRealSelectedProxyState(row.from, groups, selected), row.expected);
    }
    // Resolving by name equals resolving from a state without a test URL; the two entry points
    // must stay in step.
    EXPECT_EQ(computeRealSelectedProxyState("Auto", groups, selected),
              getRealSelectedProxyState(SelectedProxyState({.proxyName = "Auto"}), groups, selected));
}
