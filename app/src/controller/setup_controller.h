#pragma once
// The core of AppController::_setupConfig: assemble the configuration, store it
// enciphered as "config.yaml" and have the engine load it, one run at a time.
#include "core/action.h"
#include "core/make_real_profile.h"
#include "manager/watch.h"
#include "state/cell.h"

#include <QCoroTask>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace novarel {

// What one run reads of the app's state when it starts.
struct SetupInputs {
    // None when there is no current profile: the engine gets the empty configuration.
    std::optional<MakeRealProfileState> state;
    SetupParams params;
};

// Applies are single-flight: a request while a run is under way marks the state dirty and
// one more run follows with what the state is then, so an older assembly never lands after
// a newer one. Requests that arrive during a run share that one follow-up run.
class ConfigApplier {
public:
    // Reads the state when a run starts (it may ask the engine for the profile's parse).
    using Snapshot = std::function<QCoro::Task<SetupInputs>()>;
    ConfigApplier(Snapshot snapshot, std::function<QString()> configPath,
                  std::function<std::optional<std::string>()> controllerSecret);

    // Completes when a run that read the state after this call has ended; that run's
    // failure (an assembly error, an encipher failure or time-out, the engine's error text)
    // is raised. preloadInvoke runs once the engine's command has been sent.
    QCoro::Task<void> apply(std::function<void()> preloadInvoke = {});

    // How many runs have started (for tests and the log).
    int runs() const;

    struct State; // what every copy of one applier shares

private:
    std::shared_ptr<State> state_;
};

// The profile id of the current setup state, heard when it changes: a state still loading
// is not a change, and the value when the watch begins is only the baseline.
Watch<std::optional<std::int64_t>> watchSetupProfileId(state::Container &cells);

// A snapshot that is already at hand.
QCoro::Task<SetupInputs> readySetupInputs(SetupInputs inputs);

// The random secret of the engine's external controller, kept in `homeDir` (created on the
// first call, readable by its owner only). Throws std::runtime_error when it cannot be kept.
std::string controllerSecret(const QString &homeDir);

} // namespace novarel
