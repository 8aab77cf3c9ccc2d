// The app's own process on a temporary home (offscreen, mirrors that do not answer, so
// start-up ends on the start-up error screen): what it stores on a first run, a second
// instance, the fallback screen when the entry's steps throw, the exit path with an engine
// that answers no command, and programs that dial the engine's control port (refusals
// counted after the engine attached, a flood of dials from another account).
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include "dial_flood.h"

#include <chrono>
#include <csignal>
#include <optional>

namespace {

const QString appProgram = QStringLiteral(NOVAREL_APP_PROGRAM);

class AppProcess {
public:
    explicit AppProcess(const QString &dataHome, const QString &program = appProgram, QStringList extraEnv = {},
                        QProcess::ProcessChannelMode channels = QProcess::MergedChannels) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_DATA_HOME"), dataHome);
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        // A mirror nobody listens on: the cloud step fails at once.
        env.insert(QStringLiteral("NOVAREL_MIRRORS"), QStringLiteral("https://127.0.0.1:9/novarel_v1.json"));
        env.insert(QStringLiteral("NOVAREL_KEY_FILE"), dataHome + QStringLiteral("/hub.key"));
        for (const auto &pair : extraEnv) env.insert(pair.section(QLatin1Char('='), 0, 0), pair.section(QLatin1Char('='), 1));
        process.setProcessEnvironment(env);
        process.setProcessChannelMode(channels);
        process.start(program, {});
    }
    ~AppProcess() {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(5000);
        }
    }
    void terminate() { ::kill(static_cast<pid_t>(process.processId()), SIGTERM); }
    QProcess process;
};

QString appHome(const QTemporaryDir &dir) { return dir.path() + QStringLiteral("/Novarel"); }

QString readFile(const QString &path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    return QString::fromUtf8(file.readAll());
}

bool waitFor(const std::function<bool()> &condition, int ms) {
    QElapsedTimer clock;
    clock.start();
    while (!condition()) {
        if (clock.elapsed() > ms) return false;
        QTest::qWait(20);
    }
    return true;
}

// The stored window width: the store's configuration is JSON text inside the store's JSON.
double storedWindowWidth(const QTemporaryDir &dir) {
    const auto store = QJsonDocument::fromJson(readFile(appHome(dir) + QStringLiteral("/preferences.json")).toUtf8());
    const auto config = QJsonDocument::fromJson(store.object().value(QStringLiteral("config")).toString().toUtf8());
    return config.object().value(QStringLiteral("windowProps")).toObject().value(QStringLiteral("width")).toDouble();
}

bool logContains(const QTemporaryDir &dir, const QString &text) {
    return readFile(appHome(dir) + QStringLiteral("/app.log")).contains(text);
}

} // namespace

