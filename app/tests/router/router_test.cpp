/*
 * Checks navigation from the pure parts up to the whole router: redirect rules, argument parsing
 * and the route table first, then a Router with label pages, then the page stack and the notifier.
 * The fixture's inputs feed the redirect, and a changed input takes effect when the router next
 * evaluates it, through refresh, go or push. Pushes answer with a result that test::await collects
 * once the page has gone, so tests hold these results while they move between branches. Inside the
 * shell each branch has its own stack; the sign-in, splash and error screens replace the shell.
 */
#include "router/app_routes.h"
#include "router/base_navigator.h"
#include "router/redirect.h"
#include "router/router.h"

#include "loop.h"

#include <QLabel>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <gtest/gtest.h>

using namespace novarel;

namespace {

// Folds two cases into nullopt: a page closed without a value, and a value whose type cannot
// become T. canConvert looks at types and not at content, so a non-numeric string asked for as int
// would come back as 0 and not as nullopt.
template <class T> std::optional<T> valueOf(const std::optional<QVariant> &result) {
    if (!result || !result->canConvert<T>()) return std::nullopt;
    return result->value<T>();
}

// Start-up has not finished, yet authChecking is already true. The Router fixture begins in this
// state.
constexpr RedirectInputs starting{.initialized = false, .authChecking = true, .signedIn = false, .hasInitError = false};
constexpr RedirectInputs checking{.initialized = true, .authChecking = true, .signedIn = false, .hasInitError = false};
constexpr RedirectInputs signedOut{.initialized = true, .authChecking = false, .signedIn = false, .hasInitError = false};
constexpr RedirectInputs signedIn{.initialized = true, .authChecking = false, .signedIn = true, .hasInitError = false};
constexpr RedirectInputs failed{.initialized = false, .authChecking = true, .signedIn = false, .hasInitError = true};
// Start-up is complete and the user is signed in, yet an error is set. This shows that the error
// rule comes before the signed-in rule, which failed alone could not show.
constexpr RedirectInputs failedSignedIn{.initialized = true, .authChecking = false, .signedIn = true, .hasInitError = true};

TEST(Redirect, FollowsTheFourRulesInOrder) {
    struct Case {
        RedirectInputs inputs;
        const char *path;
        std::optional<QString> expected;
    };
    const Case cases[] = {
        // A start-up error overrides everything.
        {failed, "/home", "/init-error"},
        {failedSignedIn, "/login", "/init-error"},
        {failedSignedIn, "/splash", "/init-error"},
        {failed, "/init-error", std::nullopt},
        // Without an error the error screen leads to the splash.
        {signedIn, "/init-error", "/splash"},
        {starting, "/init-error", "/splash"},
        // Signed out: the sign-in routes stay, everything else goes to the sign-in screen.
        {signedOut, "/login", std::nullopt},
        {signedOut, "/register", std::nullopt},
        {signedOut, "/forgot-password", std::nullopt},
        {signedOut, "/shop", "/login"},
        {signedOut, "/splash", "/login"},
        {signedOut, "/no-such-page", "/login"},
        // Signed in: the sign-in routes and the splash lead home, the rest stays.
        {signedIn, "/login", "/home"},
        {signedIn, "/forgot-password", "/home"},
        {signedIn, "/splash", "/home"},
        {signedIn, "/orders", std::nullopt},
        {signedIn, "/home", std::nullopt},
        // Before start-up has finished, or while the sign-in check runs: the splash.
        {starting, "/home", "/splash"},
        {starting, "/login", "/splash"},
        {starting, "/splash", std::nullopt},
        {checking, "/login", "/splash"},
        {checking, "/splash", std::nullopt},
    };
    for (const Case &c : cases) {
        // Each row is one step of the redirect, and nullopt means stay. A signed-in user on
        // /init-error therefore gets /splash here and not /home; following the chain to its end is
        // the router's work.
        EXPECT_EQ(redirect(QString::fromLatin1(c.path), c.inputs), c.expected)
            << c.path << " init=" << c.inputs.initialized << " checking=" << c.inputs.authChecking
            << " signedIn=" << c.inputs.signedIn << " error=" << c.inputs.hasInitError;
    }
}

TEST(Redirect, SignedInNeedsTheStatusAndAToken) {
    EXPECT_TRUE(countsAsSignedIn(true, QStringLiteral("t")));
    EXPECT_FALSE(countsAsSignedIn(true, std::nullopt));
    EXPECT_FALSE(countsAsSignedIn(true, QString()));
    EXPECT_FALSE(countsAsSignedIn(false, QStringLiteral("t")));
}

TEST(RouteArguments, QueryParametersTakeTheirDefaults) {
    struct PlanCase {
        const char *location;
        std::int64_t planId;
    };
    // The number must be plain decimal and fill the whole parameter: 0x10, 1.5 and abc all give 0.
    // A value too large for 64 bits also gives 0 and is not cut to the maximum, while -3 passes
    // through unchanged, so a reader of planId must expect negative numbers.
    const PlanCase plans[] = {
        {"/order/confirm?planId=7", 7},     {"/order/confirm?planId=-3", -3},   {"/order/confirm?planId=abc", 0},
        {"/order/confirm?planId=0x10", 0},  {"/order/confirm?planId=", 0},      {"/order/confirm", 0},
        {"/order/confirm?planId=1.5", 0},   {"/order/confirm?planId=99999999999999999999", 0},
    };
    for (const PlanCase &c : plans)
        EXPECT_EQ(OrderConfirmArgs::from(Location::parse(QString::fromLatin1(c.location))).planId, c.planId) << c.location;

    // With no query at all, level starts at 1 where the other numbers start at 0.
    EXPECT_EQ(TicketRouteArgs::from(Location::parse(QStringLiteral("/ticket/detail"))),
              (TicketRouteArgs{.id = 0, .subject = {}, .level = 1, .status = 0, .createdAt = 0, .updatedAt = 0}));
    // Each field falls back on its own: level=x gives 1 and updatedAt=y gives 0, while id stays
    // 12. In the subject, + becomes a space, %2B a plus and %26 an ampersand. The query must be
    // split at & before it is decoded, or the subject would end at its own ampersand.
    EXPECT_EQ(TicketRouteArgs::from(Location::parse(QStringLiteral(
                  "/ticket/detail?id=12&subject=Cannot+connect%20at%2B5%26more&level=x&status=2&createdAt=1700000000&updatedAt=y"))),
              (TicketRouteArgs{.id = 12, .subject = QStringLiteral("Cannot connect at+5&more"), .level = 1, .status = 2,
                               .createdAt = 1700000000, .updatedAt = 0}));
    // The six escaped bytes are UTF-8 and make two characters, so they have to be decoded together
    // and not byte by byte.
    EXPECT_EQ(TicketRouteArgs::from(Location::parse(QStringLiteral("/ticket/detail?subject=%E5%B7%A5%E5%8D%95"))).subject,
              QStringLiteral("工单"));

    EXPECT_EQ(TradeNoArgs::from(Location::parse(QStringLiteral("/payment?tradeNo=T+1"))).tradeNo, QStringLiteral("T 1"));
    EXPECT_EQ(TradeNoArgs::from(Location::parse(QStringLiteral("/order/detail"))).tradeNo, QString());
    // The inner address carries its own query with ?, = and & escaped. Decoded once, after the
    // split, it comes back whole, and tradeNo is still read from the outer query.
    const auto checkout = CheckoutArgs::from(
        Location::parse(QStringLiteral("/checkout?url=https%3A%2F%2Fpay.example%2Fq%3Fa%3D1%26b%3D2&tradeNo=N9")));
    EXPECT_EQ(checkout.url, QStringLiteral("https://pay.example/q?a=1&b=2"));
    EXPECT_EQ(checkout.tradeNo, QStringLiteral("N9"));
    EXPECT_EQ(CheckoutArgs::from(Location::parse(QStringLiteral("/checkout?tradeNo=N9"))).url, QString());
}

TEST(RouteTable, EveryPathHasOneRouteAndEachBranchStartsAtItsFirstPage) {
    QStringList seen;
    for (const RouteDef &route : AppRoutes::all()) {
        EXPECT_FALSE(seen.contains(QLatin1String(route.path))) << route.path;
        seen.append(QLatin1String(route.path));
        // Compares addresses: match must return the entry inside the table that all() exposes, not
        // a copy of it.
        EXPECT_EQ(AppRoutes::match(QLatin1String(route.path)), &route);
    }
    // Matching is exact. A trailing slash or a capital letter makes a path unknown.
    EXPECT_EQ(AppRoutes::match(QStringLiteral("/home/")), nullptr);
    EXPECT_EQ(AppRoutes::match(QStringLiteral("/Home")), nullptr);
    const char *firsts[] = {"/home", "/shop", "/invite", "/me"};
    // firsts needs an entry for each index below branchCount; when a branch is added, extend it
    // too, or the loop reads past its end.
    for (int i = 0; i < AppRoutes::branchCount; ++i) EXPECT_STREQ(AppRoutes::branchInitialPath(i), firsts[i]);
    // This is the route's own branch, the one go opens it in. Push and replace may show the same
    // route in another branch, as PushAndReplaceStayInTheBranchTheUserIsIn does with /payment in
    // branch 1.
    EXPECT_EQ(AppRoutes::match(QStringLiteral("/payment"))->branch, 3);
    EXPECT_EQ(AppRoutes::match(QStringLiteral("/order/confirm"))->branch, 1);
    EXPECT_STREQ(AppRoutes::match(QStringLiteral("/ticket/detail"))->page, "TicketDetailPage");
}

// A router whose pages are labels named after their screen, with inputs the test sets.
struct RouterFixture : ::testing::Test {
    RedirectInputs inputs = starting;
    int backAtRoot = 0;
    // Members are destroyed in reverse order: window goes first, together with the widgets under
    // it, then the router, and last the inputs and the counter that the router's callbacks reach
    // through this.
    std::unique_ptr<Router> router;
    QWidget window;

