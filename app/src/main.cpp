#include "common/app_fonts.h"
#include "common/app_path.h"
#include "l10n/app_localizations.h"
#include "manager/app_window.h"
#include "manager/render.h"
#include "pages/root_view.h"
#include "platform/window_control.h"

#include <QApplication>
#include <QVBoxLayout>

using namespace novarel;

// Shows the window with the root view; the start-up sequence that drives it past the
// splash screen is added here by the start-up work.
int main(int argc, char *argv[]) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Novarel"));
    // Before any widget asks for a font: the text styles name families the app ships.
    for (const auto &file : loadAppFonts(appFontsDirPath()).failedFiles)
        qWarning("could not load the font file %s", qUtf8Printable(file));
    AppLocalizations::load(Locale{QStringLiteral("en"), std::nullopt, std::nullopt});

    // Without a home directory there is no lock to take: that too ends the process quietly.
    QString lockPath;
    try {
        lockPath = appPath().lockFilePath();
    } catch (const std::exception &) {
        return 0;
    }
    QWidget window;
    window.setWindowTitle(QStringLiteral("Novarel"));
    WindowControl control(&window);
    appWindow().init(WindowProps(), &control, lockPath);
    Render::instance().attach(&window);

    auto exitApp = [] {
        appWindow().close();
        QApplication::quit();
    };
    RootViewHooks hooks;
    hooks.router.handleBackOrExit = exitApp;
    hooks.window.handleBackOrExit = exitApp;
    hooks.window.handleExit = exitApp;
    auto connectivity = makeConnectivitySource();
    auto *root = new RootView(&control, std::move(hooks), connectivity.get(), &window);
    auto *layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(root);
    root->start();
    appWindow().show();
    return QApplication::exec();
}
