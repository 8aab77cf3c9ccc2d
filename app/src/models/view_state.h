/*
 * Declares plain value records, each from a field list that names its fields with their types.
 * Equality runs over the fields with the ValueTraits rules, so a state counts as changed as soon
 * as one field differs: lists by content and order, sets by content alone. A field added to a list
 * therefore widens what wakes the watchers of that state, and one they do not need would wake them
 * for nothing.
 */
#pragma once
// Small values that one screen element, state cell or service watches; they are compared by
// value so that watchers hear only of real changes.
#include "enum/enums.h"
#include "models/app_state.h"
#include "models/connection.h"
#include "models/proxy_group.h"
#include "models/proxy_selection.h"
#include "models/record.h"

#include <cstdint>
#include <optional>
#include <string>

namespace novarel {

#define NOVAREL_GROUPS_STATE_FIELDS(F) F(value, List<Group>, )
// A fresh list with equal groups in the same order is no change; a reordering is one.
class GroupsState {
    NOVAREL_RECORD(GroupsState, NOVAREL_GROUPS_STATE_FIELDS)
};

#define NOVAREL_PROXIES_LIST_STATE_FIELDS(F)                                                         \
    F(groups, List<Group>, )                                                                         \
    F(currentUnfoldSet, Set<std::string>, )                                                          \
    F(proxyCardType, ProxyCardType, )                                                                \
    F(columns, std::int64_t, )
// currentUnfoldSet is a set, so unfolding A then B gives the same state as B then A, while the
// order of groups counts.
class ProxiesListState {
    NOVAREL_RECORD(ProxiesListState, NOVAREL_PROXIES_LIST_STATE_FIELDS)
};

#define NOVAREL_PROXIES_TAB_STATE_FIELDS(F)                                                          \
    F(groups, List<Group>, )                                                                         \
    F(currentGroupName, std::optional<std::string>, )                                                \
    F(proxyCardType, ProxyCardType, )                                                                \
    F(columns, std::int64_t, )
// An absent currentGroupName is a value of its own and differs from an empty string.
class ProxiesTabState {
    NOVAREL_RECORD(ProxiesTabState, NOVAREL_PROXIES_TAB_STATE_FIELDS)
};

// The group header pinned at the top of the proxies list while it scrolls.
#define NOVAREL_PROXIES_LIST_HEADER_SELECTOR_STATE_FIELDS(F)                                         \
    F(offset, double, )                                                                              \
    F(currentIndex, std::int64_t, )
// The offset is compared without a tolerance, so 10.0 and 10.5 are two states; 0.0 and -0.0 are
// one.
class ProxiesListHeaderSelectorState {
    NOVAREL_RECORD(ProxiesListHeaderSelectorState, NOVAREL_PROXIES_LIST_HEADER_SELECTOR_STATE_FIELDS)
};

// What the system-proxy service needs. The bypass list keeps the name bassDomain.
#define NOVAREL_PROXY_STATE_FIELDS(F)                                                                \
    F(isStart, bool, )                                                                               \
    F(systemProxy, bool, )                                                                           \
    F(bassDomain, List<std::string>, )                                                               \
    F(port, std::int64_t, )
// The bypass list is ordered: the same domains in another sequence make a different state.
class ProxyState {
    NOVAREL_RECORD(ProxyState, NOVAREL_PROXY_STATE_FIELDS)
};

// Everything the tray icon and its menu show.
#define NOVAREL_TRAY_STATE_FIELDS(F)                                                                 \
    F(mode, Mode, )                                                                                  \
    F(port, std::int64_t, )                                                                          \
    F(autoLaunch, bool, )                                                                            \
    F(systemProxy, bool, )                                                                           \
    F(tunEnable, bool, )                                                                             \
    F(isStart, bool, )                                                                               \
    F(locale, std::optional<std::string>, )                                                          \
    F(brightness, Brightness, )                                                                      \
    F(groups, List<Group>, )                                                                         \
    F(selectedMap, SelectedMap, )                                                                    \
    F(showTrayTitle, bool, )
// Traffic is kept out of this state, so a new sample does not make it differ; TrayTitleState
// carries the traffic instead.
class TrayState {
    NOVAREL_RECORD(TrayState, NOVAREL_TRAY_STATE_FIELDS)
};

// What the tray title shows; up 0 and down 0 before the first sample.
#define NOVAREL_TRAY_TITLE_STATE_FIELDS(F)                                                           \
    F(traffic, Traffic, ())                                                                          \
    F(showTrayTitle, bool, )
// showTrayTitle is held here as well as in TrayState, so a change of it has to reach both states.
class TrayTitleState {
    NOVAREL_RECORD(TrayTitleState, NOVAREL_TRAY_TITLE_STATE_FIELDS)
};

} // namespace novarel
