// A window that holds the root view in a chosen routing state, for the journeys and the
// screenshots of screens that the app reaches only once start-up and sign-in run:
//   journey_shell_host [--state splash|login|shell|init-error] [--size WxH] [--dark]
//                      [--locale zh_CN] [--screenshot file.png] [--push /location] [--cells]
// Prints "backOrExit" on stdout whenever a back request reaches the root. With --cells the
// screens read and write a state container of the default configuration: the theme and the
// language follow its settings, and every change of the configuration is printed as one line
// "config <json>".
#include "common/utils.h"
#include "global_state.h"
#include "l10n/locale_manager.h"
#include "pages/cell_hooks.h"
#include "providers/app.h"
#include "providers/config.h"
#include "providers/container.h"
#include "providers/state.h"
#include "l10n/app_localizations.h"
#include "manager/app_window.h"
#include "pages/root_view.h"
#include "router/app_routes.h"
#include "manager/window_control.h"
#include "widgets/scroll/scrolling.h"
#include "widgets/text/window_retexting.h"
#include "widgets/style/view_context.h"
#include "widgets/theme/style_sheet.h"
#include "widgets/theme/theme.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QStyle>
#include <QStyleFactory>
#include <QTimer>
#include <QVBoxLayout>

#include <cstdio>

using namespace novarel;

namespace {

// The app's own theme for the default settings: the scheme of the default seed, as the
// palette and style sheet of stock widgets and as the components' theme.
void applyAppTheme(bool dark) {
    const ThemeProps theme;
    const auto seed = static_cast<std::uint32_t>(theme.primaryColor().value_or(fallbackAccentColor));
    const ColorScheme scheme = generateColorScheme(seed, dark, theme.schemeVariant());
    QApplication::setPalette(paletteFor(scheme));
    qApp->setStyleSheet(styleSheetFor(scheme));
    ThemeHost::set(scheme, ThemeHost::current().textScale);
}

// The app's theme from the cells, as the app applies it.
void applyCellTheme(state::Container &cells) {
    const ThemeProps theme = cells.read(themeSettingProvider);
    Brightness brightness = cells.read(systemBrightnessProvider);
    if (theme.themeMode() == AppThemeMode::light) brightness = Brightness::light;
    else if (theme.themeMode() == AppThemeMode::dark) brightness = Brightness::dark;
    ColorScheme scheme = cells.read(genColorSchemeProvider(ColorSchemeArg({.brightness = brightness})));
    if (brightness == Brightness::dark) scheme = toPureBlack(scheme, theme.pureBlack());
    QApplication::setPalette(paletteFor(scheme));
    qApp->setStyleSheet(styleSheetFor(scheme));
    ThemeHost::set(scheme, ThemeHost::current().textScale);
}

} // namespace

