// The desktop theme against a settings portal of our own on a private session bus: the
// first reading, then each change the portal announces (and what it must not take), and the
// app's accent cell and generated scheme following the accent. Its own entry: the private
// bus must exist before Qt first connects to a session bus.
#include "global_state.h"
#include "platform/desktop_theme.h"
#include "providers/state.h"

#include "loop.h"

#include <QApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <string>

#include <sys/types.h>

using namespace novarel;

namespace {

const QString service = QStringLiteral("org.freedesktop.portal.Desktop");
const QString path = QStringLiteral("/org/freedesktop/portal/desktop");
const QString interface = QStringLiteral("org.freedesktop.portal.Settings");
const QString appearance = QStringLiteral("org.freedesktop.appearance");

QVariant accentValue(double r, double g, double b) {
    QDBusArgument argument;
    argument.beginStructure();
    argument << r << g << b;
    argument.endStructure();
    return QVariant::fromValue(argument);
}

// The portal's settings interface: Read answers what `values` holds (wrapped twice, as the
// portal does), and `announce` sends SettingChanged. Lives on its own thread and connection,
// so the app's blocking reads are answered while the test's thread waits.
class StandInPortal : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")
public:
    explicit StandInPortal(QDBusConnection connection) : connection_(std::move(connection)) {}

    void set(const QString &key, const QVariant &value) {
        std::lock_guard lock(mutex_);
        values_[key] = value;
    }
    void announce(const QString &group, const QString &key, const QVariant &value) {
        if (group == appearance) set(key, value);
        QDBusMessage signal = QDBusMessage::createSignal(path, interface, QStringLiteral("SettingChanged"));
        signal << group << key << QVariant::fromValue(QDBusVariant(value));
        connection_.send(signal);
    }

public slots:
    QDBusVariant Read(const QString &group, const QString &key, const QDBusMessage &message) {
        std::lock_guard lock(mutex_);
        ++reads;
        const auto found = values_.find(key);
        if (group != appearance || found == values_.end()) {
            message.setDelayedReply(true);
            connection_.send(message.createErrorReply(QStringLiteral("org.freedesktop.portal.Error.NotFound"),
                                                      QStringLiteral("no such setting")));
            return {};
        }
        return QDBusVariant(QVariant::fromValue(QDBusVariant(found->second)));
    }

public:
    std::atomic<int> reads = 0;

private:
    QDBusConnection connection_;
    std::mutex mutex_;
    std::map<QString, QVariant> values_;
};

QString busAddress;
StandInPortal *portal = nullptr;

TEST(DesktopPortal, TheThemeFollowsThePortalsReadingsAndChanges) {
    ASSERT_NE(portal, nullptr) << "no private bus";
    DesktopTheme &theme = DesktopTheme::instance(); // takes the first reading
    EXPECT_TRUE(test::waitUntil([&] { return theme.prefersDark(); }));
    EXPECT_EQ(theme.accentColor(), QColor::fromRgbF(0.2f, 0.4f, 0.6f));

    QSignalSpy changed(&theme, &DesktopTheme::changed);
    struct Step {
        const char *what;
        QString group;
        QString key;
        QVariant value;
        bool dark;
        std::optional<QColor> accent;
    };
    const QColor before = QColor::fromRgbF(0.2f, 0.4f, 0.6f);
    const QColor orange = QColor::fromRgbF(1.0f, 0.5f, 0.0f);
    const Step steps[] = {
        {"light asked", appearance, QStringLiteral("color-scheme"), QVariant::fromValue(2u), false, before},
        {"dark again", appearance, QStringLiteral("color-scheme"), QVariant::fromValue(1u), true, before},
        {"no preference is light", appearance, QStringLiteral("color-scheme"), QVariant::fromValue(0u), false, before},
        {"new accent", appearance, QStringLiteral("accent-color"), accentValue(1.0, 0.5, 0.0), false, orange},
        {"accent out of range: none", appearance, QStringLiteral("accent-color"), accentValue(2.0, 0.5, 0.0), false,
         std::nullopt},
        {"accent back", appearance, QStringLiteral("accent-color"), accentValue(1.0, 0.5, 0.0), false, orange},
        // What is not the appearance's colour scheme or accent changes nothing.
        {"other group", QStringLiteral("org.gnome.desktop.interface"), QStringLiteral("color-scheme"),
         QVariant::fromValue(1u), false, orange},
        {"accent of another type", appearance, QStringLiteral("accent-color"), QVariant::fromValue(QStringLiteral("#ff0000")),
         false, orange},
        {"scheme as text", appearance, QStringLiteral("color-scheme"), QVariant::fromValue(QStringLiteral("dark")), false,
         orange},
        {"dark last", appearance, QStringLiteral("color-scheme"), QVariant::fromValue(1u), true, orange},
    };
    for (const Step &step : steps) {
        QMetaObject::invokeMethod(portal, [&step] { portal->announce(step.group, step.key, step.value); },
                                  Qt::BlockingQueuedConnection);
        const bool expectChange = step.dark != theme.prefersDark() || step.accent != theme.accentColor();
        if (expectChange) {
            EXPECT_TRUE(test::waitUntil([&] { return theme.prefersDark() == step.dark && theme.accentColor() == step.accent; }))
                << step.what;
        } else {
            // A later announcement that does change proves this one was delivered and ignored.
            const int seen = changed.count();
            test::spin(std::chrono::milliseconds(50));
            EXPECT_EQ(changed.count(), seen) << step.what;
        }
        EXPECT_EQ(theme.prefersDark(), step.dark) << step.what;
        EXPECT_EQ(theme.accentColor(), step.accent) << step.what;
    }
}

