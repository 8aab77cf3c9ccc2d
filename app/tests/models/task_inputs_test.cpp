// The reconfiguration decision and the equality of the task inputs.
#include "models/task_inputs.h"

#include <gtest/gtest.h>

using namespace novarel;

namespace {

// Builds a state from the fields the decision depends on. The DNS settings default, so a row names
// them only where they matter.
SetupState setup(std::optional<std::int64_t> id, std::optional<std::int64_t> updated, List<Rule> rules, bool overrideDns,
                 Dns dns = Dns()) {
    return SetupState({.profileId = id,
                       .profileLastUpdateDate = updated,
                       .addedRules = std::move(rules),
                       .overrideDns = overrideDns,
                       .dns = std::move(dns)});
}

Rule rule(std::int64_t id, std::string value) { return Rule({.id = id, .value = std::move(value)}); }

} // namespace

TEST(TaskInputsTest, NeedSetupDecision) {
    // Two rules, so that the rows can swap them or change just the second one.
    const List<Rule> rules{rule(1, "DOMAIN,a,DIRECT"), rule(2, "MATCH,Proxy")};
    const SetupState base = setup(1, 1000, rules, false);
    // Flipping enable against its own default makes this differ from Dns() whatever that default
    // is.
    const Dns otherDns = Dns().copyWith({.enable = !Dns().enable()});
    struct Case {
        const char *name;
        SetupState current;
        std::optional<SetupState> last;
        bool expected;
    };
    // A row differs from base in one respect, except the vanished profile, which loses its rules
    // too. With nothing applied before, the answer is false: there is no earlier setup to differ
    // from. DNS counts only while the override is on, so the same otherDns gives false in one row
    // and true in the next.
    const Case cases[] = {
        {"nothing applied yet", base, std::nullopt, false},
        {"same", base, base, false},
        {"other profile", setup(2, 1000, rules, false), base, true},
        {"profile gone", setup(std::nullopt, std::nullopt, List<Rule>(), false), base, true},
        {"profile updated", setup(1, 1001, rules, false), base, true},
        {"rules reordered", setup(1, 1000, List<Rule>{rules[1], rules[0]}, false), base, true},
        {"rule changed", setup(1, 1000, List<Rule>{rules[0], rule(2, "MATCH,DIRECT")}, false), base, true},
        {"override switched on", setup(1, 1000, rules, true), base, true},
        {"dns alone, override off", setup(1, 1000, rules, false, otherDns), base, false},
        {"dns, override on", setup(1, 1000, rules, true, otherDns), setup(1, 1000, rules, true), true},
    };
    for (const auto &c : cases) EXPECT_EQ(SetupStateExt::needSetup(c.current, c.last), c.expected) << c.name;
    EXPECT_NE(setup(1, 1000, rules, false, otherDns), base); // unequal, yet no reconfiguration
}

TEST(TaskInputsTest, MigrationWithoutStoredDataAndStateEquality) {
    const MigrationData empty({.configMap = std::nullopt});
    EXPECT_FALSE(empty.configMap().has_value());
    EXPECT_TRUE(empty.rules().empty() && empty.profiles().empty() && empty.links().empty());
    // No stored map and an empty stored map are different states and must not compare equal.
    EXPECT_NE(empty, MigrationData({.configMap = JsonMap()}));
    // The order in which keys were inserted does not count.
    EXPECT_EQ(MigrationData({.configMap = JsonMap{{"a", 1}, {"b", 2}}}),
              MigrationData({.configMap = JsonMap{{"b", 2}, {"a", 1}}}));

    const SetupState none = setup(std::nullopt, std::nullopt, List<Rule>(), false);
    // rfind with position 0 can only match at the start, so this tests the prefix and leaves the
    // text after the rules open.
    EXPECT_EQ(none.toString().rfind("SetupState(profileId: null, profileLastUpdateDate: null, addedRules: [], ", 0), 0u);
}
