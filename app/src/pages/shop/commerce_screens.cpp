/*
 * Maps a route's page name to a new screen, passing on the shared environment and the query values
 * that screen needs.
 */
#include "pages/shop/commerce_screens.h"

#include "pages/orders/checkout_page.h"
#include "pages/orders/order_pages.h"
#include "pages/orders/payment_page.h"
#include "pages/shop/order_confirm_page.h"
#include "pages/shop/shop_page.h"
#include "router/location.h"

namespace novarel {

QWidget *buildCommerceScreen(const std::string &page, const Location &location, const CommerceEnv &env) {
    // Names are compared exactly, including case; a name that matches no branch leaves this null,
    // so callers have to test the result. The screens are created without a parent argument, which
    // leaves their ownership to the caller.
    QWidget *screen = nullptr;
    if (page == "ShopPage") screen = new ShopPage(env);
    else if (page == "OrderConfirmPage") screen = new OrderConfirmPage(env, location.queryInt(QStringLiteral("planId"), 0));
    else if (page == "PaymentPage") screen = new PaymentPage(env, location.queryText(QStringLiteral("tradeNo")));
    else if (page == "CheckoutPage")
        screen = new CheckoutPage(env, location.queryText(QStringLiteral("url")), location.queryText(QStringLiteral("tradeNo")),
                                  CheckoutPage::Options{qtTimers(), checkoutSeconds()});
    else if (page == "OrderListPage") screen = new OrderListPage(env);
    else if (page == "OrderDetailPage") screen = new OrderDetailPage(env, location.queryText(QStringLiteral("tradeNo")));
    return screen;
}

} // namespace novarel
