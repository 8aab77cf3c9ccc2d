/*
 * Connects the start-up step and the update check to the state container through lambdas that hold
 * it by reference and go to the cells anew at each call.
 */
#include "controller/init_cloud_cells.h"

#include "providers/app.h"
#include "providers/config.h"
#include "providers/preferences.h"

namespace novarel {

BuiltinProxyPortSink builtinProxyPortSink(state::Container &cells, BuiltinProxyPortSink panelClient) {
    return [&cells, panelClient = std::move(panelClient)](std::uint16_t port) {
        cells.notifier(builtinProxyPortProvider).setValue(port);
        // Calling an empty std::function would throw, and the panel client is optional.
        if (panelClient) panelClient(port);
    };
}

void readFromCells(UpdateCheckEnvironment &environment, state::Container &cells) {
    environment.updater = [&cells] { return cells.read(cloudUpdaterProvider); };
    environment.autoCheckUpdate = [&cells] { return cells.read(appSettingProvider).autoCheckUpdate(); };
}

} // namespace novarel
