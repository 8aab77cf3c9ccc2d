// BackBlockControllExt: while a blocking element is shown, back and close do nothing.
#include "controller/app_controller.h"
#include "providers/app.h"

namespace novarel {

void AppController::backBlock() { ref().notifier(backBlockProvider).setValue(true); }

void AppController::unBackBlock() { ref().notifier(backBlockProvider).setValue(false); }

} // namespace novarel
