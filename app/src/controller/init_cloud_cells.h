#pragma once
// Where the cloud start-up step and the update check meet the app's state cells: the
// built-in proxy's port, the update releases, the setting autoCheckUpdate, and the cloud
// UI configuration that the native library pushes.
#include "bridge/wire/signals.h"
#include "controller/init_cloud_config.h"
#include "controller/init_update_check.h"
#include "providers/cloud_ui_config.h"
#include "state/cell.h"

namespace novarel {

// Stores the port in builtinProxyPortProvider, then hands it to the panel client (when
// given). The container must outlive the sink.
BuiltinProxyPortSink builtinProxyPortSink(state::Container &cells, BuiltinProxyPortSink panelClient = {});

// Reads the releases from cloudUpdaterProvider and autoCheckUpdate from the application
// settings. The container must outlive the environment.
void readFromCells(UpdateCheckEnvironment &environment, state::Container &cells);

} // namespace novarel
