#pragma once
// The derived cells: layout, engine and system values, the tray, the current profile and
// its setup state, and the proxy-group views with their per-group and per-proxy cells.
#include "common/color/color_scheme.h"
#include "core/update_params.h"
#include "models/selection_tuples.h"
#include "models/task_inputs.h"
#include "models/view_state.h"
#include "providers/app.h"
#include "providers/config.h"
#include "state/cell.h"

#include <cstdint>
#include <optional>
#include <string>

namespace novarel {

// ---- Layout, engine and system ------------------------------------------------------------

extern const state::Provider<double> contentWidthProvider;
extern const state::Provider<double> overlayTopOffsetProvider;
extern const state::Provider<bool> isStartProvider;
extern const state::Provider<UpdateParams> updateParamsProvider;
extern const state::Provider<ProxyState> proxyStateProvider;
extern const state::Provider<VM2<bool, bool>> autoSetSystemDnsStateProvider;
extern const state::Provider<VM3<bool, std::int64_t, ProxiesSortType>> needUpdateGroupsProvider;

// ---- Tray -------------------------------------------------------------------------------------

extern const state::Provider<TrayState> trayStateProvider;
extern const state::Provider<TrayTitleState> trayTitleStateProvider;

// ---- Profile and engine setup -----------------------------------------------------------

extern const state::Provider<std::optional<Profile>> currentProfileProvider;
extern const state::ProviderFamily<std::optional<Profile>, std::optional<std::int64_t>> profileProvider;
// One list: the global rules, or an empty list while they load; the id only keys the cell.
extern const state::AsyncProviderFamily<RuleList, std::optional<std::int64_t>> addedRuleStreamProvider;
extern const state::AsyncProviderFamily<SetupState, std::optional<std::int64_t>> setupStateProvider;
extern const state::Provider<std::optional<SetupState>> currentSetupStateProvider;

// ---- Proxy groups ---------------------------------------------------------------------------

// The groups of the current mode, without their current choices.
extern const state::Provider<GroupsState> currentGroupsStateProvider;
extern const state::ProviderFamily<GroupsState, std::string> filterGroupsStateProvider;
extern const state::Provider<ProxiesListState> proxiesListStateProvider;
extern const state::Provider<ProxiesTabState> proxiesTabStateProvider;
extern const state::Provider<VM2<List<std::string>, std::optional<std::string>>> proxiesTabControllerStateProvider;
extern const state::Provider<std::int64_t> getProxiesColumnsProvider;
extern const state::Provider<SelectedMap> selectedMapProvider;
extern const state::Provider<Set<std::string>> unfoldSetProvider;
extern const state::ProviderFamily<SelectedProxyState, std::string> realSelectedProxyStateProvider;
extern const state::ProviderFamily<std::optional<std::string>, std::string> getProxyNameProvider;
extern const state::ProviderFamily<std::optional<std::string>, std::string> getSelectedProxyNameProvider;
extern const state::ProviderFamily<std::string, Proxy> getProxyDescProvider;

// The argument of getDelayProvider: a proxy name and an optional test URL.
#define NOVAREL_DELAY_ARG_FIELDS(F)                                                                  \
    F(proxyName, std::string, )                                                                      \
    F(testUrl, std::optional<std::string>, (std::nullopt))
class DelayArg {
    NOVAREL_RECORD(DelayArg, NOVAREL_DELAY_ARG_FIELDS)
};
extern const state::ProviderFamily<std::optional<std::int64_t>, DelayArg> getDelayProvider;
extern const state::ProviderFamily<std::string, std::optional<std::string>> realTestUrlProvider;
extern const state::Provider<std::string> runtimeTestUrlProvider;

// ---- Colour scheme ---------------------------------------------------------------------------

// The system accent colour (ARGB) that start-up reads; the seed colour until it is seeded.
extern const state::Provider<std::int64_t> accentColorProvider;

// The argument of genColorSchemeProvider: the brightness, an optional seed colour of the
// caller's own, and whether the theme's primary colour is to be ignored.
#define NOVAREL_COLOR_SCHEME_ARG_FIELDS(F)                                                           \
    F(brightness, Brightness, )                                                                      \
    F(color, std::optional<std::int64_t>, (std::nullopt))                                            \
    F(ignoreConfig, bool, (false))
class ColorSchemeArg {
    NOVAREL_RECORD(ColorSchemeArg, NOVAREL_COLOR_SCHEME_ARG_FIELDS)
};
// The scheme generated from the given colour, else the accent colour (when ignoreConfig is
// set or no primary colour is chosen), else the theme's primary colour; always with the
// theme's scheme variant.
extern const state::ProviderFamily<ColorScheme, ColorSchemeArg> genColorSchemeProvider;

// The groups of a mode: none for direct, all for global, and for rule those neither hidden
// (a group without the flag counts as hidden) nor named "GLOBAL".
List<Group> groupsOfMode(const List<Group> &groups, Mode mode);
// The groups narrowed to the members whose name contains the text, ignoring case; groups
// left without members are dropped. An empty text keeps everything.
List<Group> filterGroups(const List<Group> &groups, const std::string &query);
// Content width divided by 250, rounded up, at least 2; one less for loose, one more for tight.
std::int64_t proxiesColumns(double contentWidth, ProxiesLayout layout);

// Releases the per-proxy and per-group cells of names the groups no longer hold, unless
// something still watches them.
std::size_t pruneProxyCells(state::Container &container, const List<Group> &groups);

} // namespace novarel
