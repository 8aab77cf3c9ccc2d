/*
 * Builds the app's root widget and ties together the screens, the state cells and the process-wide
 * controllers. The constructor fills one set of hooks, callbacks through which the pages reach
 * cells, engine and controller, and moves it into the root view, so the set must be complete
 * before that view is made. Cell listeners then keep theme and language in step with the settings.
 * Attachment is a separate, later phase: it waits for the router's page stack, then starts a
 * detached task whose failure lands in the init error cell.
 */
#include "application.h"

#include "common/common_print.h"
#include "common/utils.h"
#include "controller/app_controller.h"
#include "controller/app_hooks.h"
#include "controller/setup_controller.h"
#include "core/core_controller.h"
#include "global_state.h"
#include "l10n/locale_manager.h"
#include "manager/app_window.h"
#include "manager/connectivity_manager.h"
#include "manager/tray.h"
#include "widgets/animation/cross_fade.h"
#include "pages/cell_hooks.h"
#include "pages/root_view.h"
#include "platform/connectivity.h"
#include "manager/system_tray.h"
#include "providers/account.h"
#include "providers/app.h"
#include "providers/config.h"
#include "providers/state.h"
#include "router/router_notifier.h"
#include "widgets/palette/primary_color_box.h"
#include "widgets/theme/style_sheet.h"
#include "widgets/style/view_context.h"
#include "widgets/theme/theme.h"
#include "common/detach.h"

#include <QApplication>
#include <QTimer>
#include <QVBoxLayout>

