#pragma once
// The tray icon: its picture tells whether the proxy runs and in which mode; its menu shows
// the window or exits.
#include "models/view_state.h"
#include "manager/system_tray.h"

#include <QObject>
#include <QPointer>

#include <functional>
#include <vector>

namespace novarel {

class Tray : public QObject {
    Q_OBJECT
public:
    struct Actions {
        std::function<void()> show;
        std::function<void()> exit;
    };

    Tray(SystemTray *backend, Actions actions, QObject *parent = nullptr);

    static QString iconPath(bool isStart, bool tunEnable);
    static QString toolTip() { return QStringLiteral("Novarel"); }

    // Icon, tooltip and a newly built menu in the current language.
    void update(const TrayState &state);
    // No effect here: the tray shows no title text.
    void updateTrayTitle() {}
    void destroy();

    const QList<TrayMenuItem> &menu() const { return menu_; }
    // Runs the chosen item's action, then draws for a while (Render::active); an id that no
    // item of the current menu has does nothing.
    void choose(const QString &id);

private:
    QPointer<SystemTray> backend_;
    Actions actions_;
    QList<TrayMenuItem> menu_;
    std::vector<std::function<void()>> menuActions_;
};

} // namespace novarel
