#pragma once
// Following a group's choice through nested groups, the latency that applies to a member,
// and the order of the members inside each group.
#include "models/proxy_group.h"

#include <cstdint>
#include <optional>
#include <string>

namespace novarel {

// The proxy that a group finally selects, followed through nested groups.
#define NOVAREL_SELECTED_PROXY_STATE_FIELDS(F)                                                       \
    F(proxyName, std::string, )                                                                      \
    F(group, bool, (false))                                                                          \
    F(testUrl, std::optional<std::string>, (std::nullopt))
class SelectedProxyState {
    NOVAREL_RECORD(SelectedProxyState, NOVAREL_SELECTED_PROXY_STATE_FIELDS)
};

// Test URL to proxy name to delay in milliseconds (none while unknown).
using DelayMap = Map<Map<std::optional<std::int64_t>>>;
// Group name to the proxy chosen in it.
using SelectedMap = Map<std::string>;

// Follows the choices from the state's entry through nested groups; a name that is no group
// keeps the state's test URL. The walk stops at a group it has already passed, so stale
// choices that point back (A -> B -> A) end instead of looping.
SelectedProxyState getRealSelectedProxyState(const SelectedProxyState &state, const List<Group> &groups,
                                             const SelectedMap &selectedMap);

// Follows the choices from the named entry through nested groups. The walk stops at a group
// it has already passed, so stale choices that point back (A -> B -> A) end instead of
// looping; the state reached at that point is the answer.
SelectedProxyState computeRealSelectedProxyState(const std::string &proxyName, const List<Group> &groups,
                                                 const SelectedMap &selectedMap);

// The latency of a member once its selection is followed; 0 when none is recorded.
DelayState computeProxyDelayState(const DelayMap &delayMap, const List<Group> &groups, const std::string &proxyName,
                                  const SelectedMap &selectedMap, const std::string &testUrl);

// The groups in the same order, each with its members ordered as the sort type says.
List<Group> computeSort(const List<Group> &groups, ProxiesSortType sortType, const DelayMap &delayMap,
                        const SelectedMap &selectedMap, const std::string &defaultTestUrl);

// True when a sorts before b comparing UTF-16 code units, as the proxies view orders names.
bool utf16Less(const std::string &a, const std::string &b);

} // namespace novarel
