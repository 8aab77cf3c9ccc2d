/*
 * Assembles the app's root widget from the inside out: each manager wraps the layer built before
 * it, and the last one fills the window's column. The order of the statements is therefore the
 * nesting order, and moving one changes which layers it encloses. Routing does not begin in the
 * constructor but waits for start().
 */
#include "pages/root_view.h"

#include "manager/connectivity_manager.h"
#include "router/overlay_navigation.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QShortcut>
#include <QVBoxLayout>

namespace novarel {

RootView::RootView(WindowControl *control, RootViewHooks hooks, ConnectivitySource *connectivity, QWidget *parent)
    : QWidget(parent), router_(makeAppRouter(hooks.router)) {
    setObjectName(QStringLiteral("RootView"));
    // Reads handleBackOrExit before hooks.window is moved into WindowManager below; in the other
    // order the header would get a moved-from hook.
    header_ = new WindowHeaderContainer(router_->rootStack(), control, hooks.window.handleBackOrExit);
    QWidget *layer = new ConnectivityManager(header_, connectivity, hooks.onConnectivityChanged);
    layer = new CoreManager(layer, std::move(hooks.core));
    layer = new AppStateManager(layer, std::move(hooks.appState));
    if (hooks.proxyState) layer = new ProxyManager(layer, std::move(hooks.proxyState));
    layer = new TrayManager(layer, std::move(hooks.tray));
    layer = new WindowManager(layer, control, std::move(hooks.window));
    layer = new ThemeManager(layer, std::move(hooks.theme));
    status_ = new StatusManager(layer, std::move(hooks.statusLogger));
    status_->followTopOffset(std::move(hooks.overlayTopOffset));
    layer = new AppEnvManager(status_);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(layer);

    // Escape and the mouse's back button go through the app's one back chain.
    BackRequestFilter::install();
}

RootView::~RootView() = default;

void RootView::start() { router_->start(); }

} // namespace novarel
