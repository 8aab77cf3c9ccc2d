#pragma once
// Inputs of the engine-configuration assembly, the migration result, and the values that
// decide whether the engine has to be configured again.
#include "models/clash_config.h"
#include "models/engine_data.h"
#include "models/profile.h"
#include "models/record.h"
#include "models/rule.h"

#include <cstdint>
#include <optional>
#include <string>

namespace novarel {

#define NOVAREL_MAKE_REAL_PROFILE_STATE_FIELDS(F)                                                    \
    F(profilesPath, std::string, )                                                                   \
    F(profileId, std::int64_t, )                                                                     \
    F(rawConfig, JsonMap, )                                                                          \
    F(realPatchConfig, ClashConfig, )                                                                \
    F(overrideDns, bool, )                                                                           \
    F(appendSystemDns, bool, )                                                                       \
    F(addedRules, List<Rule>, )                                                                      \
    F(defaultUA, std::string, )
class MakeRealProfileState {
    NOVAREL_RECORD(MakeRealProfileState, NOVAREL_MAKE_REAL_PROFILE_STATE_FIELDS)
};

// The stored configuration in its migrated form (none when nothing was stored) and what was
// converted from old data.
#define NOVAREL_MIGRATION_DATA_FIELDS(F)                                                             \
    F(configMap, std::optional<JsonMap>, )                                                           \
    F(rules, List<Rule>, ())                                                                         \
    F(profiles, List<Profile>, ())                                                                   \
    F(links, List<ProfileRuleLink>, ())
class MigrationData {
    NOVAREL_RECORD(MigrationData, NOVAREL_MIGRATION_DATA_FIELDS)
};

#define NOVAREL_SETUP_STATE_FIELDS(F)                                                                \
    F(profileId, std::optional<std::int64_t>, )                                                      \
    F(profileLastUpdateDate, std::optional<std::int64_t>, )                                          \
    F(addedRules, List<Rule>, )                                                                      \
    F(overrideDns, bool, )                                                                           \
    F(dns, Dns, )
class SetupState {
    NOVAREL_RECORD(SetupState, NOVAREL_SETUP_STATE_FIELDS)
};

struct SetupStateExt {
    // Whether the engine has to be configured again. A change of the DNS block alone
    // counts only while the DNS override is on.
    static bool needSetup(const SetupState &current, const std::optional<SetupState> &lastApplied);
};

} // namespace novarel
