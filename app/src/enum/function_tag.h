#pragma once

#include "enum/enum_traits.h"

namespace novarel {

// Key of a debounced or throttled task.
#define NOVAREL_FUNCTION_TAG_VALUES(V)                                                               \
    V(applyProfile) V(autoLaunch) V(changeProxy) V(loadedProvider) V(logs) V(renderPause)            \
        V(savePreferences) V(updateConfig) V(updateDelay) V(updateGroups)
NOVAREL_ENUM(FunctionTag, NOVAREL_FUNCTION_TAG_VALUES)

} // namespace novarel
