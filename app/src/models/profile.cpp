/*
 * Expands the Profile record macro and finds a profile by id, returning a copy of the first match
 * or nothing.
 */
#include "models/profile.h"

namespace novarel {

NOVAREL_JSON_RECORD_DEFINE(Profile, NOVAREL_PROFILE_FIELDS)

std::optional<Profile> ProfilesExt::getProfile(const ProfileList &profiles, std::optional<std::int64_t> id) {
    if (!id) return std::nullopt;
    for (const Profile &profile : profiles)
        if (profile.id() == *id) return profile;
    return std::nullopt;
}

} // namespace novarel
