#include "manager/tray_manager.h"

#include <QVBoxLayout>

namespace novarel {

TrayManager::TrayManager(QWidget *child, TrayManagerHooks hooks, QWidget *parent)
    : QWidget(parent), hooks_(std::move(hooks)) {
    setObjectName(QStringLiteral("TrayManager"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    if (child) layout->addWidget(child);
    if (!hooks_.watchTrayState) return;
    // Start-up builds the tray from the state of now; every later difference rebuilds it,
    // the very first one included, whether or not the watch repeats the state of now.
    if (hooks_.readTrayState) last_ = hooks_.readTrayState();
    unwatch_ = hooks_.watchTrayState([this](const TrayState &state) {
        const bool changed = last_ && !(*last_ == state);
        last_ = state;
        if (changed && hooks_.updateTray) hooks_.updateTray();
    });
}

TrayManager::~TrayManager() {
    if (unwatch_) unwatch_();
}

} // namespace novarel
