#pragma once
// The shop and order screens by route page name.
#include "pages/shop/commerce_view.h"

#include <string>

namespace novarel {

class Location;

// The screen named `page` ("ShopPage", "OrderConfirmPage", "PaymentPage", "CheckoutPage",
// "OrderListPage", "OrderDetailPage") for the location's query, or none for another name.
QWidget *buildCommerceScreen(const std::string &page, const Location &location, const CommerceEnv &env);

} // namespace novarel
