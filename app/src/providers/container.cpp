/*
 * Builds the cell container from the application-state seeds, the settings seeds and the caller's
 * extras, in that order, and gives it a scheduler that queues work on the Qt event loop.
 */
#include "providers/container.h"

#include "providers/app.h"
#include "providers/config.h"
#include "providers/state.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>

namespace novarel {

state::Scheduler qtScheduler() {
    return [](std::function<void()> work) {
        QObject *context = QCoreApplication::instance();
        // Without an application object there is no event loop to queue on, so the work is
        // dropped.
        if (!context) return;
        QMetaObject::invokeMethod(context, std::move(work), Qt::QueuedConnection);
    };
}

AppContainer::AppContainer(const AppState &appState, const Config &config, std::vector<state::Seed> extraSeeds) {
    std::vector<state::Seed> seeds = buildAppStateOverrides(appState);
    for (auto &seed : buildConfigOverrides(config)) seeds.push_back(std::move(seed));
    for (auto &seed : extraSeeds) seeds.push_back(std::move(seed));
    container_ = std::make_unique<state::Container>(std::move(seeds), qtScheduler());
    // The listener captures the container's own address, not this wrapper.
    state::Container *cells = container_.get();
    pruning_ = cells->listen(groupsProvider, [cells](const List<Group> &groups) { pruneProxyCells(*cells, groups); });
}

} // namespace novarel
