#include "common/layout_constants.h"

#include <QtGlobal>

#ifdef Q_OS_WIN
#include <QSettings>
#endif

namespace novarel {

namespace {

double readPlatformTextScaleFactor() {
#ifdef Q_OS_WIN
    // The "Make text bigger" accessibility setting, in per cent (100 to 225).
    const QSettings accessibility(QStringLiteral("HKEY_CURRENT_USER\\SOFTWARE\\Microsoft\\Accessibility"),
                                  QSettings::NativeFormat);
    bool ok = false;
    const int percent = accessibility.value(QStringLiteral("TextScaleFactor"), 100).toInt(&ok);
    if (ok && percent >= 100 && percent <= 225) return percent / 100.0;
#endif
    // Other desktops expose no separate text scale; font sizes follow their own settings.
    return 1.0;
}

} // namespace

double defaultTextScaleFactor() {
    static const double factor = readPlatformTextScaleFactor();
    return factor;
}

} // namespace novarel
