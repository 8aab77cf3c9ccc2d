#pragma once
// What the controller's own tests start from: fresh global state under a temporary home,
// this process holding the instance lock, and the app controller told to leave out the
// engine and the cloud configuration. Each test sets its other hooks, then attaches.
#include "common/common_print.h"
#include "controller/app_controller.h"
#include "global_state.h"
#include "loop.h"

#include <QTemporaryDir>
#include <QWidget>

namespace novarel::test {

struct ControllerHome {
    QTemporaryDir home;
    state::Container *cells = nullptr;
    QWidget context;
    AppController &controller = appController();

    ControllerHome() {
        qputenv("XDG_DATA_HOME", home.path().toUtf8());
        commonPrint().lockAcquired();
        cells = await(globalState().init(10));
        controller.hooks.connectEngine = false;
        controller.hooks.loadCloudConfig = false;
    }

    void attach() { await(controller.attach(&context, cells)); }
};

} // namespace novarel::test
