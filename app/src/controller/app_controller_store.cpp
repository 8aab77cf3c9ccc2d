// StoreControllerExt: the one debounced save of the whole configuration.
#include "controller/app_controller.h"
#include "providers/config.h"

namespace novarel {

void AppController::savePreferencesDebounce() { novarel::savePreferencesDebounce(ref()); }

} // namespace novarel
