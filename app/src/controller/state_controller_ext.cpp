// StateControllerExt: read-only views of the state cells, read without watching them.
#include "controller/app_controller.h"
#include "providers/app.h"
#include "providers/config.h"
#include "providers/state.h"

namespace novarel {

// Reads single values from the app's state cells and derives from two of them the proxy mode for
// the app's own requests, which is handed to a hook when one is set.
bool AppController::isStart() const { return ref().read(isStartProvider); }

Config AppController::config() const { return currentConfig(ref()); }

std::optional<Profile> AppController::currentProfile() const { return ref().read(currentProfileProvider); }

List<Group> AppController::groups() const { return ref().read(groupsProvider); }

bool AppController::isMobile() const { return ref().read(isMobileViewProvider); }

// Direct needs both conditions: started with TUN off, or TUN on while stopped, gives automatic.
RequestProxyMode AppController::requestProxyModeFor(bool started, bool tunEnable) {
    return started && tunEnable ? RequestProxyMode::direct : RequestProxyMode::automatic;
}

void AppController::_syncRequestProxyMode() {
    const bool tun = ref().read(realTunEnableProvider);
    const RequestProxyMode mode = requestProxyModeFor(isStart(), tun);
    if (hooks.updateRuntimeProxyMode) hooks.updateRuntimeProxyMode(mode);
}

} // namespace novarel