    void SetUp() override {
        Router::Options options;
        // shownPage() reads the object name, so it has to be the route's page name. The tests
        // compare against it.
        options.buildPage = [](const RouteMatch &match) {
            auto *page = new QLabel(QString::fromLatin1(match.route->page));
            page->setObjectName(QString::fromLatin1(match.route->page));
            page->setProperty("location", match.location.toString());
            return page;
        };
        // Adding body to the layout makes it a child of the shell widget, so the two are destroyed
        // together.
        options.buildShell = [](NavigationShell &, QWidget *body) {
            auto *shell = new QWidget;
            shell->setObjectName(QStringLiteral("MainShell"));
            auto *layout = new QVBoxLayout(shell);
            layout->addWidget(body);
            return shell;
        };
        // Reads the fixture's field anew at each call, so a test can change inputs without
        // building another router.
        options.readInputs = [this] { return inputs; };
        options.onBackAtRoot = [this] { ++backAtRoot; };
        router = std::make_unique<Router>(std::move(options));
        auto *layout = new QVBoxLayout(&window);
        layout->addWidget(router->rootStack());
        window.resize(1000, 700);
    }

    // Asks the current stack and not the root stack, because inside the shell the visible page
    // lies on a branch stack.
    QString shownPage() const {
        QWidget *top = router->currentStack()->top();
        return top ? top->objectName() : QString();
    }
    // The marker keeps a stack that does not exist apart from an empty one, and makes a failed
    // comparison readable instead of following a null pointer.
    QStringList branch(int i) const {
        PageStack *stack = router->branchStack(i);
        return stack ? stack->locations() : QStringList{QStringLiteral("<none>")};
    }
    // The inputs must change before refresh, which evaluates the redirect with whatever they hold
    // at that moment.
    void signIn() {
        inputs = signedIn;
        router->refresh();
    }
};

TEST_F(RouterFixture, FollowsStartUpAndSignInThroughRefreshes) {
    router->start(QStringLiteral("/"));
    EXPECT_EQ(router->location(), "/splash");
    router->go(QStringLiteral("/home"));
    EXPECT_EQ(router->location(), "/splash") << "before start-up has finished";

    inputs = checking;
    router->refresh();
    EXPECT_EQ(router->location(), "/splash") << "the sign-in check is still running";

    inputs = signedOut;
    router->refresh();
    EXPECT_EQ(router->location(), "/login");
    router->go(QStringLiteral("/register"));
    EXPECT_EQ(shownPage(), "RegisterPage");

    // The router stands on /register, a sign-in route, so signing in leads it to /home. A
    // signed-in user on /orders would stay there.
    signIn();
    EXPECT_EQ(router->location(), "/home");
    EXPECT_TRUE(router->shellShown());
    EXPECT_EQ(shownPage(), "HomePage");

    inputs = failedSignedIn;
    router->refresh();
    EXPECT_EQ(router->location(), "/init-error");
    EXPECT_FALSE(router->shellShown());

    inputs = signedIn;
    // One refresh follows the whole chain: /init-error leads to /splash, and /splash leads to
    // /home.
    router->refresh();
    EXPECT_EQ(router->location(), "/home") << "the error screen leads to the splash and on to home";

    inputs = signedOut;
    router->refresh();
    EXPECT_EQ(router->location(), "/login") << "signing out leaves the shell";
    // The branch stacks go together with the shell, so a pointer from branchStack() must not be
    // kept across a sign-out.
    EXPECT_EQ(router->branchStack(0), nullptr);
}

TEST_F(RouterFixture, UnknownLocationsAndTooManyRedirectsShowTheErrorPage) {
    inputs = signedIn;
    router->start();
    router->go(QStringLiteral("/nowhere?x=1"));
    // A signed-in user is not redirected from an unknown path, so the router keeps the full
    // location, query included, and shows its error page there. Signed out, the same path would
    // lead to /login.
    EXPECT_EQ(router->location(), "/nowhere?x=1");
    EXPECT_EQ(shownPage(), "routerErrorPage");
    EXPECT_TRUE(router->error().contains(QStringLiteral("/nowhere")));
    router->go(QStringLiteral("/home"));
    // The error text belongs to the last navigation; the next one that succeeds clears it.
    EXPECT_TRUE(router->error().isEmpty());

    // "/init-error" without an error goes to "/splash" and on to "/home": two redirects.
    Router::Options options;
    options.buildPage = [](const RouteMatch &) { return new QWidget; };
    options.readInputs = [] { return signedIn; };
    // With a limit of 1, the step to /splash uses up the allowance and the step to /home goes over
    // it.
    options.redirectLimit = 1;
    Router strict(std::move(options));
    strict.go(QStringLiteral("/init-error"));
    EXPECT_TRUE(strict.error().contains(QStringLiteral("redirect"))) << strict.error().toStdString();
    EXPECT_EQ(strict.rootStack()->top()->objectName(), "routerErrorPage");
}

TEST_F(RouterFixture, BranchStacksStayAsTheyWereAcrossSwitches) {
    signIn();
    router->start();
    // Results are kept in variables because their pages outlive several branch switches. Each one
    // is awaited once its page has gone.
    auto proxies = router->push(QStringLiteral("/proxies"));
    router->goBranch(1, false);
    EXPECT_EQ(router->location(), "/shop");
    auto confirm = router->push(QStringLiteral("/order/confirm?planId=4"));
    router->goBranch(2, false);
    auto tickets = router->push(QStringLiteral("/tickets"));
    EXPECT_EQ(router->location(), "/tickets");

    // Coming back without the reset flag shows the branch's top page, so the location becomes
    // /proxies and not /home.
    router->goBranch(0, false);
    EXPECT_EQ(branch(0), (QStringList{"/home", "/proxies"}));
    EXPECT_EQ(router->location(), "/proxies");
    EXPECT_EQ(branch(1), (QStringList{"/shop", "/order/confirm?planId=4"}));
    EXPECT_EQ(branch(2), (QStringList{"/invite", "/tickets"}));
    EXPECT_EQ(router->currentIndex(), 0);

    // Re-choosing with the return-to-first-page flag empties the branch down to its first page.
    router->goBranch(1, true);
    EXPECT_EQ(branch(1), (QStringList{"/shop"}));
    EXPECT_EQ(branch(0), (QStringList{"/home", "/proxies"}));
    // The reset also ends the waiting push. If it did not, whoever awaits the page would wait for
    // an answer that never comes.
    EXPECT_FALSE(test::await(std::move(confirm)).has_value()) << "a page removed by a branch reset gives no value";

    // go to a branch location makes it the only page of its branch, the others stay.
    router->go(QStringLiteral("/orders"));
    // /orders replaces the first page /me as well, so back has nothing to return to in this
    // branch.
    EXPECT_EQ(branch(3), (QStringList{"/orders"}));
    EXPECT_EQ(branch(2), (QStringList{"/invite", "/tickets"}));
    EXPECT_EQ(router->currentIndex(), 3);

    // A branch that was never shown starts at its first page.
    inputs = signedOut;
    // Signing out removes the shell with all its branches. The pushes in branches 0 and 2 both end
    // without a value, although branch 3 was the one on show.
    router->refresh();
    EXPECT_FALSE(test::await(std::move(proxies)).has_value());
    EXPECT_FALSE(test::await(std::move(tickets)).has_value());
}

TEST_F(RouterFixture, PushAnswersTheValueThePageIsClosedWith) {
    signIn();
    router->start();
    auto pushed = router->push(QStringLiteral("/proxies"));
    EXPECT_EQ(router->location(), "/proxies");
    EXPECT_TRUE(router->canPop());
    router->pop(QVariant(42));
    EXPECT_EQ(valueOf<int>(test::await(std::move(pushed))), std::optional<int>(42));
    EXPECT_EQ(router->location(), "/home");
    EXPECT_FALSE(router->canPop());
    // pop demands a page that can be removed and throws otherwise, so ask canPop first. back
    // accepts the same situation and calls onBackAtRoot.
    EXPECT_THROW(router->pop(), std::logic_error);

    auto closed = router->push(QStringLiteral("/proxies"));
    router->pop();
    EXPECT_FALSE(test::await(std::move(closed)).has_value()) << "closing without a value";

    // A push that the redirect turns away answers no value and lands where it leads.
    inputs = signedOut;
    // No refresh comes in between: push evaluates the redirect itself, sees the new inputs and
    // goes to /login instead of opening /shop.
    auto refused = router->push(QStringLiteral("/shop"));
    EXPECT_FALSE(test::await(std::move(refused)).has_value());
    EXPECT_EQ(router->location(), "/login");

    // Top-level pushes go onto the root stack.
    auto registration = router->push(QStringLiteral("/register"));
    // /register opens outside the shell, so it lies above /login on the root stack and back
    // uncovers /login again.
    EXPECT_EQ(router->rootStack()->locations(), (QStringList{"/login", "/register"}));
    router->back();
    EXPECT_FALSE(test::await(std::move(registration)).has_value());
    EXPECT_EQ(router->location(), "/login");
    router->back();
    EXPECT_EQ(backAtRoot, 1) << "nothing left to remove: the root's handler decides";
}

TEST_F(RouterFixture, PushAndReplaceStayInTheBranchTheUserIsIn) {
    signIn();
    router->start();
    // Tickets live first in the invitation branch; opened from the user centre they stay there.
    router->goBranch(3, false);
    // Push uses the branch on show and not the route's own one, so /tickets lands on top of /me.
    auto tickets = router->push(QStringLiteral("/tickets"));
    auto detail = router->push(QStringLiteral("/ticket/detail?id=7"));
    EXPECT_EQ(router->currentIndex(), 3);
    EXPECT_EQ(branch(3), (QStringList{"/me", "/tickets", "/ticket/detail?id=7"}));
    EXPECT_FALSE(branch(2).contains(QStringLiteral("/tickets"))) << "nothing opens in the invitation branch";
    router->back();
    router->back();
    EXPECT_EQ(router->currentIndex(), 3);
    EXPECT_EQ(router->location(), "/me") << "back returns to the page that pushed";
    // back closes a page without a value, so both results are empty.
    EXPECT_FALSE(test::await(std::move(detail)).has_value());
    EXPECT_FALSE(test::await(std::move(tickets)).has_value());

    // An order made in the shop is paid and shown in the shop branch, and back returns to the shop.
    router->push(QStringLiteral("/orders"));
    router->goBranch(1, false);
    auto confirm = router->push(QStringLiteral("/order/confirm?planId=2"));
    // Swaps the top page and leaves those below alone: /shop with /order/confirm above it becomes
    // /shop with /payment above it. The push behind confirm is not answered by this.
    router->replace(QStringLiteral("/payment?tradeNo=T1"));
    EXPECT_EQ(router->currentIndex(), 1);
    EXPECT_EQ(router->location(), "/payment?tradeNo=T1");
    EXPECT_EQ(branch(1), (QStringList{"/shop", "/payment?tradeNo=T1"}));
    EXPECT_EQ(branch(3), (QStringList{"/me", "/orders"})) << "the user centre stays as it was left";
    EXPECT_EQ(shownPage(), "PaymentPage");

    // Swapped in place again; the first push still waits for the end.
    router->replace(QStringLiteral("/checkout?tradeNo=T1&url=u"));
    router->replace(QStringLiteral("/order/detail?tradeNo=T1"));
    EXPECT_EQ(branch(1), (QStringList{"/shop", "/order/detail?tradeNo=T1"}));
    // Three replacements later the value still reaches the caller of the first push. A waiting
    // result belongs to the place on the stack and passes to each page that takes it over.
    router->pop(QVariant(QStringLiteral("paid")));
    EXPECT_EQ(valueOf<QString>(test::await(std::move(confirm))), std::optional<QString>(QStringLiteral("paid")));
    EXPECT_EQ(router->location(), "/shop");
    EXPECT_EQ(router->currentIndex(), 1);

    // Replacing the only page of a branch makes the new location that page.
    router->goBranch(3, true);
    // The reset leaves /me alone in the branch, and replace exchanges it, so the depth stays 1 and
    // does not grow to 2.
    router->replace(QStringLiteral("/orders"));
    EXPECT_EQ(branch(3), (QStringList{"/orders"}));
    EXPECT_EQ(router->currentIndex(), 3);
}

TEST_F(RouterFixture, BackPopsTheBranchThenAsksTheRoot) {
    signIn();
    router->start();
    auto proxies = router->push(QStringLiteral("/proxies"));
    router->back();
    EXPECT_EQ(branch(0), (QStringList{"/home"}));
    EXPECT_FALSE(test::await(std::move(proxies)).has_value());
    EXPECT_EQ(backAtRoot, 0);
    // The branch is down to its first page, which back does not remove. It calls the handler once
    // and leaves the location as it is.
    router->back();
    EXPECT_EQ(backAtRoot, 1);
    EXPECT_EQ(router->location(), "/home");
}

TEST_F(RouterFixture, BaseNavigatorPushesOntoTheNearestStackWithTheViewsTransition) {
    signIn();
    router->start();
    window.show();
    QWidget *home = router->currentStack()->top();
    ASSERT_NE(home, nullptr);
    // The search runs from a widget upwards and counts the widget itself: a page finds the stack
    // it lies on, and a stack finds itself. The window contains stacks but lies in none, so it
    // gives null.
    EXPECT_EQ(PageStack::of(home), router->branchStack(0));
    EXPECT_EQ(PageStack::of(router->branchStack(0)), router->branchStack(0));
    EXPECT_EQ(PageStack::of(&window), nullptr);

    struct Case {
        int width;
        PageTransition::Kind kind;
        int ms;
    };
    // 600 and 601 pin the border: up to and including 600 the page slides for 300 ms, from 601 on
    // it fades for 200 ms. The window is resized before each push, so the choice has to be made
    // anew each time.
    for (const Case c : {Case{480, PageTransition::Kind::sharedAxisHorizontal, 300}, Case{600, PageTransition::Kind::sharedAxisHorizontal, 300},
                         Case{601, PageTransition::Kind::fade, 200}, Case{1280, PageTransition::Kind::fade, 200}}) {
        window.resize(c.width, 700);
        auto *page = new QLabel(QStringLiteral("extra"));
        auto pushed = BaseNavigator::push(home, page);
        PageStack *stack = router->branchStack(0);
        EXPECT_EQ(stack->top(), page) << c.width;
        EXPECT_EQ(stack->lastTransition().kind, c.kind) << c.width;
        EXPECT_EQ(stack->lastTransition().duration.count(), c.ms) << c.width;
        EXPECT_EQ(router->location(), "/home") << "a page outside the routes has no location";
        // Closing the page on its own stack answers the push and leaves /home on top again for the
        // next width.
        stack->pop(QVariant(c.width));
        EXPECT_EQ(valueOf<int>(test::await(std::move(pushed))), std::optional<int>(c.width));
    }
    auto *orphan = new QLabel;
    // Without a view there is no stack to push onto, and the result must still arrive, empty,
    // instead of leaving the caller waiting.
    EXPECT_FALSE(test::await(BaseNavigator::push(nullptr, orphan)).has_value());
}

TEST(PageStackTest, DestroyingTheStackResolvesEveryWaitingPush) {
    auto stack = std::make_unique<PageStack>();
    stack->pushPage(new QWidget);
    auto a = stack->push(new QWidget);
    auto b = stack->push(new QWidget);
    QWidget *middle = stack->pageAt(1);
    // The stack holds the base page, a's page and b's page. Removing index 1 takes the page above
    // it too, so the depth falls from 3 to 1. The value 7 goes to a, the page that was named, and
    // b ends empty.
    EXPECT_TRUE(stack->popPage(middle, QVariant(7)));
    EXPECT_EQ(stack->depth(), 1);
    EXPECT_EQ(valueOf<int>(test::await(std::move(a))), std::optional<int>(7));
    EXPECT_FALSE(test::await(std::move(b)).has_value());
    auto c = stack->push(new QWidget);
    // Here c is still waiting. The stack's destructor has to answer it, since no later pop can.
    stack.reset();
    EXPECT_FALSE(test::await(std::move(c)).has_value());
}

} // namespace

