#pragma once
// The app's state container: created once at start-up with the application-state seeds
// followed by the settings seeds, running its posted work on the Qt event loop.
#include "models/app_state.h"
#include "models/config.h"
#include "state/cell.h"

#include <memory>
#include <vector>

namespace novarel {

// Posts work to the Qt event loop of the calling thread's application object.
state::Scheduler qtScheduler();

class AppContainer {
public:
    // extraSeeds come after the twenty application-state and eleven settings seeds.
    AppContainer(const AppState &appState, const Config &config, std::vector<state::Seed> extraSeeds = {});
    state::Container &cells() { return *container_; }

private:
    std::unique_ptr<state::Container> container_;
    // Releases per-proxy cells of names that left the groups.
    state::Subscription pruning_;
};

} // namespace novarel
