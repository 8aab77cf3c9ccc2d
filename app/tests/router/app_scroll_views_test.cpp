// Every scroll view the app's screens build carries the app's scroll behaviour: the screens of
// every route, the shell around them and a message dialog are built over a bare cell container
// and each scroll view among all the app's widgets is looked at. None keeps the toolkit's own
// bar; the proxies list draws the thin bar with its track, the logs list never overscrolls.
#include "l10n/app_localizations.h"
#include "pages/app_router.h"
#include "pages/main_shell.h"
#include "pages/proxies/proxies_page.h"
#include "providers/config.h"
#include "providers/container.h"
#include "providers/state.h"
#include "router/app_routes.h"
#include "router/router.h"
#include "widgets/dialog/dialogs.h"
#include "widgets/dialog/message_dialog.h"
#include "widgets/scroll/scrolling.h"

#include "loop.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QPointer>
#include <QScroller>
#include <QScrollerProperties>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <memory>

using namespace novarel;
using namespace std::chrono_literals;

namespace {

Group group(std::string name, std::vector<std::string> members) {
    std::vector<Proxy> all;
    for (auto &m : members) all.push_back(Proxy({.name = m, .type = "Shadowsocks"}));
    return Group({.type = GroupType::Selector, .all = List<Proxy>(all), .now = members.front(), .hidden = false,
                  .name = name});
}

// Where a scroll view sits: the route of its screen and the classes (and names) down to it.
QString where(const QAbstractScrollArea *area) {
    QStringList path;
    for (const QWidget *w = area; w; w = w->parentWidget()) {
        const QVariant location = w->property("location");
        QString step = QString::fromLatin1(w->metaObject()->className());
        if (!w->objectName().isEmpty()) step += QLatin1Char('#') + w->objectName();
        if (location.isValid()) step = location.toString() + QLatin1Char(' ') + step;
        path.prepend(step);
    }
    return path.join(QStringLiteral(" > "));
}

// Every scroll view of the app's widgets, each made ready as it is when first shown.
QList<QAbstractScrollArea *> allScrollViews() {
    QList<QAbstractScrollArea *> areas;
    for (QWidget *widget : QApplication::allWidgets())
        if (auto *area = qobject_cast<QAbstractScrollArea *>(widget)) {
            area->ensurePolished();
            areas << area;
        }
    return areas;
}

struct AppScrollViews : ::testing::Test {
    std::unique_ptr<state::Container> cells;
    std::vector<std::unique_ptr<QWidget>> windows;
    std::unique_ptr<Router> router;

    void SetUp() override {
        AppLocalizations::load(Locale::fromTag(QStringLiteral("en")));
        installAppScrollBehavior();
        cells = std::make_unique<state::Container>(std::vector<state::Seed>{}, qtScheduler());
        // Enough groups and members that the proxies list and the home page have rows.
        std::vector<std::string> members;
        for (int i = 0; i < 40; ++i) members.push_back("node " + std::to_string(i));
        cells->notifier(groupsProvider).setValue(List<Group>({group("GLOBAL", members), group("Proxy", members)}));
    }

