#pragma once
// The cloud UI configuration that the native library pushes, applied to the app's cells.
#include "bridge/wire/signals.h"
#include "state/cell.h"

namespace novarel {

class Preferences;

// The releases go to cloudUpdaterProvider (none when the configuration has none); an
// application-setting override of version 1 in "merge" mode
// stored under "cloudAppSettings" and set in cloudAppSettingsProvider; no override removes
// the stored one and resets the cell; any other version or mode changes nothing.
void applyCloudUiConfig(const CloudUiConfigOutput &config, state::Container &cells, Preferences &store);

} // namespace novarel
