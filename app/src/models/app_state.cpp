/*
 * Builds the starting AppState, taking only the brightness and the version from the caller and
 * fixing every other field.
 */
#include "models/app_state.h"

namespace novarel {

AppState AppState::atStartUp(Brightness brightness, std::int64_t version) {
    // The field list declares no defaults for these members, so each value is spelled out here, in
    // the list's order because C++ designated initialisers must follow declaration order. An
    // absent runTime or localIp stays distinct from a zero or an empty text.
    return AppState({.isInit = false,
                     .backBlock = false,
                     .packages = List<Package>(),
                     .sortNum = 0,
                     .viewSize = ViewSize(),
                     .sideWidth = 0.0,
                     .delayMap = DelayMap(),
                     .groups = List<Group>(),
                     .brightness = brightness,
                     .runTime = std::nullopt,
                     .providers = List<ExternalProvider>(),
                     .localIp = std::nullopt,
                     .requests = FixedList<TrackerInfo>(1000),
                     .version = version,
                     .logs = FixedList<Log>(1000),
                     .traffics = FixedList<Traffic>(30),
                     .totalTraffic = Traffic(),
                     .realTunEnable = false,
                     .loading = false,
                     .systemUiOverlayStyle = SystemUiOverlayStyle(),
                     .coreStatus = CoreStatus::connecting});
}

} // namespace novarel
