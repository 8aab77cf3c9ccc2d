#pragma once
// The settings cells: one per section of the stored configuration, the current profile id,
// the DNS override, the profile list and the global rules; the combined configuration; the
// cloud cells; and the one debounced save of the whole configuration.
#include "bridge/wire/signals.h"
#include "models/cloud.h"
#include "models/config.h"
#include "state/cell.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <vector>

// The cloud records have no equality of their own: they compare by their JSON form.
template <> struct novarel::state::Equality<novarel::CloudAppSettingsConfig> {
    static bool same(const CloudAppSettingsConfig &a, const CloudAppSettingsConfig &b) { return a.toJson() == b.toJson(); }
};
template <> struct novarel::state::Equality<std::optional<novarel::CloudUpdaterConfig>> {
    static bool same(const std::optional<CloudUpdaterConfig> &a, const std::optional<CloudUpdaterConfig> &b) {
        if (!a || !b) return !a && !b;
        return a->toJson() == b->toJson();
    }
};

namespace novarel {

// ---- One cell per stored section ----------------------------------------------------------

// The build step of every seeded class gives the record's default; while the app runs the
// container is always created with the seeds of buildConfigOverrides instead.
class AppSetting : public state::Notifier<AppSettingProps> {
public:
    AppSettingProps build() override { return AppSettingProps(); }
};
class WindowSetting : public state::Notifier<WindowProps> {
public:
    WindowProps build() override { return WindowProps(); }
};
class VpnSetting : public state::Notifier<VpnProps> {
public:
    VpnProps build() override { return VpnProps(); }
};
class NetworkSetting : public state::Notifier<NetworkProps> {
public:
    NetworkProps build() override { return NetworkProps(); }
};
class ThemeSetting : public state::Notifier<ThemeProps> {
public:
    ThemeProps build() override { return defaultThemeProps(); }
};
class CurrentProfileId : public state::Notifier<std::optional<std::int64_t>> {
public:
    std::optional<std::int64_t> build() override { return std::nullopt; }
};
class OverrideDns : public state::Notifier<bool> {
public:
    bool build() override { return false; }
};
class ProxiesStyleSetting : public state::Notifier<ProxiesStyleProps> {
public:
    ProxiesStyleProps build() override { return ProxiesStyleProps(); }
};
class PatchClashConfig : public state::Notifier<ClashConfig> {
public:
    ClashConfig build() override { return ClashConfig(); }
};

// Kept for the whole run: a settings cell released while nothing watches it would come back
// with the value of start-up, losing a write made in between (and the save after it).
extern const state::NotifierProvider<AppSetting> appSettingProvider;
extern const state::NotifierProvider<WindowSetting> windowSettingProvider;
extern const state::NotifierProvider<VpnSetting> vpnSettingProvider;
extern const state::NotifierProvider<NetworkSetting> networkSettingProvider;
extern const state::NotifierProvider<ThemeSetting> themeSettingProvider;
extern const state::NotifierProvider<CurrentProfileId> currentProfileIdProvider;
extern const state::NotifierProvider<OverrideDns> overrideDnsProvider;
extern const state::NotifierProvider<ProxiesStyleSetting> proxiesStyleSettingProvider;
extern const state::NotifierProvider<PatchClashConfig> patchClashConfigProvider;

// The lists as start-up loaded them; they never change.
extern const state::Provider<ProfileList> persistedProfilesProvider;
extern const state::Provider<RuleList> persistedGlobalRulesProvider;

// ---- Profiles and global rules ----------------------------------------------------------

class Profiles : public state::Notifier<ProfileList> {
public:
    ProfileList build() override { return ref().read(persistedProfilesProvider); }
    // Replaces the profile with the same id in place, or appends it; then saves.
    void put(const Profile &profile);
    // Stores a copy of the list in its order; then saves.
    void setAndReorder(const ProfileList &profiles);
};
extern const state::NotifierProvider<Profiles> profilesProvider;

// Loading until the step after its first use, then the stored rules as data.
class GlobalRules : public state::AsyncNotifier<RuleList> {
public:
    void build(state::AsyncSink<RuleList> sink) override;
    // The rules; an empty list while still loading.
    RuleList value() const;
    void put(const Rule &rule);
    // Moves the rule at oldIndex; newIndex counts positions before the removal, as a
    // drag-to-reorder list reports them. Indexes outside the list change nothing.
    void order(std::int64_t oldIndex, std::int64_t newIndex);
    void delAll(const std::set<std::int64_t> &ids);
};
// Kept for the whole run: a cell built again would come back with the rules of start-up and
// a later save would write them over the user's edits.
extern const state::AsyncNotifierProvider<GlobalRules> globalRulesProvider;

// The access-control page's working copy; never saved.
class AccessControlState : public state::Notifier<AccessControlProps> {
public:
    AccessControlProps build() override { return AccessControlProps(); }
};
extern const state::NotifierProvider<AccessControlState> accessControlStateProvider;

// The nine settings sections combined; profiles and global rules are left empty.
extern const state::Provider<Config> configProvider;

// ---- Cloud cells -------------------------------------------------------------------------

class CloudAppSettingsNotifier : public state::Notifier<CloudAppSettingsConfig> {
public:
    CloudAppSettingsConfig build() override { return CloudAppSettingsConfig(); }
};
class CloudUpdaterNotifier : public state::Notifier<std::optional<CloudUpdaterConfig>> {
public:
    std::optional<CloudUpdaterConfig> build() override { return std::nullopt; }
};
extern const state::NotifierProvider<CloudAppSettingsNotifier> cloudAppSettingsProvider;
extern const state::NotifierProvider<CloudUpdaterNotifier> cloudUpdaterProvider;

CloudAppSettingsConfig toModel(const CloudAppSettingsView &view);
CloudAppSettingsValues toModel(const CloudAppSettingsValuesView &view);
CloudAppSettingsVisibility toModel(const CloudAppSettingsVisibilityView &view);
CloudUpdaterConfig toModel(const CloudUpdaterView &view);
CloudUpdaterReleaseConfig toModel(const CloudUpdaterReleaseView &view);

// ---- Seeds and saving -------------------------------------------------------------------

// The eleven seeds of the settings cells for the stored configuration, in order.
std::vector<state::Seed> buildConfigOverrides(const Config &config);

// Where a save of the whole configuration goes: the preference store while the app runs.
struct ConfigWriter {
    std::function<void(const Config &)> write;
    bool operator==(const ConfigWriter &) const { return false; }
};
extern const state::Provider<ConfigWriter> configWriterProvider;

// The whole configuration now: the combined settings, the profile list, and the global rules
// (the stored rules of start-up while they are still loading).
Config currentConfig(state::Container &container);
Config currentConfig(state::Ref &ref);

// Saves the whole configuration as it is when the debounce key savePreferences fires, 600 ms
// after the newest request; a newer request replaces a pending one.
void savePreferencesDebounce(state::Container &container);
void savePreferencesDebounce(state::Ref &ref);

} // namespace novarel