    void show(QWidget *page) {
        auto window = std::make_unique<QWidget>();
        auto *layout = new QVBoxLayout(window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(page);
        window->resize(480, 400);
        window->show();
        windows.push_back(std::move(window));
    }

    void buildEveryScreen() {
        AppRouterHooks hooks;
        hooks.readInputs = [] {
            return RedirectInputs{.initialized = true, .authChecking = false, .signedIn = true, .hasInitError = false};
        };
        hooks.initError = [] { return std::optional<QString>(QStringLiteral("The configuration could not be read")); };
        hooks.cells = [this] { return cells.get(); };
        for (const RouteDef &route : AppRoutes::all()) {
            RouteMatch match{Location::parse(QString::fromLatin1(route.path)), &route};
            if (QLatin1String(route.page) == QLatin1String("ProxiesPage")) {
                // The route's page reaches the application controller; the page itself takes
                // its operations as arguments.
                ProxyScreensEnv env;
                env.cells = cells.get();
                auto *page = new ProxiesPage(env);
                page->setProperty("location", QString::fromLatin1(route.path));
                show(page);
                continue;
            }
            show(buildRoutePage(match, hooks));
        }
        // The shell with its navigation, as the signed-in app shows it.
        router = makeAppRouter(hooks);
        show(router->rootStack());
        router->start();
        // A message dialog with rows that scroll.
        std::vector<std::pair<QString, QString>> rows;
        for (int i = 0; i < 20; ++i) rows.emplace_back(QStringLiteral("Title %1").arg(i), QStringLiteral("Text"));
        MessageDialogSpec spec;
        spec.title = QStringLiteral("Notice");
        spec.content = messageRows(rows);
        show(messageDialog(std::move(spec)));
        test::spin(50ms);
    }
};

TEST_F(AppScrollViews, NoScrollViewOfTheAppKeepsTheToolkitsBar) {
    buildEveryScreen();
    int seen = 0;
    QStringList screens;
    for (QAbstractScrollArea *area : allScrollViews()) {
        ++seen;
        const QString at = where(area);
        screens << at;
        const auto options = appliedScrollBehavior(area);
        ASSERT_TRUE(options.has_value()) << at.toStdString() << " has the toolkit's scroll behaviour";
        EXPECT_EQ(area->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff) << at.toStdString();
        auto *bar = dynamic_cast<CommonScrollBar *>(area->verticalScrollBar());
        if (options->hiddenBar || scrollBarFor(Qt::Vertical, currentPlatform()) == ScrollBarKind::common) {
            EXPECT_NE(bar, nullptr) << at.toStdString() << " shows the toolkit's bar";
            EXPECT_NE(area->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff) << at.toStdString();
        } else {
            EXPECT_EQ(area->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff) << at.toStdString();
        }
        EXPECT_EQ(QScroller::hasScroller(area->viewport()), options->dragScroll) << at.toStdString();
    }
    // The screens the scroll views were missing on before are among those looked at.
    for (const char *screen : {"/home", "/forgot-password", "/me", "MainShell", "InitErrorScreen", "/access", "ProxyCardsView",
                               "CommonDialog"}) {
        EXPECT_TRUE(screens.join(QLatin1Char('\n')).contains(QLatin1String(screen)))
            << screen << " not among:\n" << screens.join(QLatin1Char('\n')).toStdString();
    }
    EXPECT_GT(seen, 20);
}

TEST_F(AppScrollViews, TheProxiesListDrawsItsOwnBarAndTheLogsListNeverOverscrolls) {
    buildEveryScreen();
    QAbstractScrollArea *proxies = nullptr;
    QAbstractScrollArea *logs = nullptr;
    for (QAbstractScrollArea *area : allScrollViews()) {
        if (area->objectName().startsWith(QStringLiteral("proxies"))) proxies = area;
        if (area->accessibleName() == appLocalizations().logs()) logs = area;
    }
    ASSERT_NE(proxies, nullptr);
    ASSERT_NE(logs, nullptr);

    // On every system: the thin bar, thumb and track shown at all times.
    auto *bar = dynamic_cast<CommonScrollBar *>(proxies->verticalScrollBar());
    ASSERT_NE(bar, nullptr);
    EXPECT_TRUE(bar->thumbVisibility());
    EXPECT_TRUE(bar->trackVisibility());
    EXPECT_TRUE(appliedScrollBehavior(proxies)->hiddenBar);

    ASSERT_TRUE(appliedScrollBehavior(logs)->clamping);
    ASSERT_TRUE(QScroller::hasScroller(logs->viewport())) << "the logs list is dragged like every list";
    const QScrollerProperties props = QScroller::scroller(logs->viewport())->scrollerProperties();
    EXPECT_EQ(props.scrollMetric(QScrollerProperties::VerticalOvershootPolicy).value<QScrollerProperties::OvershootPolicy>(),
              QScrollerProperties::OvershootAlwaysOff);
    EXPECT_EQ(props.scrollMetric(QScrollerProperties::OvershootDragDistanceFactor).toDouble(), 0.0);
}

} // namespace