TEST(DesktopPortal, TheAccentCellAndItsSchemeFollowTheAccent) {
    QTemporaryDir home;
    qputenv("XDG_DATA_HOME", home.path().toUtf8());
    GlobalStateInitHooks hooks;
    hooks.systemAccentColor = [] { return std::optional<QColor>(QColor(0x21, 0x96, 0xF3)); };
    state::Container *cells = test::await(globalState().init(10, hooks));
    const auto scheme = [cells] {
        return cells->read(genColorSchemeProvider(ColorSchemeArg({.brightness = Brightness::light, .ignoreConfig = true})));
    };
    EXPECT_EQ(cells->read(accentColorProvider), static_cast<std::int64_t>(QColor(0x21, 0x96, 0xF3).rgba()));
    const ColorScheme blue = scheme();

    std::vector<std::int64_t> heard;
    state::Subscription watch = cells->listen(accentColorProvider, [&heard](const std::int64_t &v) { heard.push_back(v); });
    globalState().updateAccentColor(QColor(0xE9, 0x1E, 0x63));
    EXPECT_EQ(cells->read(accentColorProvider), static_cast<std::int64_t>(QColor(0xE9, 0x1E, 0x63).rgba()));
    EXPECT_NE(scheme().primary, blue.primary) << "the scheme is generated from the new accent";
    globalState().updateAccentColor(QColor(0xE9, 0x1E, 0x63)); // the same reading again: no change
    globalState().updateAccentColor(std::nullopt);               // the desktop has none: the fallback
    EXPECT_EQ(cells->read(accentColorProvider), 0xFFD8C0C3);
    EXPECT_EQ(heard, (std::vector<std::int64_t>{static_cast<std::int64_t>(QColor(0xE9, 0x1E, 0x63).rgba()), 0xFFD8C0C3}));
}

// A private session bus for this program: "--fork" returns once it listens; its address and
// process id come on the standard output.
pid_t startPrivateBus() {
    FILE *out = popen("/usr/bin/dbus-daemon --session --fork --print-address=1 --print-pid=1 --nopidfile", "r");
    if (!out) return -1;
    char address[512] = {};
    char pid[32] = {};
    const bool read = std::fgets(address, sizeof address, out) && std::fgets(pid, sizeof pid, out);
    pclose(out);
    if (!read) return -1;
    busAddress = QString::fromLatin1(address).trimmed();
    qputenv("DBUS_SESSION_BUS_ADDRESS", busAddress.toLatin1());
    return static_cast<pid_t>(std::atol(pid));
}

} // namespace

int main(int argc, char **argv) {
    const pid_t bus = startPrivateBus();
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QThread portalThread;
    portalThread.start();
    if (bus > 0) {
        QDBusConnection connection = QDBusConnection::connectToBus(busAddress, QStringLiteral("stand-in portal"));
        portal = new StandInPortal(connection);
        portal->set(QStringLiteral("color-scheme"), QVariant::fromValue(2u));
        portal->set(QStringLiteral("accent-color"), accentValue(0.2, 0.4, 0.6));
        portal->moveToThread(&portalThread);
        if (!connection.registerService(service) ||
            !connection.registerObject(path, portal, QDBusConnection::ExportAllSlots))
            portal = nullptr;
    }
    // Qt holds back a session bus's deliveries until the loop has turned once, as the app's
    // running loop has by the time its window exists.
    QDBusConnection::sessionBus();
    // As the app starts: the first reading runs on a thread of its own, and a change the
    // portal announces after it, before the theme is first used, is not lost: the portal reads
    // light, then announces dark, which the first test expects.
    prefetchDesktopTheme();
    if (portal) {
        for (int waited = 0; portal->reads < 2 && waited < 5000; waited += 10)
            QThread::msleep(10);
        QMetaObject::invokeMethod(
            portal,
            [] { portal->announce(appearance, QStringLiteral("color-scheme"), QVariant::fromValue(1u)); },
            Qt::BlockingQueuedConnection);
    }
    // The loop turns long enough for the announcement to arrive before the first use.
    QTimer::singleShot(portal ? 300 : 0, &app, [] { QCoreApplication::exit(0); });
    QCoreApplication::exec();
    ::testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    portalThread.quit();
    portalThread.wait();
    if (bus > 0) kill(bus, SIGTERM);
    return result;
}

#include "desktop_portal_watch.moc"
