#pragma once
// Reacts to the app's lifecycle and the system brightness, saves the configuration after
// changes and refreshes the proxy groups when they need it.
#include "manager/watch.h"
#include "models/config.h"

#include <QWidget>

#include <functional>

namespace novarel {

struct AppStateManagerHooks {
    Watch<Config> watchConfig;            // changes only
    std::function<void()> savePreferencesDebounce;
    Watch<bool> watchNeedUpdateGroups;    // changes only; the value is not read
    std::function<void()> updateGroupsDebounce;
    // Kept watched so that its cells stay alive; nothing to do on this platform.
    Watch<bool> watchAutoSetSystemDns;
    std::function<void()> updateBrightness;
    // Lines that go to the console and the in-app list, not to the log file.
    std::function<void(const QString &)> log;
};

class AppStateManager : public QWidget {
    Q_OBJECT
public:
    AppStateManager(QWidget *child, AppStateManagerHooks hooks, QWidget *parent = nullptr);
    ~AppStateManager() override;

    // The lifecycle state's name as the app logs it: resumed, inactive, hidden or paused.
    static QString lifecycleName(Qt::ApplicationState state);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void onLifecycle(Qt::ApplicationState state);

    AppStateManagerHooks hooks_;
    std::optional<Config> lastConfig_;
    WatchHandle configWatch_;
    WatchHandle groupsWatch_;
    WatchHandle dnsWatch_;
};

} // namespace novarel
