#pragma once
// The root view: the router's pages inside the fixed chain of manager layers, outermost
// first AppEnvManager, StatusManager, ThemeManager, WindowManager, TrayManager,
// ProxyManager, AppStateManager, CoreManager, ConnectivityManager, WindowHeaderContainer.
#include "manager/proxy_manager.h"
#include "manager/app_state_manager.h"
#include "manager/core_manager.h"
#include "manager/status_manager.h"
#include "manager/theme_manager.h"
#include "manager/tray_manager.h"
#include "manager/window_manager.h"
#include "pages/app_router.h"
#include "platform/connectivity.h"

#include <QWidget>

#include <memory>

namespace novarel {

struct RootViewHooks {
    AppRouterHooks router;
    WindowManagerHooks window;
    TrayManagerHooks tray;
    // The proxy layer is left out while no proxy state is given.
    ProxyStateWatch proxyState;
    AppStateManagerHooks appState;
    CoreManagerHooks core;
    ThemeManagerHooks theme;
    std::function<void(const QStringList &)> onConnectivityChanged;
    StatusManager::Logger statusLogger;
    // The top offset of transient messages.
    Watch<double> overlayTopOffset;
};

class RootView : public QWidget {
    Q_OBJECT
public:
    RootView(WindowControl *control, RootViewHooks hooks, ConnectivitySource *connectivity = nullptr,
             QWidget *parent = nullptr);
    ~RootView() override;

    Router *router() const { return router_.get(); }
    StatusManager *statusManager() const { return status_; }
    WindowHeaderContainer *headerContainer() const { return header_; }

    // Starts routing at the initial location.
    void start();

private:
    std::unique_ptr<Router> router_;
    StatusManager *status_ = nullptr;
    WindowHeaderContainer *header_ = nullptr;
};

} // namespace novarel
