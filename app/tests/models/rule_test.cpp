/*
 * Checks rule lines, stored rules and proxy groups as they pass between profile text, JSON and
 * records. A rule line is taken apart into action, content, target and flags by parseString, and
 * value() joins the parts again in a fixed order, so the result may differ from the input. Rule
 * keeps the line whole next to an id, while ProxyGroup reads its fields strictly from JSON and
 * writes absent ones as null. The larger cases are tables whose rows are printed on failure.
 */
#include "models/profile_proxy_group.h"
#include "models/rule.h"

#include <gtest/gtest.h>

namespace novarel {
namespace {

// rebuilt is what value() gives; it differs from line where flags move or are dropped, or where
// the action is unknown.
struct ParseCase {
    const char *line;
    RuleAction action;
    std::optional<std::string> content, target, provider, subRule;
    bool noResolve, src;
    const char *rebuilt;
};

TEST(ParsedRule, TakesLinesApartAndPutsThemBack) {
    const auto none = std::nullopt;
    // The first part is the action and the last the target; whatever lies between becomes the
    // content, commas included, which keeps nested conditions whole. Parts that are exactly src or
    // no-resolve are taken out wherever they stand, so no-resolve with a leading space becomes a
    // target. RULE-SET puts its middle part in the provider and SUB-RULE its last part in subRule.
    // An action that matches no known text, case included, becomes DOMAIN.
    const ParseCase cases[] = {
        {"DOMAIN-SUFFIX,example.com,DIRECT", RuleAction::DOMAIN_SUFFIX, "example.com", "DIRECT", none, none, false, false,
         "DOMAIN-SUFFIX,example.com,DIRECT"},
        {"IP-CIDR,10.0.0.0/8,DIRECT,no-resolve", RuleAction::IP_CIDR, "10.0.0.0/8", "DIRECT", none, none, true, false,
         "IP-CIDR,10.0.0.0/8,DIRECT,no-resolve"},
        {"IP-CIDR,src,10.0.0.0/8,DIRECT", RuleAction::IP_CIDR, "10.0.0.0/8", "DIRECT", none, none, false, true,
         "IP-CIDR,10.0.0.0/8,DIRECT,src"},
        {"GEOIP,no-resolve,CN,src,Proxy", RuleAction::GEOIP, "CN", "Proxy", none, none, true, true,
         "GEOIP,CN,Proxy,src,no-resolve"},
        {"DOMAIN,src.example.com,no-resolve-group", RuleAction::DOMAIN_, "src.example.com", "no-resolve-group", none,
         none, false, false, "DOMAIN,src.example.com,no-resolve-group"},
        {"RULE-SET,ads,REJECT", RuleAction::RULE_SET, none, "REJECT", "ads", none, false, false, "RULE-SET,ads,REJECT"},
        {"SUB-RULE,(AND,((NETWORK,TCP),(DST-PORT,443))),web", RuleAction::SUB_RULE, "(AND,((NETWORK,TCP),(DST-PORT,443)))",
         none, none, "web", false, false, "SUB-RULE,(AND,((NETWORK,TCP),(DST-PORT,443))),web"},
        {"AND,((DOMAIN,a.com),(NETWORK,UDP)),REJECT", RuleAction::AND, "((DOMAIN,a.com),(NETWORK,UDP))", "REJECT", none,
         none, false, false, "AND,((DOMAIN,a.com),(NETWORK,UDP)),REJECT"},
        {"domain-suffix,a.com,DIRECT", RuleAction::DOMAIN_, "a.com", "DIRECT", none, none, false, false,
         "DOMAIN,a.com,DIRECT"},
        {"WHATEVER,DIRECT", RuleAction::DOMAIN_, "", "DIRECT", none, none, false, false, "DOMAIN,,DIRECT"},
        {"MATCH,Proxy", RuleAction::MATCH, "", "Proxy", none, none, false, false, "MATCH,,Proxy"},
        {"DOMAIN,a.com,DIRECT, no-resolve", RuleAction::DOMAIN_, "a.com,DIRECT", " no-resolve", none, none, false, false,
         "DOMAIN,a.com,DIRECT, no-resolve"},
        {"DOMAIN,a.com,DIRECT,src", RuleAction::DOMAIN_, "a.com", "DIRECT", none, none, false, true,
         "DOMAIN,a.com,DIRECT"},
        {",,", RuleAction::DOMAIN_, "", "", none, none, false, false, "DOMAIN,,"},
    };
    for (const auto &c : cases) {
        const ParsedRule rule = ParsedRule::parseString(c.line);
        EXPECT_EQ(rule, ParsedRule({.ruleAction = c.action,
                                    .content = c.content,
                                    .ruleTarget = c.target,
                                    .ruleProvider = c.provider,
                                    .subRule = c.subRule,
                                    .noResolve = c.noResolve,
                                    .src = c.src}))
            << c.line << " gave " << rule;
        // Flags go to the end, src before no-resolve. For DOMAIN, src is read but not written, so
        // DOMAIN,a.com,DIRECT,src comes back without it.
        EXPECT_EQ(rule.value(), c.rebuilt) << c.line;
    }
}

TEST(ParsedRule, LinesWithoutTwoPositionalPartsFail) {
    // Flags do not count as positional parts: MATCH,src leaves one and src,no-resolve leaves none,
    // so both fail.
    for (const char *line : {"", "DOMAIN", "src,no-resolve", "MATCH,src"})
        EXPECT_THROW(ParsedRule::parseString(line), RuleFormatError) << line;
}

TEST(ParsedRule, TargetReplacedByCopy) {
    const ParsedRule rule = ParsedRule::parseString("MATCH,Proxy");
    // The content of MATCH is an empty text, not an absent one, hence the two commas.
    EXPECT_EQ(rule.copyWith({.ruleTarget = "DIRECT"}).value(), "MATCH,,DIRECT");
}

TEST(RuleActions, FlagsAndEditorList) {
    // Adds up the true answers over the whole enumeration, so giving another action flags makes
    // the count of 7 fail until it is updated.
    int withFlags = 0;
    for (RuleAction action : enumValues<RuleAction>()) withFlags += RuleActionExt::hasParams(action);
    EXPECT_EQ(withFlags, 7);
    EXPECT_TRUE(RuleActionExt::hasParams(RuleAction::SRC_IP_ASN));
    EXPECT_FALSE(RuleActionExt::hasParams(RuleAction::SRC_IP_CIDR));
    // The list on offer leaves out RULE_SET. Its size is asserted first because front and back
    // need a non-empty list.
    const auto offered = RuleActionExt::addedRuleActions();
    ASSERT_EQ(offered.size(), 30u);
    EXPECT_EQ(offered.front(), RuleAction::DOMAIN_);
    EXPECT_EQ(offered.back(), RuleAction::NOT);
    EXPECT_EQ(std::count(offered.begin(), offered.end(), RuleAction::RULE_SET), 0);
}

TEST(Rule, JsonFormAndNewRules) {
    // A fractional id is cut to 12, and the absent order is written as null, which reads back as
    // absent.
    const Rule read = Rule::fromJson(Json::parse(R"({"id":12.9,"value":"DOMAIN,a,DIRECT"})"));
    EXPECT_EQ(read, Rule({.id = 12, .value = "DOMAIN,a,DIRECT"}));
    EXPECT_EQ(read.toJson().dump(), R"({"id":12,"value":"DOMAIN,a,DIRECT","order":null})");
    EXPECT_EQ(Rule::fromJson(read.toJson()), read);
    for (const char *bad : {R"({"value":"x"})", R"({"id":"1","value":"x"})", R"({"id":1})", R"({"id":1,"value":2})",
                            R"({"id":1,"value":"x","order":3})"})
        EXPECT_THROW(Rule::fromJson(Json::parse(bad)), JsonReadError) << bad;

    // Rule::value gives each rule an id of its own, so equal lines still make distinct rules.
    const Rule a = Rule::value("DOMAIN,a,DIRECT");
    const Rule b = Rule::value("DOMAIN,a,DIRECT");
    EXPECT_NE(a.id(), b.id());
    EXPECT_EQ(a.value(), "DOMAIN,a,DIRECT");
    EXPECT_FALSE(a.order().has_value());
    // Large ids keep every digit through JSON.
    const Rule big({.id = 9007199254740993, .value = "x"});
    // 9007199254740993 is 2^53+1, which a double cannot hold; passing through one would give
    // 9007199254740992.
    EXPECT_EQ(Rule::fromJson(Json::parse(big.toJson().dump())).id(), 9007199254740993);
}

TEST(ProxyGroup, ReaderTable) {
    // name and type are required, the rest optional. Type texts are matched with case against the
    // profile spellings, so select passes but Select and the enumerator name URLTest fail.
    // expected-status may be a text or a nested array.
    const struct {
        const char *json;
        bool ok;
    } cases[] = {
        {R"({"name":"g","type":"select"})", true},
        {R"({"name":"g","type":"url-test","proxies":["a"],"use":["p"],"interval":300.5,"lazy":true,"url":"u",
            "timeout":5,"max-failed-times":3,"filter":"f","expected-filter":"x","exclude-type":"t",
            "expected-status":"200/302","hidden":false,"icon":"i"})",
         true},
        {R"({"name":"g","type":"select","expected-status":[1,{"a":2}]})", true},
        {R"({"type":"select"})", false},
        {R"({"name":"g"})", false},
        {R"({"name":"g","type":"URLTest"})", false},
        {R"({"name":"g","type":"Select"})", false},
        {R"({"name":"g","type":"select","proxies":"a"})", false},
        {R"({"name":"g","type":"select","proxies":[1]})", false},
        {R"({"name":"g","type":"select","interval":"300"})", false},
        {R"({"name":"g","type":"select","lazy":"true"})", false},
        {R"({"name":"g","type":"select","icon":1})", false},
    };
    for (const auto &c : cases) {
        if (c.ok) EXPECT_NO_THROW(ProxyGroup::fromJson(Json::parse(c.json))) << c.json;
        else EXPECT_THROW(ProxyGroup::fromJson(Json::parse(c.json)), JsonReadError) << c.json;
    }
    // Called directly, the parser throws UnimplementedError; through fromJson an unknown type
    // arrives as JsonReadError.
    EXPECT_THROW(GroupTypeExt::parseProfileType("URL-TEST"), UnimplementedError);
    EXPECT_EQ(GroupTypeExt::parseProfileType("load-balance"), GroupType::LoadBalance);
}

