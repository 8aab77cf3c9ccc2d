// The desktop portal's appearance settings (org.freedesktop.portal.Settings): its
// "color-scheme" and "accent-color", read once at start (on a thread of its own, begun early,
// since connecting to the bus and the portal's answers take a while) and followed through its
// SettingChanged signal. Without a session bus or a portal the app stays light.
#include "platform/desktop_theme.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>

#include <future>
#include <system_error>
#include <utility>
#include <vector>

namespace novarel {

namespace {

const QString portalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString portalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString settingsInterface = QStringLiteral("org.freedesktop.portal.Settings");
const QString appearance = QStringLiteral("org.freedesktop.appearance");
const QString colorSchemeKey = QStringLiteral("color-scheme");
const QString accentKey = QStringLiteral("accent-color");
// The start waits this long for the portal at most, once.
constexpr int readBoundMs = 500;

// Read answers a variant holding the value's variant; SettingChanged gives the value's.
QVariant unwrapped(QVariant value) {
    for (int depth = 0; depth < 4 && value.userType() == qMetaTypeId<QDBusVariant>(); ++depth)
        value = qvariant_cast<QDBusVariant>(value).variant();
    return value;
}

// What the first reading found, key by key, in the order read.
using Readings = std::vector<std::pair<QString, QVariant>>;

// Receives the portal's SettingChanged on the app's thread. Until the theme exists, a change
// is kept and applied after the first reading, so that none that came between the two is lost.
class PortalWatch : public QObject {
    Q_OBJECT
public:
    PortalWatch() = default;

    void adopt(DesktopTheme &theme, const Readings &first) {
        theme_ = &theme;
        setParent(&theme);
        for (const auto &[key, value] : first)
            apply(key, value);
        for (const auto &[key, value] : std::exchange(early_, {}))
            apply(key, value);
    }

public slots:
    void settingChanged(const QString &group, const QString &key, const QDBusVariant &value) {
        if (group != appearance) return;
        if (theme_)
            apply(key, unwrapped(value.variant()));
        else
            early_.emplace_back(key, unwrapped(value.variant()));
    }

private:
    void apply(const QString &key, const QVariant &value) {
        if (key == colorSchemeKey) {
            bool ok = false;
            const uint scheme = value.toUInt(&ok);
            if (ok) theme_->updateDark(portalPrefersDark(scheme));
        } else if (key == accentKey && value.userType() == qMetaTypeId<QDBusArgument>()) {
            const QDBusArgument argument = qvariant_cast<QDBusArgument>(value);
            if (argument.currentSignature() != QLatin1String("(ddd)")) return;
            double red = -1, green = -1, blue = -1;
            argument.beginStructure();
            argument >> red >> green >> blue;
            argument.endStructure();
            theme_->updateAccent(portalAccentColor(red, green, blue));
        }
    }

    DesktopTheme *theme_ = nullptr;
    Readings early_;
};

// Connects to the session bus, follows SettingChanged into `watch`, then reads both settings.
// Connecting starts Qt's bus thread and waits for it; this runs on a thread of its own.
Readings readPortal(PortalWatch *watch) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) return {};
    // The bus finds the slot's argument types by name, so the variant type must be known by
    // its name first; otherwise the hook is silently refused and no change arrives.
    qRegisterMetaType<QDBusVariant>();
    // Followed before the first reading, so that a change in between is not missed.
    if (!bus.connect(portalService, portalPath, settingsInterface, QStringLiteral("SettingChanged"), watch,
                     SLOT(settingChanged(QString, QString, QDBusVariant))))
        qWarning("the desktop's appearance changes cannot be followed");
    Readings readings;
    for (const QString &key : {colorSchemeKey, accentKey}) {
        QDBusMessage call = QDBusMessage::createMethodCall(portalService, portalPath, settingsInterface,
                                                           QStringLiteral("Read"));
        call << appearance << key;
        const QDBusMessage reply = bus.call(call, QDBus::Block, readBoundMs);
        if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty())
            readings.emplace_back(key, unwrapped(reply.arguments().constFirst()));
    }
    return readings;
}

struct Prefetched {
    PortalWatch *watch = nullptr;
    std::future<Readings> readings;
};

Prefetched &prefetched() {
    static Prefetched instance;
    return instance;
}

} // namespace

void prefetchDesktopTheme() {
    Prefetched &pending = prefetched();
    if (pending.watch) return;
    pending.watch = new PortalWatch;
    try {
        pending.readings = std::async(std::launch::async, readPortal, pending.watch);
    } catch (const std::system_error &) {
        // No thread to be had: the reading waits for the first use, on its thread.
        pending.readings = std::async(std::launch::deferred, readPortal, pending.watch);
    }
}

void watchDesktopTheme(DesktopTheme &theme) {
    prefetchDesktopTheme();
    Prefetched &pending = prefetched();
    // Each read is bounded, so this wait is too.
    pending.watch->adopt(theme, pending.readings.get());
}

} // namespace novarel

#include "desktop_theme_linux.moc"
