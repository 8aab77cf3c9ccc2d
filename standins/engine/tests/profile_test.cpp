// The stand-in engine's profile check, as a table of profiles: what a real engine takes is
// taken, and each refusal keeps its message.
#include "profile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

namespace novarel::engine {
namespace {

// One row of the table. GoogleTest finds PrintTo through the argument's type, so a failure shows
// the row's description instead of raw bytes.
struct Case {
    const char *what;
    std::string yaml;
    std::string refusal; // empty when the profile is taken
    friend void PrintTo(const Case &c, std::ostream *out) { *out << c.what; }
};

// Ends inside the proxies list, so a test can append further items at the same indent or start a
// new top-level key.
const std::string kTop = "proxies:\n"
                         "  - {name: A, type: http, server: 127.0.0.1, port: 1080}\n"
                         "  - {name: B, type: socks5, server: 127.0.0.1, port: 1081}\n";

// Builds one inline provider, to be placed under a "proxy-providers:" key. Its proxies are all of
// type trojan, unlike those in kTop, so a test can tell which of two same-named proxies was kept.
// "A,C" gives A on port 2000 and C on port 2001.
std::string provider(const std::string &name, const std::string &proxyNames) {
    std::string text = "  " + name + ":\n    type: inline\n    payload:\n";
    std::size_t from = 0;
    int port = 2000;
    // The bound is inclusive: for "A,C", from goes 0, 2, then 4, which is past the size of 3 and
    // ends the loop. An empty list still yields one proxy with an empty name.
    while (from <= proxyNames.size()) {
        auto to = proxyNames.find(',', from);
        if (to == std::string::npos) to = proxyNames.size();
        text += "      - {name: " + proxyNames.substr(from, to - from) + ", type: trojan, server: 127.0.0.1, port: " +
                std::to_string(port++) + "}\n";
        from = to + 1;
    }
    return text;
}

// The tests are named by position in this list, so a row inserted in the middle renumbers those
// after it.
std::vector<Case> cases() {
    return {
        {"a provider proxy named like a top-level proxy",
         kTop + "proxy-providers:\n" + provider("P1", "A,C") +
             "proxy-groups:\n  - {name: G, type: select, proxies: [A], use: [P1]}\n",
         ""},
        {"two providers sharing a proxy name",
         kTop + "proxy-providers:\n" + provider("P1", "C") + provider("P2", "C,D") +
             "proxy-groups:\n  - {name: G, type: select, use: [P1, P2]}\n",
         ""},
        {"a dns proxy without server or port",
         kTop + "  - {name: Resolver, type: dns}\n"
                "proxy-groups:\n  - {name: G, type: select, proxies: [Resolver, A]}\n",
         ""},
        {"direct and reject kinds without server or port",
         kTop + "  - {name: Straight, type: direct}\n  - {name: Block, type: reject}\n", ""},
        {"a dns proxy inside a provider", kTop + "proxy-providers:\n  P1:\n    type: inline\n    payload:\n"
                                                 "      - {name: A, type: dns}\n",
         ""},
        {"a duplicate among the top-level proxies", kTop + "  - {name: A, type: http, server: 127.0.0.1, port: 1}\n",
         "duplicate proxy name: A"},
        {"a group named like a proxy", kTop + "proxy-groups:\n  - {name: B, type: select, proxies: [A]}\n",
         "duplicate proxy name: B"},
        {"a duplicate within one provider", kTop + "proxy-providers:\n" + provider("P1", "C,C"),
         "duplicate proxy name: C"},
        {"a group naming a member that exists nowhere",
         kTop + "proxy-groups:\n  - {name: G, type: select, proxies: [A, Nowhere]}\n",
         "group G names unknown proxy Nowhere"},
        {"a group naming a provider's proxy without using the provider",
         kTop + "proxy-providers:\n" + provider("P1", "C") + "proxy-groups:\n  - {name: G, type: select, proxies: [C]}\n",
         "group G names unknown proxy C"},
        {"a provider used but not defined", kTop + "proxy-groups:\n  - {name: G, type: select, use: [Missing]}\n",
         "group G uses unknown provider Missing"},
        {"two proxy providers of one name", kTop + "proxy-providers:\n" + provider("P1", "C") + provider("P1", "D"),
         "duplicate provider name: P1"},
        {"a provider that is not a mapping", kTop + "proxy-providers:\n  P1: inline\n", "provider P1 must be a mapping"},
        {"an http proxy without a server", "proxies:\n  - {name: A, type: http, port: 1080}\n",
         "server of A must be a text"},
        {"a trojan proxy without a port", "proxies:\n  - {name: A, type: trojan, server: 127.0.0.1}\n",
         "port of A must be a text"},
        {"a dns proxy does not excuse a missing name", "proxies:\n  - {type: dns}\n", "proxy name must be a text"},
    };
}

class ProfileTable : public ::testing::TestWithParam<Case> {};

TEST_P(ProfileTable, TakesOrRefusesWithItsMessage) {
    const auto &c = GetParam();
    // Stays empty when parse returns, so one comparison covers both outcomes: a profile wrongly
    // refused shows its message, one wrongly taken shows an empty text. An exception of another
    // type is not caught here and fails the test by itself.
    std::string refusal;
    try {
        Profile::parse(c.yaml);
    } catch (const ProfileError &e) {
        refusal = e.what();
    }
    EXPECT_EQ(refusal, c.refusal) << c.what;
}

// GoogleTest does not accept spaces in these names, so the index serves ("case0", "case1") and the
// description is left to PrintTo.
INSTANTIATE_TEST_SUITE_P(Profiles, ProfileTable, ::testing::ValuesIn(cases()),
                         [](const auto &info) { return "case" + std::to_string(info.index); });

// Gives an empty list for an unknown group, so a comparison fails with readable output rather than
// through a null pointer.
std::vector<std::string> membersOf(const Profile &profile, const std::string &group) {
    const auto *found = profile.group(group);
    return found ? found->members : std::vector<std::string>{};
}

TEST(ProfileScopes, AGroupReachesEachProviderItUsesAndKeepsItsOwnMembersFirst) {
    auto profile = Profile::parse(kTop + "proxy-providers:\n" + provider("P1", "A,C") + provider("P2", "C,D") +
                                  "proxy-groups:\n  - {name: G, type: select, proxies: [B], use: [P1, P2]}\n");
    // B is the group's own member, A and C come from P1, C and D from P2. C stands twice because
    // the list is not reduced to unique names.
    EXPECT_EQ(membersOf(profile, "G"), (std::vector<std::string>{"B", "A", "C", "C", "D"}));
    ASSERT_EQ(profile.providers.size(), 2u);
    EXPECT_EQ(profile.providers[0].entries, (std::vector<std::string>{"A", "C"}));
    EXPECT_EQ(profile.providers[1].entries, (std::vector<std::string>{"C", "D"}));
    // The top-level proxy keeps its name's entry in the engine's proxy table.
    ASSERT_NE(profile.proxy("A"), nullptr);
    // A exists twice: at top level as http on port 1080 and in P1 as trojan on port 2000. Type and
    // port show which one the table holds.
    EXPECT_EQ(profile.proxy("A")->type, "Http");
    EXPECT_EQ(profile.proxy("A")->port, 1080);
    ASSERT_NE(profile.proxy("D"), nullptr);
    EXPECT_EQ(profile.proxy("D")->type, "Trojan");
    // Both providers offer C, yet the table must hold one entry of that name, although the group's
    // member list has two.
    const auto count = std::count_if(profile.proxies.begin(), profile.proxies.end(),
                                     [](const ProxyEntry &p) { return p.name == "C"; });
    EXPECT_EQ(count, 1);
}

TEST(ProfileScopes, ABuiltinKindReportsItsKindWithoutAServer) {
    auto profile = Profile::parse(kTop + "  - {name: Resolver, type: dns}\n");
    ASSERT_NE(profile.proxy("Resolver"), nullptr);
    EXPECT_EQ(profile.proxy("Resolver")->type, "Dns");
    EXPECT_TRUE(profile.proxy("Resolver")->server.empty());
}

} // namespace
} // namespace novarel::engine
