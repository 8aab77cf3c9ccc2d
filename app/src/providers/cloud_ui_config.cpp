/*
 * Applies one pushed configuration in two independent parts: the releases go straight to their
 * cell, while the setting override is checked and then written to both the store and its cell.
 */
#include "providers/cloud_ui_config.h"

#include "providers/app.h"
#include "providers/config.h"
#include "providers/preferences.h"

namespace novarel {

void applyCloudUiConfig(const CloudUiConfigOutput &config, state::Container &cells, Preferences &store) {
    cells.notifier(cloudUpdaterProvider)
        .setValue(config.updater ? std::optional<CloudUpdaterConfig>(toModel(*config.updater)) : std::nullopt);
    if (!config.appSettings) {
        store.clearCloudAppSettings();
        cells.notifier(cloudAppSettingsProvider).setValue(CloudAppSettingsConfig{});
        return;
    }
    CloudAppSettingsConfig settings = toModel(*config.appSettings);
    // The updater cell is already set by now, so an override of version 2 still delivers its
    // releases and leaves the earlier settings in place.
    if (settings.version != 1 || settings.overrideMode != "merge") return;
    // Saved before the cell is set, because the next line moves the settings away.
    store.saveCloudAppSettingsMap(settings.toJson());
    cells.notifier(cloudAppSettingsProvider).setValue(std::move(settings));
}

} // namespace novarel
