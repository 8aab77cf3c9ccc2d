/*
 * Wraps the given child widget and turns outside changes into calls of the hooks. The watches made
 * in the constructor report configuration and group changes, while a signal and an event filter on
 * the application report lifecycle, hover and palette changes. Activation and hovering only resume
 * drawing; nothing here pauses it.
 */
#include "manager/app_state_manager.h"

#include "manager/render.h"

#include <QApplication>
#include <QEvent>
#include <QVBoxLayout>

namespace novarel {

AppStateManager::AppStateManager(QWidget *child, AppStateManagerHooks hooks, QWidget *parent)
    : QWidget(parent), hooks_(std::move(hooks)) {
    setObjectName(QStringLiteral("AppStateManager"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    if (child) layout->addWidget(child);
    configWatch_ = WatchHandle(hooks_.watchConfig, std::function<void(const Config &)>([this](const Config &config) {
                                   // lastConfig_ starts empty, so the first report always asks for
                                   // a save; after that, a report equal to the last one is
                                   // dropped.
                                   if (lastConfig_ && *lastConfig_ == config) return;
                                   lastConfig_ = config;
                                   if (hooks_.savePreferencesDebounce) hooks_.savePreferencesDebounce();
                               }));
    groupsWatch_ = WatchHandle(hooks_.watchNeedUpdateGroups, std::function<void(const bool &)>([this](const bool &) {
                                   if (hooks_.updateGroupsDebounce) hooks_.updateGroupsDebounce();
                               }));
    dnsWatch_ = WatchHandle(hooks_.watchAutoSetSystemDns, std::function<void(const bool &)>([](const bool &) {}));
    connect(qApp, &QGuiApplication::applicationStateChanged, this, &AppStateManager::onLifecycle);
    // Hovers anywhere in the window resume drawing; the brightness follows the palette.
    qApp->installEventFilter(this);
}

// The filter uses hooks_, so it comes off the application before the members are destroyed.
AppStateManager::~AppStateManager() { qApp->removeEventFilter(this); }

QString AppStateManager::lifecycleName(Qt::ApplicationState state) {
    switch (state) {
    case Qt::ApplicationActive: return QStringLiteral("resumed");
    case Qt::ApplicationInactive: return QStringLiteral("inactive");
    case Qt::ApplicationHidden: return QStringLiteral("hidden");
    case Qt::ApplicationSuspended: return QStringLiteral("paused");
    }
    return QStringLiteral("inactive");
}

void AppStateManager::onLifecycle(Qt::ApplicationState state) {
    if (hooks_.log) hooks_.log(lifecycleName(state));
    if (state == Qt::ApplicationActive) Render::instance().resume();
}

bool AppStateManager::eventFilter(QObject *watched, QEvent *event) {
    switch (event->type()) {
    case QEvent::Enter:
    case QEvent::HoverMove:
        // The filter sees events of objects that are not widgets too, so the type is checked
        // before the cast. Comparing windows leaves out hovers over other top-level windows, and
        // the paused() test keeps ordinary mouse movement from calling resume() each time.
        if (watched->isWidgetType() && static_cast<QWidget *>(watched)->window() == window() && Render::instance().paused())
            Render::instance().resume();
        break;
    case QEvent::ApplicationPaletteChange:
        // Other objects can receive this event type too; only the application's own one updates
        // the brightness.
        if (watched == qApp && hooks_.updateBrightness) hooks_.updateBrightness();
        break;
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace novarel
