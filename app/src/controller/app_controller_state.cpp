// StateControllerExt: read-only views of the state cells, read without watching them.
#include "common/utils.h"
#include "controller/app_controller.h"
#include "global_state.h"
#include "providers/app.h"
#include "providers/config.h"
#include "providers/state.h"

namespace novarel {

// The views in this file read the cells at the moment of the call; a caller that must follow
// changes has to listen to the cell itself.
bool AppController::isStart() const { return ref().read(isStartProvider); }

Config AppController::config() const { return currentConfig(ref()); }

std::optional<Profile> AppController::currentProfile() const { return ref().read(currentProfileProvider); }

List<Group> AppController::groups() const { return ref().read(groupsProvider); }

bool AppController::isMobile() const { return ref().read(isMobileViewProvider); }

List<Group> AppController::getCurrentGroups() const { return ref().read(currentGroupsStateProvider).value(); }

// Empty when there is no current profile; otherwise the group name stored in that profile.
std::optional<std::string> AppController::getCurrentGroupName() const {
    const std::optional<Profile> profile = currentProfile();
    if (!profile) return std::nullopt;
    return profile->currentGroupName();
}

std::string AppController::getRealTestUrl(const std::optional<std::string> &url) const {
    return ref().read(realTestUrlProvider(url));
}

std::optional<std::string> AppController::getSelectedProxyName(const std::string &groupName) const {
    return ref().read(getSelectedProxyNameProvider(groupName));
}

std::int64_t AppController::getProxiesColumns() const { return ref().read(getProxiesColumnsProvider); }

std::string AppController::ua() const { return userAgent(globalState().packageInfo.version); }

// Direct needs both conditions: started with TUN off, or TUN on while stopped, gives automatic.
// Static and free of cells, so the rule depends on its two arguments alone.
RequestProxyMode AppController::requestProxyModeFor(bool started, bool tunEnable) {
    return started && tunEnable ? RequestProxyMode::direct : RequestProxyMode::automatic;
}

// Uses the TUN state in effect, not the wished setting. Call it after a change to the start or TUN
// state has reached the cells; without a hook it does nothing.
void AppController::_syncRequestProxyMode() {
    const bool tun = ref().read(realTunEnableProvider);
    const RequestProxyMode mode = requestProxyModeFor(isStart(), tun);
    if (hooks.updateRuntimeProxyMode) hooks.updateRuntimeProxyMode(mode);
}

} // namespace novarel
