/*
 * Holds the fixed table of routes and answers lookups on it by path or branch. It also turns a
 * location's query into the typed arguments of the pages that take some, with defaults filling
 * whatever is absent or unreadable.
 */
#include "router/app_routes.h"

#include <array>

namespace novarel {

namespace {

// Keep the top-level routes first and the branches grouped in ascending order, as all() hands the
// table out in this order. The first entry of a branch must agree with branchInitialPaths.
constexpr std::array routes{
    RouteDef{AppRoutes::splash, "SplashPage", -1},
    RouteDef{AppRoutes::initError, "InitErrorScreen", -1},
    RouteDef{AppRoutes::login, "LoginPage", -1},
    RouteDef{AppRoutes::register_, "RegisterPage", -1},
    RouteDef{AppRoutes::forgotPassword, "ForgotPasswordPage", -1},
    RouteDef{AppRoutes::home, "HomePage", 0},
    RouteDef{AppRoutes::proxies, "ProxiesPage", 0},
    RouteDef{AppRoutes::shop, "ShopPage", 1},
    RouteDef{AppRoutes::orderConfirm, "OrderConfirmPage", 1},
    RouteDef{AppRoutes::invite, "InvitePage", 2},
    RouteDef{AppRoutes::tickets, "TicketListPage", 2},
    RouteDef{AppRoutes::ticketDetail, "TicketDetailPage", 2},
    RouteDef{AppRoutes::me, "MePage", 3},
    RouteDef{AppRoutes::applicationSettings, "ApplicationSettingsPage", 3},
    RouteDef{AppRoutes::config, "ConfigPage", 3},
    RouteDef{AppRoutes::advanced, "AdvancedPage", 3},
    RouteDef{AppRoutes::access, "AccessPage", 3},
    RouteDef{AppRoutes::dns, "DnsPage", 3},
    RouteDef{AppRoutes::network, "NetworkPage", 3},
    RouteDef{AppRoutes::rules, "RulesPage", 3},
    RouteDef{AppRoutes::changePassword, "ChangePasswordPage", 3},
    RouteDef{AppRoutes::orders, "OrderListPage", 3},
    RouteDef{AppRoutes::orderDetail, "OrderDetailPage", 3},
    RouteDef{AppRoutes::payment, "PaymentPage", 3},
    RouteDef{AppRoutes::checkout, "CheckoutPage", 3},
    RouteDef{AppRoutes::logs, "LogsPage", 3},
    RouteDef{AppRoutes::connections, "ConnectionsPage", 3},
    RouteDef{AppRoutes::resources, "ResourcesPage", 3},
};

// Indexed by branch number, so 2 gives the invite path. If branchCount grows without a new entry
// here, the added slot is a null pointer.
constexpr std::array<const char *, AppRoutes::branchCount> branchInitialPaths{
    AppRoutes::home, AppRoutes::shop, AppRoutes::invite, AppRoutes::me};

} // namespace

std::span<const RouteDef> AppRoutes::all() { return routes; }

// Takes a path without its query: "/orders" matches, while "/orders/" and "/orders?x=1" give null.
// The result points into the static table, so it stays valid and is not the caller's to delete.
const RouteDef *AppRoutes::match(const QString &path) {
    for (const RouteDef &route : routes)
        if (path == QLatin1String(route.path)) return &route;
    return nullptr;
}

const char *AppRoutes::branchInitialPath(int branch) {
    // Also covers -1, the branch of top-level routes, which would become a huge index in the cast
    // below.
    if (branch < 0 || branch >= branchCount) return nullptr;
    return branchInitialPaths[static_cast<std::size_t>(branch)];
}

// The splash and init error routes are top-level too, but do not count here.
bool AppRoutes::isAuthRoute(const QString &path) {
    return path == QLatin1String(login) || path == QLatin1String(register_) ||
           path == QLatin1String(forgotPassword);
}

OrderConfirmArgs OrderConfirmArgs::from(const Location &location) {
    return {.planId = location.queryInt(QStringLiteral("planId"), 0)};
}

TradeNoArgs TradeNoArgs::from(const Location &location) {
    return {.tradeNo = location.queryText(QStringLiteral("tradeNo"))};
}

CheckoutArgs CheckoutArgs::from(const Location &location) {
    return {.url = location.queryText(QStringLiteral("url")), .tradeNo = location.queryText(QStringLiteral("tradeNo"))};
}

// The fallbacks repeat the member defaults in the header, so keep both in step. For
// "?id=7&level=abc" the id is 7, the level falls back to 1 and the subject is empty.
TicketRouteArgs TicketRouteArgs::from(const Location &location) {
    return {
        .id = location.queryInt(QStringLiteral("id"), 0),
        .subject = location.queryText(QStringLiteral("subject")),
        .level = location.queryInt(QStringLiteral("level"), 1),
        .status = location.queryInt(QStringLiteral("status"), 0),
        .createdAt = location.queryInt(QStringLiteral("createdAt"), 0),
        .updatedAt = location.queryInt(QStringLiteral("updatedAt"), 0),
    };
}

} // namespace novarel
