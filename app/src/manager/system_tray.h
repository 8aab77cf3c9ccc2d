#pragma once
// The system tray facility: one icon with a tooltip and a context menu.
#include <QList>
#include <QObject>
#include <QString>

#include <memory>

namespace novarel {

struct TrayMenuItem {
    enum class Kind { normal, separator };
    QString id;
    Kind kind = Kind::normal;
    QString text;
    bool enabled = true;
    bool operator==(const TrayMenuItem &) const = default;
};

class SystemTray : public QObject {
    Q_OBJECT
public:
    virtual void setIcon(const QString &path) = 0;
    virtual void setToolTip(const QString &text) = 0;
    virtual void setMenu(const QList<TrayMenuItem> &items) = 0;
    // Removes the icon from the tray.
    virtual void destroy() = 0;

signals:
    // The left mouse button was pressed on the icon.
    void leftPressed();
    // A menu item was chosen.
    void itemChosen(const QString &id);
};

// QSystemTrayIcon; the context menu opens on the right button.
std::unique_ptr<SystemTray> makeSystemTray();

} // namespace novarel
