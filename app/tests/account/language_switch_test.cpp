// A change of language reaches every screen that is open, in view or kept on a stack behind
// it: afterwards no text, name, description or tip of any of them is still an English text
// of the catalogue that the new language words differently.
#include "l10n/app_localizations.h"
#include "loop.h"
#include "models/config.h"
#include "pages/app_router.h"
#include "pages/settings/theme_view.h"
#include "pages/shop/shop_page.h"
#include "panel_fixture.h"
#include "providers/account.h"
#include "providers/account_data.h"
#include "providers/app.h"
#include "providers/config.h"
#include "providers/container.h"
#include "providers/state.h"
#include "router/app_routes.h"
#include "router/page_stack.h"
#include "widgets/text/window_retexting.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QSet>
#include <QStackedWidget>

#include <gtest/gtest.h>

namespace novarel {
namespace {

using namespace std::chrono_literals;

// Builds the signed-in area's pages in one stacked window, switches the catalogue from English to
// Chinese and checks what the widgets then say. The first test gathers the texts that differ
// between the two languages and looks for them in the widgets below each page; the second compares
// each page's own accessible name with its title. Both depend on the one catalogue loaded last for
// the whole process, so the order of load, retext and event processing matters, and the fixture
// puts English back around each test. The pages read the fixture's container, which has to outlive
// them.
const Locale english{QStringLiteral("en"), std::nullopt, std::nullopt};
const Locale chinese{QStringLiteral("zh"), std::nullopt, QStringLiteral("CN")};

// The English texts of the catalogue (without arguments) that read differently in Chinese.
QSet<QString> englishOnlyTexts() {
    // A lookup answers from the catalogue loaded last, so the English texts are copied out here
    // before Chinese takes their place.
    QHash<QString, QString> inEnglish;
    AppLocalizations::load(english);
    for (const QString &key : AppLocalizations::catalogueKeys())
        if (auto text = AppLocalizations::lookup(key)) inEnglish.insert(key, *text);
    AppLocalizations::load(chinese);
    // A text worded alike in both languages is left out: finding it after the switch would not
    // show that a widget was missed.
    QSet<QString> out;
    for (auto it = inEnglish.cbegin(); it != inEnglish.cend(); ++it)
        if (auto text = AppLocalizations::lookup(it.key()); text && *text != it.value() && !it.value().isEmpty())
            out.insert(it.value());
    // The caller builds its screens next and expects them in English, so the catalogue must not be
    // left in Chinese.
    AppLocalizations::load(english);
    return out;
}

// Every text the widgets below `root` show or tell assistive technology, with where it is.
QList<std::pair<QString, QString>> textsBelow(QWidget *root) {
    QList<std::pair<QString, QString>> out;
    // Empty texts are dropped here, so the callers need not tell an unset name or tip from a real
    // one.
    const auto add = [&out](QWidget *w, const char *what, const QString &text) {
        if (!text.isEmpty()) out.append({text, QStringLiteral("%1 %2 of %3").arg(QLatin1String(what), w->objectName(),
                                                                                 QLatin1String(w->metaObject()->className()))});
    };
    // The search goes down through all levels and takes hidden widgets too, which is how pages
    // behind the current one are read. The root itself is not among its own children, so its name
    // is not in the list.
    for (QWidget *w : root->findChildren<QWidget *>()) {
        add(w, "name", w->accessibleName());
        add(w, "description", w->accessibleDescription());
        add(w, "tip", w->toolTip());
        if (auto *label = qobject_cast<QLabel *>(w)) add(w, "text", label->text());
        if (auto *button = qobject_cast<QAbstractButton *>(w)) add(w, "text", button->text());
        if (auto *field = qobject_cast<QLineEdit *>(w)) add(w, "placeholder", field->placeholderText());
    }
    return out;
}

class LanguageSwitchTest : public test::StandInPanelTest {
protected:
    // This hides the base's static function of the same name, so the base has to be called by
    // hand. English is loaded first, so that whatever the base sets up already finds a catalogue.
    static void SetUpTestSuite() {
        AppLocalizations::load(english);
        StandInPanelTest::SetUpTestSuite();
    }
    void SetUp() override {
        StandInPanelTest::SetUp();
        AppLocalizations::load(english);
        // The writer is replaced by one that does nothing, so a screen that saves the
        // configuration during a test has no effect outside it.
        container = std::make_unique<AppContainer>(
            AppState::atStartUp(Brightness::light, 10), Config::defaults(),
            std::vector<state::Seed>{configWriterProvider.overrideWithValue(ConfigWriter{[](const Config &) {}})});
        fillAccountDataHooks(accountHooks(), container->cells());
        // Waits for the sign-in to finish before a test builds pages, which would otherwise start
        // out without a session.
        test::await(container->cells().notifier(authProvider).login(panel::demoEmail, panel::demoPassword, false), 40s);
    }
    void TearDown() override {
        // The pages hold a plain pointer to the container's cells, so the window and its pages go
        // first.
        window.reset();
        container.reset();
        AppLocalizations::load(english);
        StandInPanelTest::TearDown();
    }

