#pragma once
// The app's routes: paths, the screen each shows, the shell branch it lives in, and the
// arguments that locations carry in their query.
#include "router/location.h"

#include <QString>

#include <cstdint>
#include <span>

namespace novarel {

struct RouteDef {
    const char *path;
    // The class name of the screen the route shows.
    const char *page;
    // -1 for a top-level route on the root page stack; 0 to 3 for a branch of the shell.
    int branch;
};

class AppRoutes {
public:
    static constexpr const char *splash = "/splash";
    static constexpr const char *initError = "/init-error";
    static constexpr const char *login = "/login";
    static constexpr const char *register_ = "/register";
    static constexpr const char *forgotPassword = "/forgot-password";
    static constexpr const char *home = "/home";
    static constexpr const char *proxies = "/proxies";
    static constexpr const char *shop = "/shop";
    static constexpr const char *orderConfirm = "/order/confirm";
    static constexpr const char *invite = "/invite";
    static constexpr const char *tickets = "/tickets";
    static constexpr const char *ticketDetail = "/ticket/detail";
    static constexpr const char *me = "/me";
    static constexpr const char *applicationSettings = "/application-settings";
    static constexpr const char *config = "/config";
    static constexpr const char *advanced = "/advanced";
    static constexpr const char *access = "/access";
    static constexpr const char *dns = "/dns";
    static constexpr const char *network = "/network";
    static constexpr const char *rules = "/rules";
    static constexpr const char *changePassword = "/change-password";
    static constexpr const char *orders = "/orders";
    static constexpr const char *orderDetail = "/order/detail";
    static constexpr const char *payment = "/payment";
    static constexpr const char *checkout = "/checkout";
    static constexpr const char *logs = "/logs";
    static constexpr const char *connections = "/connections";
    static constexpr const char *resources = "/resources";

    static constexpr int branchCount = 4;

    // Every route, top-level ones first, then the branches in order; the first route of a
    // branch is its first page.
    static std::span<const RouteDef> all();
    // The route whose path equals the location's path exactly; none for an unknown path.
    static const RouteDef *match(const QString &path);
    static const char *branchInitialPath(int branch);

    static bool isAuthRoute(const QString &path);
};

// Arguments of the routes that take some, read from the query. Absent or unreadable
// parameters take their defaults; nothing here fails.
struct OrderConfirmArgs {
    std::int64_t planId = 0;
    static OrderConfirmArgs from(const Location &location);
};

struct TradeNoArgs {
    QString tradeNo;
    static TradeNoArgs from(const Location &location);
};

struct CheckoutArgs {
    QString url;
    QString tradeNo;
    static CheckoutArgs from(const Location &location);
};

// The ticket the detail page opens, as the location describes it.
struct TicketRouteArgs {
    std::int64_t id = 0;
    QString subject;
    std::int64_t level = 1;
    std::int64_t status = 0;
    std::int64_t createdAt = 0;
    std::int64_t updatedAt = 0;
    static TicketRouteArgs from(const Location &location);
    bool operator==(const TicketRouteArgs &) const = default;
};

} // namespace novarel
