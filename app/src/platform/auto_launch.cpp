/*
 * Brings the login entry into line with the wanted setting, touching the platform only when its
 * present state differs.
 */
#include "platform/auto_launch.h"

#include <QCoreApplication>

namespace novarel {

void AutoLaunch::updateStatus(bool wanted) {
    if (platform_->isEnable() == wanted) return;
    if (wanted) platform_->enable();
    else platform_->disable();
}

AutoLaunch &autoLaunch() {
    static AutoLaunch instance(makeAutoLaunchPlatform(QStringLiteral("Novarel"), QCoreApplication::applicationFilePath()));
    return instance;
}

} // namespace novarel
