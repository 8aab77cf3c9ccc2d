/*
 * Turns rule lines such as "DOMAIN,example.com,Proxy" into records and back. parseString sorts the
 * comma-separated parts into flags and positional parts, then picks the fields for payload and
 * target by the keyword; value() has to read those same fields when it writes the line. Flags are
 * kept for any keyword on parsing, and hasParams decides only on writing whether they appear.
 */
#include "models/rule.h"

#include "models/snowflake.h"

namespace novarel {

NOVAREL_JSON_RECORD_DEFINE(Rule, NOVAREL_RULE_FIELDS)

Rule Rule::value(std::string line) {
    // Draws on the shared UI generator, whose counters have no lock, so call this only on the UI
    // event loop.
    return Rule({.id = snowflake.id(), .value = std::move(line), .order = std::nullopt});
}

ParsedRule ParsedRule::parseString(std::string_view line) {
    std::vector<std::string_view> positional;
    bool src = false;
    bool noResolve = false;
    std::size_t start = 0;
    while (true) {
        const std::size_t comma = line.find(',', start);
        const std::string_view part = line.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start);
        if (part == "src") src = true;
        else if (part == "no-resolve") noResolve = true;
        else positional.push_back(part);
        // Tested after the part is stored, so a trailing comma leaves an empty last part: "K,a,"
        // has an empty target.
        if (comma == std::string_view::npos) break;
        start = comma + 1;
    }
    if (positional.size() < 2) throw RuleFormatError("a rule line needs a keyword and a target: \"" + std::string(line) + "\"");

    const RuleAction action = fromWireText<RuleAction>(positional.front()).value_or(RuleAction::DOMAIN_);
    std::string middle;
    // Commas inside the payload survive: "K,a,b,T" gives the middle "a,b", and "K,T" an empty one.
    for (std::size_t i = 1; i + 1 < positional.size(); ++i) {
        if (i > 1) middle += ',';
        middle += positional[i];
    }
    std::string last(positional.back());

    Fields fields{.ruleAction = action, .noResolve = noResolve, .src = src};
    if (action == RuleAction::SUB_RULE) fields.subRule = std::move(last);
    else fields.ruleTarget = std::move(last);
    if (action == RuleAction::RULE_SET) fields.ruleProvider = std::move(middle);
    else fields.content = std::move(middle);
    return ParsedRule(std::move(fields));
}

std::string ParsedRule::value() const {
    std::string line(wireText(ruleAction()));
    line += ',';
    line += (ruleAction() == RuleAction::RULE_SET ? ruleProvider() : content()).value_or("");
    line += ',';
    line += (ruleAction() == RuleAction::SUB_RULE ? subRule() : ruleTarget()).value_or("");
    if (RuleActionExt::hasParams(ruleAction())) {
        if (src()) line += ",src";
        if (noResolve()) line += ",no-resolve";
    }
    return line;
}

bool RuleActionExt::hasParams(RuleAction action) {
    // A keyword missing from this list loses its flags in ParsedRule::value().
    switch (action) {
    case RuleAction::IP_CIDR:
    case RuleAction::IP_CIDR6:
    case RuleAction::IP_SUFFIX:
    case RuleAction::IP_ASN:
    case RuleAction::GEOIP:
    case RuleAction::SRC_IP_ASN:
    case RuleAction::RULE_SET: return true;
    default: return false;
    }
}

std::vector<RuleAction> RuleActionExt::addedRuleActions() {
    std::vector<RuleAction> actions;
    for (RuleAction action : enumValues<RuleAction>())
        if (action != RuleAction::RULE_SET && action != RuleAction::SUB_RULE && action != RuleAction::MATCH)
            actions.push_back(action);
    return actions;
}

} // namespace novarel