namespace novarel {

namespace {

void logToList(const QString &line) { commonPrint().log(line, LogOptions{.writeToFile = false}); }

// Runs an operation of the controller from a signal or a callback; its failures are logged.
template <class F> void launch(F operation) { detach(std::function<QCoro::Task<void>()>(std::move(operation))); }

// The screens' calls into the engine and the application core.
void fillToolPageHooks(ToolPageHooks &tools) {
    tools.getConnections = [] { return coreController().getConnections(); };
    tools.closeConnection = [](std::string id) { coreController().closeConnection(std::move(id)); };
    tools.closeConnections = [] { coreController().closeConnections(); };
    tools.exportLogs = [] { return appController().exportLogs(); };
    tools.applyProfile = [] { return appController().applyProfile(); };
    tools.showMessage = [](QWidget *context, LocalText title, LocalText message) {
        ShowMessageOptions options;
        options.title = std::move(title);
        options.context = context;
        return globalState().showMessage({MessageText{.text = std::move(message)}}, std::move(options));
    };
    tools.showNotifier = [](const QString &text) { globalState().showNotifier(text); };
    tools.logWarning = [](const QString &line) { commonPrint().log(line, LogOptions{.logLevel = LogLevel::warning}); };
    tools.getPackages = [] { return appController().getPackages(); };
}

} // namespace

Application::Application(WindowControl *control, state::Container &cells, QWidget *parent)
    : QWidget(parent), cells_(cells) {
    setObjectName(QStringLiteral("Application"));
    auto &controller = appController();

    // What the cells alone answer first; below, what the running app does differently and
    // every hook that calls the controller.
    RootViewHooks hooks;
    // This has to come first: the assignments after it replace individual hooks, and a later fill
    // could overwrite them with the cells' own answers.
    fillCellHooks(hooks, cells);
    hooks.router.readInputs = [&cells] { return redirectInputsOf(cells); };
    hooks.router.cells = [&cells] { return &cells; };
    fillToolPageHooks(hooks.router.tools);
    auto backOrExit = [] { launch([] { return appController().handleBackOrExit(); }); };
    hooks.router.handleBackOrExit = backOrExit;
    hooks.router.checkForUpdate = [] { return appController().checkUpdateByUser(); };
    hooks.router.appVersion = [] { return QString::fromStdString(globalState().packageInfo.version); };

    hooks.window.handleBackOrExit = backOrExit;
    hooks.window.handleExit = [] { launch([] { return appController().handleExit(); }); };
    hooks.window.savePreferencesDebounce = [] { appController().savePreferencesDebounce(); };
    hooks.window.log = logToList;

    hooks.tray.updateTray = [] { launch([] { return appController().updateTray(); }); };
    hooks.proxyState = cellWatch<ProxyState>(cells, proxyStateProvider, true);

    hooks.appState.savePreferencesDebounce = [] { appController().savePreferencesDebounce(); };
    // The cell serves as a bare trigger: the listener gets true whatever value arrived. The
    // subscription sits behind a shared pointer because std::function must be copyable; the
    // returned function puts an empty subscription in its place to end the listening.
    hooks.appState.watchNeedUpdateGroups = [&cells](std::function<void(const bool &)> listener) -> std::function<void()> {
        auto subscription = std::make_shared<state::Subscription>(
            cells.listen(needUpdateGroupsProvider, [listener](const auto &) { listener(true); }));
        return [subscription] { *subscription = state::Subscription(); };
    };
    hooks.appState.updateGroupsDebounce = [] { appController().updateGroupsDebounce(); };
    hooks.appState.watchAutoSetSystemDns = [&cells](std::function<void(const bool &)>) -> std::function<void()> {
        auto subscription =
            std::make_shared<state::Subscription>(cells.listen(autoSetSystemDnsStateProvider, [](const auto &) {}));
        return [subscription] { *subscription = state::Subscription(); };
    };
    hooks.appState.updateBrightness = [] { appController().updateBrightness(); };
    hooks.appState.log = logToList;

    hooks.core.watchProfileId = watchSetupProfileId(cells);
    hooks.core.fullSetup = [] { appController().fullSetup(); };
    hooks.core.updateConfigDebounce = [](const UpdateParams &) { appController().updateConfigDebounce(); };
    hooks.core.updateGroupsDebounce = [] { appController().updateGroupsDebounce(); };
    hooks.core.startLog = [] { coreController().startLog(); };
    hooks.core.stopLog = [] { coreController().stopLog(); };
    hooks.core.setDelay = [&cells](const Delay &delay) { cells.notifier(delayDataSourceProvider).setDelay(delay); };
    hooks.core.getExternalProvider = [](std::string name) { return coreController().getExternalProvider(std::move(name)); };
    hooks.core.setProvider = [&cells](const ExternalProvider &provider) {
        cells.notifier(providersProvider).setProvider(provider);
    };
    hooks.core.isStarted = [&cells] { return cells.read(isStartProvider); };
    hooks.core.stopStarted = [] { launch([] { return appController().updateStatus(false); }); };
    // window() is the top-level widget around this one, so the question is asked of the whole app
    // window.
    hooks.core.isForeground = [this] { return window() && window()->isActiveWindow(); };
    hooks.core.showNotifier = [](const QString &text) { globalState().showNotifier(text); };
    hooks.core.shutdownCore = [] {
        launch([]() -> QCoro::Task<void> {
            auto stopping = coreController().shutdown(false);
            co_await stopping;
        });
    };

    hooks.theme.updateViewSize = [](const QSize &size) { appController().updateViewSize(size); };

    hooks.onConnectivityChanged =
        connectivityLogger(logToList, [] { launch([] { return appController().updateLocalIp(); }); });

    connectivity_ = makeConnectivitySource();
    root_ = new RootView(control, std::move(hooks), connectivity_.get(), this);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(root_);

    // Needs the router, so it follows the root view. As a member it is destroyed before QWidget
    // deletes the child widgets, hence while the router it was given still exists.
    routerNotifier_ = std::make_unique<RouterNotifier>(
        *root_->router(), std::vector<RouterNotifier::Subscribe>{cellChanges(cells, initProvider), cellChanges(cells, authProvider),
                                                                 cellChanges(cells, initErrorProvider)});

    // A location opened over the user centre the first time it shows, for the journeys and
    // pictures of its screens that no row opens yet; a location outside the routes opens
    // nothing.
    if (const QString open = qEnvironmentVariable("NOVAREL_OPEN_LOCATION"); open.startsWith(u'/')) {
        Router *router = root_->router();
        // Qt hands out the connection only after connect has returned, yet the slot must cut it.
        // The shared pointer lets the slot read a handle that is filled in afterwards, and keeps
        // it alive as long as the slot.
        auto once = std::make_shared<QMetaObject::Connection>();
        *once = connect(router, &Router::locationChanged, this, [router, open, once](const QString &location) {
            if (location != QStringLiteral("/me")) return;
            QObject::disconnect(*once);
            // Pushed on a later turn of the loop, so the router is not navigated again from inside
            // its own locationChanged signal. With the router as context, the timer is dropped if
            // the router dies first.
            QTimer::singleShot(0, router, [router, open] { router->push(open); });
        });
    }

    trayBackend_ = makeSystemTray();
    // Without a tray backend the controller's tray pointer is left alone. tray_ is declared after
    // trayBackend_ and so is destroyed before the backend it was given.
    if (trayBackend_) {
        Tray::Actions actions;
        actions.show = [] { appWindow().show(); };
        actions.exit = [] { launch([] { return appController().handleExit(); }); };
        tray_ = std::make_unique<Tray>(trayBackend_.get(), std::move(actions));
        controller.tray = tray_.get();
    }

    // These three listeners ignore the delivered value: applyTheme reads its inputs from the cells
    // again, so a change of one input still rebuilds the look from all of them.
    watches_.push_back(cells.listen(themeSettingProvider, [this](const ThemeProps &) { applyTheme(); }));
    watches_.push_back(cells.listen(systemBrightnessProvider, [this](const Brightness &) { applyTheme(); }));
    watches_.push_back(cells.listen(accentColorProvider, [this](const std::int64_t &) { applyTheme(); }));
    watches_.push_back(cells.listen(
        state::select(appSettingProvider, [](const AppSettingProps &s) { return s.locale(); }),
        [this](const std::optional<std::string> &) { applyLocale(); }));
    applyTheme();
    // Scheme previews (the colour tiles, the palette dialog) come from the derived scheme cell.
    setPreviewSchemeSource([this](std::optional<QColor> primary, bool dark) {
        // Stays empty when no colour is given. rgba() is an unsigned 32-bit ARGB value and widens
        // without a sign: opaque red, 0xFFFF0000, becomes 4294901760, not a negative number.
        std::optional<std::int64_t> seed;
        if (primary) seed = static_cast<std::int64_t>(primary->rgba());
        return cells_.read(genColorSchemeProvider(ColorSchemeArg(
            {.brightness = dark ? Brightness::dark : Brightness::light, .color = seed, .ignoreConfig = true})));
    });
}

Application::~Application() {
    // The source captured this widget, so it is withdrawn before the widget goes. The disposal
    // task started at the end captures nothing of the widget, as it may still be running
    // afterwards.
    setPreviewSchemeSource({});
    globalState().navigatorKey.clear();
    // Gone without the app's exit (the loop ended for another reason): the engine and the
    // exit still run; the entry turns the loop until they end. Before the controller is
    // attached nothing has started (a view replaced by the start-up error screen).
    if (appController().isAttached && !appController().exitStarted())
        launch([] { return appController().handleRootViewDisposed(); });
}

void Application::applyLocale() {
    LocaleManager::instance().setRequestedLocale(Utils::getLocaleForString(cells_.read(appSettingProvider).locale()));
}

// Makes one colour scheme and gives it to the palette, the style sheet and the theme host. A light
// or dark mode in the settings wins over the system: a dark system with the mode set to light
// gives light; another mode follows the system.
void Application::applyTheme() {
    const ThemeProps theme = cells_.read(themeSettingProvider);
    Brightness brightness = cells_.read(systemBrightnessProvider);
    if (theme.themeMode() == AppThemeMode::light) brightness = Brightness::light;
    else if (theme.themeMode() == AppThemeMode::dark) brightness = Brightness::dark;
    ColorScheme scheme = cells_.read(genColorSchemeProvider(ColorSchemeArg({.brightness = brightness})));
    if (brightness == Brightness::dark) scheme = toPureBlack(scheme, theme.pureBlack());
    // A change of theme while the window shows blends the old look into the new.
    if (themeApplied_ && !(ThemeHost::current().scheme == scheme)) CrossFade::start(window());
    // Set after the test above, so the first pass never fades. That test compares with the host's
    // current scheme, so it must also run before the host is given the new one.
    themeApplied_ = true;
    QApplication::setPalette(paletteFor(scheme));
    qApp->setStyleSheet(styleSheetFor(scheme));
    // The shared components paint with the same scheme; the text scale stays the theme layer's.
    ThemeHost::set(scheme, ThemeHost::textScale());
}

void Application::scheduleAttach() {
    // A zero timer runs once the loop has painted what was pending: after the next frame.
    QTimer::singleShot(0, this, [this] { attachAfterFrame(); });
}

// Tries again every 16 ms, about one frame at 60 Hz, until the root page stack exists. The first
// check makes a further scheduleAttach do nothing once an attach has begun.
void Application::attachAfterFrame() {
    if (attachStarted_ || appController().isAttached) return;
    QWidget *stack = root_ && root_->router() ? root_->router()->rootStack() : nullptr;
    if (!stack) {
        QTimer::singleShot(16, this, [this] { attachAfterFrame(); });
        return;
    }
    // Set before the task starts, because isAttached alone might not stop a second call while
    // attach is suspended. It is not reset on failure, so a failed attach is not repeated from
    // here.
    attachStarted_ = true;
    globalState().navigatorKey = stack;
    cells_.notifier(initErrorProvider).clear();
    // The task gets a plain pointer to the container instead of this widget, which may be deleted
    // while attach waits; the container must outlive the task. The page stack travels as a
    // QPointer, which reads as null once the stack is deleted.
    state::Container *cells = &cells_;
    detach([cells, stack = QPointer<QWidget>(stack)]() -> QCoro::Task<void> {
        try {
            auto attaching = appController().attach(stack, cells);
            co_await attaching;
        } catch (const std::exception &error) {
            const QString text = QString::fromUtf8(error.what());
            commonPrint().log(QStringLiteral("application init failed: ") + text, LogOptions{.logLevel = LogLevel::error});
            // Only a failure that leaves the controller unattached counts as a start-up error,
            // which the router notifier hears of through this cell. An error raised once it is
            // attached is just logged.
            if (!appController().isAttached) cells->notifier(initErrorProvider).setError(text.toStdString());
        }
    });
}

} // namespace novarel