#include "router/router_notifier.h"

namespace {

TEST_F(RouterFixture, EveryChangeOfAnInputEvaluatesTheRedirectAgain) {
    router->start();
    std::vector<std::function<void()>> listeners(3);
    int ended = 0;
    std::vector<RouterNotifier::Subscribe> inputsWatched;
    for (std::size_t i = 0; i < listeners.size(); ++i) {
        // Stands in for a subscription: it stores the callback it is given and returns the
        // function that ends the listening. The index is copied because the notifier calls this
        // after the loop has ended; listeners and ended are captured by reference and so must
        // outlive the notifier.
        inputsWatched.push_back([&, i](std::function<void()> changed) {
            listeners[i] = std::move(changed);
            return std::function<void()>([&] { ++ended; });
        });
    }
    {
        // The constructor has to subscribe at once: calling a listener that was still empty would
        // throw.
        RouterNotifier notifier(*router, inputsWatched);
        inputs = signedOut;
        // The location is checked right after the call, with no event loop in between, so the
        // redirect must run within the callback.
        listeners[0](); // initProvider
        EXPECT_EQ(router->location(), "/login");
        inputs = signedIn;
        listeners[1](); // authProvider
        EXPECT_EQ(router->location(), "/home");
        inputs = failedSignedIn;
        listeners[2](); // initErrorProvider
        EXPECT_EQ(router->location(), "/init-error");
    }
    // The closing brace destroyed the notifier, which called each of the three returned functions
    // once.
    EXPECT_EQ(ended, 3) << "the notifier stops listening when it goes";
}

} // namespace
