/*
 * Defines the run-time state cells and the methods that change them. A value is replaced rather
 * than edited: a method copies what it needs from value(), changes the copy and hands it to
 * setValue, while appendLogInPlace deliberately skips that last step. The layout cells form a
 * chain from the view size to its width, to a view mode, to the mobile flag. At start-up
 * buildAppStateOverrides turns one AppState record into seeds that take the place of the cells'
 * own build steps.
 */
#include "providers/app.h"

#include <cmath>
#include <vector>

namespace novarel {

// Cells marked state::kept hold their value while nothing watches them. Dropping the mark would
// let a value such as a counter or a log list go back to its starting state between two watchers.
const state::NotifierProvider<Init> initProvider{"initProvider", state::kept};
const state::NotifierProvider<BackBlock> backBlockProvider{"backBlockProvider", state::kept};
const state::NotifierProvider<Packages> packagesProvider{"packagesProvider", state::kept};
const state::NotifierProvider<SortNum> sortNumProvider{"sortNumProvider", state::kept};
const state::NotifierProvider<ViewSizeNotifier> viewSizeProvider{"viewSizeProvider", state::kept};
const state::NotifierProvider<SideWidth> sideWidthProvider{"sideWidthProvider", state::kept};
const state::NotifierProvider<DelayDataSource> delayDataSourceProvider{"delayDataSourceProvider", state::kept};
const state::NotifierProvider<Groups> groupsProvider{"groupsProvider", state::kept};
const state::NotifierProvider<SystemBrightness> systemBrightnessProvider{"systemBrightnessProvider", state::kept};
const state::NotifierProvider<RunTime> runTimeProvider{"runTimeProvider", state::kept};
const state::NotifierProvider<Providers> providersProvider{"providersProvider", state::kept};
const state::NotifierProvider<LocalIp> localIpProvider{"localIpProvider", state::kept};
const state::NotifierProvider<Requests> requestsProvider{"requestsProvider", state::kept};
const state::NotifierProvider<Version> versionProvider{"versionProvider", state::kept};
const state::NotifierProvider<Logs> logsProvider{"logsProvider", state::kept};
const state::NotifierProvider<Traffics> trafficsProvider{"trafficsProvider", state::kept};
const state::NotifierProvider<TotalTraffic> totalTrafficProvider{"totalTrafficProvider", state::kept};
const state::NotifierProvider<RealTunEnable> realTunEnableProvider{"realTunEnableProvider", state::kept};
const state::NotifierProvider<SystemUiOverlayStyleState> systemUiOverlayStyleStateProvider{ "systemUiOverlayStyleStateProvider", state::kept};
const state::NotifierProvider<CoreStatusState> coreStatusProvider{"coreStatusProvider", state::kept};
// This cell and initErrorProvider get no seed from buildAppStateOverrides, so they start from
// their build step: port 0 and no error.
const state::NotifierProvider<BuiltinProxyPort> builtinProxyPortProvider{"builtinProxyPortProvider", state::kept};
const state::NotifierProvider<InitErrorNotifier> initErrorProvider{"initErrorProvider", state::kept};
// A family holds a separate cell for each argument, so the text typed under one tag doesn't show
// under another.
const state::NotifierFamily<Query, QueryTag> queryProvider{"queryProvider"};
const state::NotifierFamily<Loading, LoadingTag> loadingProvider{"loadingProvider", state::kept};
const state::NotifierFamily<SelectedItems, std::string> selectedItemsProvider{"selectedItemsProvider"};
const state::NotifierFamily<IsUpdating, std::string> isUpdatingProvider{"isUpdatingProvider"};

// The old value is copied out before the store, so with 4 in the cell the caller gets 4 and the
// cell holds 5.
std::int64_t SortNum::add() {
    const std::int64_t before = value();
    setValue(before + 1);
    return before;
}

// The map has two levels, test URL and then proxy name. The pointers found here point into the
// stored value, so they are used only before setValue replaces it.
void DelayDataSource::setDelay(const Delay &delay) {
    const DelayMap &current = value();
    const auto *inner = current.find(delay.url());
    const std::optional<std::int64_t> *stored = inner ? inner->find(delay.name()) : nullptr;
    const std::optional<std::int64_t> before = stored ? *stored : std::nullopt;
    // An absent entry and an entry without a value both read as none here. Storing none for an
    // unknown proxy therefore ends at this line and adds no entry, and a repeated 120 over a
    // stored 120 stores nothing.
    if (before == delay.value()) return;
    // Only the outer level and the one inner map are copied; the other inner maps are shared.
    const Map<std::optional<std::int64_t>> base = inner ? *inner : Map<std::optional<std::int64_t>>();
    // When the URL is new, base is an empty map and the result holds just this one proxy;
    // otherwise the other proxies under the URL are carried over.
    setValue(current.with(delay.url(), base.with(delay.name(), delay.value())));
}

// The name is the key, and only the first entry that carries it is replaced, at its old position.
void Providers::setProvider(const std::optional<ExternalProvider> &provider) {
    if (!provider) return;
    std::vector<ExternalProvider> next = value().toVector();
    for (auto &entry : next) {
        if (entry.name() != provider->name()) continue;
        entry = *provider;
        setValue(List<ExternalProvider>(std::move(next)));
        // The loop has to end here, because the vector it walks over has just been moved into the
        // cell.
        return;
    }
}

// copyWith gives a new wrapper, and it is the setValue of that wrapper that tells watchers. Adding
// to the stored list alone would leave them uninformed.
void Requests::addRequest(const TrackerInfo &request) {
    FixedList<TrackerInfo> next = value().copyWith();
    next.add(request);
    setValue(std::move(next));
}

// Because the wrapper covers the same items, this also brings out lines that appendLogInPlace
// added since the last store.
void Logs::addLog(const Log &log) {
    FixedList<Log> next = value().copyWith();
    next.add(log);
    setValue(std::move(next));
}

void appendLogInPlace(state::Container &container, const Log &log) {
    // This copy of the wrapper is enough only because FixedList shares its items between copies.
    // If it copied them, the line would be lost when the function returns.
    FixedList<Log> shared = container.read(logsProvider);
    shared.add(log);
}

void Traffics::addTraffic(const Traffic &traffic) {
    FixedList<Traffic> next = value().copyWith();
    next.add(traffic);
    setValue(std::move(next));
}

// The items are shared with the earlier value, so anyone still holding that value sees it emptied
// as well.
void Traffics::clear() {
    FixedList<Traffic> next = value().copyWith();
    next.clear();
    setValue(std::move(next));
}

// Only the latest failure is held: a second call replaces the first error together with its stack
// trace.
void InitErrorNotifier::setError(std::string error, std::string stackTrace) {
    setValue(InitErrorState({.error = std::move(error), .stackTrace = std::move(stackTrace)}));
}

void InitErrorNotifier::clear() { setValue(std::nullopt); }

// Both limits are inclusive: 600 is mobile, 600.5 and 840 are laptop, 841 is desktop. Zero and
// negative widths count as mobile.
ViewMode viewModeOf(double width) {
    // Comparisons with NaN are false, so this agrees with the final return and keeps the answer
    // independent of the order of the tests below.
    if (std::isnan(width)) return ViewMode::desktop;
    if (width <= 600) return ViewMode::mobile;
    if (width <= 840) return ViewMode::laptop;
    return ViewMode::desktop;
}

// Takes the width alone out of the size, so that the mode below depends on a plain number and not
// on the height.
const state::Provider<double> viewWidthProvider{
    "viewWidthProvider", [](state::Ref &ref) { return ref.watch(viewSizeProvider).width(); }, state::kept};

const state::Provider<ViewMode> viewModeProvider{
    "viewModeProvider", [](state::Ref &ref) { return viewModeOf(ref.watch(viewWidthProvider)); }, state::kept};

const state::Provider<bool> isMobileViewProvider{
    "isMobileViewProvider", [](state::Ref &ref) { return ref.watch(viewModeProvider) == ViewMode::mobile; },
    state::kept};

// The seeds replace build steps, so they must be given to the container when it is set up. A cell
// added to AppState needs its own line here, or it starts from its class default.
std::vector<state::Seed> buildAppStateOverrides(const AppState &s) {
    // Makes a build function from a field picker. The record is captured by value, so the seeds
    // stay usable after the caller's AppState is gone.
    auto field = [s](auto pick) { return [s, pick](state::Ref &) { return pick(s); }; };
    return {
        initProvider.overrideWithBuild(field([](const AppState &a) { return a.isInit(); })),
        backBlockProvider.overrideWithBuild(field([](const AppState &a) { return a.backBlock(); })),
        packagesProvider.overrideWithBuild(field([](const AppState &a) { return a.packages(); })),
        sortNumProvider.overrideWithBuild(field([](const AppState &a) { return a.sortNum(); })),
        viewSizeProvider.overrideWithBuild(field([](const AppState &a) { return a.viewSize(); })),
        sideWidthProvider.overrideWithBuild(field([](const AppState &a) { return a.sideWidth(); })),
        delayDataSourceProvider.overrideWithBuild(field([](const AppState &a) { return a.delayMap(); })),
        groupsProvider.overrideWithBuild(field([](const AppState &a) { return a.groups(); })),
        systemBrightnessProvider.overrideWithBuild(field([](const AppState &a) { return a.brightness(); })),
        runTimeProvider.overrideWithBuild(field([](const AppState &a) { return a.runTime(); })),
        providersProvider.overrideWithBuild(field([](const AppState &a) { return a.providers(); })),
        localIpProvider.overrideWithBuild(field([](const AppState &a) { return a.localIp(); })),
        requestsProvider.overrideWithBuild(field([](const AppState &a) { return a.requests(); })),
        versionProvider.overrideWithBuild(field([](const AppState &a) { return a.version(); })),
        logsProvider.overrideWithBuild(field([](const AppState &a) { return a.logs(); })),
        trafficsProvider.overrideWithBuild(field([](const AppState &a) { return a.traffics(); })),
        totalTrafficProvider.overrideWithBuild(field([](const AppState &a) { return a.totalTraffic(); })),
        realTunEnableProvider.overrideWithBuild(field([](const AppState &a) { return a.realTunEnable(); })),
        systemUiOverlayStyleStateProvider.overrideWithBuild(
            field([](const AppState &a) { return a.systemUiOverlayStyle(); })),
        coreStatusProvider.overrideWithBuild(field([](const AppState &a) { return a.coreStatus(); })),
    };
}

} // namespace novarel
