#pragma once
// Building the proxy groups from the engine's flat proxy map, in a background worker.
#include "models/app_state.h"
#include "models/proxy_group.h"

#include <QCoroTask>

namespace novarel {

// The building steps themselves; runs on any thread.
List<Group> buildGroups(const ComputeGroupsState &state);

// Runs buildGroups in a short-lived background worker with a copy of the input; an error
// inside the worker is the error of this call.
QCoro::Task<List<Group>> toGroupsTask(ComputeGroupsState state);

} // namespace novarel
