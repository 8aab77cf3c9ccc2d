// ProxiesControllerExt: the app's view of the engine's groups and providers, the proxy a group
// uses, the user's choices stored in the current profile, and latency results.
#include "common/debouncer.h"
#include "common/future_ext.h"
#include "controller/app_controller.h"
#include "controller/app_hooks.h"
#include "controller/setup_controller.h"
#include "core/core_controller.h"
#include "providers/app.h"
#include "providers/config.h"
#include "providers/state.h"
#include "common/detach.h"

#include <QTimer>

#include <map>
#include <memory>
#include <stdexcept>

namespace novarel {

namespace {

// The current profile changed by `change`, stored when `change` gives a new one.
template <class F> void putCurrentProfile(state::Container &cells, F change) {
    const std::optional<Profile> current = cells.read(currentProfileProvider);
    if (!current) return;
    // An empty result from change means nothing to store, which spares the profile list a needless
    // update.
    if (std::optional<Profile> changed = change(*current)) cells.notifier(profilesProvider).put(*changed);
}

// Reads its inputs from the cells on each call, so a repeated attempt by updateGroups works with
// the current sort type, delays and choices. All of them are read before the wait, and without a
// current profile the selection is empty.
QCoro::Task<List<Group>> readGroups() {
    state::Container &cells = appController().ref();
    const ProxiesSortType sortType = cells.read(proxiesStyleSettingProvider).sortType();
    DelayMap delays = cells.read(delayDataSourceProvider);
    std::string testUrl = cells.read(runtimeTestUrlProvider);
    const std::optional<Profile> profile = cells.read(currentProfileProvider);
    SelectedMap selected = profile ? profile->selectedMap() : SelectedMap();
    auto asking = coreController().getProxiesGroups(std::move(testUrl), std::move(delays), std::move(selected), sortType);
    List<Group> groups = co_await asking;
    co_return groups;
}

// Debounces per key: a newer call replaces only the pending call of its own key.
class KeyedDebouncer {
public:
    // Each call starts the 600 ms again. Calls for one key at 0 ms and 400 ms run once, at about
    // 1000 ms, with the second operation; a call for another key at 400 ms has its own timer and
    // runs as well.
    void call(const std::string &key, std::function<void()> operation) {
        auto &timer = timers_[key];
        if (!timer) {
            timer = std::make_unique<QTimer>();
            timer->setSingleShot(true);
        }
        // Drops the operation of the earlier call; without this both would run when the timer
        // fires.
        QObject::disconnect(timer.get(), &QTimer::timeout, nullptr, nullptr);
        QObject::connect(timer.get(), &QTimer::timeout, timer.get(), [this, key, operation = std::move(operation)] {
            // The timer is dropped first: the operation may debounce the same key again.
            auto found = timers_.find(key);
            if (found != timers_.end()) {
                // This code runs inside the timer's own signal, so the timer must not be destroyed
                // here. It is taken out of the map's ownership and freed later by the event loop.
                found->second.release()->deleteLater();
                timers_.erase(found);
            }
            operation();
        });
        timer->start(std::chrono::milliseconds(600));
    }
    // True only while the delay is running. The entry is gone before the operation starts, so a
    // change already being sent to the engine no longer counts as pending.
    bool isPending(const std::string &key) const {
        auto found = timers_.find(key);
        return found != timers_.end() && found->second && found->second->isActive();
    }

private:
    std::map<std::string, std::unique_ptr<QTimer>> timers_;
};

// One instance serves both changeProxyDebounce and isChangeProxyPending; with separate ones the
// second would never see a pending change.
KeyedDebouncer &changeProxyDebouncer() {
    static KeyedDebouncer debouncer;
    return debouncer;
}

} // namespace

// Always leaves a definite list when the cells are still there: the engine's groups, or an empty
// list when the engine is not initialised or a standard exception occurs. Such an exception is
// logged and does not reach the caller.
QCoro::Task<void> AppController::updateGroups() {
    try {
        auto asking = coreController().isInit();
        const bool initialised = co_await asking;
        if (!_ref) co_return;
        if (!initialised) {
            commonPrint().log(QStringLiteral("updateGroups skipped: core not initialized"));
            ref().notifier(groupsProvider).setValue(List<Group>());
            co_return;
        }
        commonPrint().log(QStringLiteral("updateGroups"), {.writeToFile = false});
        auto attempts = retry<List<Group>>([] { return readGroups(); }, [](const List<Group> &groups) { return groups.empty(); });
        List<Group> groups = co_await attempts;
        if (!_ref) co_return;
        ref().notifier(groupsProvider).setValue(std::move(groups));
    } catch (const std::exception &error) {
        commonPrint().log(QStringLiteral("updateGroups error: ") + QString::fromUtf8(error.what()));
        if (_ref) ref().notifier(groupsProvider).setValue(List<Group>());
    }
}

void AppController::updateGroupsDebounce() {
    // Calls under this tag are collected by the shared debouncer, and the update then runs
    // detached, so nobody waits for its end.
    debouncer().call(FunctionTag::updateGroups, [] { detach([] { return appController().updateGroups(); }); });
}

// Once the engine has replied, existing connections are closed or reset, depending on the
// closeConnections setting. It does not store the choice in the profile; updateCurrentSelectedMap
// does that.
QCoro::Task<void> AppController::changeProxy(std::string groupName, std::string proxyName) {
    auto changing = coreController().changeProxy(ChangeProxyParams{std::move(groupName), std::move(proxyName)});
    co_await changing; // the reply is not examined
    if (!_ref) co_return;
    if (ref().read(appSettingProvider).closeConnections())
        coreController().closeConnections();
    else
        coreController().resetConnections();
}

void AppController::changeProxyDebounce(std::string groupName, std::string proxyName) {
    // One pending change per group: a quick choice in another group must not drop this
    // group's change, or the engine would keep the old proxy while the profile shows the new.
    const std::string key = groupName;
    changeProxyDebouncer().call(key, [groupName = std::move(groupName), proxyName = std::move(proxyName)] {
        detach([groupName, proxyName]() -> QCoro::Task<void> {
            auto changing = appController().changeProxy(groupName, proxyName);
            co_await changing;
            // Asked for only after changeProxy has finished, so the groups are read with the
            // change already sent.
            appController().updateGroupsDebounce();
        });
    });
}

bool AppController::isChangeProxyPending(const std::string &groupName) const {
    return changeProxyDebouncer().isPending(groupName);
}

// Stores the choice in the profile only and does not tell the engine. With A using x and B using
// y, choosing z for B gives A x, B z in the same order; choosing z for an unknown group C appends
// it.
void AppController::updateCurrentSelectedMap(const std::string &groupName, const std::string &proxyName) {
    putCurrentProfile(ref(), [&](const Profile &profile) -> std::optional<Profile> {
        const std::string *chosen = profile.selectedMap().find(groupName);
        // Choosing the proxy that is already stored leaves the profile untouched.
        if (chosen && *chosen == proxyName) return std::nullopt;
        std::vector<TextMap::Entry> entries = profile.selectedMap().toVector();
        bool replaced = false;
        for (auto &entry : entries)
            if (entry.first == groupName) {
                entry.second = proxyName;
                replaced = true;
            }
        if (!replaced) entries.emplace_back(groupName, proxyName);
        return profile.copyWith({.selectedMap = TextMap(std::move(entries))});
    });
}

void AppController::updateCurrentGroupName(const std::string &groupName) {
    putCurrentProfile(ref(), [&](const Profile &profile) -> std::optional<Profile> {
        if (profile.currentGroupName() == groupName) return std::nullopt;
        return profile.copyWith({.currentGroupName = groupName});
    });
}

// Unlike the two methods above, this one does not compare first, so each call stores the profile
// again.
void AppController::updateCurrentUnfoldSet(const Set<std::string> &unfoldSet) {
    putCurrentProfile(ref(), [&](const Profile &profile) -> std::optional<Profile> {
        return profile.copyWith({.unfoldSet = unfoldSet});
    });
}

QCoro::Task<void> AppController::updateProviders() {
    auto asking = coreController().getExternalProviders();
    List<ExternalProvider> providers = co_await asking;
    if (!_ref) co_return;
    ref().notifier(providersProvider).setValue(std::move(providers));
}

// Returns the engine's error text, empty on success; exceptions are passed on. The updating mark
// is set before the first wait and cleared on each way out, as long as the cells still exist.
QCoro::Task<std::string> AppController::updateProvider(ExternalProvider provider) {
    const std::string key = ExternalProviderExt::updatingKey(provider);
    ref().notifier(isUpdatingProvider(key)).setValue(true);
    try {
        auto updating = coreController().updateExternalProvider(provider.name());
        const std::string error = co_await updating;
        // Only a successful update fetches the provider again; after an error the list keeps the
        // entry it had.
        if (error.empty()) {
            auto fetching = coreController().getExternalProvider(provider.name());
            const std::optional<ExternalProvider> fresh = co_await fetching;
            if (_ref) setProvider(fresh);
        }
        if (_ref) ref().notifier(isUpdatingProvider(key)).setValue(false);
        co_return error;
    } catch (...) {
        // Without this, a provider whose update threw would stay marked as updating.
        if (_ref) ref().notifier(isUpdatingProvider(key)).setValue(false);
        throw;
    }
}

void AppController::setProvider(const std::optional<ExternalProvider> &provider) {
    ref().notifier(providersProvider).setProvider(provider);
}

void AppController::setDelay(const Delay &delay) { ref().notifier(delayDataSourceProvider).setDelay(delay); }

std::int64_t AppController::addSortNum() { return ref().notifier(sortNumProvider).add(); }

} // namespace novarel
