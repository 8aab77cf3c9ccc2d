#pragma once
// A user rule line, and one rule line taken apart into its pieces.

#include "enum/enums.h"
#include "models/record.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace novarel {

// One rule line that the user added; `order` is carried along and never interpreted.
#define NOVAREL_RULE_FIELDS(F)                                                                       \
    F(id, std::int64_t, , "id")                                                                      \
    F(value, std::string, , "value")                                                                 \
    F(order, std::optional<std::string>, (std::nullopt), "order")
class Rule {
    NOVAREL_JSON_RECORD(Rule, NOVAREL_RULE_FIELDS)
public:
    // A new rule for a line, with a fresh time-ordered id and no order. (value() without an
    // argument reads the field.)
    static Rule value(std::string line);
};

// A rule line taken apart: keyword, payload (or rule provider), target (or sub-rule) and
// the two flags.
#define NOVAREL_PARSED_RULE_FIELDS(F)                                                                \
    F(ruleAction, RuleAction, )                                                                      \
    F(content, std::optional<std::string>, (std::nullopt))                                           \
    F(ruleTarget, std::optional<std::string>, (std::nullopt))                                        \
    F(ruleProvider, std::optional<std::string>, (std::nullopt))                                      \
    F(subRule, std::optional<std::string>, (std::nullopt))                                           \
    F(noResolve, bool, (false))                                                                      \
    F(src, bool, (false))
class ParsedRule {
    NOVAREL_RECORD(ParsedRule, NOVAREL_PARSED_RULE_FIELDS)
public:
    // Splits at every ","; "src" and "no-resolve" are flags wherever they stand; the first
    // positional part is the keyword (DOMAIN when it is none, the part then dropped), the last
    // the target (the sub-rule for SUB-RULE), the ones between, joined again, the payload
    // (the rule provider for RULE-SET). Throws RuleFormatError with fewer than two positional
    // parts.
    static ParsedRule parseString(std::string_view line);

    // The rule line in normal form: keyword, payload, target, then "src" and "no-resolve"
    // for the keywords that take flags.
    std::string value() const;
};

class RuleFormatError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct RuleActionExt {
    // The keywords that take the flags "src" and "no-resolve".
    static bool hasParams(RuleAction action);
    // The keywords the rule editor offers: all but RULE-SET, SUB-RULE and MATCH.
    static std::vector<RuleAction> addedRuleActions();
};

} // namespace novarel