// First run: defaults and version 1 are stored before anything else; start-up goes on to the
// cloud step, fails there with the error logged, and the end of the session exits with 0.
TEST(StartupProcessTest, FirstRunStoresDefaultsThenEndsOnTheErrorScreen) {
    QTemporaryDir dir;
    AppProcess app(dir.path());
    ASSERT_TRUE(waitFor([&] { return logContains(dir, QStringLiteral("application init failed: ")); }, 20000))
        << app.process.readAll().toStdString();
    // The store's first save reaches the file on a thread of its own, beside the start.
    QString store;
    EXPECT_TRUE(waitFor(
        [&] {
            store = readFile(appHome(dir) + QStringLiteral("/preferences.json"));
            return store.contains(QStringLiteral("\"config\""));
        },
        20000))
        << store.toStdString();
    EXPECT_TRUE(store.contains(QStringLiteral("\"version\":1")) ||
                store.contains(QStringLiteral("\"version\": 1")))
        << store.toStdString();
    EXPECT_TRUE(logContains(dir, QStringLiteral("[ERROR] [App] application init failed: Unable to load the required cloud configuration")));
    app.terminate();
    ASSERT_TRUE(app.process.waitForFinished(5000));
    EXPECT_EQ(app.process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(app.process.exitCode(), 0);
    EXPECT_TRUE(logContains(dir, QStringLiteral("[INFO] [App] exit")));
}

// Start at login is brought in line at every start: an entry left by an executable that has
// moved since points at the running one again, and a removed entry comes back, as long as
// the setting asks for it; with the setting off, an entry goes.
TEST(StartupProcessTest, TheStartAtLoginEntryIsRepairedAtStart) {
    QTemporaryDir dir;
    const QString config = dir.path() + QStringLiteral("/config");
    const QString entry = config + QStringLiteral("/autostart/Novarel.desktop");
    const QStringList env{QStringLiteral("XDG_CONFIG_HOME=") + config};
    auto storeSetting = [&](bool autoLaunch) {
        QDir().mkpath(appHome(dir));
        QFile store(appHome(dir) + QStringLiteral("/preferences.json"));
        ASSERT_TRUE(store.open(QIODevice::WriteOnly | QIODevice::Truncate));
        const QString inner = QStringLiteral("{\"appSettingProps\":{\"autoLaunch\":%1}}")
                                  .arg(autoLaunch ? QStringLiteral("true") : QStringLiteral("false"));
        QJsonObject outer{{QStringLiteral("version"), 1}, {QStringLiteral("config"), inner}};
        store.write(QJsonDocument(outer).toJson());
    };
    auto runOnce = [&](const std::function<bool()> &until) {
        AppProcess app(dir.path(), appProgram, env);
        const bool reached = waitFor(until, 20000);
        app.terminate();
        app.process.waitForFinished(10000);
        return reached;
    };
    auto pointsAtTheApp = [&] {
        const QString text = readFile(entry);
        return text.contains(QStringLiteral("Exec=\"") + QFileInfo(appProgram).absoluteFilePath() + QLatin1Char('"'));
    };

    storeSetting(true);
    QDir().mkpath(config + QStringLiteral("/autostart"));
    {
        QFile moved(entry);
        ASSERT_TRUE(moved.open(QIODevice::WriteOnly));
        moved.write("[Desktop Entry]\nType=Application\nName=Novarel\nExec=\"/opt/old-place/novarel\"\n");
    }
    EXPECT_TRUE(runOnce(pointsAtTheApp)) << "a moved executable: " << readFile(entry).toStdString();

    ASSERT_TRUE(QFile::remove(entry));
    EXPECT_TRUE(runOnce(pointsAtTheApp)) << "a removed entry comes back";

    storeSetting(false);
    EXPECT_TRUE(runOnce([&] { return !QFileInfo::exists(entry); })) << "the setting off removes it";
}

// A second instance ends at once with 0, before it reads, migrates or writes anything: the
// running instance's store and log stay as they were.
TEST(StartupProcessTest, SecondInstanceExitsAtOnceAndTouchesNothing) {
    QTemporaryDir dir;
    AppProcess first(dir.path());
    ASSERT_TRUE(waitFor([&] { return logContains(dir, QStringLiteral("application init failed")); }, 20000));
    // The running instance stores its window's place once the window is shown, which may
    // come after the failure is logged (later still in the sanitizer build): wait for that
    // write of its own before taking the store it must keep.
    ASSERT_TRUE(waitFor([&] { return storedWindowWidth(dir) > 0; }, 20000));
    const QString storeBefore = readFile(appHome(dir) + QStringLiteral("/preferences.json"));
    const QString logBefore = readFile(appHome(dir) + QStringLiteral("/app.log"));
    // A second instance that went on would stay up with its own window; that it ends at all
    // is the evidence, so the bound only has to outlast a loaded machine's process start.
    AppProcess second(dir.path());
    ASSERT_TRUE(second.process.waitForFinished(30000));
    EXPECT_EQ(second.process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.process.exitCode(), 0);
    EXPECT_EQ(first.process.state(), QProcess::Running);
    EXPECT_EQ(readFile(appHome(dir) + QStringLiteral("/preferences.json")), storeBefore);
    EXPECT_TRUE(readFile(appHome(dir) + QStringLiteral("/app.log")).startsWith(logBefore));
}

// A second start does not bring the running instance forward: a window kept hidden by the
// silent launch stays so (its window events say nothing of a show, a focus or a restore),
// and the second process ends with 0 having shown nothing.
TEST(StartupProcessTest, ASecondStartLeavesTheRunningInstancesHiddenWindowAsItIs) {
    QTemporaryDir dir;
    QDir().mkpath(appHome(dir));
    {
        QFile store(appHome(dir) + QStringLiteral("/preferences.json"));
        ASSERT_TRUE(store.open(QIODevice::WriteOnly | QIODevice::Truncate));
        const QJsonObject outer{{QStringLiteral("version"), 1},
                                {QStringLiteral("config"), QStringLiteral("{\"appSettingProps\":{\"silentLaunch\":true}}")}};
        store.write(QJsonDocument(outer).toJson());
    }
    AppProcess first(dir.path());
    ASSERT_TRUE(waitFor([&] { return logContains(dir, QStringLiteral("application init failed")); }, 20000));
    // Whatever the hidden start itself reported is done with by now; only what follows counts.
    QTest::qWait(500);
    first.process.readAll();
    AppProcess second(dir.path());
    ASSERT_TRUE(second.process.waitForFinished(30000));
    EXPECT_EQ(second.process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.process.exitCode(), 0);
    // Long enough for a request between the instances to have been served many times over.
    QTest::qWait(2000);
    const QString after = QString::fromUtf8(first.process.readAll());
    for (const QString &event : {QStringLiteral("[APP] focus"), QStringLiteral("[APP] restore"), QStringLiteral("[APP] resume")})
        EXPECT_FALSE(after.contains(event)) << event.toStdString() << " in: " << after.toStdString();
    EXPECT_EQ(first.process.state(), QProcess::Running);
}

// A link planted at the lock's name refuses the start out loud: the reason on the standard
// error and on the fallback screen (the process stays up with it), nothing stored, the link
// not followed, and a non-zero status once the screen goes.
TEST(StartupProcessTest, APlantedLockLinkRefusesTheStartOutLoud) {
    QTemporaryDir dir;
    QDir().mkpath(appHome(dir));
    const QString target = dir.path() + QStringLiteral("/precious.txt");
    {
        QFile file(target);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("precious");
    }
    const QString lock = appHome(dir) + QStringLiteral("/Novarel.lock");
    ASSERT_TRUE(QFile::link(target, lock));
    AppProcess app(dir.path());
    QString output;
    ASSERT_TRUE(waitFor(
        [&] {
            output += QString::fromUtf8(app.process.readAll());
            return output.contains(QStringLiteral("is not a regular file"));
        },
        20000))
        << output.toStdString() << " (ended: " << (app.process.state() == QProcess::NotRunning) << ", code "
        << app.process.exitCode() << ")";
    EXPECT_TRUE(output.contains(QStringLiteral("Novarel cannot start: ") + lock)) << output.toStdString();
    QTest::qWait(500);
    EXPECT_EQ(app.process.state(), QProcess::Running) << "the fallback screen shows the reason";
    EXPECT_FALSE(QFileInfo::exists(appHome(dir) + QStringLiteral("/preferences.json")));
    EXPECT_EQ(QFile(target).size(), 8) << "the link's target is left as it was";

    app.terminate();
    ASSERT_TRUE(app.process.waitForFinished(10000)) << "still running after SIGTERM";
    EXPECT_EQ(app.process.exitStatus(), QProcess::NormalExit);
    EXPECT_NE(app.process.exitCode(), 0);
}

// A deployment setting the app refuses ends the start as a planted lock link does: the
// reason on the standard error and on the fallback screen, nothing stored, and a non-zero
// status once the screen goes.
TEST(StartupProcessTest, ARefusedDeploymentSettingRefusesTheStartOutLoud) {
    QTemporaryDir dir;
    const struct {
        QString setting;
        QString reason;
    } cases[] = {
        {QStringLiteral("NOVAREL_HELPER_PORT=0"),
         QStringLiteral("NOVAREL_HELPER_PORT is not a port from 1 to 65535: \"0\"")},
        {QStringLiteral("NOVAREL_PANEL_URL=ftp://127.0.0.1/"), QStringLiteral("The panel URL in NOVAREL_PANEL_URL must be https")},
        {QStringLiteral("NOVAREL_DEPLOYMENT_FILE=") + dir.path() + QStringLiteral("/missing.json"),
         QStringLiteral("The deployment file ") + dir.path() + QStringLiteral("/missing.json cannot be read")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.setting.toStdString());
        AppProcess app(dir.path(), appProgram, {c.setting}, QProcess::SeparateChannels);
        QString errors;
        ASSERT_TRUE(waitFor(
            [&] {
                errors += QString::fromUtf8(app.process.readAllStandardError());
                return errors.contains(c.reason);
            },
            20000))
            << errors.toStdString() << " (ended: " << (app.process.state() == QProcess::NotRunning) << ", code "
            << app.process.exitCode() << ")";
        EXPECT_TRUE(errors.contains(QStringLiteral("Novarel cannot start: ") + c.reason)) << errors.toStdString();
        QTest::qWait(500);
        EXPECT_EQ(app.process.state(), QProcess::Running) << "the fallback screen shows the reason";
        EXPECT_FALSE(QFileInfo::exists(appHome(dir) + QStringLiteral("/preferences.json")));

        app.terminate();
        ASSERT_TRUE(app.process.waitForFinished(10000)) << "still running after SIGTERM";
        EXPECT_EQ(app.process.exitStatus(), QProcess::NormalExit);
        EXPECT_NE(app.process.exitCode(), 0);
    }
}

// Stored data of the current version that cannot be read makes the entry's migration step
// throw: the fallback screen shows it, nothing is logged, and the process stays up until
// it is closed or the session ends.
TEST(StartupProcessTest, AnEntryStepThatThrowsShowsTheFallbackScreen) {
    QTemporaryDir dir;
    QDir().mkpath(appHome(dir));
    QFile store(appHome(dir) + QStringLiteral("/preferences.json"));
    ASSERT_TRUE(store.open(QIODevice::WriteOnly));
    store.write(R"({"version": 1, "config": "{\"appSetting\": 5, \"themeProps\": []}"})");
    store.close();
    AppProcess app(dir.path());
    QTest::qWait(3000);
    EXPECT_EQ(app.process.state(), QProcess::Running) << app.process.readAll().toStdString();
    EXPECT_FALSE(logContains(dir, QStringLiteral("init status")));
    EXPECT_FALSE(logContains(dir, QStringLiteral("application init failed")));
    EXPECT_FALSE(QFileInfo::exists(appHome(dir) + QStringLiteral("/config.yaml")));

    // The end of the session ends the fallback screen too, with 0.
    app.terminate();
    ASSERT_TRUE(app.process.waitForFinished(10000)) << "still running after SIGTERM";
    EXPECT_EQ(app.process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(app.process.exitCode(), 0);
}

// An engine that answers no command: the session's end still ends the app with 0 within the
// 3 s watchdog.
TEST(StartupProcessTest, ExitWithAStalledEngineEndsWithinTheWatchdog) {
    QTemporaryDir dir;
    AppProcess app(dir.path(), appProgram,
                   {QStringLiteral("NOVAREL_ENGINE_LATE=*"), QStringLiteral("NOVAREL_ENGINE_LATE_MS=60000")});
    ASSERT_TRUE(waitFor([&] { return logContains(dir, QStringLiteral("connected to")); }, 20000))
        << app.process.readAll().toStdString();
    QTest::qWait(500);
    // The watchdog allows 3 s; the engine stalls for 60 s and the app's own command bounds
    // are 10 s or more, so an end within 8 s is the watchdog's doing, with room for a loaded
    // machine.
    app.terminate();
    ASSERT_TRUE(app.process.waitForFinished(8000));
    EXPECT_EQ(app.process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(app.process.exitCode(), 0);
}

using novarel::test::DialFlood;
using namespace std::chrono_literals;

namespace {

QString appLog(const QTemporaryDir &dir) { return readFile(appHome(dir) + QStringLiteral("/app.log")); }

// The control port on the command line of the engine the app started, as any local program can
// read it there.
std::optional<quint16> enginePortOf(qint64 appPid) {
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &entry : entries) {
        bool numeric = false;
        entry.toLongLong(&numeric);
        if (!numeric) continue;
        // The parent is the second field after the program name, which ends at the last ')'.
        const QString stat = readFile(QStringLiteral("/proc/%1/stat").arg(entry));
        const auto fields = stat.mid(stat.lastIndexOf(QLatin1Char(')')) + 2).split(QLatin1Char(' '));
        if (fields.size() < 2 || fields[1].toLongLong() != appPid) continue;
        QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(entry));
        if (!cmdline.open(QIODevice::ReadOnly)) continue;
        const auto arguments = cmdline.readAll().split('\0');
        if (arguments.size() >= 2 && arguments[0].endsWith("NovarelCore.exe")) {
            bool ok = false;
            const auto port = arguments[1].toUShort(&ok);
            if (ok) return port;
        }
    }
    return std::nullopt;
}

// Dials `port` and waits until the app closes the connection.
bool dialAndBeClosed(quint16 port) {
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    if (!socket.waitForConnected(5000)) return false;
    return socket.state() == QAbstractSocket::UnconnectedState || socket.waitForDisconnected(5000);
}

// The refusals the log counts in "closed <n> more connections" lines.
qulonglong countedRefusals(const QString &log) {
    static const QRegularExpression counted(QStringLiteral("engine control port: closed (\\d+) more connections"));
    qulonglong total = 0;
    for (auto it = counted.globalMatch(log); it.hasNext();) total += it.next().captured(1).toULongLong();
    return total;
}

} // namespace

// After the engine attached, the first refused dial is logged and the rest of the minute only
// counted; a session that ends within that minute still writes the count before "exit".
TEST(StartupProcessTest, RefusalsCountedAfterTheEngineAttachedAreLoggedAtExit) {
    QTemporaryDir dir;
    AppProcess app(dir.path());
    // The start-up ends on the error screen only after the engine attached and answered.
    ASSERT_TRUE(waitFor([&] { return logContains(dir, QStringLiteral("application init failed: ")); }, 20000))
        << app.process.readAll().toStdString();
    const auto port = enginePortOf(app.process.processId());
    ASSERT_TRUE(port) << "the engine's command line names the port";
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(dialAndBeClosed(*port)) << "dial " << i;
    ASSERT_TRUE(waitFor(
        [&] { return logContains(dir, QStringLiteral("engine control port: closed a connection that no engine start waits for")); },
        10000));
    EXPECT_EQ(countedRefusals(appLog(dir)), 0u) << "the other two wait for the end of the minute";

    app.terminate();
    ASSERT_TRUE(app.process.waitForFinished(10000)) << "still running after SIGTERM";
    EXPECT_EQ(app.process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(app.process.exitCode(), 0);
    const QString log = appLog(dir);
    EXPECT_EQ(countedRefusals(log), 2u) << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("[INFO] [App] exit")));
}

