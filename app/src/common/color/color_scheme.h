#pragma once
// The app's colour scheme: every Material 3 colour role, generated from one seed colour by
// our port of the dynamic-colour algorithm (HCT colour space, tonal palettes, scheme
// variants). Qt-free; colours are 32-bit ARGB values (alpha bits 24 to 31, red 16 to 23,
// green 8 to 15, blue 0 to 7).
#include "enum/enums.h"

#include <cstdint>
#include <span>
#include <string_view>

namespace novarel {

// Every role, in one fixed order (the order of the reference fixture and of `colorRoles`).
// `background`/`onBackground` equal `surface`/`onSurface`; `surfaceVariant` is the older
// name the toolkit keeps beside the surface containers.
#define NOVAREL_COLOR_ROLES(R)                                                                     \
    R(primary) R(onPrimary) R(primaryContainer) R(onPrimaryContainer)                              \
    R(primaryFixed) R(primaryFixedDim) R(onPrimaryFixed) R(onPrimaryFixedVariant)                  \
    R(secondary) R(onSecondary) R(secondaryContainer) R(onSecondaryContainer)                      \
    R(secondaryFixed) R(secondaryFixedDim) R(onSecondaryFixed) R(onSecondaryFixedVariant)          \
    R(tertiary) R(onTertiary) R(tertiaryContainer) R(onTertiaryContainer)                          \
    R(tertiaryFixed) R(tertiaryFixedDim) R(onTertiaryFixed) R(onTertiaryFixedVariant)              \
    R(error) R(onError) R(errorContainer) R(onErrorContainer)                                      \
    R(surface) R(onSurface) R(surfaceDim) R(surfaceBright)                                         \
    R(surfaceContainerLowest) R(surfaceContainerLow) R(surfaceContainer)                           \
    R(surfaceContainerHigh) R(surfaceContainerHighest) R(onSurfaceVariant)                         \
    R(outline) R(outlineVariant) R(shadow) R(scrim)                                                \
    R(inverseSurface) R(onInverseSurface) R(inversePrimary) R(surfaceTint)                         \
    R(background) R(onBackground) R(surfaceVariant)

struct ColorScheme {
    bool dark = false;
#define NOVAREL_COLOR_ROLE_FIELD(name) uint32_t name = 0xFF000000u;
    NOVAREL_COLOR_ROLES(NOVAREL_COLOR_ROLE_FIELD)
#undef NOVAREL_COLOR_ROLE_FIELD

    bool operator==(const ColorScheme &) const = default;
};

// One role: its name as the toolkit spells it, and where it lives in `ColorScheme`.
struct ColorRole {
    std::string_view name;
    uint32_t ColorScheme::*member;
};

// Every role of `ColorScheme`, in declaration order.
std::span<const ColorRole> colorRoles();

// The scheme of `seedArgb` (its alpha is ignored) for the light or the dark look, derived
// as `variant` says, at the standard contrast level 0 (range -1 to 1; outside it the nearest
// end, not a number counts as 0). Pure and thread-safe: it may run on a worker.
ColorScheme generateColorScheme(uint32_t seedArgb, bool dark, SchemeVariant variant,
                                double contrastLevel = 0.0);

} // namespace novarel
