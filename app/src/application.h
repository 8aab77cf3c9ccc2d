#pragma once
// The root view of the app: the router's pages inside the manager layers, bound to the state
// container and the application controller; the theme and language of the settings; and the
// attachment of the controller once the root page stack exists.
#include "state/cell.h"

#include <QPointer>
#include <QWidget>

#include <memory>
#include <vector>

namespace novarel {

class RootView;
class RouterNotifier;
class SystemTray;
class Tray;
class WindowControl;
class ConnectivitySource;

class Application : public QWidget {
    Q_OBJECT
public:
    Application(WindowControl *control, state::Container &cells, QWidget *parent = nullptr);
    ~Application() override;

    RootView *rootView() const { return root_; }

    // Attaches the controller after the next drawn frame, again after every frame until the
    // router has built its root page stack; at most once.
    void scheduleAttach();

private:
    void attachAfterFrame();
    void applyTheme();
    void applyLocale();

    state::Container &cells_;
    RootView *root_ = nullptr;
    std::unique_ptr<RouterNotifier> routerNotifier_;
    std::unique_ptr<ConnectivitySource> connectivity_;
    std::unique_ptr<SystemTray> trayBackend_;
    std::unique_ptr<Tray> tray_;
    std::vector<state::Subscription> watches_;
    bool attachStarted_ = false;
    bool themeApplied_ = false;
};

} // namespace novarel
