/*
 * Compares two setup states field by field and stops at the first difference; with no last applied
 * state the answer is false.
 */
#include "models/task_inputs.h"

namespace novarel {

bool SetupStateExt::needSetup(const SetupState &current, const std::optional<SetupState> &lastApplied) {
    if (!lastApplied) return false;
    const SetupState &last = *lastApplied;
    if (current.profileId() != last.profileId()) return true;
    if (current.profileLastUpdateDate() != last.profileLastUpdateDate()) return true;
    if (!valueEquals(current.addedRules(), last.addedRules())) return true;
    if (current.overrideDns() != last.overrideDns()) return true;
    // overrideDns is equal on both sides here, so testing current alone suffices.
    return current.overrideDns() && !(current.dns() == last.dns());
}

} // namespace novarel
