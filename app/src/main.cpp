// The process entry: connect the native library (started once the first frame is out), read
// the stored configuration under the single-instance lock, build the state container,
// install the app-wide HTTP rule and show the root view; when one of these steps throws, a
// minimal window shows the error instead.
#include "application.h"
#include "bridge/native_bridge.h"
#include "common/app_fonts.h"
#include "common/app_path.h"
#include "common/app_version.h"
#include "common/common_print.h"
#include "common/completer.h"
#include "common/deployment.h"
#include "common/http_overrides.h"
#include "controller/app_controller.h"
#include "controller/app_hooks.h"
#include "global_state.h"
#include "l10n/app_localizations.h"
#include "l10n/locale_manager.h"
#include "common/utils.h"
#include "manager/app_window.h"
#include "manager/render.h"
#include "pages/init_error_screen.h"
#include "platform/desktop_theme.h"
#include "manager/window_control.h"
#include "platform/window_ext_host.h"
#include "channels/window_ext.h"
#include "providers/config.h"
#include "pages/root_view.h"
#include "providers/state.h"
#include "common/detach.h"
#include "common/memory_release.h"
#include "widgets/scroll/scrolling.h"
#include "widgets/text/outside_text.h"
#include "widgets/text/window_retexting.h"

#include <QApplication>
#include <QEvent>
#include <QTimer>
#include <QPointer>
#include <QOperatingSystemVersion>
#include <QStyleFactory>
#include <QVBoxLayout>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <utility>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

using namespace novarel;

namespace novarel {
void installStartupServices();
}

