#pragma once

namespace novarel {

// Key of a debounced or throttled task.
enum class FunctionTag {
    applyProfile,
    autoLaunch,
    changeProxy,
    loadedProvider,
    logs,
    renderPause,
    savePreferences,
    updateConfig,
    updateDelay,
    updateGroups,
};

} // namespace novarel
