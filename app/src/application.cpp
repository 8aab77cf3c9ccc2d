#include "application.h"

#include "common/common_print.h"
#include "common/utils.h"
#include "controller/app_controller.h"
#include "controller/app_hooks.h"
#include "controller/setup_controller.h"
#include "core/core_controller.h"
#include "l10n/locale_manager.h"
#include "manager/app_window.h"
#include "manager/connectivity_manager.h"
#include "manager/tray.h"
#include "pages/root_view.h"
#include "platform/auto_launch.h"
#include "platform/connectivity.h"
#include "platform/system_tray.h"
#include "providers/account.h"
#include "providers/app.h"
#include "providers/config.h"
#include "providers/state.h"
#include "router/router_notifier.h"
#include "widgets/palette/primary_color_box.h"
#include "widgets/theme/style_sheet.h"
#include "widgets/style/view_context.h"
#include "widgets/theme/theme.h"

#include <QApplication>
#include <QCoreApplication>
#include <QTimer>
#include <QVBoxLayout>

namespace novarel {

namespace {

// A layer's watch of a cell: the listener hears every change (and the current value first when
// asked); the answer ends the watch.
template <class T, class P> Watch<T> watchCell(state::Container &cells, const P &provider, bool immediately) {
    return [&cells, provider, immediately](std::function<void(const T &)> listener) -> std::function<void()> {
        auto subscription = std::make_shared<state::Subscription>(
            cells.listen(provider, [listener](const T &value) { listener(value); }, immediately));
        return [subscription] { *subscription = state::Subscription(); };
    };
}

template <class T, class P, class F>
Watch<T> watchSelection(state::Container &cells, const P &provider, F select, bool immediately) {
    return [&cells, provider, select, immediately](std::function<void(const T &)> listener) -> std::function<void()> {
        auto subscription = std::make_shared<state::Subscription>(
            cells.listen(state::select(provider, select), [listener](const T &value) { listener(value); }, immediately));
        return [subscription] { *subscription = state::Subscription(); };
    };
}

template <class P> RouterNotifier::Subscribe changesOf(state::Container &cells, const P &provider) {
    return [&cells, provider](std::function<void()> changed) -> std::function<void()> {
        auto subscription =
            std::make_shared<state::Subscription>(cells.listen(provider, [changed](const auto &) { changed(); }));
        return [subscription] { *subscription = state::Subscription(); };
    };
}

void logToList(const QString &line) { commonPrint().log(line, LogOptions{.writeToFile = false}); }

// Runs an operation of the controller from a signal or a callback; its failures are logged.
template <class F> void launch(F operation) { runDetached(std::move(operation)); }

} // namespace

Application::Application(WindowControl *control, state::Container &cells, QWidget *parent)
    : QWidget(parent), cells_(cells) {
    setObjectName(QStringLiteral("Application"));
    auto &controller = appController();
    autoLaunch_ = std::make_unique<AutoLaunch>(
        makeAutoLaunchPlatform(QStringLiteral("Novarel"), QCoreApplication::applicationFilePath()));
    AutoLaunch *autoLaunch = autoLaunch_.get();

    RootViewHooks hooks;
    hooks.router.readInputs = [&cells] { return redirectInputsOf(cells); };
    hooks.router.cells = [&cells] { return &cells; };
    hooks.router.initError = [&cells]() -> std::optional<QString> {
        const auto error = cells.read(initErrorProvider);
        if (!error) return std::nullopt;
        return QString::fromStdString(error->error());
    };
    auto backOrExit = [] { launch([] { return appController().handleBackOrExit(); }); };
    hooks.router.handleBackOrExit = backOrExit;

    hooks.window.handleBackOrExit = backOrExit;
    hooks.window.handleExit = [] { launch([] { return appController().handleExit(); }); };
    hooks.window.savePreferencesDebounce = [] { appController().savePreferencesDebounce(); };
    hooks.window.readWindowProps = [&cells] { return cells.read(windowSettingProvider); };
    hooks.window.writeWindowProps = [&cells](const WindowProps &props) {
        cells.notifier(windowSettingProvider).setValue(props);
    };
    hooks.window.watchAutoLaunch =
        watchSelection<bool>(cells, appSettingProvider, [](const AppSettingProps &s) { return s.autoLaunch(); }, false);
    hooks.window.updateAutoLaunch = [autoLaunch](bool wanted) { autoLaunch->updateStatus(wanted); };
    hooks.window.log = logToList;

    hooks.tray.watchTrayState = watchCell<TrayState>(cells, trayStateProvider, false);
    hooks.tray.updateTray = [] { launch([] { return appController().updateTray(); }); };
    hooks.proxyState = watchCell<ProxyState>(cells, proxyStateProvider, true);

    hooks.appState.watchConfig = watchCell<Config>(cells, configProvider, false);
    hooks.appState.savePreferencesDebounce = [] { appController().savePreferencesDebounce(); };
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
    hooks.core.watchUpdateParams = watchCell<UpdateParams>(cells, updateParamsProvider, false);
    hooks.core.updateConfigDebounce = [](const UpdateParams &) { appController().updateConfigDebounce(); };
    hooks.core.updateGroupsDebounce = [] { appController().updateGroupsDebounce(); };
    hooks.core.watchOpenLogs =
        watchSelection<bool>(cells, appSettingProvider, [](const AppSettingProps &s) { return s.openLogs(); }, true);
    hooks.core.startLog = [] { coreController().startLog(); };
    hooks.core.stopLog = [] { coreController().stopLog(); };
    hooks.core.appendLog = [&cells](const Log &log) { cells.notifier(logsProvider).addLog(log); };
    hooks.core.appendRequest = [&cells](const TrackerInfo &info) { cells.notifier(requestsProvider).addRequest(info); };
    hooks.core.setDelay = [&cells](const Delay &delay) { cells.notifier(delayDataSourceProvider).setDelay(delay); };
    hooks.core.getExternalProvider = [](std::string name) { return coreController().getExternalProvider(std::move(name)); };
    hooks.core.setProvider = [&cells](const ExternalProvider &provider) {
        cells.notifier(providersProvider).setProvider(provider);
    };
    hooks.core.isCoreConnected = [&cells] { return cells.read(coreStatusProvider) == CoreStatus::connected; };
    hooks.core.setCoreDisconnected = [&cells] { cells.notifier(coreStatusProvider).setValue(CoreStatus::disconnected); };
    hooks.core.isStarted = [&cells] { return cells.read(isStartProvider); };
    hooks.core.stopStarted = [] { launch([] { return appController().updateStatus(false); }); };
    hooks.core.isForeground = [this] { return window() && window()->isActiveWindow(); };
    hooks.core.showNotifier = [](const QString &text) { globalState().showNotifier(text); };
    hooks.core.shutdownCore = [] {
        launch([]() -> QCoro::Task<void> {
            auto stopping = coreController().shutdown(false);
            co_await stopping;
        });
    };

    hooks.theme.watchTheme = watchCell<ThemeProps>(cells, themeSettingProvider, true);
    hooks.theme.updateViewSize = [](const QSize &size) { appController().updateViewSize(size); };

    hooks.onConnectivityChanged =
        connectivityLogger(logToList, [] { launch([] { return appController().updateLocalIp(); }); });

    connectivity_ = makeConnectivitySource();
    root_ = new RootView(control, std::move(hooks), connectivity_.get(), this);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(root_);

    routerNotifier_ = std::make_unique<RouterNotifier>(
        *root_->router(), std::vector<RouterNotifier::Subscribe>{changesOf(cells, initProvider), changesOf(cells, authProvider),
                                                                 changesOf(cells, initErrorProvider)});

    trayBackend_ = makeSystemTray();
    if (trayBackend_) {
        Tray::Actions actions;
        actions.show = [] { appWindow().show(); };
        actions.exit = [] { launch([] { return appController().handleExit(); }); };
        tray_ = std::make_unique<Tray>(trayBackend_.get(), std::move(actions));
        controller.tray = tray_.get();
    }

    watches_.push_back(cells.listen(themeSettingProvider, [this](const ThemeProps &) { applyTheme(); }));
    watches_.push_back(cells.listen(systemBrightnessProvider, [this](const Brightness &) { applyTheme(); }));
    watches_.push_back(cells.listen(
        state::select(appSettingProvider, [](const AppSettingProps &s) { return s.locale(); }),
        [this](const std::optional<std::string> &) { applyLocale(); }));
    applyTheme();
    // Scheme previews (the colour tiles, the palette dialog) come from the derived scheme cell.
    setPreviewSchemeSource([this](std::optional<QColor> primary, bool dark) {
        std::optional<std::int64_t> seed;
        if (primary) seed = static_cast<std::int64_t>(primary->rgba());
        return cells_.read(genColorSchemeProvider(ColorSchemeArg(
            {.brightness = dark ? Brightness::dark : Brightness::light, .color = seed, .ignoreConfig = true})));
    });
}

Application::~Application() {
    setPreviewSchemeSource({});
    globalState().navigatorKey.clear();
}

void Application::applyLocale() {
    LocaleManager::instance().setRequestedLocale(Utils::getLocaleForString(cells_.read(appSettingProvider).locale()));
}

void Application::applyTheme() {
    const ThemeProps theme = cells_.read(themeSettingProvider);
    Brightness brightness = cells_.read(systemBrightnessProvider);
    if (theme.themeMode() == AppThemeMode::light) brightness = Brightness::light;
    else if (theme.themeMode() == AppThemeMode::dark) brightness = Brightness::dark;
    ColorScheme scheme = cells_.read(genColorSchemeProvider(ColorSchemeArg({.brightness = brightness})));
    if (brightness == Brightness::dark) scheme = toPureBlack(scheme, theme.pureBlack());
    QApplication::setPalette(paletteFor(scheme));
    qApp->setStyleSheet(styleSheetFor(scheme));
    // The shared components paint with the same scheme; the text scale stays the theme layer's.
    ThemeHost::set(scheme, ThemeHost::current().textScale);
}

void Application::scheduleAttach() {
    // A zero timer runs once the loop has painted what was pending: after the next frame.
    QTimer::singleShot(0, this, [this] { attachAfterFrame(); });
}

void Application::attachAfterFrame() {
    if (attachStarted_ || appController().isAttached) return;
    QWidget *stack = root_ && root_->router() ? root_->router()->rootStack() : nullptr;
    if (!stack) {
        QTimer::singleShot(16, this, [this] { attachAfterFrame(); });
        return;
    }
    attachStarted_ = true;
    globalState().navigatorKey = stack;
    cells_.notifier(initErrorProvider).clear();
    state::Container *cells = &cells_;
    [](state::Container *cells, QPointer<QWidget> stack) -> QCoro::Task<void> {
        try {
            auto attaching = appController().attach(stack, cells);
            co_await attaching;
        } catch (const std::exception &error) {
            const QString text = QString::fromUtf8(error.what());
            commonPrint().log(QStringLiteral("application init failed: ") + text, LogOptions{.logLevel = LogLevel::error});
            if (!appController().isAttached) cells->notifier(initErrorProvider).setError(text.toStdString());
        }
    }(cells, stack);
}

} // namespace novarel
