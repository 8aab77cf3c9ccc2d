/*
 * Holds the stored settings as cells and writes them back as one Config. At start-up
 * buildConfigOverrides seeds the cells from the loaded Config; configProvider gathers the settings
 * again, and wholeConfig adds the profiles and global rules. The profile and rule methods store a
 * new list and then ask savePreferencesDebounce for a save, which takes its snapshot only when the
 * debouncer runs it. The toModel functions turn the cloud views of the native library into the
 * models that the cloud cells hold.
 */
#include "providers/config.h"

#include "common/debouncer.h"
#include "providers/preferences.h"

#include <algorithm>
#include <memory>
#include <vector>

namespace novarel {

const state::NotifierProvider<AppSetting> appSettingProvider{"appSettingProvider", state::kept};
const state::NotifierProvider<WindowSetting> windowSettingProvider{"windowSettingProvider", state::kept};
const state::NotifierProvider<VpnSetting> vpnSettingProvider{"vpnSettingProvider", state::kept};
const state::NotifierProvider<NetworkSetting> networkSettingProvider{"networkSettingProvider", state::kept};
const state::NotifierProvider<ThemeSetting> themeSettingProvider{"themeSettingProvider", state::kept};
const state::NotifierProvider<CurrentProfileId> currentProfileIdProvider{"currentProfileIdProvider", state::kept};
const state::NotifierProvider<OverrideDns> overrideDnsProvider{"overrideDnsProvider", state::kept};
const state::NotifierProvider<ProxiesStyleSetting> proxiesStyleSettingProvider{"proxiesStyleSettingProvider", state::kept};
const state::NotifierProvider<PatchClashConfig> patchClashConfigProvider{"patchClashConfigProvider", state::kept};
// This cell and the next have no build step of their own: their values come from
// buildConfigOverrides. They keep the lists as loaded and are not updated by later edits.
const state::Provider<ProfileList> persistedProfilesProvider{"persistedProfilesProvider", state::kept};
const state::Provider<RuleList> persistedGlobalRulesProvider{"persistedGlobalRulesProvider", state::kept};
const state::NotifierProvider<Profiles> profilesProvider{"profilesProvider", state::kept};
const state::AsyncNotifierProvider<GlobalRules> globalRulesProvider{"globalRulesProvider", state::kept};
const state::NotifierProvider<AccessControlState> accessControlStateProvider{"accessControlStateProvider"};
// The cloud cells are not part of configProvider, so a preferences save doesn't include them.
const state::NotifierProvider<CloudAppSettingsNotifier> cloudAppSettingsProvider{"cloudAppSettingsProvider", state::kept};
const state::NotifierProvider<CloudUpdaterNotifier> cloudUpdaterProvider{"cloudUpdaterProvider", state::kept};

namespace {

// Profiles and rules read with the same calls from a container or from inside a cell.
template <class Reader> Config wholeConfig(Reader &reader) {
    // This Config has empty profile and rule lists, so it must not be written as it is; the
    // copyWith below fills both in.
    const Config settings = reader.read(configProvider);
    const auto rulesState = reader.read(globalRulesProvider);
    // The rules cell gets its data only after its build step has posted it. Until then the loaded
    // list stands in, since a save in that gap would otherwise write an empty list over the user's
    // rules.
    RuleList rules = rulesState.hasValue() ? *rulesState.valueOrNull() : reader.read(persistedGlobalRulesProvider);
    return settings.copyWith({.profiles = reader.read(profilesProvider), .globalAddedRules = std::move(rules)});
}

// The snapshot is a function, not a Config, so the values are read when the save runs. Edits made
// between the request and the save are thus included. Saves from a container and from a cell share
// one tag.
void scheduleSave(std::function<Config()> snapshot, ConfigWriter writer) {
    debouncer().call(FunctionTag::savePreferences, [snapshot = std::move(snapshot), writer = std::move(writer)] {
        // A ConfigWriter may hold no function, which turns saving off without any change for the
        // callers.
        if (!writer.write) return;
        std::optional<Config> config;
        // Only the snapshot is inside the try: a vanished container or cell drops the save
        // quietly, while an error from the writer itself is not swallowed here.
        try {
            config = snapshot();
        } catch (...) {
            return; // the cells are gone (the container ended first)
        }
        if (config) writer.write(*config);
    });
}

} // namespace

// The writer is a cell of its own so that an override can send the saves elsewhere; this default
// passes them to preferences().
const state::Provider<ConfigWriter> configWriterProvider{
    "configWriterProvider",
    [](state::Ref &) { return ConfigWriter{[](const Config &config) { preferences().saveConfig(config); }}; },
    state::kept};

// Watches each setting, so a change to one of them rebuilds the Config. Profiles and rules are
// left empty and unwatched, so editing those lists doesn't rebuild it; currentConfig gives the
// full record.
const state::Provider<Config> configProvider{"configProvider", [](state::Ref &ref) {
                                                 return Config({
                                                     .currentProfileId = ref.watch(currentProfileIdProvider),
                                                     .overrideDns = ref.watch(overrideDnsProvider),
                                                     .profiles = ProfileList(),
                                                     .globalAddedRules = RuleList(),
                                                     .appSettingProps = ref.watch(appSettingProvider),
                                                     .networkProps = ref.watch(networkSettingProvider),
                                                     .vpnProps = ref.watch(vpnSettingProvider),
                                                     .themeProps = ref.watch(themeSettingProvider),
                                                     .proxiesStyleProps = ref.watch(proxiesStyleSettingProvider),
                                                     .windowProps = ref.watch(windowSettingProvider),
                                                     .patchClashConfig = ref.watch(patchClashConfigProvider),
                                                 });
                                             }};

// Both forms read and don't watch, so the caller gets a snapshot and is not rebuilt by later
// changes.
Config currentConfig(state::Container &container) { return wholeConfig(container); }
Config currentConfig(state::Ref &ref) { return wholeConfig(ref); }

void savePreferencesDebounce(state::Container &container) {
    // The weak token guards the raw pointer taken below: the save runs later, when the container
    // may have been destroyed.
    std::weak_ptr<const bool> alive = container.lifeToken();
    state::Container *target = &container;
    scheduleSave(
        [alive, target]() -> Config {
            // The token is tested before the pointer is used. The exception only serves to leave
            // the snapshot, and scheduleSave catches it.
            if (alive.expired()) throw std::runtime_error("container ended");
            return wholeConfig(*target);
        },
        container.read(configWriterProvider));
}

// The same for a call from inside a cell. Here the life that counts is that of the cell, so a save
// still waiting when the cell ends is dropped.
void savePreferencesDebounce(state::Ref &ref) {
    std::weak_ptr<const bool> alive = ref.lifeToken();
    state::Ref *target = &ref;
    scheduleSave(
        [alive, target]() -> Config {
            if (alive.expired()) throw std::runtime_error("cell ended");
            return wholeConfig(*target);
        },
        ref.read(configWriterProvider));
}

// ---- Profiles -------------------------------------------------------------------------------

void Profiles::put(const Profile &profile) {
    // The id decides. With ids 1 and 2 stored, putting 2 replaces the second entry where it
    // stands, and putting 3 appends it at the end.
    std::vector<Profile> next = value().toVector();
    auto found = std::find_if(next.begin(), next.end(), [&](const Profile &p) { return p.id() == profile.id(); });
    if (found != next.end()) *found = profile;
    else next.push_back(profile);
    setValue(ProfileList(std::move(next)));
    savePreferencesDebounce(ref());
}

// The given list replaces the stored one whole, so a profile left out of it is removed, and from
// the next save as well.
void Profiles::setAndReorder(const ProfileList &profiles) {
    setValue(ProfileList(profiles.toVector()));
    savePreferencesDebounce(ref());
}

// ---- Global rules ---------------------------------------------------------------------------

void GlobalRules::build(state::AsyncSink<RuleList> sink) {
    // Uses read, not watch, because the loaded list is only the starting point; later edits live
    // in this cell. The sink and the list are captured by value, so the posted function doesn't
    // depend on this call's locals.
    RuleList stored = ref().read(persistedGlobalRulesProvider);
    ref().post([sink, stored] { sink.data(stored); });
}

// Before the data has arrived this gives an empty list. Code that must tell "not loaded" from "no
// rules" has to look at the state, as wholeConfig does.
RuleList GlobalRules::value() const {
    const auto &current = state();
    return current.hasValue() ? *current.valueOrNull() : RuleList();
}

// Matches by id as Profiles::put does, so an edited rule keeps its place in the order and a new
// one goes last.
void GlobalRules::put(const Rule &rule) {
    std::vector<Rule> next = value().toVector();
    auto found = std::find_if(next.begin(), next.end(), [&](const Rule &r) { return r.id() == rule.id(); });
    if (found != next.end()) *found = rule;
    else next.push_back(rule);
    setData(RuleList(std::move(next)));
    savePreferencesDebounce(ref());
}

// newIndex counts positions in the list before the rule is taken out, and may equal the size,
// meaning the end.
void GlobalRules::order(std::int64_t oldIndex, std::int64_t newIndex) {
    std::vector<Rule> next = value().toVector();
    const auto size = static_cast<std::int64_t>(next.size());
    // A drag can only report positions of the list it shows; anything else is ignored rather
    // than moving a rule somewhere unintended.
    if (oldIndex < 0 || oldIndex >= size || newIndex < 0 || newIndex > size) return;
    // Taking the rule out shifts those behind it down by one. Moving 0 to 3 in A B C D makes
    // newIndex 2, and the result is B C A D: A lands before D, which stood at 3. A move towards
    // the front needs no correction.
    if (newIndex > oldIndex) --newIndex;
    Rule moved = next[static_cast<std::size_t>(oldIndex)];
    next.erase(next.begin() + oldIndex);
    next.insert(next.begin() + newIndex, std::move(moved));
    setData(RuleList(std::move(next)));
    savePreferencesDebounce(ref());
}

// Ids that match no rule are ignored. An empty set keeps the whole list but still stores it and
// asks for a save.
void GlobalRules::delAll(const std::set<std::int64_t> &ids) {
    std::vector<Rule> next;
    for (const auto &rule : value())
        if (!ids.contains(rule.id())) next.push_back(rule);
    setData(RuleList(std::move(next)));
    savePreferencesDebounce(ref());
}

// ---- Cloud conversions ----------------------------------------------------------------------

CloudAppSettingsValues toModel(const CloudAppSettingsValuesView &view) { return CloudAppSettingsValues{view.testUrl}; }

// Copied field by field, so a flag added to both types also needs a line here, or the model keeps
// its default.
CloudAppSettingsVisibility toModel(const CloudAppSettingsVisibilityView &view) {
    CloudAppSettingsVisibility model;
    model.testUrl = view.testUrl;
    model.logLevel = view.logLevel;
    model.allowLan = view.allowLan;
    model.keepAliveInterval = view.keepAliveInterval;
    model.hosts = view.hosts;
    model.unifiedDelay = view.unifiedDelay;
    model.appendSystemDns = view.appendSystemDns;
    model.findProcessMode = view.findProcessMode;
    model.tcpConcurrent = view.tcpConcurrent;
    model.geodataLoader = view.geodataLoader;
    model.externalController = view.externalController;
    model.toolsLogs = view.toolsLogs;
    model.toolsConnections = view.toolsConnections;
    return model;
}

// Absent values or visibility leave the model's defaults in place. Version and mode are copied
// unchecked; applyCloudUiConfig decides whether they are accepted.
CloudAppSettingsConfig toModel(const CloudAppSettingsView &view) {
    CloudAppSettingsConfig model;
    model.version = view.version;
    model.overrideMode = view.overrideMode;
    if (view.values) model.values = toModel(*view.values);
    if (view.visibility) model.visibility = toModel(*view.visibility);
    return model;
}

// The values are matched by position, so their order here must follow the declaration of
// CloudUpdaterReleaseConfig.
CloudUpdaterReleaseConfig toModel(const CloudUpdaterReleaseView &view) {
    return CloudUpdaterReleaseConfig{view.version, view.downloadUrl, view.notes, view.forceUpdate};
}

CloudUpdaterConfig toModel(const CloudUpdaterView &view) {
    // A platform without a release stays none, so the updater can tell it from a release with
    // empty fields.
    auto release = [](const std::optional<CloudUpdaterReleaseView> &r) -> std::optional<CloudUpdaterReleaseConfig> {
        if (!r) return std::nullopt;
        return toModel(*r);
    };
    return CloudUpdaterConfig{release(view.macos), release(view.windows), release(view.android)};
}

// ---- Seeds ----------------------------------------------------------------------------------

std::vector<state::Seed> buildConfigOverrides(const Config &config) {
    // The Config is captured by value in each build function, so the seeds don't depend on the
    // caller's object. The two persisted lists are set as plain values instead, since those cells
    // have no build step to replace.
    auto field = [config](auto pick) { return [config, pick](state::Ref &) { return pick(config); }; };
    return {
        persistedProfilesProvider.overrideWithValue(config.profiles()),
        persistedGlobalRulesProvider.overrideWithValue(config.globalAddedRules()),
        appSettingProvider.overrideWithBuild(field([](const Config &c) { return c.appSettingProps(); })),
        windowSettingProvider.overrideWithBuild(field([](const Config &c) { return c.windowProps(); })),
        vpnSettingProvider.overrideWithBuild(field([](const Config &c) { return c.vpnProps(); })),
        networkSettingProvider.overrideWithBuild(field([](const Config &c) { return c.networkProps(); })),
        themeSettingProvider.overrideWithBuild(field([](const Config &c) { return c.themeProps(); })),
        currentProfileIdProvider.overrideWithBuild(field([](const Config &c) { return c.currentProfileId(); })),
        overrideDnsProvider.overrideWithBuild(field([](const Config &c) { return c.overrideDns(); })),
        proxiesStyleSettingProvider.overrideWithBuild(field([](const Config &c) { return c.proxiesStyleProps(); })),
        patchClashConfigProvider.overrideWithBuild(field([](const Config &c) { return c.patchClashConfig(); })),
    };
}

} // namespace novarel
