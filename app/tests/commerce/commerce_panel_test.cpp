// The commerce cells against the stand-in panel through the real stand-in native library:
// plans, orders and payment methods loaded into their cells, an order bought from creation
// to payment, coupons, cancellations, and the failures each operation reports.
#include "commerce_fixture.h"
#include "providers/account_data.h"

#include <gtest/gtest.h>

#include <vector>

namespace novarel {
namespace {

using test::CommercePanelTest;

// Each cell is filled by its own notifier, so a fetch has to run before its cell is read. The size
// checks use ASSERT because the lines after them index into the list, which would be out of range
// on a short reply.
TEST_F(CommercePanelTest, ListsFillTheirCellsInThePanelsOrder) {
    run(cells().notifier(planProvider).fetchPlans());
    const auto &plans = cells().read(planProvider);
    ASSERT_EQ(plans.size(), 3u);
    EXPECT_EQ(plans[0].name, "Basic");
    EXPECT_EQ(plans[1].capacityLimit, 8);
    EXPECT_EQ(plans[2].onetimePrice, 0);
    // Real panels describe a plan in HTML or free text; a feature list is one more shape.
    EXPECT_TRUE(plans[0].features().empty());
    EXPECT_EQ(plans[0].descriptionText(),
              "100 GB a month \u2013 streaming not included.\nNodes restart at 03:30.\nPlease reconnect afterwards & enjoy.");
    // In these samples a plan answers either features or a text, not both: the first and third
    // give text, while the second gives two features and an empty text.
    EXPECT_EQ(plans[1].features().size(), 2u);
    EXPECT_TRUE(plans[1].descriptionText().empty());
    EXPECT_EQ(plans[2].descriptionText(), "A week to try every node.\nNo card needed.");

    run(cells().notifier(paymentMethodsProvider).fetchPaymentMethods());
    const auto &methods = cells().read(paymentMethodsProvider);
    ASSERT_EQ(methods.size(), 6u);
    // Comparing doubles with EXPECT_EQ works here because 150.5, 1.5 and 3.0 all have exact binary
    // forms; a fee such as 1.1 would need a tolerance.
    EXPECT_EQ(methods[2].handlingFeeFixed, 150.5);
    EXPECT_EQ(methods[1].handlingFeePercent, 1.5) << "a DECIMAL column comes as the text 1.50";
    EXPECT_EQ(methods[3].handlingFeePercent, 3.0);

    run(cells().notifier(orderProvider).fetchOrders());
    ASSERT_EQ(cells().read(orderProvider).size(), 1u);
    EXPECT_EQ(cells().read(orderProvider)[0].status, OrderStatus::completed);

    // One call empties the three lists together. The sizes asserted above, 3, 6 and 1, show that
    // there was something to clear.
    clearCommerce(cells());
    EXPECT_TRUE(cells().read(planProvider).empty());
    EXPECT_TRUE(cells().read(orderProvider).empty());
    EXPECT_TRUE(cells().read(paymentMethodsProvider).empty());
}

// Nothing here calls clearCommerce directly: the hooks filled on the first line link the sign-out
// to these lists, so they must be in place before logout runs.
TEST_F(CommercePanelTest, SignOutEmptiesTheCommerceLists) {
    fillAccountDataHooks(accountHooks(), cells());
    run(cells().notifier(planProvider).fetchPlans());
    run(cells().notifier(orderProvider).fetchOrders());
    run(cells().notifier(paymentMethodsProvider).fetchPaymentMethods());
    // Without this check the test could pass on lists that were never loaded, since an empty list
    // is also what it expects at the end.
    ASSERT_FALSE(cells().read(orderProvider).empty());
    run(cells().notifier(authProvider).logout());
    EXPECT_TRUE(cells().read(planProvider).empty());
    EXPECT_TRUE(cells().read(orderProvider).empty());
    EXPECT_TRUE(cells().read(paymentMethodsProvider).empty());
}

// The second fetch brings the same plans as the first, yet the listener hears it: the cell does
// not compare old and new content. The count of 2 also shows that subscribing does not itself call
// the listener, which would make it 3.
TEST_F(CommercePanelTest, EveryReplacementIsHeardEvenWithEqualContent) {
    int heard = 0;
    auto sub = cells().listen(planProvider, [&](const List<Plan> &) { ++heard; });
    run(cells().notifier(planProvider).fetchPlans());
    run(cells().notifier(planProvider).fetchPlans());
    EXPECT_EQ(heard, 2);
}

// Follows one order through its whole life, each step using the trade number that saveOrder
// returned, so the order of the calls matters.
TEST_F(CommercePanelTest, BuysAPlanWithACouponAndSeesItPaidAfterChecks) {
    auto &orders = cells().notifier(orderProvider);
    auto coupon = run(checkCoupon("MINUS5", 1));
    EXPECT_EQ(coupon, (Coupon{1, 500}));
    // The 500 comes off as an amount, not as a share. The order below agrees: its total of 1000
    // and its discount of 500 add up to the 1500 used here.
    EXPECT_EQ(coupon.calcDiscount(1500), 500);

    auto tradeNo = run(orders.saveOrder(1, "month_price", std::string("MINUS5")));
    EXPECT_FALSE(tradeNo.empty());
    // The list was reloaded before the trade number came back.
    ASSERT_EQ(cells().read(orderProvider).size(), 2u);
    // The new order stands first, so the completed one the panel already had moves to second
    // place. Later checks rely on this by reading index 0.
    EXPECT_EQ(cells().read(orderProvider)[0].tradeNo, tradeNo);

    auto order = run(orders.fetchOrderDetail(tradeNo));
    EXPECT_EQ(order.totalAmount, 1000);
    EXPECT_EQ(order.discountAmount, 500);
    EXPECT_EQ(order.status, OrderStatus::pending);

    // Has to be set before the status checks: the first then answers pending and the second
    // completed, which gives one check on each side of the payment.
    server->setPaidAfterChecks(2);
    auto address = run(orders.checkoutOrder(tradeNo, 2));
    ASSERT_TRUE(address);
    EXPECT_NE(address->find(tradeNo), std::string::npos);
    // The counts are taken after checkout, so the requests made by saving and paying are not mixed
    // with those of the two status checks. The expectations below compare against these starting
    // values instead of fixed totals.
    const int info = server->hits("/user/info"), subscription = server->hits("/user/getSubscribe"),
              list = server->hits("/user/order/fetch");
    EXPECT_EQ(run(orders.checkOrderStatus(tradeNo)), OrderStatus::pending);
    EXPECT_EQ(server->hits("/user/info"), info) << "a pending order changes no figure";
    EXPECT_EQ(server->hits("/user/order/fetch"), list) << "nor the order list";
    EXPECT_EQ(run(orders.checkOrderStatus(tradeNo)), OrderStatus::completed);
    // The paid order's balance, plan and traffic are read again before the status is answered,
    // and the order list, so no screen still offers to pay it.
    EXPECT_EQ(server->hits("/user/info"), info + 1);
    EXPECT_EQ(server->hits("/user/getSubscribe"), subscription + 1);
    EXPECT_EQ(server->hits("/user/order/fetch"), list + 1);
    ASSERT_EQ(cells().read(orderProvider)[0].tradeNo, tradeNo);
    EXPECT_EQ(cells().read(orderProvider)[0].status, OrderStatus::completed);
    auto paid = run(orders.fetchOrderDetail(tradeNo));
    EXPECT_TRUE(paid.paidAt.has_value());
    // The 2 is the payment method passed to checkoutOrder above, now read back from the panel's
    // own record of the order.
    EXPECT_EQ(paid.paymentId, 2);
}

// With nothing to pay, checkout settles the order itself. The caller must take a missing address
// as success with no page to open, not as a failure; the very first status check already answers
// paid.
TEST_F(CommercePanelTest, AFreeOrderCheckoutYieldsNoAddressAndIsPaid) {
    auto &orders = cells().notifier(orderProvider);
    auto tradeNo = run(orders.saveOrder(3, "onetime_price", std::nullopt));
    auto address = run(orders.checkoutOrder(tradeNo, 1));
    EXPECT_EQ(address, std::nullopt);
    EXPECT_TRUE(orderStatusIsPaid(run(orders.checkOrderStatus(tradeNo))));
}

TEST_F(CommercePanelTest, SaveSendsTheCouponOnlyWhenGiven) {
    auto &orders = cells().notifier(orderProvider);
    // An empty code is not sent: an unknown code would be refused by the panel.
    auto tradeNo = run(orders.saveOrder(1, "month_price", std::string("")));
    // A missing discount, as opposed to a discount of zero, shows that the panel saw no coupon at
    // all.
    EXPECT_EQ(run(orders.fetchOrderDetail(tradeNo)).discountAmount, std::nullopt);
    // Cancelling first leaves this order no longer pending, so the refusal that follows can be put
    // down to the coupon alone.
    EXPECT_TRUE(run(orders.cancelOrder(tradeNo)));
    EXPECT_EQ(failureOf(orders.saveOrder(1, "month_price", std::string("NOPE"))), "Invalid coupon");
}

TEST_F(CommercePanelTest, CancelReloadsTheListAndRefusesWhatThePanelRefuses) {
    auto &orders = cells().notifier(orderProvider);
    auto tradeNo = run(orders.saveOrder(2, "quarter_price", std::nullopt));
    EXPECT_TRUE(run(orders.cancelOrder(tradeNo)));
    // The test does not fetch the list again: cancelOrder has reloaded it by the time it returns,
    // so the cell already shows the new status.
    EXPECT_EQ(cells().read(orderProvider)[0].status, OrderStatus::cancelled);
    EXPECT_EQ(failureOf(orders.cancelOrder(tradeNo)), "You can only cancel pending orders");

    // A 2xx whose data is false is a refusal, not a confirmation; the list is not reloaded.
    auto before = server->hits("/user/order/fetch");
    // The two faults differ in one point, the message. With one, the caller sees the panel's
    // "Busy"; without one, the fixed text "Cancel order failed". In both cases the HTTP status of
    // 200 does not make it a success.
    server->setFault("/user/order/cancel",
                     {panel::FaultKind::body, 0, 200, 1, R"({"status":"success","message":"Busy","data":false})"});
    EXPECT_EQ(failureOf(orders.cancelOrder(tradeNo)), "Busy");
    server->setFault("/user/order/cancel", {panel::FaultKind::body, 0, 200, 1, R"({"status":"success","data":false})"});
    EXPECT_EQ(failureOf(orders.cancelOrder(tradeNo)), "Cancel order failed");
    EXPECT_EQ(server->hits("/user/order/fetch"), before);
}

TEST_F(CommercePanelTest, FailuresKeepTheListsAndCarryTheirTexts) {
    run(cells().notifier(planProvider).fetchPlans());
    run(cells().notifier(orderProvider).fetchOrders());
    // These copies are kept to compare storage later. The same storage proves that a failed load
    // left the cell alone, where equal content could also come from a replacement.
    auto plans = cells().read(planProvider);
    auto orderList = cells().read(orderProvider);

    // No message at all: the fixed English texts.
    const char *bare = R"({"status":"fail"})";
    struct Case {
        const char *path;
        // A function that starts the operation, not a started task, because each case runs twice:
        // once with English texts and once with Chinese.
        std::function<QCoro::Task<void>()> call;
        const char *text;
        const char *chinese;
    };
    auto &orders = cells().notifier(orderProvider);
    // The lambdas that wrap a call drop its result, so operations with different return types fit
    // one table. Those lambdas are coroutines and use their captures after a suspension, so the
    // table that holds them must outlive each run.
    const Case cases[] = {
        {"/user/plan/fetch", [&] { return cells().notifier(planProvider).fetchPlans(); }, "Unknown error", "未知错误"},
        {"/user/order/getPaymentMethod", [&] { return cells().notifier(paymentMethodsProvider).fetchPaymentMethods(); },
         "Failed to load payment methods", "加载支付方式失败"},
        {"/user/order/detail", [&]() -> QCoro::Task<void> { auto t = orders.fetchOrderDetail("x"); co_await std::move(t); },
         "Failed to load order details", "加载订单详情失败"},
        {"/user/order/check", [&]() -> QCoro::Task<void> { auto t = orders.checkOrderStatus("x"); co_await std::move(t); },
         "Failed to check order status", "查询订单状态失败"},
        {"/user/order/save",
         [&]() -> QCoro::Task<void> { auto t = orders.saveOrder(1, "month_price", std::nullopt); co_await std::move(t); },
         "Create order failed", "创建订单失败"},
        {"/user/order/checkout", [&]() -> QCoro::Task<void> { auto t = orders.checkoutOrder("x", 1); co_await std::move(t); },
         "Checkout failed", "支付下单失败"},
        {"/user/coupon/check", [&]() -> QCoro::Task<void> { auto t = checkCoupon("x", 1); co_await std::move(t); },
         "Coupon check failed", "优惠码校验失败"},
    };
    for (const auto &c : cases) {
        // The fault is set again before each call. Its body has no message, so the text the caller
        // gets must come from the app itself.
        server->setFault(c.path, {panel::FaultKind::body, 0, 500, 1, bare});
        EXPECT_EQ(failureOf(c.call()), c.text) << c.path;
    }
    // The fixed texts a user sees follow the app's language.
    AppLocalizations::load(Locale::fromTag(QStringLiteral("zh-CN")));
    // The Chinese texts are collected first and compared after English is back, so the comparisons
    // run with the language already restored for later tests.
    std::vector<QString> inChinese;
    for (const auto &c : cases) {
        server->setFault(c.path, {panel::FaultKind::body, 0, 500, 1, bare});
        inChinese.push_back(failureOf(c.call()));
    }
    // Cancelling is handled apart from the table because its English text is already checked in
    // the cancel test.
    server->setFault("/user/order/cancel", {panel::FaultKind::body, 0, 500, 1, bare});
    const QString cancelInChinese = failureOf(orders.cancelOrder("x"));
    AppLocalizations::load(Locale::fromTag(QStringLiteral("en")));
    for (std::size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(inChinese[i], QString::fromUtf8(cases[i].chinese)) << cases[i].path;
    EXPECT_EQ(cancelInChinese, QStringLiteral("取消订单失败"));
    // A status alone is a failure even with data; a panel message wins over the fixed text.
    server->setFault("/user/order/check", {panel::FaultKind::body, 0, 404, 1, R"({"message":"Gone","data":3})"});
    EXPECT_EQ(failureOf(orders.checkOrderStatus("x")), "Gone");
    // A status reply of the wrong type fails the call as a transport failure does.
    server->setFault("/user/order/check", {panel::FaultKind::body, 0, 200, 1, R"({"data":true})"});
    EXPECT_EQ(failureOf(orders.checkOrderStatus("x")), "Unknown network error");
    // A 200 checkout without data yields no address.
    server->setFault("/user/order/checkout", {panel::FaultKind::body, 0, 200, 1, R"({"status":"success"})"});
    EXPECT_EQ(run(orders.checkoutOrder("x", 1)), std::nullopt);

    // A list reply with one mistyped order fails the load; fetchOrders logs and keeps the list.
    server->setFault("/user/order/fetch",
                     {panel::FaultKind::body, 0, 200, 1, R"({"data":[{"trade_no":"a","total_amount":12.0}]})"});
    // Uses run where the plan failure below uses failureOf: fetchOrders ends normally after a
    // failed load, while fetchPlans passes its failure on to the caller.
    run(orders.fetchOrders());
    EXPECT_TRUE(cells().read(orderProvider).sameStorage(orderList));
    server->setFault("/user/plan/fetch", {panel::FaultKind::status, 0, 500, 1});
    // With no JSON body to read a message from, the text is the standard phrase of status 500, not
    // the "Unknown error" that the bare JSON reply gave.
    EXPECT_EQ(failureOf(cells().notifier(planProvider).fetchPlans()), "Internal Server Error");
    EXPECT_TRUE(cells().read(planProvider).sameStorage(plans));

    // The log tells the failures apart in more detail than the user's text does. A 200 reply that
    // cannot be read logs statusCode=null, and payment methods and order details log message=null
    // where the user sees the fixed text.
    const auto log = logLines();
    EXPECT_NE(log.find("fetchPlans failed: statusCode=500, message=Unknown error"), std::string::npos) << log;
    EXPECT_NE(log.find("fetchPlans failed: statusCode=500, message=Internal Server Error"), std::string::npos) << log;
    EXPECT_NE(log.find("fetchOrders failed: statusCode=null, message=Unknown network error"), std::string::npos) << log;
    EXPECT_NE(log.find("fetchPaymentMethods failed: statusCode=500, message=null"), std::string::npos) << log;
    EXPECT_NE(log.find("fetchOrderDetail failed: statusCode=500, message=null"), std::string::npos) << log;
}

TEST_F(CommercePanelTest, TradeNumbersTravelIntactInQueries) {
    // A hostile trade number must reach the panel as one value, not as extra members.
    server->setFault("/user/order/detail", {panel::FaultKind::none});
    auto &orders = cells().notifier(orderProvider);
    // Each value breaks in its own way if it is not escaped: "a+b" could arrive as "a b", "%41" as
    // "A", "#c?d" would be cut off as a fragment, and the "&" would start a second trade_no.
    for (std::string tradeNo : {"a+b", "a&trade_no=2026010100000001", "a b#c?d", "%41", "订单/1"}) {
        EXPECT_EQ(failureOf(orders.fetchOrderDetail(tradeNo)), "Order does not exist") << tradeNo;
        EXPECT_EQ(server->lastParam("/user/order/detail", "trade_no"), tradeNo);
    }
    // An ordinary trade number still finds its order by the same route, so the refusals above come
    // from the values and not from a broken lookup.
    EXPECT_EQ(run(orders.fetchOrderDetail(panel::demoPaidTradeNo)).tradeNo, panel::demoPaidTradeNo);
}

} // namespace
} // namespace novarel
