// The desktop portal's appearance settings (org.freedesktop.portal.Settings): its
// "color-scheme" and "accent-color", read once at start and followed through its
// SettingChanged signal. Without a session bus or a portal the app stays light.
#include "platform/desktop_theme.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>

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

class PortalWatch : public QObject {
    Q_OBJECT
public:
    explicit PortalWatch(DesktopTheme &theme) : QObject(&theme), theme_(theme) {}

    void start() {
        QDBusConnection bus = QDBusConnection::sessionBus();
        if (!bus.isConnected()) return;
        // The bus finds the slot's argument types by name, so the variant type must be known
        // by its name first; otherwise the hook is silently refused and no change arrives.
        qRegisterMetaType<QDBusVariant>();
        if (!bus.connect(portalService, portalPath, settingsInterface, QStringLiteral("SettingChanged"), this,
                         SLOT(settingChanged(QString, QString, QDBusVariant))))
            qWarning("the desktop's appearance changes cannot be followed");
        for (const QString &key : {colorSchemeKey, accentKey}) {
            QDBusMessage call = QDBusMessage::createMethodCall(portalService, portalPath, settingsInterface,
                                                               QStringLiteral("Read"));
            call << appearance << key;
            const QDBusMessage reply = bus.call(call, QDBus::Block, readBoundMs);
            if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty())
                apply(key, unwrapped(reply.arguments().constFirst()));
        }
    }

public slots:
    void settingChanged(const QString &group, const QString &key, const QDBusVariant &value) {
        if (group == appearance) apply(key, unwrapped(value.variant()));
    }

private:
    void apply(const QString &key, const QVariant &value) {
        if (key == colorSchemeKey) {
            bool ok = false;
            const uint scheme = value.toUInt(&ok);
            if (ok) theme_.updateDark(portalPrefersDark(scheme));
        } else if (key == accentKey && value.userType() == qMetaTypeId<QDBusArgument>()) {
            const QDBusArgument argument = qvariant_cast<QDBusArgument>(value);
            if (argument.currentSignature() != QLatin1String("(ddd)")) return;
            double red = -1, green = -1, blue = -1;
            argument.beginStructure();
            argument >> red >> green >> blue;
            argument.endStructure();
            theme_.updateAccent(portalAccentColor(red, green, blue));
        }
    }

    DesktopTheme &theme_;
};

} // namespace

void watchDesktopTheme(DesktopTheme &theme) { (new PortalWatch(theme))->start(); }

} // namespace novarel

#include "desktop_theme_linux.moc"