// Another account dials the port from 8 threads from before the engine dials until after the
// session's end: the engine still attaches and answers (start-up goes on to its cloud step),
// and SIGTERM ends the app in its orderly way, not through the watchdog that ends a loop that
// does not answer with status 1 after 3 s.
TEST(StartupProcessTest, AFloodOfDialsFromAnotherAccountHoldsUpNeitherTheStartNorTheExit) {
    if (const auto why = DialFlood::cannotRun(); !why.isEmpty()) GTEST_SKIP() << why.toStdString();
    QTemporaryDir dir;
    const QString gate = dir.filePath(QStringLiteral("dial"));
    AppProcess app(dir.path(), appProgram, {QStringLiteral("NOVAREL_ENGINE_CONNECT_WHEN=") + gate});
    std::optional<quint16> port;
    ASSERT_TRUE(waitFor([&] { return (port = enginePortOf(app.process.processId())).has_value(); }, 20000))
        << app.process.readAll().toStdString();

    // Longer than every wait below: a start or an exit that needs the flood to end fails them.
    DialFlood flood(*port, 8, 120s);
    ASSERT_TRUE(waitFor([&] { return logContains(dir, QStringLiteral("engine control port: closed a connection")); },
                        20000))
        << "the flood reaches the port";
    QTest::qWait(1000);
    {
        QFile dial(gate);
        ASSERT_TRUE(dial.open(QIODevice::WriteOnly));
    }
    EXPECT_TRUE(waitFor([&] { return logContains(dir, QStringLiteral("application init failed: ")); }, 30000))
        << "the engine never answered during the flood";
    ASSERT_TRUE(flood.running()) << "the flood went on throughout";

    app.terminate();
    ASSERT_TRUE(app.process.waitForFinished(10000)) << "still running after SIGTERM";
    EXPECT_EQ(app.process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(app.process.exitCode(), 0) << "the watchdog ended it";
    const QString log = appLog(dir);
    EXPECT_TRUE(log.contains(QStringLiteral("[INFO] [App] exit"))) << log.right(2000).toStdString();
    EXPECT_FALSE(log.contains(QStringLiteral("ending without the orderly exit")));
    EXPECT_GT(flood.stop(), 1000u);
    EXPECT_GT(countedRefusals(log), 1000u) << "every refusal of the flood is counted";
}
