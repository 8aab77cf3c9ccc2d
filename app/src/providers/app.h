#pragma once
// The application state cells: what the app knows at run time and never stores, seeded from
// the AppState record that start-up builds, plus the view-width cells of the layout.
#include "core/delay.h"
#include "enum/enum_traits.h"
#include "enum/enums.h"
#include "models/app_state.h"
#include "models/connection.h"
#include "models/engine_data.h"
#include "models/proxy_group.h"
#include "models/proxy_selection.h"
#include "models/record.h"
#include "state/cell.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// Family arguments that are enumerations are named as the enumeration prints them.
template <novarel::Enumeration E> struct novarel::state::ArgText<E> {
    static std::string text(const E &value) { return novarel::enumText(value); }
};

namespace novarel {

// A start-up failure as the start-up error screen shows it.
#define NOVAREL_INIT_ERROR_STATE_FIELDS(F)                                                           \
    F(error, std::string, )                                                                          \
    F(stackTrace, std::string, (""))
class InitErrorState {
    NOVAREL_RECORD(InitErrorState, NOVAREL_INIT_ERROR_STATE_FIELDS)
};

// Every class's build step gives the value the cell starts with when it is not seeded; while
// the app runs the seeds of buildAppStateOverrides replace it.
template <class T> class PlainCell : public state::Notifier<T> {
public:
    T build() override { return T(); }
};

class Init : public PlainCell<bool> {};
class BackBlock : public PlainCell<bool> {};
class Packages : public PlainCell<List<Package>> {};

class SortNum : public PlainCell<std::int64_t> {
public:
    // Stores the counter plus 1 and gives the value it had before.
    std::int64_t add();
};

// The class of viewSizeProvider (the record of that name is the value it holds).
class ViewSizeNotifier : public PlainCell<ViewSize> {};
class SideWidth : public PlainCell<double> {};

class DelayDataSource : public PlainCell<DelayMap> {
public:
    // Stores the result under its test URL and proxy name; a result equal to the stored one
    // (an absent entry counts as none) changes nothing.
    void setDelay(const Delay &delay);
};

class Groups : public PlainCell<List<Group>> {};

class SystemBrightness : public state::Notifier<Brightness> {
public:
    Brightness build() override { return Brightness::light; }
};

class RunTime : public PlainCell<std::optional<std::int64_t>> {};

class Providers : public PlainCell<List<ExternalProvider>> {
public:
    // Replaces the provider of the same name in a copy of the list; an unknown provider or
    // none changes nothing.
    void setProvider(const std::optional<ExternalProvider> &provider);
};

class LocalIp : public PlainCell<std::optional<std::string>> {};

// The bounded lists: each append stores a new wrapper over the same items, so watchers hear of
// it at constant cost.
class Requests : public state::Notifier<FixedList<TrackerInfo>> {
public:
    FixedList<TrackerInfo> build() override { return FixedList<TrackerInfo>(1000); }
    void addRequest(const TrackerInfo &request);
};

class Version : public PlainCell<std::int64_t> {};

class Logs : public state::Notifier<FixedList<Log>> {
public:
    FixedList<Log> build() override { return FixedList<Log>(1000); }
    void addLog(const Log &log);
};

// The app's own log lines join the stored list in place: the items are shared with the
// cell's value, so nobody is told; they show with the next engine line.
void appendLogInPlace(state::Container &container, const Log &log);

class Traffics : public state::Notifier<FixedList<Traffic>> {
public:
    FixedList<Traffic> build() override { return FixedList<Traffic>(30); }
    void addTraffic(const Traffic &traffic);
    // Empties the items and stores a new wrapper over them.
    void clear();
};

class TotalTraffic : public PlainCell<Traffic> {};
class RealTunEnable : public PlainCell<bool> {};
class SystemUiOverlayStyleState : public PlainCell<SystemUiOverlayStyle> {};

class CoreStatusState : public state::Notifier<CoreStatus> {
public:
    CoreStatus build() override { return CoreStatus::disconnected; }
};

class BuiltinProxyPort : public PlainCell<std::int64_t> {};

class InitErrorNotifier : public PlainCell<std::optional<InitErrorState>> {
public:
    void setError(std::string error, std::string stackTrace = {});
    void clear();
};

extern const state::NotifierProvider<Init> initProvider;
extern const state::NotifierProvider<BackBlock> backBlockProvider;
extern const state::NotifierProvider<Packages> packagesProvider;
extern const state::NotifierProvider<SortNum> sortNumProvider;
extern const state::NotifierProvider<ViewSizeNotifier> viewSizeProvider;
extern const state::NotifierProvider<SideWidth> sideWidthProvider;
extern const state::NotifierProvider<DelayDataSource> delayDataSourceProvider;
extern const state::NotifierProvider<Groups> groupsProvider;
extern const state::NotifierProvider<SystemBrightness> systemBrightnessProvider;
extern const state::NotifierProvider<RunTime> runTimeProvider;
extern const state::NotifierProvider<Providers> providersProvider;
extern const state::NotifierProvider<LocalIp> localIpProvider;
extern const state::NotifierProvider<Requests> requestsProvider;
extern const state::NotifierProvider<Version> versionProvider;
extern const state::NotifierProvider<Logs> logsProvider;
extern const state::NotifierProvider<Traffics> trafficsProvider;
extern const state::NotifierProvider<TotalTraffic> totalTrafficProvider;
// Kept: an administrator request answered while nothing watches it must not be forgotten.
extern const state::NotifierProvider<RealTunEnable> realTunEnableProvider;
extern const state::NotifierProvider<SystemUiOverlayStyleState> systemUiOverlayStyleStateProvider;
extern const state::NotifierProvider<CoreStatusState> coreStatusProvider;
extern const state::NotifierProvider<BuiltinProxyPort> builtinProxyPortProvider;
extern const state::NotifierProvider<InitErrorNotifier> initErrorProvider;

// ---- Families -------------------------------------------------------------------------------

class Query : public state::FamilyNotifier<std::string, QueryTag> {
public:
    std::string buildFor(const QueryTag &) override { return ""; }
};

class Loading : public state::FamilyNotifier<bool, LoadingTag> {
public:
    bool buildFor(const LoadingTag &) override { return false; }
    void start() { setValue(true); }
    void stop() { setValue(false); }
};

// The items a page has selected, by their text key (a rule's id in decimal, an editor's entry).
class SelectedItems : public state::FamilyNotifier<Set<std::string>, std::string> {
public:
    Set<std::string> buildFor(const std::string &) override { return {}; }
};

class IsUpdating : public state::FamilyNotifier<bool, std::string> {
public:
    bool buildFor(const std::string &) override { return false; }
};

// Released when unwatched, so a closed page's search starts empty again.
extern const state::NotifierFamily<Query, QueryTag> queryProvider;
extern const state::NotifierFamily<Loading, LoadingTag> loadingProvider;
extern const state::NotifierFamily<SelectedItems, std::string> selectedItemsProvider;
extern const state::NotifierFamily<IsUpdating, std::string> isUpdatingProvider;

// ---- Layout ---------------------------------------------------------------------------------

extern const state::Provider<double> viewWidthProvider;
extern const state::Provider<ViewMode> viewModeProvider;
extern const state::Provider<bool> isMobileViewProvider;

// The view mode of a width: mobile up to 600, laptop up to 840, desktop above (and for a
// width that is not a number).
ViewMode viewModeOf(double width);

// ---- Seeds ----------------------------------------------------------------------------------

// The twenty seeds of the application state cells for the start-up record, in order.
std::vector<state::Seed> buildAppStateOverrides(const AppState &appState);

} // namespace novarel
