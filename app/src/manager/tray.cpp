/*
 * Translates the app's state into an icon, a tooltip and a three-entry menu for the tray backend,
 * and routes the backend's signals back to the show and exit actions. Each update rebuilds menu_
 * and menuActions_ together; choose finds an id in the first and runs the entry at the same index
 * in the second.
 */
#include "manager/tray.h"

#include "common/utils.h"
#include "l10n/app_localizations.h"
#include "manager/render.h"

namespace novarel {

Tray::Tray(SystemTray *backend, Actions actions, QObject *parent)
    : QObject(parent), backend_(backend), actions_(std::move(actions)) {
    if (backend_) {
        connect(backend_, &SystemTray::itemChosen, this, &Tray::choose);
        connect(backend_, &SystemTray::leftPressed, this, [this] {
            if (actions_.show) actions_.show();
        });
    }
}

QString Tray::iconPath(bool isStart, bool tunEnable) {
    // A stopped state wins over the mode: false with tunEnable true still gives status_1.
    if (!isStart) return QStringLiteral(":/assets/images/icon/status_1.ico");
    return tunEnable ? QStringLiteral(":/assets/images/icon/status_3.ico") : QStringLiteral(":/assets/images/icon/status_2.ico");
}

void Tray::update(const TrayState &state) {
    const AppLocalizations *texts = AppLocalizations::current();
    const QString showText = texts ? texts->show() : QStringLiteral("Show");
    const QString exitText = texts ? texts->exitApp() : QStringLiteral("Exit");
    auto freshId = [] { return QString::fromStdString(Utils::id()); };
    menu_ = {
        {freshId(), TrayMenuItem::Kind::normal, showText, true},
        {freshId(), TrayMenuItem::Kind::separator, {}, false},
        {freshId(), TrayMenuItem::Kind::normal, exitText, true},
    };
    // Index for index with menu_; the empty function in the middle stands for the separator.
    menuActions_ = {actions_.show, {}, actions_.exit};
    // The menu is already built here, so choose works without a backend too.
    if (!backend_) return;
    backend_->setIcon(iconPath(state.isStart(), state.tunEnable()));
    backend_->setToolTip(toolTip());
    backend_->setMenu(menu_);
    updateTrayTitle();
}

void Tray::destroy() {
    if (backend_) backend_->destroy();
}

void Tray::choose(const QString &id) {
    for (qsizetype i = 0; i < menu_.size(); ++i) {
        if (menu_[i].id != id || menu_[i].kind != TrayMenuItem::Kind::normal) continue;
        // Copied, so that an action which calls update, replacing menuActions_, does not destroy
        // the function while it runs.
        const auto action = menuActions_[static_cast<std::size_t>(i)];
        if (action) action();
        Render::instance().active();
        return;
    }
}

} // namespace novarel
