/*
 * Implements the tray interface on a QSystemTrayIcon and turns Qt's activation and menu signals
 * into leftPressed and itemChosen. The icon becomes visible with the first setIcon and stays
 * hidden once destroy has run.
 */
#include "manager/system_tray.h"

#include <QAction>
#include <QMenu>
#include <QSystemTrayIcon>

namespace novarel {

namespace {

class QtSystemTray : public SystemTray {
public:
    QtSystemTray() {
        connect(&icon_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
            if (reason == QSystemTrayIcon::Trigger) emit leftPressed();
        });
    }
    ~QtSystemTray() override { icon_.hide(); }

    void setIcon(const QString &path) override {
        icon_.setIcon(QIcon(path));
        // After destroy a new picture is still stored, but the icon does not come back.
        if (!destroyed_) icon_.show();
    }
    void setToolTip(const QString &text) override { icon_.setToolTip(text); }
    void setMenu(const QList<TrayMenuItem> &items) override {
        auto menu = std::make_unique<QMenu>();
        for (const TrayMenuItem &item : items) {
            if (item.kind == TrayMenuItem::Kind::separator) {
                menu->addSeparator();
                continue;
            }
            QAction *action = menu->addAction(item.text);
            action->setEnabled(item.enabled);
            // The id is captured by value, since the action outlives the caller's list.
            connect(action, &QAction::triggered, this, [this, id = item.id] { emit itemChosen(id); });
        }
        // setContextMenu takes no ownership, so the new menu is installed before the assignment
        // below deletes the old one.
        icon_.setContextMenu(menu.get());
        menu_ = std::move(menu);
    }
    void destroy() override {
        destroyed_ = true;
        icon_.hide();
    }

private:
    QSystemTrayIcon icon_;
    std::unique_ptr<QMenu> menu_;
    bool destroyed_ = false;
};

} // namespace

std::unique_ptr<SystemTray> makeSystemTray() { return std::make_unique<QtSystemTray>(); }

} // namespace novarel
