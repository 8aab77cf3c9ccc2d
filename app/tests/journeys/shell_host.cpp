// A window that holds the root view in a chosen routing state, for the journeys and the
// screenshots of screens that the app reaches only once start-up and sign-in run:
//   journey_shell_host [--state splash|login|shell|init-error] [--size WxH] [--dark]
//                      [--locale zh_CN] [--screenshot file.png] [--push /location]
// Prints "backOrExit" on stdout whenever a back request reaches the root.
#include "l10n/app_localizations.h"
#include "manager/app_window.h"
#include "pages/root_view.h"
#include "platform/window_control.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QStyle>
#include <QStyleFactory>
#include <QTimer>
#include <QVBoxLayout>

#include <cstdio>

using namespace novarel;

namespace {

QPalette darkPalette() {
    QPalette p;
    p.setColor(QPalette::Window, QColor(0x1b, 0x1b, 0x1f));
    p.setColor(QPalette::WindowText, QColor(0xe4, 0xe2, 0xe6));
    p.setColor(QPalette::Base, QColor(0x29, 0x29, 0x2e));
    p.setColor(QPalette::AlternateBase, QColor(0x23, 0x23, 0x28));
    p.setColor(QPalette::Text, QColor(0xe4, 0xe2, 0xe6));
    p.setColor(QPalette::Button, QColor(0x2f, 0x2f, 0x35));
    p.setColor(QPalette::ButtonText, QColor(0xe4, 0xe2, 0xe6));
    p.setColor(QPalette::Highlight, QColor(0xa8, 0xc7, 0xfa));
    p.setColor(QPalette::HighlightedText, QColor(0x06, 0x2e, 0x6f));
    p.setColor(QPalette::PlaceholderText, QColor(0x9a, 0x98, 0xa0));
    p.setColor(QPalette::ToolTipBase, QColor(0x2f, 0x2f, 0x35));
    p.setColor(QPalette::ToolTipText, QColor(0xe4, 0xe2, 0xe6));
    return p;
}

} // namespace

int main(int argc, char *argv[]) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("NovarelShellHost"));
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    QCommandLineParser parser;
    parser.addOptions({{QStringLiteral("state"), QStringLiteral("routing state"), QStringLiteral("state"), QStringLiteral("shell")},
                       {QStringLiteral("size"), QStringLiteral("window size"), QStringLiteral("WxH"), QStringLiteral("1280x800")},
                       {QStringLiteral("dark"), QStringLiteral("dark palette")},
                       {QStringLiteral("locale"), QStringLiteral("language"), QStringLiteral("locale"), QStringLiteral("en")},
                       {QStringLiteral("screenshot"), QStringLiteral("save and quit"), QStringLiteral("file")},
                       {QStringLiteral("push"), QStringLiteral("location to push"), QStringLiteral("location")}});
    parser.process(app);

    const QString locale = parser.value(QStringLiteral("locale"));
    if (locale == QLatin1String("zh_CN")) AppLocalizations::load(Locale{QStringLiteral("zh"), std::nullopt, QStringLiteral("CN")});
    else AppLocalizations::load(Locale{QStringLiteral("en"), std::nullopt, std::nullopt});
    QApplication::setPalette(parser.isSet(QStringLiteral("dark")) ? darkPalette() : QApplication::style()->standardPalette());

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
    auto *root = new RootView(&control, std::move(hooks), nullptr, &window);
    auto *layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(root);
    root->start();
    if (parser.isSet(QStringLiteral("push"))) root->router()->push(parser.value(QStringLiteral("push")));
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
