/*
 * Expands the shared role list into a compile-time table that pairs each role's name with its
 * ColorScheme member.
 */
#include "common/color/color_scheme.h"

#include <array>

namespace novarel {

std::span<const ColorRole> colorRoles() {
#define NOVAREL_COLOR_ROLE_ENTRY(name) ColorRole{#name, &ColorScheme::name},
    static constexpr std::array roles{NOVAREL_COLOR_ROLES(NOVAREL_COLOR_ROLE_ENTRY)};
#undef NOVAREL_COLOR_ROLE_ENTRY
    return roles;
}

} // namespace novarel
