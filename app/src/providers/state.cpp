/*
 * Computes derived application state as a graph of cells: a body reads its sources through
 * ref.watch and returns a value built from them. Sources such as the groups, the engine
 * configuration, the settings and the profile list are mostly read through select, which narrows
 * them to the part a result depends on. Groups are narrowed by mode, then by search text for the
 * list and tab views, while the choices made in them travel separately through the profile's
 * selected map. Another chain gathers profile, rules and DNS values into the engine setup. Bodies
 * name cells defined further down, so nothing should be read before this unit's static
 * initialisation has finished.
 */
#include "models/design_tokens.h"
#include "providers/state.h"

#include "common/formatting.h"

#include <QString>

#include <cmath>
#include <unordered_set>
#include <vector>

namespace novarel {

using state::Ref;
using state::select;

namespace {

// Presence alone counts, so a run time of 0 still means started. As a selector this reduces a
// changing run time to a bool that stays the same while the engine runs.
bool isStarted(const std::optional<std::int64_t> &runTime) { return runTime.has_value(); }

// Every group and member with its current choice blanked, so that a choice moving inside a
// group yields an equal list.
GroupsState withoutChoices(const List<Group> &groups) {
    std::vector<Group> out;
    out.reserve(groups.size());
    for (const auto &group : groups) {
        std::vector<Proxy> members;
        members.reserve(group.all().size());
        for (const auto &proxy : group.all()) members.push_back(proxy.copyWith({.now = std::string()}));
        out.push_back(group.copyWith({.all = List<Proxy>(std::move(members)), .now = std::string()}));
    }
    return GroupsState({.value = List<Group>(std::move(out))});
}

// The detour through QString lowers letters outside ASCII as well, which a byte-wise tolower would
// not do on UTF-8 text.
std::string lowerCase(const std::string &text) { return QString::fromStdString(text).toLower().toStdString(); }

// Rounds down rather than towards zero, so dates before the epoch follow the same rule as later
// ones. A missing date stays missing.
std::optional<std::int64_t> millisecondsOf(const std::optional<DateTime> &date) {
    if (!date) return std::nullopt;
    const std::int64_t us = date->microsecondsSinceEpoch();
    // Integer division truncates towards zero, so a negative remainder takes one more off: 1500
    // gives 1, -1500 gives -1 - 1 = -2, and -2000 has no remainder and gives -2.
    return us / 1000 - (us % 1000 < 0 ? 1 : 0);
}

// The comparison is exact, including case, against the names that GroupTypeExtension lists.
bool isGroupTypeName(const std::string &type) {
    for (const auto &name : GroupTypeExtension::valueList())
        if (name == type) return true;
    return false;
}

} // namespace

// ---- Groups of the current mode and their views -------------------------------------------

List<Group> groupsOfMode(const List<Group> &groups, Mode mode) {
    // Direct and global return at once; rule leaves the switch and goes on to the filter below.
    switch (mode) {
    case Mode::direct:
        return {};
    case Mode::global:
        return groups;
    case Mode::rule:
        break;
    }
    // An unset hidden flag differs from an optional holding false, so the comparison drops such a
    // group without a separate has_value test.
    std::vector<Group> shown;
    for (const auto &group : groups)
        if (group.hidden() == std::optional<bool>(false) && group.name() != "GLOBAL") shown.push_back(group);
    return List<Group>(std::move(shown));
}

List<Group> filterGroups(const List<Group> &groups, const std::string &query) {
    if (query.empty()) return groups;
    // The needle is lowered once here and each member name in the loop, so both sides of the
    // search have had the same conversion.
    const std::string needle = lowerCase(query);
    std::vector<Group> out;
    for (const auto &group : groups) {
        std::vector<Proxy> members;
        for (const auto &proxy : group.all())
            if (lowerCase(proxy.name()).find(needle) != std::string::npos) members.push_back(proxy);
        // Narrowing works on a copy, so the group keeps its other fields and the input list is
        // untouched. With a query, a group that had no members to begin with is dropped too,
        // whereas the empty-query return above keeps it.
        if (!members.empty()) out.push_back(group.copyWith({.all = List<Proxy>(std::move(members))}));
    }
    return List<Group>(std::move(out));
}

std::int64_t proxiesColumns(double contentWidth, ProxiesLayout layout) {
    // A width of 900 gives 3.6, rounded up to 4, hence 3 columns for loose, 4 for standard and 5
    // for tight. A width of 300 gives 2, hence 1, 2 and 3.
    const double ratio = std::ceil(contentWidth / 250.0);
    // The finite test must come before the cast, since converting NaN or infinity to an integer is
    // undefined. The lower bound of 2 also absorbs zero and negative widths and keeps the loose
    // layout at one column or more.
    std::int64_t columns = std::isfinite(ratio) ? static_cast<std::int64_t>(std::max(ratio, 2.0)) : 2;
    switch (layout) {
    case ProxiesLayout::loose:
        return columns - 1;
    case ProxiesLayout::standard:
        return columns;
    case ProxiesLayout::tight:
        return columns + 1;
    }
    return columns;
}

const state::Provider<GroupsState> currentGroupsStateProvider{"currentGroupsStateProvider", [](Ref &ref) {
    // The choices are blanked inside the selector, not after the watch, so that the watched value
    // itself is what stays equal when a choice moves.
    const GroupsState groups = ref.watch(select(groupsProvider, withoutChoices));
    const Mode mode = ref.watch(select(patchClashConfigProvider, [](const ClashConfig &c) { return c.mode(); }));
    return GroupsState({.value = groupsOfMode(groups.value(), mode)});
}};

// The query text is the key, so different searches have their own cells, which share the
// mode-filtered groups as their source.
const state::ProviderFamily<GroupsState, std::string> filterGroupsStateProvider{
    "filterGroupsStateProvider", [](Ref &ref, const std::string &query) {
        const GroupsState &current = ref.watch(currentGroupsStateProvider);
        // An empty search hands on the current state as it is, without building a new list.
        if (query.empty()) return current;
        return GroupsState({.value = filterGroups(current.value(), query)});
    }};

const state::Provider<std::int64_t> getProxiesColumnsProvider{"getProxiesColumnsProvider", [](Ref &ref) {
    const double width = ref.watch(contentWidthProvider);
    const ProxiesLayout layout =
        ref.watch(select(proxiesStyleSettingProvider, [](const ProxiesStyleProps &p) { return p.layout(); }));
    return proxiesColumns(width, layout);
}};

const state::Provider<ProxiesListState> proxiesListStateProvider{"proxiesListStateProvider", [](Ref &ref) {
    const std::string query = ref.watch(queryProvider(QueryTag::proxies));
    // The now fields of these groups are empty, because they descend from
    // currentGroupsStateProvider. Code that needs the current choice has to take it from the
    // selected map or the per-group cells.
    return ProxiesListState({
        .groups = ref.watch(filterGroupsStateProvider(query)).value(),
        .currentUnfoldSet = ref.watch(unfoldSetProvider),
        .proxyCardType =
            ref.watch(select(proxiesStyleSettingProvider, [](const ProxiesStyleProps &p) { return p.cardType(); })),
        .columns = ref.watch(getProxiesColumnsProvider),
    });
}};

const state::Provider<ProxiesTabState> proxiesTabStateProvider{"proxiesTabStateProvider", [](Ref &ref) {
    const std::string query = ref.watch(queryProvider(QueryTag::proxies));
    // The current group name comes straight from the profile and is not checked against the
    // filtered groups, so during a search it can name a group that is absent from the list. It is
    // empty when there is no profile.
    return ProxiesTabState({
        .groups = ref.watch(filterGroupsStateProvider(query)).value(),
        .currentGroupName = ref.watch(select(currentProfileProvider,
                                             [](const std::optional<Profile> &p) -> std::optional<std::string> {
                                                 return p ? p->currentGroupName() : std::nullopt;
                                             })),
        .proxyCardType =
            ref.watch(select(proxiesStyleSettingProvider, [](const ProxiesStyleProps &p) { return p.cardType(); })),
        .columns = ref.watch(getProxiesColumnsProvider),
    });
}};

const state::Provider<VM2<List<std::string>, std::optional<std::string>>> proxiesTabControllerStateProvider{
    "proxiesTabControllerStateProvider", [](Ref &ref) {
        // Reduces the tab state to the group names, in group order, and the current name. Changes
        // to columns, card type or members leave this pair as it was, provided the same groups
        // remain.
        return ref.watch(select(proxiesTabStateProvider, [](const ProxiesTabState &s) {
            std::vector<std::string> names;
            names.reserve(s.groups().size());
            for (const auto &group : s.groups()) names.push_back(group.name());
            return VM2<List<std::string>, std::optional<std::string>>(List<std::string>(std::move(names)),
                                                                      s.currentGroupName());
        }));
    }};

// ---- Selections of the current profile --------------------------------------------------

const state::Provider<std::optional<Profile>> currentProfileProvider{"currentProfileProvider", [](Ref &ref) {
    const std::optional<std::int64_t> id = ref.watch(currentProfileIdProvider);
    // The id is captured by value, so the selector does not depend on this body's local variable
    // staying alive.
    return ref.watch(select(profilesProvider, [id](const ProfileList &profiles) { return ProfilesExt::getProfile(profiles, id); }));
}};

// Does the same lookup as currentProfileProvider for an id the caller gives, so it does not follow
// a change of the current profile.
const state::ProviderFamily<std::optional<Profile>, std::optional<std::int64_t>> profileProvider{
    "profileProvider", [](Ref &ref, const std::optional<std::int64_t> &id) {
        return ref.watch(select(profilesProvider, [id](const ProfileList &profiles) { return ProfilesExt::getProfile(profiles, id); }));
    }};

const state::Provider<SelectedMap> selectedMapProvider{"selectedMapProvider", [](Ref &ref) {
    // Without a current profile this yields an empty map, so readers see "nothing chosen" and need
    // no separate case for a missing profile.
    return ref.watch(select(currentProfileProvider, [](const std::optional<Profile> &p) {
        return p ? p->selectedMap() : SelectedMap();
    }));
}};

const state::Provider<Set<std::string>> unfoldSetProvider{"unfoldSetProvider", [](Ref &ref) {
    return ref.watch(select(currentProfileProvider, [](const std::optional<Profile> &p) {
        return p ? p->unfoldSet() : Set<std::string>();
    }));
}};

// ---- Per group and per proxy --------------------------------------------------------------

const state::ProviderFamily<SelectedProxyState, std::string> realSelectedProxyStateProvider{
    "realSelectedProxyStateProvider", [](Ref &ref, const std::string &name) {
        // Watches the groups with their choices still in place and without the mode filter, so
        // names outside the current mode can be resolved too.
        return computeRealSelectedProxyState(name, ref.watch(groupsProvider), ref.watch(selectedMapProvider));
    }};

const state::ProviderFamily<std::optional<std::string>, std::string> getProxyNameProvider{
    "getProxyNameProvider", [](Ref &ref, const std::string &groupName) {
        return ref.watch(select(selectedMapProvider, [groupName](const SelectedMap &map) -> std::optional<std::string> {
            const std::string *found = map.find(groupName);
            // No entry gives nullopt, while an entry holding an empty string is returned as that
            // empty string. The name is copied out because the pointer leads into the map.
            if (!found) return std::nullopt;
            return *found;
        }));
    }};

// Combines the choice stored in the profile with the group's own data. The group is looked up
// among the groups of every mode, hidden ones included.
const state::ProviderFamily<std::optional<std::string>, std::string> getSelectedProxyNameProvider{
    "getSelectedProxyNameProvider", [](Ref &ref, const std::string &groupName) -> std::optional<std::string> {
        const std::optional<std::string> stored = ref.watch(getProxyNameProvider(groupName));
        const std::optional<Group> group = ref.watch(
            select(groupsProvider, [groupName](const List<Group> &groups) { return GroupsExt::getGroup(groups, groupName); }));
        // A stored choice for a name that is no longer a group is ignored here. Below, a missing
        // choice is passed as an empty string, so it looks the same as a stored empty one.
        if (!group) return std::nullopt;
        return GroupExt::getCurrentSelectedName(*group, stored.value_or(""));
    }};

const state::ProviderFamily<std::string, Proxy> getProxyDescProvider{
    "getProxyDescProvider", [](Ref &ref, const Proxy &proxy) {
        const bool isGroup = ref.watch(select(groupsProvider, [name = proxy.name()](const List<Group> &groups) {
            return GroupsExt::getGroup(groups, name).has_value();
        }));
        // Both tests must hold: a group of this name exists, and the proxy's type is a group type.
        // Otherwise the plain type is the description, and the selection cell is not watched.
        if (!isGroup || !isGroupTypeName(proxy.type())) return proxy.type();
        const SelectedProxyState &selected = ref.watch(realSelectedProxyStateProvider(proxy.name()));
        // A group proxy of type T that resolves to proxy A reads "T(A)"; with no resolved name it
        // reads "T(*)".
        return proxy.type() + "(" + (selected.proxyName().empty() ? std::string("*") : selected.proxyName()) + ")";
    }};

const state::Provider<std::string> runtimeTestUrlProvider{
    "runtimeTestUrlProvider",
    [](Ref &ref) {
        // The cloud value is missing when the cloud settings as a whole are absent or when they
        // hold no test URL; both cases end in nullopt.
        const std::optional<std::string> cloud =
            ref.watch(select(cloudAppSettingsProvider, [](const CloudAppSettingsConfig &c) -> std::optional<std::string> {
                return c.values ? c.values->testUrl : std::nullopt;
            }));
        const std::string setting = ref.watch(select(appSettingProvider, [](const AppSettingProps &p) { return p.testUrl(); }));
        const std::string trimmedCloud = takeFirstValid(cloud, {});
        // The cloud URL wins over the user's setting, which applies when the cloud gives none or
        // an empty one.
        return trimmedCloud.empty() ? setting : trimmedCloud;
    },
    state::kept};

const state::ProviderFamily<std::string, std::optional<std::string>> realTestUrlProvider{
    "realTestUrlProvider", [](Ref &ref, const std::optional<std::string> &testUrl) {
        // The caller's URL is offered first and the runtime URL is the fallback, so a cell for
        // nullopt follows the cloud and app settings.
        return takeFirstValid(testUrl, {ref.watch(runtimeTestUrlProvider)});
    }};

// Looks up a delay in two steps, first by test URL and then by proxy name. For a group the name is
// that of the proxy it resolves to, so a group shows the delay of its selected proxy.
const state::ProviderFamily<std::optional<std::int64_t>, DelayArg> getDelayProvider{
    "getDelayProvider", [](Ref &ref, const DelayArg &arg) {
        const std::string realUrl = ref.watch(realTestUrlProvider(arg.testUrl()));
        const SelectedProxyState &selected = ref.watch(realSelectedProxyStateProvider(arg.proxyName()));
        const std::string own = takeFirstValid(selected.testUrl(), {});
        // The selected proxy's own URL comes first, then the one in the argument, then the runtime
        // URL. If the argument has none and the selection supplies U, the lookup uses U; if the
        // selection has none either, it uses the runtime URL.
        const std::string lookup = own.empty() ? realUrl : own;
        return ref.watch(select(delayDataSourceProvider,
                                [lookup, name = selected.proxyName()](const DelayMap &delays) -> std::optional<std::int64_t> {
                                    const auto *inner = delays.find(lookup);
                                    // An unknown URL, an unknown name and a stored empty delay all
                                    // come back as nullopt, so callers cannot tell them apart.
                                    if (!inner) return std::nullopt;
                                    const auto *value = inner->find(name);
                                    return value ? *value : std::nullopt;
                                }));
    }};

// Group and member names go into one set because the per-name cells are asked for with either
// kind. Pass the full groups rather than a mode-filtered or searched list, or the names missing
// from it count as gone. The result is the sum of the counts from the five prune calls.
std::size_t pruneProxyCells(state::Container &container, const List<Group> &groups) {
    std::unordered_set<std::string> names;
    for (const auto &group : groups) {
        names.insert(group.name());
        for (const auto &proxy : group.all()) names.insert(proxy.name());
    }
    auto known = [&](const std::string &name) { return names.contains(name); };
    std::size_t released = 0;
    released += container.prune(realSelectedProxyStateProvider, known);
    released += container.prune(getProxyNameProvider, known);
    released += container.prune(getSelectedProxyNameProvider, known);
    // This family and the next are keyed by records, so the name is taken out of the key before
    // the test. One name can have several such cells, for example one per test URL, and they share
    // the same verdict.
    released += container.prune(getProxyDescProvider, [&](const Proxy &p) { return known(p.name()); });
    released += container.prune(getDelayProvider, [&](const DelayArg &a) { return known(a.proxyName()); });
    return released;
}

// ---- Layout, engine and system ------------------------------------------------------------

const state::Provider<double> contentWidthProvider{"contentWidthProvider", [](Ref &ref) {
    // The difference can be negative when the side is wider than the view; proxiesColumns copes
    // with that through its lower bound.
    return ref.watch(viewWidthProvider) - ref.watch(sideWidthProvider);
}};

const state::Provider<double> overlayTopOffsetProvider{"overlayTopOffsetProvider", [](Ref &ref) {
    (void)ref.watch(isMobileViewProvider);
    (void)ref.watch(versionProvider);
    (void)ref.watch(viewSizeProvider);
    return 96.0;
}};

const state::Provider<bool> isStartProvider{"isStartProvider",
                                            [](Ref &ref) { return ref.watch(select(runTimeProvider, isStarted)); }};

const state::Provider<UpdateParams> updateParamsProvider{"updateParamsProvider", [](Ref &ref) {
    const RouteMode routeMode =
        ref.watch(select(networkSettingProvider, [](const NetworkProps &n) { return n.routeMode(); }));
    // Picks the fields sent as one group, so a change elsewhere in the configuration, such as in
    // its DNS part, leaves this value equal.
    const UpdateParams patch = ref.watch(select(patchClashConfigProvider, [](const ClashConfig &c) {
        return UpdateParams({.tun = c.tun(),
                             .mixedPort = c.mixedPort(),
                             .allowLan = c.allowLan(),
                             .findProcessMode = c.findProcessMode(),
                             .mode = c.mode(),
                             .logLevel = c.logLevel(),
                             .ipv6 = c.ipv6(),
                             .tcpConcurrent = c.tcpConcurrent(),
                             .externalController = c.externalController(),
                             .unifiedDelay = c.unifiedDelay()});
    }));
    // The tun copied above is the configured one. It is replaced here, outside the selector,
    // because the route mode it depends on comes from the network settings and not from this
    // configuration.
    return patch.copyWith({.tun = patch.tun().getRealTun(routeMode)});
}};

const state::Provider<ProxyState> proxyStateProvider{"proxyStateProvider", [](Ref &ref) {
    const bool started = ref.watch(select(runTimeProvider, isStarted));
    // The pair holds the system proxy switch in a() and the bypass list in b(); the order matters
    // where they are unpacked below.
    const auto network = ref.watch(select(networkSettingProvider, [](const NetworkProps &n) {
        return VM2<bool, List<std::string>>(n.systemProxy(), n.bypassDomain());
    }));
    const std::int64_t port = ref.watch(select(patchClashConfigProvider, [](const ClashConfig &c) { return c.mixedPort(); }));
    return ProxyState({.isStart = started, .systemProxy = network.a(), .bassDomain = network.b(), .port = port});
}};

const state::Provider<VM2<bool, bool>> autoSetSystemDnsStateProvider{"autoSetSystemDnsStateProvider", [](Ref &ref) {
    const bool started = ref.watch(select(runTimeProvider, isStarted));
    const bool realTun = ref.watch(realTunEnableProvider);
    const bool autoDns = ref.watch(select(networkSettingProvider, [](const NetworkProps &n) { return n.autoSetSystemDns(); }));
    // The first value needs both a running engine and an effective tun; the second is the user's
    // setting, passed on unchanged. Both conditions are watched above the &&, so short-circuiting
    // cannot leave one out.
    return VM2<bool, bool>(started && realTun, autoDns);
}};

const state::Provider<VM3<bool, std::int64_t, ProxiesSortType>> needUpdateGroupsProvider{
    "needUpdateGroupsProvider", [](Ref &ref) {
        const std::int64_t sortNum = ref.watch(sortNumProvider);
        const ProxiesSortType sortType =
            ref.watch(select(proxiesStyleSettingProvider, [](const ProxiesStyleProps &p) { return p.sortType(); }));
        // The first member is constant, so this tuple changes through the sort number or the sort
        // type.
        return VM3<bool, std::int64_t, ProxiesSortType>(true, sortNum, sortType);
    }};

// ---- Tray -------------------------------------------------------------------------------------

const state::Provider<TrayState> trayStateProvider{"trayStateProvider", [](Ref &ref) {
    const bool started = ref.watch(select(runTimeProvider, isStarted));
    const bool systemProxy = ref.watch(select(networkSettingProvider, [](const NetworkProps &n) { return n.systemProxy(); }));
    // The tun flag here is the configured one, unlike the DNS cell above, which uses
    // realTunEnableProvider.
    const auto engine = ref.watch(select(patchClashConfigProvider, [](const ClashConfig &c) {
        return VM3<Mode, std::int64_t, bool>(c.mode(), c.mixedPort(), c.tun().enable());
    }));
    const auto app = ref.watch(select(appSettingProvider, [](const AppSettingProps &p) {
        return VM3<bool, std::optional<std::string>, bool>(p.autoLaunch(), p.locale(), p.showTrayTitle());
    }));
    // The groups arrive with blank choices, so the selected map is passed beside them to tell
    // which member is chosen. The a(), b() and c() values must match the order in which the two
    // selectors above pack them.
    return TrayState({
        .mode = engine.a(),
        .port = engine.b(),
        .autoLaunch = app.a(),
        .systemProxy = systemProxy,
        .tunEnable = engine.c(),
        .isStart = started,
        .locale = app.b(),
        .brightness = ref.watch(systemBrightnessProvider),
        .groups = ref.watch(currentGroupsStateProvider).value(),
        .selectedMap = ref.watch(selectedMapProvider),
        .showTrayTitle = app.c(),
    });
}};

const state::Provider<TrayTitleState> trayTitleStateProvider{"trayTitleStateProvider", [](Ref &ref) {
    const bool show = ref.watch(select(appSettingProvider, [](const AppSettingProps &p) { return p.showTrayTitle(); }));
    const Traffic last = ref.watch(select(trafficsProvider, [](const FixedList<Traffic> &samples) {
        // Takes the newest sample by position: with 3 samples, index 2. The empty test comes first
        // because the index would otherwise be -1; a default Traffic stands in.
        return samples.empty() ? Traffic() : samples[static_cast<std::int64_t>(samples.length()) - 1];
    }));
    return TrayTitleState({.traffic = last, .showTrayTitle = show});
}};

// ---- Engine setup -----------------------------------------------------------------------

const state::AsyncProviderFamily<RuleList, std::optional<std::int64_t>> addedRuleStreamProvider{
    "addedRuleStreamProvider", [](Ref &ref, const std::optional<std::int64_t> &, state::AsyncSink<RuleList> sink) {
        const auto &rules = ref.watch(globalRulesProvider);
        // Data is published on every run, even while the global rules load. A setup that waits for
        // this cell can therefore be built first with no rules and again when the real list
        // arrives.
        sink.data(rules.hasValue() ? *rules.valueOrNull() : RuleList());
    }};

const state::AsyncProviderFamily<SetupState, std::optional<std::int64_t>> setupStateProvider{
    "setupStateProvider", [](Ref &ref, const std::optional<std::int64_t> &id, state::AsyncSink<SetupState> sink) {
        const std::optional<Profile> profile = ref.watch(profileProvider(id));
        // Whole milliseconds are kept, so two updates within the same millisecond look alike here.
        // An id without a profile leaves the date empty, but a setup is still published for that
        // id.
        const std::optional<std::int64_t> lastUpdate =
            profile ? millisecondsOf(profile->lastUpdateDate()) : std::optional<std::int64_t>();
        const Dns dns = ref.watch(select(patchClashConfigProvider, [](const ClashConfig &c) { return c.dns(); }));
        const bool overrideDns = ref.watch(overrideDnsProvider);
        RuleList rules;
        // Without an id there are no rules to wait for, and the setup is published at once with an
        // empty list.
        if (id) {
            const auto &stream = ref.watch(addedRuleStreamProvider(id));
            // Leaving without calling the sink publishes nothing on this run. The other sources
            // are already watched above, so this early return does not skip any of them.
            if (!stream.hasValue()) return; // waits for the first list
            rules = *stream.valueOrNull();
        }
        sink.data(SetupState({.profileId = id,
                              .profileLastUpdateDate = lastUpdate,
                              .addedRules = std::move(rules),
                              .overrideDns = overrideDns,
                              .dns = dns}));
    }};

const state::Provider<std::optional<SetupState>> currentSetupStateProvider{
    "currentSetupStateProvider", [](Ref &ref) -> std::optional<SetupState> {
        const std::optional<std::int64_t> id = ref.watch(currentProfileIdProvider);
        const auto &setup = ref.watch(setupStateProvider(id));
        // Nullopt means the setup is not ready yet, which differs from a ready setup whose profile
        // id is empty.
        if (!setup.hasValue()) return std::nullopt;
        return *setup.valueOrNull();
    }};

// ---- Colour scheme ---------------------------------------------------------------------------

const state::Provider<std::int64_t> accentColorProvider{
    "accentColorProvider", [](Ref &) -> std::int64_t { return tokens::seedColor; }, state::kept};

const state::ProviderFamily<ColorScheme, ColorSchemeArg> genColorSchemeProvider{
    "genColorSchemeProvider", [](Ref &ref, const ColorSchemeArg &arg) {
        const auto theme = ref.watch(select(themeSettingProvider, [](const ThemeProps &t) {
            return VM2<std::optional<std::int64_t>, SchemeVariant>(t.primaryColor(), t.schemeVariant());
        }));
        std::int64_t seed = 0;
        // The order of the tests decides the priority: the caller's colour wins even when
        // ignoreConfig is set. The accent cell is watched in its own branch alone, so a scheme
        // with another seed does not read it.
        if (arg.color()) seed = *arg.color();
        else if (arg.ignoreConfig() || !theme.a()) seed = ref.watch(accentColorProvider);
        else seed = *theme.a();
        // The cast keeps the low 32 bits, so an ARGB value survives even if it was stored as a
        // negative number: -1 becomes 0xFFFFFFFF. Any brightness other than dark gives a light
        // scheme.
        return generateColorScheme(static_cast<std::uint32_t>(seed), arg.brightness() == Brightness::dark, theme.b());
    }};

} // namespace novarel
