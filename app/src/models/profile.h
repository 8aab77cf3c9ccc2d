#pragma once
// A subscription profile as the stored configuration keeps it, and the link of a rule to a
// profile that the migration of old data makes.

#include "enum/enums.h"
#include "models/record.h"

#include <cstdint>
#include <optional>
#include <string>

namespace novarel {

using TextMap = Map<std::string>;
using TextSet = Set<std::string>;

// The profile's engine configuration lives in its own files, named by `id`.
#define NOVAREL_PROFILE_FIELDS(F)                                                                    \
    F(id, std::int64_t, , "id")                                                                      \
    F(label, std::string, (""), "label")                                                             \
    F(currentGroupName, std::optional<std::string>, (std::nullopt), "currentGroupName")              \
    F(url, std::string, (""), "url")                                                                 \
    F(lastUpdateDate, std::optional<DateTime>, (std::nullopt), "lastUpdateDate")                     \
    F(autoUpdateDuration, Duration, , "autoUpdateDuration")                                          \
    F(autoUpdate, bool, (true), "autoUpdate")                                                        \
    F(selectedMap, TextMap, (), "selectedMap")                                                       \
    F(unfoldSet, TextSet, (), "unfoldSet")                                                           \
    F(order, std::optional<std::int64_t>, (std::nullopt), "order")
class Profile {
    NOVAREL_JSON_RECORD(Profile, NOVAREL_PROFILE_FIELDS)
};

#define NOVAREL_PROFILE_RULE_LINK_FIELDS(F)                                                          \
    F(profileId, std::optional<std::int64_t>, (std::nullopt))                                        \
    F(ruleId, std::int64_t, )                                                                        \
    F(scene, std::optional<RuleScene>, (std::nullopt))                                               \
    F(order, std::optional<std::int64_t>, (std::nullopt))
// A global rule's link has only the rule id.
class ProfileRuleLink {
    NOVAREL_RECORD(ProfileRuleLink, NOVAREL_PROFILE_RULE_LINK_FIELDS)
};

using ProfileList = List<Profile>;

struct ProfilesExt {
    // The first profile with that id, or none (also for no id).
    static std::optional<Profile> getProfile(const ProfileList &profiles, std::optional<std::int64_t> id);
};

} // namespace novarel
