/*
 * Turns a matched route into its screen and assembles the router that asks for it. makeAppRouter
 * keeps the hooks in one shared object that the router's callbacks read. For each route
 * buildRoutePage tries the start-up screens, then the account, proxy, shop, settings and tool
 * builders; a builder that returns null passes the page name on to the next, and a placeholder
 * ends the chain. Screens navigate through small functions that look the router up at each call,
 * because it exists only after its options are built.
 */
#include "pages/app_router.h"

#include "pages/access/access_page.h"
#include "pages/change_password_page.h"
#include "pages/connections/connections_page.h"
#include "pages/logs/logs_page.h"
#include "pages/rules/rules_page.h"
#include "pages/forgot_password_page.h"
#include "pages/init_error_screen.h"
#include "pages/login_page.h"
#include "pages/register_page.h"
#include "pages/invite/invite_page.h"
#include "pages/main_shell.h"
#include "pages/me/me_page.h"
#include "pages/placeholder_pages.h"
#include "pages/proxies/proxy_screens.h"
#include "pages/settings/settings_pages.h"
#include "pages/shop/commerce_screens.h"
#include "pages/splash_page.h"
#include "pages/tickets/ticket_pages.h"

#include <QPointer>

#include <cstring>
#include <map>

namespace novarel {

namespace {

using Factory = QWidget *(*)();

template <class Page> QWidget *make() { return new Page; }

const std::map<std::string, Factory> &placeholderFactories() {
    static const std::map<std::string, Factory> factories{
    };
    return factories;
}

// The navigation functions hold a copy of hooks.router, not the Router itself, and ask it on each
// call. While it is unset or gives null, go, push and pop do nothing and canPop answers false.
AccountPageEnv accountEnv(const AppRouterHooks &hooks) {
    AccountPageEnv env;
    env.cells = hooks.cells ? hooks.cells() : nullptr;
    auto router = hooks.router;
    env.go = [router](const QString &location) {
        if (Router *r = router ? router() : nullptr) r->go(location);
    };
    env.push = [router](const QString &location) {
        // The account screens do not wait for what the pushed screen gives back.
        if (Router *r = router ? router() : nullptr) r->push(location);
    };
    env.canPop = [router] {
        Router *r = router ? router() : nullptr;
        return r && r->canPop();
    };
    env.pop = [router] {
        if (Router *r = router ? router() : nullptr; r && r->canPop()) r->pop();
    };
    env.handleBackOrExit = hooks.handleBackOrExit;
    return env;
}

// Built on accountEnv so that shop and account screens navigate through the same functions;
// replace is added with the same lookup at each call.
CommerceEnv commerceEnv(const AppRouterHooks &hooks) {
    auto account = accountEnv(hooks);
    CommerceEnv env;
    env.cells = account.cells;
    env.go = account.go;
    env.push = account.push;
    env.canPop = account.canPop;
    env.pop = account.pop;
    auto router = hooks.router;
    env.replace = [router](const QString &location) {
        if (Router *r = router ? router() : nullptr) r->replace(location);
    };
    return env;
}

// The account screens, once the cells are there to back them.
QWidget *buildAccountPage(const std::string &page, const RouteMatch &match, const AppRouterHooks &hooks) {
    auto env = accountEnv(hooks);
    // Null stands both for missing cells and, at the end, for a name that is no account page.
    // buildRoutePage treats the two alike and goes on to the next builder.
    if (!env.cells) return nullptr;
    if (page == "LoginPage") return new LoginPage(env);
    if (page == "RegisterPage") return new RegisterPage(env);
    if (page == "ForgotPasswordPage") return new ForgotPasswordPage(env);
    if (page == "ChangePasswordPage") return new ChangePasswordPage(env);
    if (page == "MePage") {
        MePageHooks me;
        me.checkForUpdate = hooks.checkForUpdate;
        if (hooks.appVersion) me.version = hooks.appVersion();
        return new MePage(env, me);
    }
    if (page == "InvitePage") return new InvitePage(env);
    if (page == "TicketListPage") return new TicketListPage(env);
    // The ticket's arguments come from the location, which is why this builder takes the whole
    // match and not just the page name.
    if (page == "TicketDetailPage") return new TicketDetailPage(env, TicketRouteArgs::from(match.location));
    return nullptr;
}

// The engine and tool screens, once the cells are there to back them.
QWidget *buildToolPage(const std::string &page, const AppRouterHooks &hooks) {
    ToolPageEnv env{hooks.cells ? hooks.cells() : nullptr, hooks.tools};
    if (!env.cells) return nullptr;
    if (page == "ConnectionsPage") return new ConnectionsPage(env);
    if (page == "LogsPage") return new LogsPage(env);
    if (page == "RulesPage") return new RulesPage(env);
    if (page == "AccessPage") return new AccessPage(env);
    return nullptr;
}

} // namespace

// match.route must be set, as it is read without a test. The first builder to return a widget
// wins, so a name known to two of them goes to the earlier one. Without cells, the routes other
// than the splash and error screens end at a placeholder.
QWidget *buildRoutePage(const RouteMatch &match, const AppRouterHooks &hooks) {
    const std::string page = match.route->page;
    if (page == "SplashPage") return new SplashPage(hooks.handleBackOrExit);
    if (page == "InitErrorScreen") {
        const auto error = hooks.initError ? hooks.initError() : std::nullopt;
        // With no error recorded there is no text to show, so the route falls back to the splash
        // screen.
        if (!error) return new SplashPage(hooks.handleBackOrExit);
        return new InitErrorScreen(*error, hooks.handleBackOrExit);
    }
    if (QWidget *account = buildAccountPage(page, match, hooks)) {
        // The location travels with the widget as a dynamic property; the start-up screens and the
        // final placeholder are returned without it.
        account->setProperty("location", match.location.toString());
        return account;
    }
    // The container is dereferenced for the proxy screens, so this whole group is skipped when
    // there is none.
    if (state::Container *cells = hooks.cells ? hooks.cells() : nullptr) {
        if (QWidget *screen = buildProxyScreen(page, *cells, accountEnv(hooks).push)) {
            screen->setProperty("location", match.location.toString());
            return screen;
        }
        if (QWidget *screen = buildCommerceScreen(page, match.location, commerceEnv(hooks))) {
            screen->setProperty("location", match.location.toString());
            return screen;
        }
        if (QWidget *settings = buildSettingsPage(page, cells, accountEnv(hooks).push)) {
            settings->setProperty("location", match.location.toString());
            return settings;
        }
    }
    if (QWidget *tool = buildToolPage(page, hooks)) {
        tool->setProperty("location", match.location.toString());
        return tool;
    }
    const auto &factories = placeholderFactories();
    if (auto it = factories.find(page); it != factories.end()) {
        QWidget *widget = it->second();
        widget->setProperty("location", match.location.toString());
        return widget;
    }
    return new PlaceholderPage(QString::fromStdString(page));
}

std::unique_ptr<Router> makeAppRouter(AppRouterHooks hooks, QObject *parent) {
    auto shared = std::make_shared<AppRouterHooks>(std::move(hooks));
    // The shell asks the router it belongs to, which exists only once the options are given.
    auto self = std::make_shared<QPointer<Router>>();
    Router::Options options;
    options.readInputs = [shared] { return shared->readInputs ? shared->readInputs() : RedirectInputs{}; };
    // Passes the shared hooks at the time of the build, not a copy taken here, so pages also see
    // the router hook that is filled in further down.
    options.buildPage = [shared](const RouteMatch &match) { return buildRoutePage(match, *shared); };
    options.onBackAtRoot = [shared] {
        if (shared->handleBackOrExit) shared->handleBackOrExit();
    };
    options.buildShell = [shared, self](NavigationShell &shell, QWidget *body) -> QWidget * {
        auto *mainShell = new MainShell(
            shell, body, [self](int i) { return *self ? (*self)->branchStack(i) : nullptr; }, shared->handleBackOrExit);
        // The shell is the receiver, so the connection ends when the shell is destroyed. A shell
        // built before self is filled in would not follow location changes.
        if (*self) QObject::connect(self->data(), &Router::locationChanged, mainShell, &MainShell::syncSelection);
        return mainShell;
    };
    auto router = std::make_unique<Router>(std::move(options), parent);
    *self = router.get();
    // A router function supplied by the caller is kept. accountEnv copies this function when it
    // builds a page, so it must be set before the first page is built, or that page's navigation
    // would do nothing. The QPointer behind it gives null once the router is destroyed.
    if (!shared->router) shared->router = [self] { return self->data(); };
    return router;
}

} // namespace novarel
