// SetupControllerExt: the app's state pushed into the running engine. An apply writes a fresh
// configuration and has the engine load it; live settings go through updateConfig; the start
// switch moves the engine's listeners, the update tick and the panel's network mode.
#include "common/app_path.h"
#include "common/completer.h"
#include "common/debouncer.h"
#include "common/utils.h"
#include "controller/app_controller.h"
#include "controller/app_hooks.h"
#include "controller/setup_controller.h"
#include "core/core_controller.h"
#include "core/make_real_profile.h"
#include "global_state.h"
#include "providers/app.h"
#include "providers/config.h"
#include "providers/state.h"
#include "common/detach.h"

#include <QCoroTimer>

#include <stdexcept>

namespace novarel {

namespace {

// The added rules of a setup state come from a cell that fills on the loop's next turn; a
// state that does not come within this bound fails the apply instead of waiting for ever.
constexpr std::chrono::seconds kSetupStateWait{5};

// The cell is listened to rather than read once because its value may not be there yet. The task
// ends with the first state that carries data, or throws when kSetupStateWait runs out.
QCoro::Task<SetupState> awaitSetupState(std::optional<std::int64_t> profileId) {
    state::Container &cells = appController().ref();
    // The listener holds its own reference to the completer, so neither side depends on the
    // other's lifetime.
    auto ready = std::make_shared<Completer<SetupState>>();
    // Kept in a local so that the watch lasts through the wait below and ends with this coroutine.
    state::Subscription watching = cells.listen(
        setupStateProvider(profileId),
        [ready](const state::AsyncValue<SetupState> &value) {
            // A value without data is passed over, so a failure inside the cell shows up here only
            // as the time-out.
            if (value.hasValue()) ready->complete(*value.valueOrNull());
        },
        true);
    auto waiting = ready->wait(kSetupStateWait);
    const std::optional<SetupState> state = co_await waiting;
    if (!state) throw std::runtime_error("setup state not ready");
    co_return *state;
}

// Both arguments are taken by value because the coroutine suspends while the engine reads the
// file. Without a profile id there is nothing to build, and the empty result is passed on:
// getProfile turns it into an empty object.
QCoro::Task<std::optional<MakeRealProfileState>> profileState(ClashConfig overlay, SetupState setupState) {
    if (!setupState.profileId()) co_return std::nullopt;
    const std::int64_t id = *setupState.profileId();
    auto reading = coreController().getConfig(id);
    const Json raw = co_await reading;
    // The cells are read after the engine has answered, so a network setting changed during that
    // wait is already counted.
    state::Container &cells = appController().ref();
    const NetworkProps network = cells.read(networkSettingProvider);
    std::vector<JsonMap::Entry> entries;
    entries.reserve(raw.size());
    for (const auto &[key, value] : raw.items()) entries.emplace_back(key, value);
    // The TUN part of the overlay is recomputed for the current route mode; the rest of the
    // overlay goes through as the caller gave it.
    co_return MakeRealProfileState({.profilesPath = appPath().profilesPath().toStdString(),
                                    .profileId = id,
                                    .rawConfig = JsonMap(std::move(entries)),
                                    .realPatchConfig = overlay.copyWith({.tun = overlay.tun().getRealTun(network.routeMode())}),
                                    .overrideDns = cells.read(overrideDnsProvider),
                                    .appendSystemDns = network.appendSystemDns(),
                                    .addedRules = setupState.addedRules(),
                                    .defaultUA = userAgent(globalState().packageInfo.version)});
}

// The result is empty unless the external controller is open, so a closed one gets no secret in
// the assembled profile.
std::optional<std::string> secretFor(const ClashConfig &overlay) {
    if (overlay.externalController() != ExternalControllerStatus::open) return std::nullopt;
    return controllerSecret(appPath().homeDirPath());
}

// What one apply reads when it starts: the overlay with the TUN state really in effect, the
// current profile's setup state and the engine's parse of its file.
QCoro::Task<SetupInputs> currentSetupInputs() {
    AppController &controller = appController();
    state::Container &cells = controller.ref();
    const ClashConfig patch = cells.read(patchClashConfigProvider);
    // The stored patch says what the user asked for, the other cell what is in effect. With enable
    // true in the patch and false in realTunEnableProvider, the overlay carries false.
    const ClashConfig overlay = patch.copyWith({.tun = patch.tun().copyWith({.enable = cells.read(realTunEnableProvider)})});
    const std::optional<Profile> profile = cells.read(currentProfileProvider);
    // The profile id is fixed here, before the first wait; a switch of profile during the waits
    // does not change which state this apply uses.
    auto waiting = awaitSetupState(profile ? std::optional<std::int64_t>(profile->id()) : std::nullopt);
    const SetupState setup = co_await waiting;
    auto building = profileState(overlay, setup);
    std::optional<MakeRealProfileState> state = co_await building;
    // The selections and test URL are read last, after both waits, so a proxy picked in the
    // meantime is included.
    co_return SetupInputs{std::move(state), controller.setupParams()};
}

// The steps run strictly in turn, since groups and providers are read from the engine after it has
// been set up. An exception ends the sequence, but an early return inside _setupConfig does not:
// the groups and providers are then still refreshed.
QCoro::Task<void> applySteps(std::function<void()> preloadInvoke) {
    auto setting = appController()._setupConfig(std::move(preloadInvoke));
    co_await setting;
    auto grouping = appController().updateGroups();
    co_await grouping;
    auto providers = appController().updateProviders();
    co_await providers;
}

// Sends the live settings without writing or loading a configuration file. The parameters are read
// before the admin check, the TUN state after it, and a check that does not succeed ends the
// update quietly.
QCoro::Task<void> liveUpdateSteps() {
    AppController &controller = appController();
    const UpdateParams params = controller.ref().read(updateParamsProvider);
    auto checking = controller._requestAdmin(params.tun().enable());
    const Result<bool> admin = co_await checking;
    if (!admin.isSuccess()) co_return;
    // Read after the check, so the engine gets the TUN state in effect once that wait is over, not
    // the one merely wished for in params.
    const bool realTun = controller.ref().read(realTunEnableProvider);
    auto updating = coreController().updateConfig(params.copyWith({.tun = params.tun().copyWith({.enable = realTun})}));
    // The engine reports failure as text: an empty string means success, and anything else becomes
    // an exception for the caller's safeRun. The panel's mode is then left as it was.
    const std::string error = co_await updating;
    if (!error.empty()) throw std::runtime_error(error);
    controller._syncRequestProxyMode();
}

// Both entries must return a task, so the synchronous running-time update is followed by a
// coroutine that finishes at once. That inner lambda captures nothing, so its coroutine needs
// nothing from the temporary.
std::vector<GlobalState::UpdateTask> updateTickTasks() {
    return {
        [] {
            appController().updateRunTime();
            return []() -> QCoro::Task<void> { co_return; }();
        },
        [] { return appController().updateTraffic(); },
    };
}

// The listeners and the tick start, and the running time is set at once so the proxy counts
// as started from here on.
QCoro::Task<void> startProxy() {
    auto starting = globalState().handleStart(updateTickTasks());
    co_await starting;
    appController().updateRunTime();
    // Must follow the running time: the mode depends on isStart(), which would otherwise still
    // describe a stopped proxy.
    appController()._syncRequestProxyMode();
}

} // namespace

// Builds a watch that reports changes of the profile id only. The first id seen is the baseline
// and is not reported: for 7, 7, 9 the listener is called once, with 9. The container is captured
// by reference and must outlive the watch.
Watch<std::optional<std::int64_t>> watchSetupProfileId(state::Container &cells) {
    return [&cells](std::function<void(const std::optional<std::int64_t> &)> listener) -> std::function<void()> {
        // Two levels of optional keep two cases apart: the outer one is empty until a state has
        // been seen, the inner one is empty when that state has no profile.
        auto seen = std::make_shared<std::optional<std::optional<std::int64_t>>>();
        auto subscription = std::make_shared<state::Subscription>(cells.listen(
            currentSetupStateProvider,
            [listener, seen](const std::optional<SetupState> &setup) {
                // A missing state leaves the remembered id alone, so 7, missing, 7 reports
                // nothing.
                if (!setup) return;
                const std::optional<std::int64_t> id = setup->profileId();
                if (*seen && **seen == id) return;
                // Taken before the id is stored, which would make every call look like a later
                // one. The id is in turn stored before the listener runs, so a change the listener
                // causes is compared with the new id.
                const bool baseline = !seen->has_value();
                *seen = id;
                if (!baseline) listener(id);
            },
            true));
        // Copies of this function share one subscription; calling one replaces it with an empty
        // subscription and so ends the watch.
        return [subscription] { *subscription = state::Subscription(); };
    };
}

SetupParams AppController::setupParams() const {
    SetupParams params;
    for (const auto &[group, proxy] : ref().read(selectedMapProvider)) params.selectedMap[group] = proxy;
    params.testUrl = ref().read(runtimeTestUrlProvider);
    return params;
}

// Assembles the real configuration and returns it without loading it into the engine. Warnings are
// logged and do not stop the result.
QCoro::Task<Json> AppController::getProfile(ClashConfig overlay, SetupState setupState) {
    auto building = profileState(overlay, std::move(setupState));
    const std::optional<MakeRealProfileState> state = co_await building;
    if (!state) co_return Json::object();
    auto assembling = makeRealProfileTask(*state, secretFor(overlay));
    RealProfile profile = co_await assembling;
    for (const auto &warning : profile.warnings)
        commonPrint().log(QString::fromStdString(warning), {.logLevel = LogLevel::warning});
    co_return std::move(profile.config);
}

// Passes three gates in order: engine initialised, controller still attached, admin check
// succeeded. Each early return is a normal end, not an exception, and leaves preloadInvoke
// uncalled.
QCoro::Task<void> AppController::_setupConfig(std::function<void()> preloadInvoke) {
    commonPrint().log(QStringLiteral("setup ===>"));
    auto asking = coreController().isInit();
    const bool initialised = co_await asking;
    if (!initialised) {
        auto initialising = coreController().init(static_cast<int>(ref().read(versionProvider)));
        const bool done = co_await initialising;
        if (!done) {
            commonPrint().log(QStringLiteral("setup skipped: core init failed"));
            co_return;
        }
    }
    // The container may have been detached during the waits above, and ref() is needed from here
    // on.
    if (!_ref) co_return;
    auto checking = _requestAdmin(ref().read(patchClashConfigProvider).tun().enable());
    const Result<bool> admin = co_await checking;
    // An error means the check restarted the engine, and the restart applies again.
    if (!admin.isSuccess()) co_return;
    // Created on the first apply and then reused. It is given functions rather than values, so the
    // inputs, path and secret can be read afresh when needed.
    if (!applier_)
        applier_ = std::make_shared<ConfigApplier>([] { return currentSetupInputs(); },
                                                   [] { return appPath().configFilePath(); },
                                                   [] { return std::optional<std::string>(controllerSecret(appPath().homeDirPath())); });
    // This extra reference keeps the applier alive across the wait, even if the member changes
    // meanwhile.
    std::shared_ptr<ConfigApplier> applier = applier_;
    auto applying = applier->apply(std::move(preloadInvoke));
    co_await applying;
}

// Either hands over to the hook, gives up when there is no engine to connect, or runs applySteps
// under loadingRun. The first two call preloadInvoke themselves, because updateStatus relies on it
// to start the proxy.
QCoro::Task<void> AppController::applyProfile(bool silence, std::function<void()> preloadInvoke) {
    if (hooks.applyProfile) {
        if (preloadInvoke) preloadInvoke();
        auto applying = hooks.applyProfile(silence);
        co_await applying;
        co_return;
    }
    if (!hooks.connectEngine) {
        if (preloadInvoke) preloadInvoke();
        commonPrint().log(QStringLiteral("applyProfile skipped: no engine"));
        co_return;
    }
    const std::optional<LoadingTag> tag = silence ? std::nullopt : std::optional<LoadingTag>(LoadingTag::proxies);
    auto applying = loadingRun([preloadInvoke] { return applySteps(preloadInvoke); }, tag, true);
    co_await applying;
}

// The debounced call cannot be awaited, so the apply is detached; it is silent and carries no
// loading tag.
void AppController::applyProfileDebounce() {
    debouncer().call(FunctionTag::applyProfile, [] { detach([] { return appController().applyProfile(true); }); });
}

// Handles stop, the start during start-up and the user's start. After each wait the container is
// checked again, and a detached controller ends the work before the cells or tray are touched.
QCoro::Task<void> AppController::updateStatus(bool isStart, bool isInit) {
    if (!isStart) {
        auto stopping = globalState().handleStop();
        co_await stopping;
        if (!_ref) co_return;
        coreController().resetTraffic();
        ref().notifier(trafficsProvider).clear();
        ref().notifier(totalTrafficProvider).setValue(Traffic());
        ref().notifier(runTimeProvider).setValue(std::nullopt);
        // Comes after the running time is cleared, so the stopped proxy yields the automatic mode.
        _syncRequestProxyMode();
    } else if (isInit) {
        globalState().needInitStatus = false;
        // The listeners and the tick start as soon as the engine has been told to load.
        auto applying = applyProfile(false, [] { detach([] { return startProxy(); }); });
        co_await applying;
        if (!_ref) co_return;
        // The detached startProxy sets the mode too, but the apply may have taken a while; this
        // brings it in line with the state at its end.
        _syncRequestProxyMode();
    } else {
        auto trying = tryStartCore();
        const bool restarted = co_await trying;
        if (!_ref) co_return;
        // Nothing is started here when tryStartCore reports a restart or start-up is not finished;
        // only the tray is refreshed.
        if (!restarted && ref().read(initProvider)) {
            auto starting = startProxy();
            co_await starting;
            if (!_ref) co_return;
            _syncRequestProxyMode();
            // The proxy starts first with what the engine already has, and the full apply follows
            // in the background.
            applyProfileDebounce();
        }
    }
    auto tray = updateTray();
    co_await tray;
}

// The apply is detached, so the old delays, logs and requests are dropped without waiting for its
// outcome.
void AppController::fullSetup() {
    if (!ref().read(initProvider)) return;
    ref().notifier(delayDataSourceProvider).setValue(DelayMap());
    detach([] { return appController().applyProfile(false); });
    ref().notifier(logsProvider).setValue(FixedList<Log>(500));
    ref().notifier(requestsProvider).setValue(FixedList<TrackerInfo>(500));
}

// Only the cells change here; no call to the engine is made. Global mode also moves the view to
// the GLOBAL group.
void AppController::changeMode(Mode mode) {
    ref().notifier(patchClashConfigProvider).update([mode](const ClashConfig &config) { return config.copyWith({.mode = mode}); });
    if (mode == Mode::global) updateCurrentGroupName("GLOBAL");
}

// The cells are read when the debounced call runs, so a burst of changes ends in one update with
// the latest values.
void AppController::updateConfigDebounce() {
    debouncer().call(FunctionTag::updateConfig, [] {
        detach([]() -> QCoro::Task<void> {
            auto running = appController().safeRun([] { return liveUpdateSteps(); });
            co_await running;
        });
    });
}

} // namespace novarel