TEST(ProxyGroup, WritesProfileTextsAndTheExpectedFilterKey) {
    const ProxyGroup group = ProxyGroup::fromJson(
        Json::parse(R"({"name":"g","type":"url-test","expected-filter":"x","exclude-filter":"ignored","interval":300.9})"));
    EXPECT_EQ(group.type(), GroupType::URLTest);
    EXPECT_EQ(group.excludeFilter(), "x");
    EXPECT_EQ(group.interval(), 300);
    EXPECT_FALSE(group.proxies().has_value());
    const Json written = group.toJson();
    EXPECT_EQ(written.dump(), R"({"name":"g","type":"url-test","proxies":null,"use":null,"interval":300,"lazy":null,)"
                              R"("url":null,"timeout":null,"max-failed-times":null,"filter":null,"expected-filter":"x",)"
                              R"("exclude-type":null,"expected-status":null,"hidden":null,"icon":null})");
    EXPECT_EQ(ProxyGroup::fromJson(Json::parse(written.dump())), group);
}

TEST(ProxyGroup, ExpectedStatusComparesAsJson) {
    // Splices raw JSON into an otherwise fixed group, so a text status must bring its own quotes
    // and only expected-status can make two results differ.
    const auto read = [](const char *status) {
        return ProxyGroup::fromJson(Json::parse(std::string(R"({"name":"g","type":"select","expected-status":)") + status + "}"));
    };
    // Key order in an object is ignored by both equality and hash, array order is not, and the
    // text 200 differs from the number 200.
    EXPECT_EQ(read(R"({"a":1,"b":2})"), read(R"({"b":2,"a":1})"));
    EXPECT_EQ(read(R"({"a":1,"b":2})").hash(), read(R"({"b":2,"a":1})").hash());
    EXPECT_NE(read("[1,2]"), read("[2,1]"));
    EXPECT_NE(read("\"200\""), read("200"));
}

} // namespace
} // namespace novarel