int main(int argc, char *argv[]) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("NovarelShellHost"));
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    installWindowRetexting();
    installAppScrollBehavior();
    QCommandLineParser parser;
    parser.addOptions({{QStringLiteral("state"), QStringLiteral("routing state"), QStringLiteral("state"), QStringLiteral("shell")},
                       {QStringLiteral("size"), QStringLiteral("window size"), QStringLiteral("WxH"), QStringLiteral("1280x800")},
                       {QStringLiteral("dark"), QStringLiteral("dark palette")},
                       {QStringLiteral("locale"), QStringLiteral("language"), QStringLiteral("locale"), QStringLiteral("en")},
                       {QStringLiteral("screenshot"), QStringLiteral("save and quit"), QStringLiteral("file")},
                       {QStringLiteral("push"), QStringLiteral("location to push"), QStringLiteral("location")},
                       {QStringLiteral("cells"), QStringLiteral("screens over live cells")}});
    parser.process(app);

    const QString locale = parser.value(QStringLiteral("locale"));
    if (locale == QLatin1String("zh_CN")) AppLocalizations::load(Locale{QStringLiteral("zh"), std::nullopt, QStringLiteral("CN")});
    else AppLocalizations::load(Locale{QStringLiteral("en"), std::nullopt, std::nullopt});
    applyAppTheme(parser.isSet(QStringLiteral("dark")));

    const QString state = parser.value(QStringLiteral("state"));
    RedirectInputs inputs;
    if (state == QLatin1String("login")) inputs = {.initialized = true, .authChecking = false, .signedIn = false, .hasInitError = false};
    else if (state == QLatin1String("shell")) inputs = {.initialized = true, .authChecking = false, .signedIn = true, .hasInitError = false};
    else if (state == QLatin1String("init-error")) inputs = {.initialized = false, .authChecking = true, .signedIn = false, .hasInitError = true};

    QWidget window;
    window.setWindowTitle(QStringLiteral("Novarel"));
    WindowControl control(&window);
    control.setTitleBarHidden();
    control.setMinimumSize(windowMinimumSize);
    const QStringList size = parser.value(QStringLiteral("size")).split(QLatin1Char('x'));
    window.resize(size.value(0).toInt(), size.value(1).toInt());

    auto backOrExit = [] {
        std::puts("backOrExit");
        std::fflush(stdout);
    };
    RootViewHooks hooks;
    hooks.router.readInputs = [inputs] { return inputs; };
    hooks.router.initError = [] {
        return std::optional<QString>(QStringLiteral("Unable to load the required cloud configuration due to a network issue. "
                                                     "Please reopen the app or switch to another network and try again."));
    };
    hooks.router.handleBackOrExit = backOrExit;
    hooks.window.handleBackOrExit = backOrExit;
    std::unique_ptr<AppContainer> container;
    std::vector<state::Subscription> watches;
    if (parser.isSet(QStringLiteral("cells"))) {
        Config config = Config::defaults();
        if (locale == QLatin1String("zh_CN"))
            config = config.copyWith({.appSettingProps = config.appSettingProps().copyWith({.locale = "zh_CN"})});
        if (parser.isSet(QStringLiteral("dark")))
            config = config.copyWith({.themeProps = config.themeProps().copyWith({.themeMode = AppThemeMode::dark})});
        container = std::make_unique<AppContainer>(
            AppState::atStartUp(parser.isSet(QStringLiteral("dark")) ? Brightness::dark : Brightness::light, 10), config,
            std::vector<state::Seed>{configWriterProvider.overrideWithValue(ConfigWriter{[](const Config &) {}})});
        state::Container &cells = container->cells();
        GlobalState::instance().navigatorKey.clear();
        hooks.router.cells = [&cells] { return &cells; };
        hooks.theme.watchTheme = cellWatch<ThemeProps>(cells, themeSettingProvider, true);
        watches.push_back(cells.listen(themeSettingProvider, [&cells](const ThemeProps &) { applyCellTheme(cells); }));
        watches.push_back(cells.listen(
            state::select(appSettingProvider, [](const AppSettingProps &s) { return s.locale(); }),
            [](const std::optional<std::string> &text) {
                LocaleManager::instance().setRequestedLocale(Utils::getLocaleForString(text));
            }));
        watches.push_back(cells.listen(configProvider, [](const Config &c) {
            std::printf("config %s\n", c.toJson().dump().c_str());
            std::fflush(stdout);
        }));
        applyCellTheme(cells);
    }
    auto *root = new RootView(&control, std::move(hooks), nullptr, &window);
    auto *layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(root);
    root->start();
    if (parser.isSet(QStringLiteral("push"))) {
        // As the user reaches it: from the first page of the branch the location belongs to.
        const QString location = parser.value(QStringLiteral("push"));
        if (const RouteDef *route = AppRoutes::match(Location::parse(location).path()); route && route->branch >= 0)
            root->router()->goBranch(route->branch, false);
        root->router()->push(location);
    }
    window.show();
    // As the app's Window.show does: keys go to the window from the start.
    window.raise();
    window.activateWindow();

    if (parser.isSet(QStringLiteral("screenshot"))) {
        const QString file = parser.value(QStringLiteral("screenshot"));
        QTimer::singleShot(1200, &window, [&window, file] {
            const bool saved = window.grab().save(file);
            QApplication::exit(saved ? 0 : 1);
        });
    }
    return QApplication::exec();
}
