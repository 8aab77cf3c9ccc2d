#pragma once
// The starting values of the application-state cells, and the input of the group-building
// worker.
#include "models/fixed_list.h"
#include "enum/enums.h"
#include "models/connection.h"
#include "models/engine_data.h"
#include "models/proxy_group.h"
#include "models/proxy_selection.h"
#include "models/record.h"

#include <cstdint>
#include <optional>
#include <string>

namespace novarel {

// A bounded list takes part in a record's equality by identity: a new wrapper over the same
// items is a change.
template <class T> struct ValueTraits<FixedList<T>> {
    static bool equals(const FixedList<T> &a, const FixedList<T> &b) { return a == b; }
    // Equal wrappers are one wrapper, so a value every wrapper keeps for life agrees with it.
    static std::size_t hash(const FixedList<T> &v) { return record::mix(static_cast<std::size_t>(v.maxLength())); }
    static void text(std::string &out, const FixedList<T> &v) {
        out += "FixedList(maxLength: " + std::to_string(v.maxLength()) + ", length: " + std::to_string(v.length()) + ")";
    }
};

#define NOVAREL_BRIGHTNESS_VALUES(V) V(light) V(dark)
NOVAREL_ENUM(Brightness, NOVAREL_BRIGHTNESS_VALUES)

// The size of the app's view in logical pixels.
#define NOVAREL_VIEW_SIZE_FIELDS(F)                                                                  \
    F(width, double, (0.0))                                                                          \
    F(height, double, (0.0))
class ViewSize {
    NOVAREL_RECORD(ViewSize, NOVAREL_VIEW_SIZE_FIELDS)
};

// Colours and brightness of the system bars; the default record sets nothing.
#define NOVAREL_SYSTEM_UI_OVERLAY_STYLE_FIELDS(F)                                                    \
    F(statusBarColor, std::optional<std::int64_t>, (std::nullopt))                                   \
    F(statusBarIconBrightness, std::optional<Brightness>, (std::nullopt))
class SystemUiOverlayStyle {
    NOVAREL_RECORD(SystemUiOverlayStyle, NOVAREL_SYSTEM_UI_OVERLAY_STYLE_FIELDS)
};

#define NOVAREL_APP_STATE_FIELDS(F)                                                                  \
    F(isInit, bool, )                                                                                \
    F(backBlock, bool, )                                                                             \
    F(packages, List<Package>, )                                                                     \
    F(sortNum, std::int64_t, )                                                                       \
    F(viewSize, ViewSize, )                                                                          \
    F(sideWidth, double, )                                                                           \
    F(delayMap, DelayMap, )                                                                          \
    F(groups, List<Group>, )                                                                         \
    F(brightness, Brightness, )                                                                      \
    F(runTime, std::optional<std::int64_t>, )                                                        \
    F(providers, List<ExternalProvider>, )                                                           \
    F(localIp, std::optional<std::string>, )                                                         \
    F(requests, FixedList<TrackerInfo>, )                                                            \
    F(version, std::int64_t, )                                                                       \
    F(logs, FixedList<Log>, )                                                                        \
    F(traffics, FixedList<Traffic>, )                                                                \
    F(totalTraffic, Traffic, )                                                                       \
    F(realTunEnable, bool, )                                                                         \
    F(loading, bool, )                                                                               \
    F(systemUiOverlayStyle, SystemUiOverlayStyle, )                                                  \
    F(coreStatus, CoreStatus, )
class AppState {
    NOVAREL_RECORD(AppState, NOVAREL_APP_STATE_FIELDS)
public:
    // The values with which start-up seeds the state cells: nothing loaded yet, empty
    // bounded lists of 1000 connections, 1000 log entries and 30 traffic samples.
    static AppState atStartUp(Brightness brightness, std::int64_t version);
};

// The whole input of the proxy-group building worker.
#define NOVAREL_COMPUTE_GROUPS_STATE_FIELDS(F)                                                       \
    F(proxiesData, ProxiesData, )                                                                    \
    F(sortType, ProxiesSortType, )                                                                   \
    F(delayMap, DelayMap, )                                                                          \
    F(selectedMap, SelectedMap, )                                                                    \
    F(defaultTestUrl, std::string, )
class ComputeGroupsState {
    NOVAREL_RECORD(ComputeGroupsState, NOVAREL_COMPUTE_GROUPS_STATE_FIELDS)
};

} // namespace novarel