    // Declared before the window: members are destroyed in reverse order, so the pages would go
    // first even if TearDown had not run.
    std::unique_ptr<AppContainer> container;
    std::unique_ptr<QStackedWidget> window;
};

TEST_F(LanguageSwitchTest, EveryOpenScreenSpeaksTheNewLanguage) {
    const QSet<QString> englishOnly = englishOnlyTexts();
    // Guards the final check: with a catalogue that failed to load the set would be empty, and no
    // text could ever count as stale.
    ASSERT_GT(englishOnly.size(), 300);

    AppRouterHooks hooks;
    state::Container *cells = &container->cells();
    hooks.cells = [cells] { return cells; };
    window = std::make_unique<QStackedWidget>();
    window->resize(900, 700);
    // Every screen of the signed-in area that a user opens, the first one in view and the rest
    // kept behind it as the branch stacks keep them. (The proxies screen needs a running engine.)
    const QStringList locations{
        QStringLiteral("/shop"), QStringLiteral("/ticket/detail?id=1&subject=Hello&level=1&status=0"),
        QStringLiteral("/order/confirm?planId=1"), QStringLiteral("/invite"), QStringLiteral("/tickets"),
        QStringLiteral("/me"), QStringLiteral("/change-password"), QStringLiteral("/orders"),
        QStringLiteral("/order/detail?tradeNo=T1"), QStringLiteral("/payment?tradeNo=T1"),
        QStringLiteral("/checkout?tradeNo=T1&url=https%3A%2F%2Fpay.example%2Fx"),
        QStringLiteral("/application-settings"), QStringLiteral("/config"), QStringLiteral("/advanced"),
        QStringLiteral("/dns"), QStringLiteral("/network"), QStringLiteral("/resources"), QStringLiteral("/logs"),
        QStringLiteral("/connections"), QStringLiteral("/rules"), QStringLiteral("/access"), QStringLiteral("/home")};
    for (const QString &location : locations) {
        const Location parsed = Location::parse(location);
        // The route is matched on the path alone; the query, such as tradeNo=T1, stays in the
        // parsed location and reaches the page through the RouteMatch.
        const RouteDef *route = AppRoutes::match(parsed.path());
        ASSERT_NE(route, nullptr) << location.toStdString();
        QWidget *page = buildRoutePage(RouteMatch{parsed, route}, hooks);
        // The location serves as the page's object name, by which the check after the switch picks
        // out the pages and names them in its report.
        page->setObjectName(location);
        // The window takes ownership of the page. The first widget added becomes the current one,
        // so the shop is in view and the others stay hidden behind it.
        window->addWidget(page);
    }
    window->show();
    // The shop's plans come from the panel; the other screens load alongside.
    EXPECT_TRUE(test::waitUntil([this] { return !window->findChildren<PlanCard *>().isEmpty(); }, 20s));

    int englishBefore = 0;
    for (const auto &[text, where] : textsBelow(window.get())) englishBefore += englishOnly.contains(text) ? 1 : 0;
    // If the screens showed few English texts to begin with, finding none afterwards would prove
    // nothing.
    EXPECT_GT(englishBefore, 100) << "the screens show the catalogue's English texts";

    // Loading changes only what later lookups return; the widgets keep their old strings until the
    // retexting. Events are then processed so that updates queued by it are done before the texts
    // are read.
    AppLocalizations::load(chinese);
    retextTopLevelWidgets();
    QApplication::processEvents();

    QStringList stale;
    for (QWidget *page : window->findChildren<QWidget *>(Qt::FindDirectChildrenOnly)) {
        // Only children that carry one of the locations as their name are read as pages.
        if (!locations.contains(page->objectName())) continue;
        // Stale texts are collected rather than failed one by one, so a single run lists every
        // widget that was missed, with its page and kind of text.
        for (const auto &[text, where] : textsBelow(page))
            if (englishOnly.contains(text)) stale.append(page->objectName() + QStringLiteral(": ") + where + QStringLiteral(" \"") + text + QStringLiteral("\""));
    }
    EXPECT_TRUE(stale.isEmpty()) << stale.size() << " texts stay English:\n" << stale.join(QLatin1Char('\n')).toStdString();
}

// A reader hears each page by the title it shows, from the catalogue in the language in use:
// never by an object's id, and anew after a switch of language.
TEST_F(LanguageSwitchTest, EveryPageIsNamedByItsTitle) {
    AppRouterHooks hooks;
    state::Container *cells = &container->cells();
    hooks.cells = [cells] { return cells; };
    window = std::make_unique<QStackedWidget>();
    window->resize(900, 700);
    using Title = QString (AppLocalizations::*)() const;
    // The title is a pointer to a catalogue method, not a string, so the same row can be asked
    // again in each language.
    struct Case {
        const char *location;
        Title title;
    };
    const Case cases[] = {
        {"/home", &AppLocalizations::homeTab},
        {"/shop", &AppLocalizations::shop},
        {"/order/confirm?planId=1", &AppLocalizations::confirmOrder},
        {"/invite", &AppLocalizations::invite},
        {"/tickets", &AppLocalizations::tickets},
        {"/ticket/detail?id=1&subject=Hello&level=1&status=0", &AppLocalizations::ticketDetail},
        {"/me", &AppLocalizations::settingsTab},
        {"/change-password", &AppLocalizations::changePassword},
        {"/orders", &AppLocalizations::myOrders},
        {"/order/detail?tradeNo=T1", &AppLocalizations::orderDetails},
        {"/payment?tradeNo=T1", &AppLocalizations::pay},
        {"/application-settings", &AppLocalizations::application},
        {"/config", &AppLocalizations::basicConfig},
        {"/advanced", &AppLocalizations::advancedConfig},
        {"/dns", &AppLocalizations::dns},
        {"/network", &AppLocalizations::network},
        {"/resources", &AppLocalizations::resources},
        {"/logs", &AppLocalizations::logs},
        {"/connections", &AppLocalizations::connections},
        {"/rules", &AppLocalizations::addedRules},
        {"/access", &AppLocalizations::appAccessControl},
    };
    std::vector<std::pair<QWidget *, Title>> pages;
    for (const Case &c : cases) {
        const Location parsed = Location::parse(QString::fromLatin1(c.location));
        const RouteDef *route = AppRoutes::match(parsed.path());
        ASSERT_NE(route, nullptr) << c.location;
        QWidget *page = buildRoutePage(RouteMatch{parsed, route}, hooks);
        // Kept as a property for the failure messages, so the page's object name stays as the app
        // set it; a name made from that id would then still show up.
        page->setProperty("caseLocation", QString::fromLatin1(c.location));
        // Each page sits in a stack of its own here, so the widget to check is one level below the
        // window; that is why the pages are remembered in a list.
        auto stack = std::make_unique<PageStack>();
        stack->pushPage(page);
        window->addWidget(stack.release());
        pages.emplace_back(page, c.title);
    }
    // The theme page opens over the settings rather than on a stack; it is a page all the same.
    auto *theme = new ThemeView(*cells);
    theme->setProperty("caseLocation", QStringLiteral("theme"));
    // This view is made directly and not by buildRoutePage, so the test marks it as a route scope
    // itself.
    markRouteScope(theme);
    window->addWidget(theme);
    pages.emplace_back(theme, &AppLocalizations::theme);
    window->show();
    QApplication::processEvents();

    // English comes first to check the names as built, then Chinese to check that the same pages
    // are renamed.
    for (const Locale &locale : {english, chinese}) {
        AppLocalizations::load(locale);
        retextTopLevelWidgets();
        QApplication::processEvents();
        for (const auto &[page, title] : pages) {
            const QString where = page->property("caseLocation").toString() + QLatin1Char(' ') + locale.languageCode;
            // Qt keeps and owns the interface it returns, so it is not deleted here.
            QAccessibleInterface *node = QAccessible::queryAccessibleInterface(page);
            ASSERT_NE(node, nullptr) << where.toStdString();
            EXPECT_EQ(node->role(), QAccessible::Pane) << where.toStdString();
            // The title is looked up at this moment in the language just loaded. Both sides become
            // std::string so that a failure prints readable text.
            EXPECT_EQ(node->text(QAccessible::Name).toStdString(), (appLocalizations().*title)().toStdString())
                << where.toStdString();
        }
    }
}

} // namespace
} // namespace novarel