namespace {

// The operating system's major version as the engine expects it (Windows' own numbering).
int systemMajorVersion() {
#ifdef Q_OS_WIN
    return QOperatingSystemVersion::current().majorVersion();
#else
    return 10;
#endif
}

// Ends the process at once, without exit handlers. On Windows `_Exit` still runs every DLL's
// detach code (ExitProcess does), where a library may wait for threads the system has
// already stopped and the process then never ends; it is terminated there instead.
[[noreturn]] void endProcessNow(int code) {
#ifdef Q_OS_WIN
    ::TerminateProcess(::GetCurrentProcess(), static_cast<UINT>(code));
#endif
    std::_Exit(code);
}

// Ends the process quietly, as a second instance must: nothing shown, nothing logged.
[[noreturn]] void exitQuietly() { endProcessNow(0); }

// For the start-up benchmark: "first-frame" on the standard output once the window has
// drawn for the first time, when NOVAREL_REPORT_FIRST_FRAME is set.
class FirstFrameReport : public QObject {
public:
    explicit FirstFrameReport(QObject *parent) : QObject(parent) {}
    bool eventFilter(QObject *watched, QEvent *event) override {
        if (event->type() == QEvent::Paint) {
            watched->removeEventFilter(this);
            std::printf("first-frame\n");
            std::fflush(stdout);
        }
        return QObject::eventFilter(watched, event);
    }
};

// Runs an action once the window has drawn its first frame (after that frame is out).
class AfterFirstPaint : public QObject {
public:
    AfterFirstPaint(QWidget *window, std::function<void()> action) : QObject(window), action_(std::move(action)) {
        window->installEventFilter(this);
    }
    bool eventFilter(QObject *watched, QEvent *event) override {
        if (event->type() == QEvent::Paint && action_) {
            watched->removeEventFilter(this);
            QTimer::singleShot(0, this, std::exchange(action_, nullptr));
        }
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void()> action_;
};

struct Running {
    std::unique_ptr<QWidget> window;
    std::unique_ptr<WindowControl> control;
    AppHookWatches hookWatches;
};

Running &running() {
    static Running instance;
    return instance;
}

// The status the process ends with once the fallback screen has gone; a refused start is no
// success.
int fallbackExitCode = 0;

// Without the root view nothing else answers the end of the session (SIGTERM, the session
// manager, Windows' end-of-session message): the fallback screen closes, and the process
// ends with it. Taken up before the screen is built, which can take a while, so an end
// that comes meanwhile waits for the loop instead of ending the process unasked.
struct CloseFallbackOnTerminate : WindowExtListener {
    QPointer<QWidget> window;
    void onShouldTerminate() override {
        if (window) window->close();
        else QCoreApplication::exit(0);
    }
};

CloseFallbackOnTerminate &answerEndOfSessionOnFallback() {
    static CloseFallbackOnTerminate listener;
    static const bool listening = (windowExtManager().addListener(&listener), true);
    (void)listening;
    WindowExtHost::install();
    return listener;
}

// The fallback app: no router, no theme, English; only the start-up error screen.
void showFallback(const QString &error, int exitCode = 0) {
    fallbackExitCode = exitCode;
    auto &listener = answerEndOfSessionOnFallback();
    auto &app = running();
    app.window.reset();
    app.control.reset();
    auto *window = new QWidget;
    window->setWindowTitle(QStringLiteral("Novarel"));
    window->setAttribute(Qt::WA_DeleteOnClose);
    auto *layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(InitErrorScreen::forFallbackApp(error, [window] { window->close(); }, window));
    QObject::connect(window, &QObject::destroyed, [] { QCoreApplication::exit(0); });
    window->resize(680, 580);
    window->show();
    listener.window = window;
}

// A start that must not go on, said out loud: the reason on the standard error and on the
// fallback screen, and a non-zero status once the screen goes.
void refuseStart(const std::string &reason) {
    fallbackExitCode = EXIT_FAILURE;
    answerEndOfSessionOnFallback();
    std::fprintf(stderr, "%s\n", reason.c_str());
    std::fflush(stderr);
    showFallback(QString::fromStdString(reason), EXIT_FAILURE);
}

// Steps 3 to 6 of the entry; they run on the event loop because the stored data is read and
// migrated through the loop's workers.
QCoro::Task<void> startApplication() {
    const int version = systemMajorVersion();
    auto &app = running();
    app.window = std::make_unique<QWidget>();
    app.window->setWindowTitle(QStringLiteral("Novarel"));
    app.control = std::make_unique<WindowControl>(app.window.get());
    if (qEnvironmentVariableIsSet("NOVAREL_REPORT_FIRST_FRAME"))
        app.window->installEventFilter(new FirstFrameReport(app.window.get()));
    WindowControl *control = app.control.get();

    GlobalStateInitHooks hooks;
    // The desktop's light or dark preference and its accent colour (theme mode "system").
    hooks.platformBrightness = [] { return DesktopTheme::instance().prefersDark() ? Brightness::dark : Brightness::light; };
    hooks.systemAccentColor = [] { return DesktopTheme::instance().accentColor(); };
    const QString lockPath = appPath().lockFilePath();
    hooks.acquireLock = [lockPath] {
        appWindow().acquireLock(lockPath, exitQuietly);
        commonPrint().lockAcquired();
    };
    hooks.prepareWindow = [control, lockPath](const WindowProps &props) {
        appWindow().init(props, control, lockPath, exitQuietly);
    };
    auto initialising = globalState().init(version, hooks);
    state::Container *cells = co_await initialising;

    LocaleManager::instance().setRequestedLocale(
        Utils::getLocaleForString(globalState().startConfig->appSettingProps().locale()));

    PendrixHttpOverrides::install(PendrixHttpOverrides::Inputs{
        .mixedPort = [cells] { return static_cast<int>(cells->read(patchClashConfigProvider).mixedPort()); },
        .isStart = [cells] { return cells->read(isStartProvider); },
        .log = {},
    });

    // The account state, the panel client and the controller's sign-in and update checks.
    app.hookWatches = installAppHooks(*cells);

    auto &controller = appController();
    controller.hooks.platformBrightness = [] {
        return DesktopTheme::instance().prefersDark() ? Brightness::dark : Brightness::light;
    };
    QObject::connect(&DesktopTheme::instance(), &DesktopTheme::changed, qApp, [] {
        globalState().updateAccentColor(DesktopTheme::instance().accentColor());
        appController().updateBrightness();
    });
    controller.hooks.showWindow = [] { appWindow().show(); };
    // The engine starts after the first frame; a window that draws nothing (minimised by the
    // system, say) holds it back no longer than this bound.
    Completer<bool> drawn;
    controller.hooks.windowDrawn = [drawn] { return drawn.wait(std::chrono::milliseconds(500)); };
    controller.hooks.hideWindow = [] { appWindow().hide(); };
    controller.hooks.back = [] { System::back(); };
    controller.hooks.exitProcess = [] { System::exit(); };

    Render::instance().attach(app.window.get());
    auto *application = new Application(control, *cells, app.window.get());
    auto *layout = new QVBoxLayout(app.window.get());
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(application);
    application->rootView()->start();
    // The native library starts once the first frame is out, or at the controller's first
    // call into it when the window stays hidden. A start that fails there fails that call,
    // which ends initialisation on the start-up error screen with the library's message.
    new AfterFirstPaint(app.window.get(), [drawn]() mutable {
        try {
            nativeBridge().startPending();
        } catch (const NativeBridgeError &) {
            // Kept by the bridge and raised again by the first call that needs the library.
        }
        drawn.complete(true);
    });
    application->scheduleAttach();
}

} // namespace

int main(int argc, char *argv[]) {
    returnLargeBlocksWhenFreed();
    limitAllocatorArenas();
    QApplication app(argc, argv);
    // The desktop's theme is first needed once the stored configuration is read; until then
    // its reading runs beside the fonts and texts.
    prefetchDesktopTheme();
    QApplication::setApplicationName(QStringLiteral("Novarel"));
    QApplication::setApplicationVersion(QString::fromUtf8(appVersion().data(), static_cast<qsizetype>(appVersion().size())));
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    installWindowRetexting();
    installAppScrollBehavior();
    installPlainToolTips();
    try {
        // 1. The native library: its settings now, its start after the first frame (see
        // startApplication); nothing before the controller calls into it.
        exportDeploymentForNativeLibrary(deployment());
        nativeBridge().startBeforeFirstUse(NativeBridge::libraryPathBesideExecutable());
        // 2. Fonts and the texts before any widget exists.
        for (const auto &file : loadAppFonts(appFontsDirPath()).failedFiles)
            qWarning("could not load the font file %s", qUtf8Printable(file));
        AppLocalizations::load(Locale{QStringLiteral("en"), std::nullopt, std::nullopt});
        installStartupServices();
        // 3. to 6. run on the loop.
        detach([]() -> QCoro::Task<void> {
            try {
                auto starting = startApplication();
                co_await starting;
            } catch (const StartRefused &refused) {
                refuseStart(refused.what());
            } catch (const std::exception &error) {
                showFallback(QString::fromUtf8(error.what()));
            }
        });
    } catch (const DeploymentError &refused) {
        // A setting that points the app somewhere it will not go never goes away by itself.
        refuseStart(std::string("Novarel cannot start: ") + refused.what());
    } catch (const std::exception &error) {
        showFallback(QString::fromUtf8(error.what()));
    }
    int code = QApplication::exec();
    if (code == 0) code = fallbackExitCode;
    // The window goes while the application object still exists. When the loop ended without
    // the app's exit, the root view's disposal starts it, and the loop turns again until it
    // ends the process's run (the exit's watchdog bounds it).
    const bool exiting = appController().exitStarted();
    running().window.reset();
    if (!exiting && appController().exitStarted()) code = QApplication::exec();
    running().control.reset();
    // The native library has no way to be stopped: its threads (transfers, the built-in
    // proxy) may still run and post while exit handlers tear down what they use (OpenSSL's
    // cleanup, the bridge's port table). The log is flushed and the process ends here with
    // the loop's code, without those handlers.
    commonPrint().drain(std::chrono::seconds(1));
    std::fflush(nullptr);
    endProcessNow(code);
}
