#pragma once
// The tray layer of the root view: rebuilds the tray whenever the tray state changes by value.
#include "models/view_state.h"

#include <QWidget>

#include <functional>
#include <optional>

namespace novarel {

struct TrayManagerHooks {
    // Watches trayStateProvider; the answer ends the watch. It may or may not deliver the
    // current value first.
    std::function<std::function<void()>(std::function<void(const TrayState &)>)> watchTrayState;
    // The current value of trayStateProvider, which start-up builds the tray from.
    std::function<TrayState()> readTrayState;
    // AppController::updateTray.
    std::function<void()> updateTray;
};

class TrayManager : public QWidget {
    Q_OBJECT
public:
    TrayManager(QWidget *child, TrayManagerHooks hooks, QWidget *parent = nullptr);
    ~TrayManager() override;

private:
    TrayManagerHooks hooks_;
    std::optional<TrayState> last_;
    std::function<void()> unwatch_;
};

} // namespace novarel
