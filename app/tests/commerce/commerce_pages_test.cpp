// The shop and order screens offscreen against the stand-in panel: the checkout's clock
// driven by hand, its QR code read back with a decoder, the confirmation's coupon and the
// payment's failures as the user sees them.
#include "commerce_fixture.h"
#include "l10n/app_localizations.h"
#include "l10n/locale.h"
#include "pages/login_page.h"
#include "pages/invite/invite_page.h"
#include "pages/orders/checkout_page.h"
#include "pages/orders/order_pages.h"
#include "pages/orders/payment_page.h"
#include "pages/orders/qr_code.h"
#include "pages/shop/commerce_screens.h"
#include "pages/shop/order_confirm_page.h"
#include "pages/shop/shop_page.h"
#include "providers/invite.h"
#include "router/location.h"
#include "widgets/button/buttons.h"
#include "widgets/card/card.h"
#include "widgets/dialog/dialogs.h"
#include "widgets/style/view_context.h"
#include "models/design_tokens.h"
#include "widgets/text/outside_text.h"
#include "widgets/theme/style_sheet.h"

#include <QAccessible>
#include <QApplication>
#include <QBoxLayout>
#include <QClipboard>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextLayout>
#include <QVBoxLayout>
#include <QTest>

#include <zbar.h>

#include <algorithm>
#include <cmath>
#include <functional>

namespace commerce_test {

// Takes the addresses handed to the system's opener instead of opening them.
class OpenedUrls : public QObject {
    Q_OBJECT
public:
    // Filled by open() in the order of the calls. NoPaymentTextIsEverOpened expects it to be still
    // empty after its clicks and key presses, and prints the first entry when it is not; value(0)
    // gives a default QUrl on an empty list, so that message can be built either way.
    QList<QUrl> urls;
public Q_SLOTS:
    // Called by name through the meta-object, because QDesktopServices::setUrlHandler takes the
    // method as a string. That is why it must be a slot of a Q_OBJECT class taking one QUrl, and
    // why the file ends by including its own moc output.
    void open(const QUrl &url) { urls << url; }
};

} // namespace commerce_test

namespace novarel {
namespace {

using test::CommercePanelTest;
using namespace std::chrono_literals;

// The screens read their texts in English.
void loadEnglishTexts() {
    // Both fixtures call this before their first test. The assertions compare whole English
    // sentences such as "Payment timed out", so another language in force would fail them although
    // the screens were right.
    AppLocalizations::load(Locale::fromTag(QStringLiteral("en")));
}

// Does not derive from the panel fixture: rendering a code and reading it back needs no server and
// no order. The texts are loaded because the box's error message is compared in English.
class QrCode : public ::testing::Test {
protected:
    static void SetUpTestSuite() { loadEnglishTexts(); }
};

// ---- A clock the test turns ----

struct FakeClock {
    // Stands where a real timer would and waits for nothing: it keeps the interval and the
    // callback it was given, so a test can check the first and run the second through fire(). A
    // five minute countdown thus passes in 300 calls.
    struct Timer : RepeatingTimer {
        explicit Timer(FakeClock *clock) : clock(clock) {}
        // Starting does not run the tick; the first one comes with the first fire(). A second
        // start replaces both interval and callback, as restarting a timer does.
        void start(std::chrono::milliseconds every, std::function<void()> tick) override {
            interval = every;
            onTick = std::move(tick);
            running = true;
            ++starts;
        }
        // Leaves onTick in place on purpose. The page stops its timers from inside a tick, at the
        // countdown's end for instance, and emptying the std::function there would destroy the
        // callback while it is still running.
        void stop() override { running = false; }
        bool active() const override { return running; }
        FakeClock *clock;
        std::chrono::milliseconds interval{0};
        std::function<void()> onTick;
        bool running = false;
        int starts = 0;
    };
    // Plain pointers to timers that the page owns, so an entry dangles once its page is gone. A
    // test that builds a second checkout and wants its timers clears this list first; otherwise
    // countdown() and poll() would still answer with those of the first page.
    std::vector<Timer *> timers; // in the order the page made them: countdown, then poll

    // The returned lambda holds a pointer to this clock, so the clock has to outlive each page
    // that was given the factory. Ownership of a new timer passes to the caller and the list
    // merely notes where it is.
    TimerFactory factory() {
        return [this] {
            auto timer = std::make_unique<Timer>(this);
            timers.push_back(timer.get());
            return timer;
        };
    }
    // Depends on the order in which the page asks the factory for its timers. With at(), a page
    // that made too few gives an exception, which fails the test, rather than a read past the end
    // of the vector.
    Timer &countdown() { return *timers.at(0); }
    Timer &poll() { return *timers.at(1); }
    // Fires a timer the way a QTimer would: only while it runs.
    static bool fire(Timer &timer) {
        // The false return lets a test prove that a timer was stopped: firing the countdown once
        // more after the time-out must be refused. Without this check a stopped timer's callback
        // would still run, and the tests would see ticks that the page can no longer receive.
        if (!timer.running) return false;
        timer.onTick();
        return true;
    }
};

// What the page asked of the router. The lists and the pop count are written by the closures of
// env(), while canPop goes the other way: a test sets it to say whether a page lies below. Nothing
// really navigates, so a page that "replaced" itself is still there to be examined.
struct Navigation {
    std::vector<QString> replaced, pushed, went;
    int pops = 0;
    bool canPop = false;
};

// ---- Reading a painted code back ----

std::optional<std::string> decodeQr(const QImage &painted) {
    // One byte a pixel is the layout that the Y800 format named below promises to the scanner.
    QImage gray = painted.convertToFormat(QImage::Format_Grayscale8);
    std::vector<unsigned char> pixels(static_cast<std::size_t>(gray.width() * gray.height()));
    // Copied line by line because QImage pads its scan lines to a multiple of four bytes, while
    // the scanner expects them without gaps. An image 190 pixels wide has lines of 192 bytes, so a
    // single copy of the whole would shift each row two bytes further than the one before.
    for (int y = 0; y < gray.height(); ++y)
        std::memcpy(pixels.data() + static_cast<std::size_t>(y * gray.width()), gray.constScanLine(y),
                    static_cast<std::size_t>(gray.width()));
    zbar::zbar_image_scanner_t *scanner = zbar::zbar_image_scanner_create();
    // Switches off the other kinds of symbol before the next line enables QR codes, so that no
    // chance pattern read as a bar code can come out as the first symbol.
    zbar::zbar_image_scanner_set_config(scanner, zbar::ZBAR_NONE, zbar::ZBAR_CFG_ENABLE, 0);
    zbar::zbar_image_scanner_set_config(scanner, zbar::ZBAR_QRCODE, zbar::ZBAR_CFG_ENABLE, 1);
    zbar::zbar_image_t *image = zbar::zbar_image_create();
    zbar::zbar_image_set_format(image, zbar_fourcc('Y', '8', '0', '0'));
    zbar::zbar_image_set_size(image, static_cast<unsigned>(gray.width()), static_cast<unsigned>(gray.height()));
    // With no cleanup handler the scanner library does not free the pixels: the vector remains
    // their owner and must live until the image is destroyed below, which it does as a local of
    // this function.
    zbar::zbar_image_set_data(image, pixels.data(), pixels.size(), nullptr);
    std::optional<std::string> text;
    // The scan gives the number of symbols found, 0 for none and a negative number on an error.
    // Both of the latter leave the result empty, so a caller comparing it with an address sees a
    // mismatch and not a crash.
    if (zbar::zbar_scan_image(scanner, image) > 0) {
        const zbar::zbar_symbol_t *symbol = zbar::zbar_image_first_symbol(image);
        // Copied before the image is destroyed, since the symbol's data belongs to it. Taking the
        // length along keeps the comparison byte for byte, UTF-8 included.
        text = std::string(zbar::zbar_symbol_get_data(symbol), zbar::zbar_symbol_get_data_length(symbol));
    }
    zbar::zbar_image_destroy(image);
    zbar::zbar_image_scanner_destroy(scanner);
    return text;
}

// Adds a window, a clock turned by hand and a record of navigation to the panel fixture. A test
// builds a page with env(), places it with show(), acts on it and then waits for a condition: the
// panel's replies arrive through the event loop, so an assertion right after an action sees the
// state before the reply.
class CommercePagesTest : public CommercePanelTest {
protected:
    // Hides the static method of the same name in the base, and the test framework calls just this
    // one, so the base's set-up has to be called here by hand.
    static void SetUpTestSuite() {
        CommercePanelTest::SetUpTestSuite();
        loadEnglishTexts();
    }

    // The order matters. The window goes first, with the page in it, and the loop then turns for
    // 30 ms so that deferred deletions and replies under way are dealt with while the panel and
    // the cells still exist; the base is torn down last. The -1 takes back a payment that a test
    // may have arranged.
    void TearDown() override {
        server->setPaidAfterChecks(-1);
        window.reset();
        test::spin(30ms);
        CommercePanelTest::TearDown();
    }

    // Each closure holds its own copy of the shared pointer, so a call that a page makes late
    // still writes to a live record. The cells are passed as a plain pointer and must outlive the
    // page, which TearDown ensures by dropping the window first.
    CommerceEnv env() {
        CommerceEnv e;
        e.cells = &cells();
        auto nav = navigation;
        e.replace = [nav](const QString &to) { nav->replaced.push_back(to); };
        e.push = [nav](const QString &to) { nav->pushed.push_back(to); };
        e.go = [nav](const QString &to) { nav->went.push_back(to); };
        // Asked when the page calls it, not when env() is built, so a test may change
        // navigation->canPop while the page is already shown.
        e.canPop = [nav] { return nav->canPop; };
        e.pop = [nav] { ++nav->pops; };
        return e;
    }

    // Shows a page in a window of its own, the snack bars' host.
    template <typename Page> Page *show(Page *page) {
        // Replacing the window destroys the earlier one with the page inside, so a page pointer
        // from a previous show() is dead after the next. The new page was built before this line,
        // as the argument of the call, so for a moment both exist.
        window = std::make_unique<QWidget>();
        window->resize(800, 900);
        auto *layout = new QVBoxLayout(window.get());
        // Placing the page in the layout gives it to the window as a child. From here the window
        // deletes it, and a test must not.
        layout->addWidget(page);
        window->show();
        return page;
    }

    // Reads the messages from the current window, so those of an earlier page vanish with its
    // window and cannot satisfy a later check. Bars without an accessible name are left out, and
    // without a window the list is empty.
    QStringList snacks() const {
        QStringList texts;
        if (!window) return texts;
        for (auto *bar : window->findChildren<QWidget *>(QStringLiteral("snackBar")))
            if (!bar->accessibleName().isEmpty()) texts << bar->accessibleName();
        return texts;
    }
    // Waits up to ten seconds, because most messages follow a reply from the panel, and gives
    // false if none came. The match is on a bar's whole text, not on a part of it. To assert that
    // a message is absent, read snacks() after a short spin: here an absent one costs the full
    // wait.
    bool snackShows(const QString &text) {
        return test::waitUntil([&] { return snacks().contains(text); }, 10s);
    }

    // Saves an order without a coupon and gives its trade number. The panel refuses a new order
    // while one is waiting, so a test that needs a second must first have the earlier one paid or
    // cancelled. The defaults make an order of 1500 cents, plan 1 for a month.
    std::string pendingOrder(std::int64_t planId = 1, const char *period = "month_price") {
        return run(cells().notifier(orderProvider).saveOrder(planId, period, std::nullopt));
    }

    // The page takes its timers from the hand-turned clock and adds them to clock.timers. A small
    // number of seconds makes a time-out cheap to reach: with 2, two ticks of the countdown are
    // enough.
    CheckoutPage *checkout(const std::string &tradeNo, int seconds = 300, QString url = QStringLiteral("https://pay.test/x")) {
        return show(new CheckoutPage(env(), url, QString::fromStdString(tradeNo),
                                     CheckoutPage::Options{clock.factory(), seconds}));
    }

    // A running total on the panel's side. Tests note it before they act and compare the
    // difference, so checks made earlier do not matter.
    int checks() { return server->hits("/user/order/check"); }

    std::shared_ptr<Navigation> navigation = std::make_shared<Navigation>();
    FakeClock clock;
    // Declared after the clock, so that it is destroyed before it: the page in this window owns
    // timers that point back to the clock.
    std::unique_ptr<QWidget> window;
};

// ---- Checkout ----

TEST_F(CommercePagesTest, CountdownRunsFromFiveMinutesAndTimesOutAtTheLastTick) {
    auto tradeNo = pendingOrder();
    auto *page = checkout(tradeNo);
    // Both timers exist as soon as the page is constructed, before the event loop has turned,
    // which is what lets countdown() and poll() be used at once below.
    ASSERT_EQ(clock.timers.size(), 2u);
    EXPECT_EQ(clock.countdown().interval, 1s);
    EXPECT_EQ(clock.poll().interval, 5s);
    EXPECT_EQ(page->remainingText(), "05:00");
    const QColor normal = roleColor(page, &ColorScheme::onSurface), warning = roleColor(page, &ColorScheme::error);
    // Without two different colours the checks of the label below could not tell the warning from
    // the normal state.
    ASSERT_NE(normal, warning);
    auto colourOf = [&] { return page->remainingLabel()->palette().color(QPalette::WindowText); };
    // 300 seconds less 239 ticks leaves 61, shown as 01:01 and still in the normal colour. The
    // 240th tick leaves exactly 60, and the warning colour must begin there and not one second
    // later.
    for (int tick = 1; tick <= 239; ++tick) ASSERT_TRUE(FakeClock::fire(clock.countdown()));
    EXPECT_EQ(page->remainingText(), "01:01");
    EXPECT_EQ(colourOf(), normal);
    FakeClock::fire(clock.countdown());
    EXPECT_EQ(page->remainingText(), "01:00");
    EXPECT_EQ(colourOf(), warning);
    // Another 59 ticks, 241 to 299, leave one second. Nothing may have navigated yet: the time-out
    // belongs to the tick that reaches zero.
    for (int tick = 241; tick <= 299; ++tick) FakeClock::fire(clock.countdown());
    EXPECT_EQ(page->remainingText(), "00:01");
    EXPECT_TRUE(navigation->went.empty());

    // The 300th tick: 00:00, both timers stopped, the message and the way out.
    FakeClock::fire(clock.countdown());
    EXPECT_EQ(page->remainingText(), "00:00");
    EXPECT_EQ(page->remainingLabel()->text(), "00:00");
    EXPECT_FALSE(page->countingDown());
    EXPECT_FALSE(page->polling());
    EXPECT_TRUE(snackShows("Payment timed out"));
    // canPop is false unless a test sets it, so there is no page to return to and the checkout
    // goes to the order list instead of popping.
    ASSERT_EQ(navigation->went, std::vector<QString>{"/orders"});
    EXPECT_EQ(navigation->pops, 0);
    // The countdown has stopped, so no further tick can reach the page and leave it a second time.
    EXPECT_FALSE(FakeClock::fire(clock.countdown()));
}

TEST_F(CommercePagesTest, TimeOutPopsWhenThereIsAPageBelow) {
    navigation->canPop = true;
    auto *page = checkout(pendingOrder(), 2);
    EXPECT_EQ(page->remainingText(), "00:02");
    // Two ticks use up the two seconds. With a page below, the way out is one pop, and the order
    // list is not opened as well.
    FakeClock::fire(clock.countdown());
    FakeClock::fire(clock.countdown());
    EXPECT_EQ(navigation->pops, 1);
    EXPECT_TRUE(navigation->went.empty());
}

TEST_F(CommercePagesTest, PollNeverOverlapsAndAFailedCheckKeepsPolling) {
    auto tradeNo = pendingOrder();
    const int before = checks();
    // Holds the first reply back for 700 ms, which leaves a stretch of time in which the ticks and
    // retries below meet a check that is still running. The last 1 spends the fault on a single
    // request; later checks are answered normally.
    server->setFault("/user/order/check", {panel::FaultKind::delay, 700, 500, 1});
    auto *page = checkout(tradeNo);
    // The silent first check is in flight: poll ticks and retries are dropped, not queued.
    ASSERT_TRUE(test::waitUntil([&] { return checks() == before + 1; }));
    EXPECT_TRUE(page->checking());
    // Ten attempts in all, five by the timer and five by hand. None may reach the panel while the
    // first check is unanswered.
    for (int i = 0; i < 5; ++i) {
        FakeClock::fire(clock.poll());
        page->checkPaymentStatus(false);
    }
    ASSERT_TRUE(test::waitUntil([&] { return !page->checking(); }));
    // A check that had been queued would start once the first had ended. The pause gives it time
    // to show up; counting at once would miss it.
    test::spin(100ms);
    EXPECT_EQ(checks(), before + 1);

    // A failing poll shows nothing and the next tick tries again.
    server->setFault("/user/order/check", {panel::FaultKind::status, 0, 500, 1});
    FakeClock::fire(clock.poll());
    // Both conditions are needed. The count rises as soon as the request reaches the panel, before
    // the page has dealt with the reply, so the count alone would let the assertions run too
    // early.
    ASSERT_TRUE(test::waitUntil([&] { return checks() == before + 2 && !page->checking(); }));
    EXPECT_TRUE(page->polling());
    EXPECT_TRUE(snacks().isEmpty());
    // The fault was spent on the previous check, so this one succeeds and finds the order still
    // unpaid. It proves that a failure did not end the polling.
    FakeClock::fire(clock.poll());
    ASSERT_TRUE(test::waitUntil([&] { return checks() == before + 3 && !page->checking(); }));
    EXPECT_EQ(page->status(), OrderStatus::pending);
    // A retry that fails says why.
    server->setFault("/user/order/check", {panel::FaultKind::status, 0, 500, 1});
    // With false the check reports its outcome. The same kind of failure that a poll passed over
    // in silence now has to produce a message.
    page->checkPaymentStatus(false);
    EXPECT_TRUE(snackShows("Internal Server Error"));
}

TEST_F(CommercePagesTest, APaidReplyStopsEverythingOnce) {
    auto tradeNo = pendingOrder();
    run(cells().notifier(orderProvider).checkoutOrder(tradeNo, 1));
    // The check that the page makes on opening is the first and still finds the order unpaid; the
    // poll fired below is the second and finds it paid. The test can therefore look at the page on
    // both sides of the change.
    server->setPaidAfterChecks(2);
    auto *page = checkout(tradeNo);
    ASSERT_TRUE(test::waitUntil([&] { return !page->checking(); }));
    EXPECT_TRUE(navigation->replaced.empty());
    FakeClock::fire(clock.poll());
    ASSERT_TRUE(test::waitUntil([&] { return page->finished(); }));
    EXPECT_EQ(navigation->replaced, std::vector<QString>{"/order/detail?tradeNo=" + QString::fromStdString(tradeNo)});
    EXPECT_FALSE(page->countingDown());
    // Both timers must be down once the order is paid. A countdown left running would later report
    // a time-out for an order already settled.
    EXPECT_FALSE(page->polling());
    // Silent: no message. Nothing more is asked, whatever fires.
    const int after = checks();
    // Two ways to ask again are tried: the stopped timer refuses to fire, and the page itself has
    // to drop the check called by hand. The pause afterwards gives a request that slipped through
    // time to be counted.
    FakeClock::fire(clock.poll());
    page->checkPaymentStatus(false);
    test::spin(200ms);
    EXPECT_EQ(checks(), after);
    EXPECT_EQ(navigation->replaced.size(), 1u);
    // The payment was found by a poll, which is silent. The next test finds it by a retry and
    // expects the message.
    EXPECT_FALSE(snacks().contains("Completed"));
}

TEST_F(CommercePagesTest, ARetryThatFindsItPaidSaysSoAndACancelledOrderStopsOnlyThePolling) {
    auto paidNo = pendingOrder();
    auto *page = checkout(paidNo);
    ASSERT_TRUE(test::waitUntil([&] { return !page->checking(); }));
    // With 0 the next check already finds the order paid. It is set after the opening check has
    // ended, so the retry below is the one that finds out.
    server->setPaidAfterChecks(0);
    run(cells().notifier(orderProvider).checkoutOrder(paidNo, 1));
    page->checkPaymentStatus(false);
    EXPECT_TRUE(snackShows("Completed"));
    ASSERT_EQ(navigation->replaced.size(), 1u);

    server->setPaidAfterChecks(-1);
    // The first page has to go before the clock's list is cleared, and the list before the second
    // page is built, so that the entries are the second page's timers and not pointers to deleted
    // ones.
    window.reset();
    clock.timers.clear();
    // Possible because the first order has been paid; the panel would refuse a second order while
    // one was still waiting.
    auto cancelledNo = pendingOrder(2);
    auto *second = checkout(cancelledNo);
    ASSERT_TRUE(test::waitUntil([&] { return !second->checking(); }));
    run(cells().notifier(orderProvider).cancelOrder(cancelledNo));
    second->checkPaymentStatus(false);
    EXPECT_TRUE(snackShows("Cancelled"));
    EXPECT_EQ(second->status(), OrderStatus::cancelled);
    EXPECT_FALSE(second->polling());
    // A cancelled order can no longer become paid, so asking further is pointless, but the screen
    // stays open and its countdown still leads the user out at the end.
    EXPECT_TRUE(second->countingDown());
}

TEST_F(CommercePagesTest, ABlankTradeNumberChecksNothingButStillTimesOut) {
    const int before = checks();
    // Two blanks count as no trade number. With nothing to ask about, the polling does not run and
    // a retry sends no request, yet the countdown of one second still ends with the order list.
    auto *page = checkout("  ", 1);
    EXPECT_FALSE(page->polling());
    page->checkPaymentStatus(false);
    test::spin(100ms);
    EXPECT_EQ(checks(), before);
    FakeClock::fire(clock.countdown());
    EXPECT_EQ(navigation->went, std::vector<QString>{"/orders"});
}

// ---- The QR code ----

TEST_F(QrCode, ThePaintedCodeReadsBackAsTheAddress) {
    // Chosen for what could be altered on the way into the code: a plain address, percent escapes
    // beside a signature of 300 characters, another scheme with an address nested in it, and
    // characters outside ASCII, which must come back as the same UTF-8 bytes.
    const std::string addresses[] = {
        "https://pay.example/checkout/2026100000000001",
        "https://pay.example/c?order=2026%2B1&sig=" + std::string(300, 'a'),
        "alipays://platformapi/startapp?saId=10000007&qrcode=https%3A%2F%2Fqr.alipay.com%2Fbax0",
        "https://支付.example/订单",
    };
    for (const auto &address : addresses) {
        // The margin is counted inside the size, not added to it: the image comes out at 188 by
        // 188 pixels, with its outermost rows and columns, 0 and 187, white. A scanner needs that
        // white edge to find the code.
        auto image = renderQrCode(QByteArray::fromStdString(address), QrCodeBox::codeSize, QrCodeBox::quietMargin);
        ASSERT_TRUE(image) << address;
        EXPECT_EQ(image->size(), QSize(188, 188));
        EXPECT_EQ(decodeQr(*image), address);
        // The quiet margin is white all round.
        for (int i = 0; i < 188; ++i)
            for (auto pixel : {image->pixel(i, 0), image->pixel(0, i), image->pixel(i, 187), image->pixel(187, i)})
                ASSERT_EQ(pixel, qRgb(255, 255, 255));
    }
    // Nothing to encode gives no image at all, rather than a code of an empty text.
    EXPECT_FALSE(renderQrCode(QByteArray(), 188, 10));
    // Beyond what a QR code can hold: the largest takes 2953 bytes in byte mode, at the lowest
    // error correction. The caller gets an empty result and has to say so, as the box does.
    EXPECT_FALSE(renderQrCode(QByteArray(4000, 'x'), 188, 10));
}

TEST_F(QrCode, TheBoxShowsTheTrimmedAddressOrTheError) {
    // Blanks and the line break around the address must not end up in the code: a phone would read
    // them as part of it. The decoded text below is the bare address.
    QrCodeBox box(QStringLiteral("  https://pay.example/x?id=1  \n"));
    box.show();
    ASSERT_TRUE(box.hasCode());
    EXPECT_EQ(box.size(), QSize(220, 220));
    // What the screen paints, read back from the widget itself.
    EXPECT_EQ(decodeQr(box.grab().toImage()), "https://pay.example/x?id=1");

    // Trimming leaves nothing of three blanks, so there is no code, and the box has to explain
    // this to the user instead of staying empty.
    QrCodeBox blank(QStringLiteral("   "));
    EXPECT_FALSE(blank.hasCode());
    bool saysWhy = false;
    for (auto *label : blank.findChildren<QLabel *>())
        saysWhy = saysWhy || label->text() == "Unable to generate the payment QR code. Please go back and start the payment again.";
    EXPECT_TRUE(saysWhy);
}

// ---- Order confirmation ----

TEST_F(CommercePagesTest, ConfirmationTotalsFollowTheCouponThatWouldBeSent) {
    // The plans are loaded before the page is built, so that the page finds plan 1 and its prices
    // from the start. Money is in cents throughout: 1500 is 15.00.
    run(cells().notifier(planProvider).fetchPlans());
    auto *page = show(new OrderConfirmPage(env(), 1));
    EXPECT_EQ(page->selectedCycleKey(), "month");
    EXPECT_EQ(page->price(), 1500);
    page->selectCycle("quarter");
    EXPECT_EQ(page->price(), 4000);

    page->couponField()->setText("SAVE10");
    // Verifying asks the panel, so the coupon is applied only when the reply is in; hence the wait
    // before the total is read.
    page->checkCoupon();
    ASSERT_TRUE(test::waitUntil([&] { return page->appliedCoupon().has_value(); }));
    EXPECT_TRUE(snackShows("Coupon valid: -10%"));
    // Ten per cent of 4000 is 400, which leaves 3600. After the switch to the monthly price the
    // discount is worked out anew, 150 of 1500, leaving 1350; keeping the old 400 would have given
    // 1100.
    EXPECT_EQ(page->total(), 3600);
    page->selectCycle("month"); // the coupon stays, on the new price
    EXPECT_EQ(page->total(), 1350);

    // A changed code drops the discount at once: the total is for the code now in the field.
    page->couponField()->setText("MINUS5");
    // No wait here: the discount must go in the same moment as the text changes. Otherwise the
    // screen would for a while show a total that the code in the field does not give.
    EXPECT_FALSE(page->appliedCoupon());
    EXPECT_EQ(page->total(), 1500);

    // A refused code shows why and leaves no discount.
    page->couponField()->setText("NOPE");
    page->checkCoupon();
    EXPECT_TRUE(snackShows("Invalid coupon"));
    EXPECT_FALSE(page->appliedCoupon());

    // A confirmation that arrives after the code changed is not applied.
    server->setFault("/user/coupon/check", {panel::FaultKind::delay, 400, 500, 1});
    page->couponField()->setText("MINUS5");
    page->checkCoupon();
    page->couponField()->setText("MINUS");
    test::spin(800ms);
    EXPECT_FALSE(page->appliedCoupon());
    EXPECT_EQ(page->total(), 1500);
}

TEST_F(CommercePagesTest, TilesAreChosenByClickOrKeyAndNeverUnchosen) {
    run(cells().notifier(planProvider).fetchPlans());
    auto *page = show(new OrderConfirmPage(env(), 1));
    // Looks the tile up afresh at each use. A choice may rebuild the tiles, so a pointer kept from
    // before could be to one that is hidden or deleted; hidden ones are skipped here. Gives null
    // when no such tile is shown, which the waits below allow for.
    auto tile = [&](const char *key) -> ChoiceTile * {
        for (auto *t : page->findChildren<ChoiceTile *>())
            if (t->property("cycleKey").toString() == key && t->isVisible()) return t;
        return nullptr;
    };
    ASSERT_TRUE(tile("year"));
    EXPECT_FALSE(tile("year")->isChecked());
    QTest::mouseClick(tile("year"), Qt::LeftButton);
    EXPECT_EQ(page->selectedCycleKey(), "year");
    ASSERT_TRUE(test::waitUntil([&] { return tile("year") && tile("year")->isChecked(); }, 10s));
    ASSERT_TRUE(tile("month"));
    EXPECT_FALSE(tile("month")->isChecked());
    // Space and Enter on the chosen tile keep it chosen; on another they choose it.
    tile("year")->setFocus();
    // An ordinary checkable button would switch itself off on a second press. One billing cycle
    // has to stay chosen, so the press on the chosen tile must change nothing.
    QTest::keyClick(tile("year"), Qt::Key_Space);
    // The tiles may be rebuilding after the key: the chosen one is waited for, not a fixed time.
    EXPECT_TRUE(test::waitUntil([&] { return tile("year") && tile("year")->isChecked(); }, 10s));
    EXPECT_EQ(page->selectedCycleKey(), "year");
    // The Return key has to choose as well; by itself Qt presses a focused button with Space. The
    // price of 4000 below shows that the choice reached the page and not just the tile.
    QTest::keyClick(tile("quarter"), Qt::Key_Return);
    EXPECT_TRUE(test::waitUntil([&] { return page->selectedCycleKey() == "quarter"; }, 10s));
    EXPECT_EQ(page->selectedCycleKey(), "quarter");
    EXPECT_EQ(page->price(), 4000);
}

namespace {

// Relative luminance as the web's accessibility guidelines define it: the sRGB curve is undone for
// each channel and the three are weighted by how bright they look. The weights add up to 1, so
// black gives 0 and white gives 1. The alpha channel is not taken into account.
double inkLuminance(QRgb c) {
    const auto channel = [](int v) {
        const double x = v / 255.0;
        return x <= 0.04045 ? x / 12.92 : std::pow((x + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(qRed(c)) + 0.7152 * channel(qGreen(c)) + 0.0722 * channel(qBlue(c));
}

// The contrast ratio, from 1 for equal colours to 21 for black on white: (1 + 0.05) / (0 + 0.05).
// The lighter colour is put on top, so the order of the arguments does not matter.
double inkContrast(QRgb a, QRgb b) {
    const double la = inkLuminance(a), lb = inkLuminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The strongest contrast any painted pixel of each of `tile`'s `Part` children (its texts, its
// icons) makes with the tile's fill, read from the tile as it is painted (its fill sampled
// inside its border, half-way down); the weakest of them.
template <typename Part>
double tileInkContrast(ChoiceTile *tile) {
    // Painted with its children, so the colours are those that the style sheet and the palettes
    // really produce. Positions in the widget are used as positions in the image further down,
    // which holds at a device pixel ratio of 1.
    const QImage image = tile->grab().toImage();
    const QRgb fill = image.pixel(4, image.height() / 2);
    // Starts at the highest ratio there is. A tile without a visible child of this kind therefore
    // gives 21 and passes, which the billing cycles rely on: they show no icons.
    double weakest = 21;
    for (auto *part : tile->findChildren<Part *>()) {
        if (!part->isVisible()) continue;
        // Starts at the lowest ratio, so a child that paints nothing distinguishable from the fill
        // scores 1 and fails the caller's limit. The best pixel is taken because the smoothed
        // edges of letters are always paler than their strokes.
        double best = 1;
        // Mapped to the tile because a child may sit inside another widget of the tile. The bottom
        // and right of a QRect are its last pixels, not one past them, hence the <= in the loops.
        const QRect area(part->mapTo(tile, QPoint(0, 0)), part->size());
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x)
                best = std::max(best, inkContrast(image.pixel(x, y), fill));
        weakest = std::min(weakest, best);
    }
    return weakest;
}

} // namespace

// The chosen tile's fill is the primary container, which the default scheme makes light in
// the dark theme too: its texts and icons (a payment method's own, the check mark that shows
// the choice) must take the container's own content colour, not the page's.
TEST_F(CommercePagesTest, ChosenAndOtherTilesKeepTheirTextsAndIconsReadableInLightAndDark) {
    const Theme saved = ThemeHost::current();
    // Puts the application's palette and style sheet back in a destructor, because a failed ASSERT
    // returns from the middle of the test. The palette is saved as the object is made, before the
    // loop below changes it.
    struct Restore {
        QPalette palette = QApplication::palette();
        ~Restore() {
            qApp->setStyleSheet(QString());
            QApplication::setPalette(palette);
        }
    } restore;
    const auto tradeNo = pendingOrder(2, "month_price");
    for (const bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        const ColorScheme scheme = generateColorScheme(tokens::seedColor, dark, SchemeVariant::content);
        // As the app puts a scheme in place: under its style sheet, which stops palettes from
        // passing down to children.
        QApplication::setPalette(paletteFor(scheme));
        qApp->setStyleSheet(styleSheetFor(scheme));
        ThemeHost::set(scheme, saved.textScale);
        // Every shown tile's texts against its own fill; one of them chosen.
        // Every shown tile's texts and icons against its own fill; one of them chosen. Gives
        // how many icons the tiles showed.
        const auto checkTiles = [](QWidget *page) {
            // Returns a number, so its checks are EXPECTs: the ASSERT macros can be used only
            // where the function returns nothing. The counts also guard the loop, as a page with
            // no tiles would otherwise pass without a single comparison.
            int chosen = 0, others = 0, icons = 0;
            for (auto *tile : page->findChildren<ChoiceTile *>()) {
                if (!tile->isVisible()) continue;
                (tile->isChecked() ? chosen : others)++;
                const std::string what =
                    tile->accessibleName().toStdString() + (tile->isChecked() ? " (chosen)" : "");
                // 4.5 and 3 are the accessibility guidelines' minimum ratios for text of normal
                // size and for graphics such as icons.
                EXPECT_GE(tileInkContrast<QLabel>(tile), 4.5) << what << ": texts";
                EXPECT_GE(tileInkContrast<IconView>(tile), 3.0) << what << ": icons";
                for (auto *icon : tile->findChildren<IconView *>()) icons += icon->isVisible() ? 1 : 0;
            }
            EXPECT_EQ(chosen, 1);
            EXPECT_GE(others, 1);
            return icons;
        };
        run(cells().notifier(planProvider).fetchPlans());
        auto *confirm = show(new OrderConfirmPage(env(), 1));
        confirm->selectCycle("year");
        ASSERT_TRUE(test::waitUntil([&] {
            for (auto *t : confirm->findChildren<ChoiceTile *>())
                if (t->isVisible() && t->isChecked()) return true;
            return false;
        }));
        EXPECT_EQ(checkTiles(confirm), 0) << "a billing cycle shows no icon";
        // Showing the payment page destroys the confirmation page, so `confirm` must not be used
        // from here on. In the second round of the loop both pages are built anew under the dark
        // scheme.
        auto *payment = show(new PaymentPage(env(), QString::fromStdString(tradeNo)));
        ASSERT_TRUE(test::waitUntil([&] { return !payment->loading(); }));
        payment->selectMethod(2);
        ASSERT_TRUE(test::waitUntil([&] {
            for (auto *t : payment->findChildren<ChoiceTile *>())
                if (t->isVisible() && t->isChecked()) return true;
            return false;
        }));
        // Each method's icon, and the check mark of the chosen one.
        const int methods = static_cast<int>(cells().read(paymentMethodsProvider).size());
        EXPECT_EQ(checkTiles(payment), methods + 1);
    }
    ThemeHost::set(saved.scheme, saved.textScale);
}

TEST_F(CommercePagesTest, AFixedCouponAboveThePriceLeavesNothingToPay) {
    run(cells().notifier(planProvider).fetchPlans());
    auto *page = show(new OrderConfirmPage(env(), 1));
    // The panel's answer is replaced by a fixed discount of 3000 cents, twice the price of 1500.
    // The message gives the coupon's full worth, 30.00, while the discount is held to the price,
    // so the total stops at 0 instead of falling to -1500.
    server->setFault("/user/coupon/check", {panel::FaultKind::body, 0, 200, 1, R"({"data":{"type":1,"value":3000}})"});
    page->couponField()->setText("BIG");
    page->checkCoupon();
    EXPECT_TRUE(snackShows("Coupon valid: -¥30.00"));
    EXPECT_EQ(page->price(), 1500);
    EXPECT_EQ(page->discount(), 1500);
    EXPECT_EQ(page->total(), 0);
}

TEST_F(CommercePagesTest, SubmitCreatesTheOrderWithTheFieldsCodeAndOpensThePayment) {
    run(cells().notifier(planProvider).fetchPlans());
    auto *page = show(new OrderConfirmPage(env(), 2));
    page->selectCycle("year");
    page->couponField()->setText("  MINUS5 ");
    // Submitted without verifying the code first. The order has to carry whatever is in the field,
    // trimmed, and the 500 cents taken off show that the panel accepted it.
    page->submit();
    ASSERT_TRUE(test::waitUntil([&] { return !navigation->replaced.empty(); }));
    const auto &orders = cells().read(orderProvider);
    ASSERT_FALSE(orders.empty());
    // The new order is expected at the front of the list, and its number is what the next screen
    // receives. The confirmation is replaced, not covered, so going back does not lead to a form
    // already sent.
    EXPECT_EQ(navigation->replaced.front(), "/payment?tradeNo=" + QString::fromStdString(orders[0].tradeNo));
    EXPECT_EQ(orders[0].period, OrderPeriod::yearPrice);
    EXPECT_EQ(orders[0].discountAmount, 500);
    EXPECT_EQ(server->lastParam("/user/order/save", "coupon_code"), "MINUS5");

    // A refusal stays on the screen with the panel's words.
    auto *again = show(new OrderConfirmPage(env(), 1));
    // The order made above is still unpaid, which is why the panel refuses this one. The count of
    // replacements stays at 1: a refused order opens no payment.
    again->submit();
    EXPECT_TRUE(snackShows("You have an unpaid or pending order, please try again later or cancel it"));
    EXPECT_EQ(navigation->replaced.size(), 1u);
}

// Verify and Submit wait on the panel with the keyboard on them: it stays on their place
// during the wait and comes back to them when the answer is in, a refusal included, so the
// next Return never lands on a control that followed them.
TEST_F(CommercePagesTest, TheKeyboardStaysOnVerifyAndSubmitThroughTheirWaits) {
    run(cells().notifier(planProvider).fetchPlans());
    auto *page = show(new OrderConfirmPage(env(), 1));
    window->activateWindow();
    // The application reports no focus widget while none of its windows is active, so without this
    // wait the focus checks below would see null.
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    // Finds the wrapper by the text of the button inside it. The wrapper is what knows about the
    // wait and takes the focus during it; the inner button is what gets pressed.
    const auto busyButton = [&](const QString &text) -> BusyButton * {
        for (auto *b : page->findChildren<BusyButton *>())
            if (b->button()->text() == text) return b;
        return nullptr;
    };
    // `before` prepares the page ahead of the press, and `answer` is the message expected after
    // the wait. An empty answer stands for success, which is checked by one more replacement
    // instead of a message.
    struct Case {
        const char *name;
        QString button;
        std::function<void()> before;
        QString answer;
    };
    // The cases build on each other and cannot be reordered: the first leaves its coupon in the
    // field, the second makes an order, and that unpaid order causes the refusal in the third. The
    // page survives the second because navigation is recorded and not carried out.
    const Case cases[] = {
        {"Verify", QStringLiteral("Verify"), [&] { page->couponField()->setText(QStringLiteral("SAVE10")); },
         QStringLiteral("Coupon valid: -10%")},
        {"Submit order", QStringLiteral("Submit order"), [] {}, QString()},
        // The order just made is unpaid: the panel refuses a second one, in the app's language.
        {"a refused Submit", QStringLiteral("Submit order"), [] {},
         QStringLiteral("You have an unpaid or pending order, please try again later or cancel it")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        BusyButton *busy = busyButton(c.button);
        ASSERT_NE(busy, nullptr);
        c.before();
        const auto replacedBefore = navigation->replaced.size();
        busy->button()->setFocus(Qt::TabFocusReason);
        QTest::keyClick(busy->button(), Qt::Key_Space);
        // Read straight after the key press, before the event loop can bring in the reply. A later
        // look might find the wait already over.
        ASSERT_TRUE(busy->busy()) << "it waits on the panel";
        QWidget *during = QApplication::focusWidget();
        ASSERT_NE(during, nullptr);
        EXPECT_EQ(during, busy) << "during the wait the keyboard is on " << during->accessibleName().toStdString();
        // With the focus on the wrapper, a screen reader reads the wrapper's name. It must be the
        // button's own text, or the user would hear the control change under the keyboard.
        EXPECT_EQ(QAccessible::queryAccessibleInterface(during)->text(QAccessible::Name), c.button);
        ASSERT_TRUE(test::waitUntil([&] { return !busy->busy(); }, 20s));
        if (!c.answer.isEmpty()) EXPECT_TRUE(snackShows(c.answer));
        else EXPECT_EQ(navigation->replaced.size(), replacedBefore + 1) << "the order was made";
        EXPECT_TRUE(busy->button()->hasFocus()) << "the keyboard is back on " << c.name;
    }
    EXPECT_EQ(navigation->pops, 0) << "no Return reached Back to shop";
}

TEST_F(CommercePagesTest, UnknownPlanAndTheExistingPlanWarning) {
    run(cells().notifier(planProvider).fetchPlans());
    // The warning depends on which plan the account holds, so the account must be loaded before
    // the pages are built; otherwise a missing warning would prove nothing.
    ASSERT_TRUE(test::waitUntil([&] { return cells().read(userProvider).data.has_value(); }));
    // There is no plan 99. The page has to say so and must not warn about replacing the present
    // plan as well, since there is nothing to replace it with.
    auto *missing = show(new OrderConfirmPage(env(), 99));
    bool notFound = false;
    for (auto *label : missing->findChildren<QLabel *>()) notFound = notFound || label->text() == "Plan not found";
    EXPECT_TRUE(notFound);
    EXPECT_FALSE(missing->warningShown());
    // The demo account holds plan 1 until next month.
    EXPECT_FALSE(show(new OrderConfirmPage(env(), 1))->warningShown());
    // Plan 2 differs from the plan the account holds, so buying it would change that plan and the
    // warning appears. For plan 1, just above, it does not.
    auto *other = show(new OrderConfirmPage(env(), 2));
    EXPECT_TRUE(other->warningShown());
}

// ---- Shop ----

// The plans reload from the screen (its refresh action, or F5), and a plan described in the
// panel's own HTML shows that text, plain.
TEST_F(CommercePagesTest, TheShopReloadsFromItsActionOrF5AndShowsThePanelsText) {
    auto *page = show(new ShopPage(env()));
    ASSERT_TRUE(test::waitUntil([&] { return !page->loading() && !cells().read(planProvider).empty(); }));
    // Counted after the first load has ended. Each way of reloading must then add exactly one
    // request: first + 1 after the button, first + 2 after F5. A doubled reload would pass the
    // awaited number and fail the test.
    const int first = server->hits("/user/plan/fetch");
    auto *refresh = page->findChild<IconButton *>(QStringLiteral("shopRefresh"));
    ASSERT_TRUE(refresh);
    EXPECT_EQ(refresh->accessibleName(), "Refresh");
    refresh->click();
    ASSERT_TRUE(test::waitUntil([&] { return server->hits("/user/plan/fetch") == first + 1 && !page->loading(); }));
    // The key goes to the page itself, so the focus is taken from the refresh button first; F5 has
    // to work without it.
    page->setFocus();
    QTest::keyClick(page, Qt::Key_F5);
    ASSERT_TRUE(test::waitUntil([&] { return server->hits("/user/plan/fetch") == first + 2 && !page->loading(); }));

    QStringList descriptions;
    for (auto *label : page->findChildren<QLabel *>(QStringLiteral("planDescription"))) {
        // With automatic detection a label would render text that looks like markup. Plain text
        // shows the characters as they are, whatever the panel sent.
        EXPECT_EQ(label->textFormat(), Qt::PlainText);
        descriptions << label->text();
    }
    EXPECT_TRUE(descriptions.contains(QString::fromUtf8(
        "100 GB a month \u2013 streaming not included.\nNodes restart at 03:30.\nPlease reconnect afterwards & enjoy.")))
        << descriptions.join(" | ").toStdString();
}

// A feature the plan leaves out is struck through on screen and said in words to a reader.
TEST(FeatureListTest, AFeatureNotIncludedIsStruckThroughAndReadAsSo) {
    FeatureList list({PlanFeature{"Fast nodes", true}, PlanFeature{"Streaming", false}});
    QStringList read;
    QList<bool> struck;
    for (auto *label : list.findChildren<QLabel *>()) {
        // What a reader would say: the accessible name where one is set, otherwise the text
        // itself. It is collected in step with the strike-out flags, so entry 1 of both lists is
        // the same feature, the one left out.
        read << (label->accessibleName().isEmpty() ? label->text() : label->accessibleName());
        struck << label->font().strikeOut();
    }
    EXPECT_EQ(read, (QStringList{"Fast nodes", "Streaming (not included)"}));
    EXPECT_EQ(struck, (QList<bool>{false, true}));
}

// A panel's plan of a megabyte of name and text: the shop appears, showing each cut to what a
// card can show, and tells a reader no more than that either.
TEST_F(CommercePagesTest, AHugePlanNameAndTextAreShownCut) {
    // 1 << 20 is 1,048,576 characters, for the name and again for the text.
    const std::string name(1 << 20, 'N');
    const std::string text(1 << 20, 'd');
    nlohmann::json plan = {{"id", 9}, {"group_id", 1}, {"transfer_enable", 100}, {"name", name},
                           {"content", "<p>" + text + "</p>"}, {"month_price", 1000}, {"show", 1}, {"sort", 1},
                           {"renew", 1}, {"created_at", 1700000000}, {"updated_at", 1700000000}};
    // The -1 keeps the fault in force for further requests, so a reload would get the same plan.
    // That is why the test has to clear it at the end.
    server->setFault("/user/plan/fetch", {panel::FaultKind::body, 0, 200, -1, nlohmann::json{{"data", {plan}}}.dump()});
    auto *page = show(new ShopPage(env()));
    ASSERT_TRUE(test::waitUntil([&] { return !page->loading() && !cells().read(planProvider).empty(); }));
    ASSERT_EQ(cells().read(planProvider).front().name, name); // kept whole, cut only where shown
    auto *card = page->findChild<PlanCard *>();
    ASSERT_TRUE(card);
    // What a screen shows of one text, and a few words around it ("Buy now …").
    const auto shown = [](const QString &t) { return t.size() <= kShownTextLimit + 32; };
    EXPECT_TRUE(shown(card->accessibleName())) << card->accessibleName().size();
    // Counts the labels that begin with the name or the text. Exactly two must be found: the
    // lengths alone would also be right if the card had left both out.
    int labels = 0;
    for (auto *label : card->findChildren<QLabel *>()) {
        EXPECT_TRUE(shown(label->text())) << label->objectName().toStdString() << ": " << label->text().size();
        EXPECT_TRUE(shown(label->accessibleName())) << label->accessibleName().size();
        if (label->text().startsWith(QStringLiteral("NNN")) || label->text().startsWith(QStringLiteral("ddd"))) ++labels;
    }
    EXPECT_EQ(labels, 2);
    for (auto *button : card->findChildren<QAbstractButton *>())
        EXPECT_TRUE(shown(button->accessibleName())) << button->accessibleName().size();
    // An empty fault takes the huge plan away again, so that later requests for the plans get the
    // panel's usual answer.
    server->setFault("/user/plan/fetch", {});
}

// ---- Payment ----

TEST_F(CommercePagesTest, PaymentEstimatesTheFeeAndStartsTheCheckout) {
    auto tradeNo = pendingOrder(2, "month_price");
    auto *page = show(new PaymentPage(env(), QString::fromStdString(tradeNo)));
    ASSERT_TRUE(test::waitUntil([&] { return !page->loading(); }));
    ASSERT_TRUE(page->order());
    // An order with a price needs a choice: until then no method would be used, and the confirm
    // button stays disabled.
    EXPECT_FALSE(page->checkoutMethodId());
    EXPECT_FALSE(page->confirmButton()->button()->isEnabled());
    page->selectMethod(3); // fixed 150.5 cents
    // Half a cent is rounded up, 150.5 to 151, and the amount becomes 3000 + 151 = 3151. The
    // second method takes 100 plus 1.5 per cent of 3000, that is 45, together 145.
    EXPECT_EQ(page->estimatedHandlingCents(), 151);
    EXPECT_EQ(page->amountToPay(), 3151);
    page->selectMethod(2); // 100 + 1.5 %
    EXPECT_EQ(page->estimatedHandlingCents(), 145);
    EXPECT_TRUE(page->confirmButton()->button()->isEnabled());
    page->confirmPayment();
    ASSERT_TRUE(test::waitUntil([&] { return !navigation->replaced.empty(); }));
    // The route is parsed rather than compared as text: the address inside is encoded, and what
    // counts is that it comes out again as the panel gave it.
    auto target = Location::parse(navigation->replaced.front());
    EXPECT_EQ(target.path(), "/checkout");
    EXPECT_EQ(target.queryText("tradeNo").toStdString(), tradeNo);
    EXPECT_EQ(target.queryText("url"), QString::fromStdString(server->origin() + "/pay/" + tradeNo));
}

// The payment screen's summary as the user reads it: labelled rows that add up, the total
// the order detail and the order list then say, and a method pick that keeps the scroll.
TEST_F(CommercePagesTest, PaymentSummaryAddsUpAndMatchesTheOrderAfterwards) {
    // The coupon takes 10 per cent off 3000 cents. The amounts checked further down all start from
    // the remaining 2700.
    auto tradeNo = run(cells().notifier(orderProvider).saveOrder(2, "month_price", std::string("SAVE10")));
    // Builds its window by hand because show() makes one tall enough to hold the page without
    // scrolling, and this test needs something to scroll.
    window = std::make_unique<QWidget>();
    window->resize(480, 420); // short: the methods lie below the fold
    auto *layout = new QVBoxLayout(window.get());
    auto *page = new PaymentPage(env(), QString::fromStdString(tradeNo));
    layout->addWidget(page);
    window->show();
    ASSERT_TRUE(test::waitUntil([&] { return !page->loading(); }));
    // Reads each row as a screen reader gets it, the label and the amount in one name such as
    // "Total ¥28.41". Rows hidden within the page are skipped, since an old column may linger
    // after a redraw.
    auto rows = [&] {
        QStringList texts;
        for (auto *value : page->findChildren<QLabel *>(QStringLiteral("value")))
            if (value->isVisibleTo(page)) texts << value->accessibleName();
        return texts;
    };
    auto hasLabel = [&](const QString &text) {
        for (auto *label : page->findChildren<QLabel *>())
            if (label->text() == text && label->isVisibleTo(page)) return true;
        return false;
    };
    EXPECT_TRUE(hasLabel("Price details")) << "the summary's heading names the whole summary";
    auto *area = page->findChild<QScrollArea *>();
    ASSERT_TRUE(area);
    // The scroll range is known only once the page has been laid out. Before that the maximum is
    // 0, and scrolling to the end would go nowhere.
    ASSERT_TRUE(test::waitUntil([&] { return area->verticalScrollBar()->maximum() > 0; }));
    area->verticalScrollBar()->setValue(area->verticalScrollBar()->maximum());
    const int scrolled = area->verticalScrollBar()->value();
    auto *before = area;
    page->selectMethod(2); // 100 + 1.50 %
    // The redraw builds a new column; the old one lingers hidden until deleted later.
    auto current = [&]() -> QScrollArea * {
        for (auto *a : page->findChildren<QScrollArea *>())
            if (a != before && a->isVisibleTo(page)) return a;
        return nullptr;
    };
    // Waits for the new column to have a range of its own before its position is read: while the
    // maximum is 0 the bar cannot hold the old value.
    ASSERT_TRUE(test::waitUntil([&] { return current() && current()->verticalScrollBar()->maximum() > 0; }));
    ASSERT_TRUE(test::waitUntil([&] { return current()->verticalScrollBar()->value() == scrolled; }))
        << "picking a method keeps the place";
    EXPECT_TRUE(rows().contains("Subtotal ¥30.00")) << rows().join(" | ").toStdString();
    EXPECT_TRUE(rows().contains("Discount -¥3.00"));
    EXPECT_TRUE(rows().contains("Handling fee ¥1.41")); // 100 + round(2700 x 1.5 %)
    // 2700 for the order and 141 for the handling: the same 2841 cents that the order's detail and
    // the list must give below.
    EXPECT_TRUE(rows().contains("Total ¥28.41")) << rows().join(" | ").toStdString();

    page->confirmPayment();
    ASSERT_TRUE(test::waitUntil([&] { return !navigation->replaced.empty(); }));
    auto order = run(cells().notifier(orderProvider).fetchOrderDetail(tradeNo));
    // Read after the checkout, from the order as the panel now returns it. It shows that the fee
    // worked out on the screen beforehand was an estimate the panel agrees with.
    EXPECT_EQ(amountDue(order), 2841) << "the panel's order says what the screen said";
    auto *detail = show(new OrderDetailPage(env(), QString::fromStdString(tradeNo)));
    ASSERT_TRUE(test::waitUntil([&] { return !detail->loading(); }));
    bool detailTotal = false;
    for (auto *value : detail->findChildren<QLabel *>(QStringLiteral("value")))
        detailTotal = detailTotal || value->accessibleName() == "Total ¥28.41";
    EXPECT_TRUE(detailTotal);
    run(cells().notifier(orderProvider).fetchOrders());
    bool listed = false;
    for (const auto &o : cells().read(orderProvider))
        listed = listed || (o.tradeNo == tradeNo && amountDue(o) == 2841);
    EXPECT_TRUE(listed);
}

TEST_F(CommercePagesTest, AFreeOrderAsksForNoMethod) {
    auto tradeNo = pendingOrder(3, "onetime_price");
    auto *page = show(new PaymentPage(env(), QString::fromStdString(tradeNo)));
    ASSERT_TRUE(test::waitUntil([&] { return !page->loading(); }));
    // Method tiles carry a methodId property; for a widget without one the value read is invalid.
    // Looking at each widget shows that no tile was made, not merely that none is selected.
    for (auto *w : page->findChildren<QWidget *>()) EXPECT_FALSE(w->property("methodId").isValid()) << "no method tiles";
    for (auto *label : page->findChildren<QLabel *>()) {
        EXPECT_NE(label->text(), "Select payment method");
        EXPECT_NE(label->text(), "Handling fee");
    }
    EXPECT_TRUE(page->confirmButton()->button()->isEnabled());
}

// The payment as the user meets it: confirmed on the payment screen, the checkout built from
// the route it replaced itself with, as the router builds it.
struct Checkout {
    std::unique_ptr<QWidget> screen;
    QrCodeBox *box = nullptr;
    QString url;
};

// The panel's payment text reaches the checkout as a code a phone reads back as exactly that
// text, whatever its scheme; only an empty text, or one too long for any code, shows why there
// is none. The stand-in's own WeChat native and EPay methods answer as real plugins do.
TEST_F(CommercePagesTest, EveryPaymentTextBecomesTheCodeOfExactlyThatText) {
    const std::string epay =
        "http://epay.example.com/submit.php?money=30.00&name=Pro%20%2B%20month&notify_url=https%3A%2F%2Fpanel.example%2Fapi%2Fv1"
        "%2Fguest%2Fpayment%2Fnotify%2FEPay%2F3f2a9c&out_trade_no=2026051412000001&pid=1001&return_url=https%3A%2F%2F"
        "panel.example%2F%23%2Forder%2F2026051412000001&sign=9e107d9d372bb6826bd81d3542a419d6&sign_type=MD5";
    // The address before the filling has 24 characters, so the whole comes to exactly 3000 bytes,
    // above the 2953 that the largest QR code holds.
    const std::string tooLong = "https://pay.example/c?x=" + std::string(3000 - 24, 'a');
    // `type` and `text` go into the panel's reply, and `code` is what a scan must give back. It is
    // kept apart from the text because the two differ where blanks surround the text.
    struct Case {
        std::string what;
        int type;
        std::string text;
        std::optional<std::string> code; // none: the message instead
    } cases[] = {
        {"WeChat Pay native", 0, "weixin://wxpay/bizpayurl?pr=Xf1c2ZQ", "weixin://wxpay/bizpayurl?pr=Xf1c2ZQ"},
        {"an https page", 1, "https://pay.example/checkout/2026?id=1&sig=a%2Bb#top", "https://pay.example/checkout/2026?id=1&sig=a%2Bb#top"},
        {"an EPay gateway on plain http", 1, epay, epay},
        {"Alipay's app scheme", 0, "alipays://platformapi/startapp?saId=10000007&qrcode=https%3A%2F%2Fqr.alipay.com%2Fbax0",
         "alipays://platformapi/startapp?saId=10000007&qrcode=https%3A%2F%2Fqr.alipay.com%2Fbax0"},
        {"a script address, only ever scanned", 0, "javascript:alert(document.cookie)", "javascript:alert(document.cookie)"},
        {"blanks around it", 0, "  weixin://wxpay/bizpayurl?pr=Q2  \n", "weixin://wxpay/bizpayurl?pr=Q2"},
        {"3,000 characters: more than any code holds", 1, tooLong, std::nullopt},
        {"empty", 0, "", std::nullopt},
    };
    auto tradeNo = pendingOrder();
    // One payment page serves all the cases: since navigation is only recorded, it stays in its
    // window after each confirmation and can be confirmed again.
    auto *page = show(new PaymentPage(env(), QString::fromStdString(tradeNo)));
    ASSERT_TRUE(test::waitUntil([&] { return !page->loading(); }));
    page->selectMethod(1);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const auto before = navigation->replaced.size();
        server->setFault("/user/order/checkout",
                         {panel::FaultKind::body, 0, 200, 1, Json{{"type", c.type}, {"data", c.text}}.dump()});
        page->confirmPayment();
        ASSERT_TRUE(test::waitUntil([&] { return navigation->replaced.size() > before; }));
        const auto target = Location::parse(navigation->replaced.back());
        EXPECT_EQ(target.path(), "/checkout");
        // Compared before any trimming: the case with blanks around its text must arrive here with
        // them. They are taken off later, when the code is made.
        EXPECT_EQ(target.queryText("url").toStdString(), c.text) << "the route carries the text unchanged";
        // Built from the route alone, so nothing but the address carries the text from one screen
        // to the other. It is kept outside the fixture's window, which leaves the payment page
        // alive for the next case. It is not given the hand-turned clock.
        std::unique_ptr<QWidget> screen(buildCommerceScreen("CheckoutPage", target, env()));
        ASSERT_TRUE(screen);
        screen->resize(480, 800);
        screen->show();
        auto *box = screen->findChild<QrCodeBox *>();
        ASSERT_TRUE(box);
        EXPECT_EQ(box->hasCode(), c.code.has_value());
        if (c.code) {
            EXPECT_EQ(decodeQr(box->grab().toImage()), *c.code);
        } else {
            bool saysWhy = false;
            for (auto *label : box->findChildren<QLabel *>())
                saysWhy = saysWhy || label->text() == appLocalizations().invalidPaymentQr();
            EXPECT_TRUE(saysWhy);
        }
        // The page must have finished this payment before the next case confirms another, or the
        // two would run into each other.
        ASSERT_TRUE(test::waitUntil([&] { return !page->paying(); }));
    }
    // Expected to be false, so this waits the full ten seconds and would also catch a message that
    // came late.
    EXPECT_FALSE(snackShows("Checkout failed")) << "no text is refused";
}

TEST_F(CommercePagesTest, TheStandInsWeChatNativeAndEPayMethodsAnswerCodesAPhoneReads) {
    const struct {
        std::int64_t method;
        std::string prefix;
    } methods[] = {{5, "weixin://wxpay/bizpayurl?pr="}, {6, "http://epay.gateway.test/submit.php?"}};
    for (const auto &m : methods) {
        SCOPED_TRACE(m.prefix);
        auto tradeNo = pendingOrder();
        auto *page = show(new PaymentPage(env(), QString::fromStdString(tradeNo)));
        ASSERT_TRUE(test::waitUntil([&] { return !page->loading(); }));
        page->selectMethod(m.method);
        // Makes sure the method was really taken, so that the address checked below is this
        // method's and not another's.
        ASSERT_EQ(page->selectedMethodId(), m.method);
        const auto before = navigation->replaced.size();
        page->confirmPayment();
        ASSERT_TRUE(test::waitUntil([&] { return navigation->replaced.size() > before; }));
        const auto target = Location::parse(navigation->replaced.back());
        const auto url = target.queryText("url").toStdString();
        // rfind with position 0 looks only at the start of the text, so 0 means that the address
        // begins with the prefix.
        EXPECT_EQ(url.rfind(m.prefix, 0), 0u) << url;
        EXPECT_NE(url.find(tradeNo), std::string::npos) << url;
        std::unique_ptr<QWidget> screen(buildCommerceScreen("CheckoutPage", target, env()));
        auto *box = screen->findChild<QrCodeBox *>();
        ASSERT_TRUE(box && box->hasCode());
        EXPECT_EQ(decodeQr(box->grab().toImage()), url);
        run(cells().notifier(orderProvider).cancelOrder(tradeNo)); // the panel takes one waiting order
    }
}

// The app never hands a payment text to the system's opener, whatever its scheme: not when
// the checkout shows it, nor when the user clicks the code or presses keys on it.
TEST_F(CommercePagesTest, NoPaymentTextIsEverOpened) {
    commerce_test::OpenedUrls opened;
    const char *schemes[] = {"weixin", "https", "http", "alipays", "javascript", "file", "mailto"};
    // From here on Qt passes addresses of these schemes to the recorder instead of the system.
    // Handlers hold for the whole process and the recorder is a local object, so they are taken
    // back after the loop.
    for (const char *scheme : schemes) QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), &opened, "open");
    const char *texts[] = {"weixin://wxpay/bizpayurl?pr=Xf1c2ZQ", "https://pay.example/x", "http://epay.example.com/submit.php?a=1",
                           "alipays://platformapi/startapp?saId=1", "javascript:alert(1)", "file:///etc/passwd",
                           "mailto:pay@example.com"};
    const auto tradeNo = pendingOrder();
    for (const char *text : texts) {
        SCOPED_TRACE(text);
        // Each round replaces the window and with it the previous checkout. The order can be the
        // same one throughout: nothing pays or cancels it, and no tick is fired.
        auto *page = checkout(tradeNo, 300, QString::fromLatin1(text));
        auto *box = page->findChild<QrCodeBox *>();
        ASSERT_TRUE(box && box->hasCode());
        const QPoint centre = box->rect().center();
        QTest::mouseClick(box, Qt::LeftButton, {}, centre);
        QTest::mouseDClick(box, Qt::LeftButton, {}, centre);
        QTest::mouseClick(box, Qt::RightButton, {}, centre);
        // The keys go to the page, to find any shortcut that would open the address; the clicks
        // above went to the code itself.
        for (auto k : {Qt::Key_Return, Qt::Key_Space, Qt::Key_Enter}) QTest::keyClick(page, k);
        // Leaves time for an opening put off to a later turn of the loop, while this text is still
        // the one being traced.
        test::spin(50ms);
    }
    for (const char *scheme : schemes) QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
    EXPECT_TRUE(opened.urls.isEmpty()) << opened.urls.value(0).toString().toStdString();
}

TEST_F(CommercePagesTest, APricedCheckoutWithoutAnAddressSaysItFailed) {
    auto tradeNo = pendingOrder();
    auto *page = show(new PaymentPage(env(), QString::fromStdString(tradeNo)));
    ASSERT_TRUE(test::waitUntil([&] { return !page->loading(); }));
    page->selectMethod(1);
    // The panel reports success but gives no address. For an order with a price that is a failure:
    // there is nothing to scan, so the user must not be sent to the checkout.
    server->setFault("/user/order/checkout", {panel::FaultKind::body, 0, 200, 1, R"({"status":"success","data":null})"});
    page->confirmPayment();
    EXPECT_TRUE(snackShows("Checkout failed"));
    EXPECT_TRUE(navigation->replaced.empty());
    // The page has to leave its waiting state after the failure, or the payment could not be tried
    // again.
    EXPECT_TRUE(test::waitUntil([&] { return !page->paying(); }));
}

TEST_F(CommercePagesTest, AFreeOrderGoesStraightToItsDetail) {
    auto tradeNo = pendingOrder(3, "onetime_price");
    auto *page = show(new PaymentPage(env(), QString::fromStdString(tradeNo)));
    ASSERT_TRUE(test::waitUntil([&] { return !page->loading(); }));
    // Nothing chosen: a free order pays with the first method offered.
    EXPECT_EQ(page->checkoutMethodId(), 1);
    page->confirmPayment();
    ASSERT_TRUE(test::waitUntil([&] { return !navigation->replaced.empty(); }));
    // With nothing to pay there is no code to show, so the checkout screen is skipped and the
    // order's detail takes the place of the payment screen.
    EXPECT_EQ(navigation->replaced.front(), "/order/detail?tradeNo=" + QString::fromStdString(tradeNo));
}

TEST_F(CommercePagesTest, ALoadFailureShowsTheErrorEvenWhenTheOrderLoaded) {
    auto tradeNo = pendingOrder();
    // Just the list of methods fails, once; the order itself loads. Without methods the order
    // cannot be paid, so the error has to win over the half that succeeded. The second load finds
    // the fault spent and must clear the text.
    server->setFault("/user/order/getPaymentMethod", {panel::FaultKind::status, 0, 503, 1});
    auto *page = show(new PaymentPage(env(), QString::fromStdString(tradeNo)));
    ASSERT_TRUE(test::waitUntil([&] { return !page->loading(); }));
    EXPECT_EQ(page->errorText(), "Internal Server Error");
    page->loadData();
    ASSERT_TRUE(test::waitUntil([&] { return !page->loading(); }));
    EXPECT_FALSE(page->errorText());
}

// Both loads failing: the one that failed first names the error, whichever of the two it is.
TEST_F(CommercePagesTest, BothLoadsFailingShowTheFirstFailure) {
    const auto tradeNo = pendingOrder();
    // The delay of 600 ms decides which failure comes second. The page stays loading until both
    // are in, and the later one must not overwrite the text of the earlier: with {600, 0} the
    // methods fail first, so theirs is shown.
    const struct {
        int orderDelayMs, methodsDelayMs;
        const char *shown;
    } cases[] = {{600, 0, "The methods failed"}, {0, 600, "The order failed"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.shown);
        server->setFault("/user/order/detail", {panel::FaultKind::body, c.orderDelayMs, 500, 1, R"({"message":"The order failed"})"});
        server->setFault("/user/order/getPaymentMethod",
                         {panel::FaultKind::body, c.methodsDelayMs, 500, 1, R"({"message":"The methods failed"})"});
        auto *page = show(new PaymentPage(env(), QString::fromStdString(tradeNo)));
        ASSERT_TRUE(test::waitUntil([&] { return !page->loading(); }));
        EXPECT_EQ(page->errorText(), QString::fromLatin1(c.shown));
    }
}

// The icon beside an order number names what it does; "Copied" comes once it has copied.
TEST_F(CommercePagesTest, TheCopyIconsSayCopyUntilTheyHaveCopied) {
    const auto tradeNo = pendingOrder();
    const QString number = QString::fromStdString(tradeNo);
    auto copyIcon = [](QWidget *page) -> IconButton * {
        for (auto *b : page->findChildren<IconButton *>())
            if (b->iconName() == "content_copy" && b->isVisibleTo(page)) return b;
        return nullptr;
    };
    // A page's new body shows a turn of the loop after it is placed: the icon is waited for.
    auto *payment = show(new PaymentPage(env(), number));
    IconButton *paymentIcon = nullptr;
    // The icon is assigned inside the condition, so the wait goes on until it is found and ends
    // with the pointer set.
    ASSERT_TRUE(test::waitUntil([&] { return !payment->loading() && (paymentIcon = copyIcon(payment)); }));
    auto *detail = new OrderDetailPage(env(), number);
    // Added to the same window instead of going through show(), which would destroy the payment
    // page together with the icon already found.
    window->layout()->addWidget(detail);
    IconButton *detailIcon = nullptr;
    ASSERT_TRUE(test::waitUntil([&] { return !detail->loading() && (detailIcon = copyIcon(detail)); }));
    for (IconButton *copy : {paymentIcon, detailIcon}) {
        ASSERT_TRUE(copy);
        EXPECT_EQ(copy->toolTip(), "Copy");
        EXPECT_EQ(copy->accessibleName(), "Copy " + number);
        // Both icons copy the same number. Without this reset the second check would pass on what
        // the first icon had left in the clipboard.
        QGuiApplication::clipboard()->setText(QStringLiteral("before"));
        copy->click();
        EXPECT_EQ(QGuiApplication::clipboard()->text(), number);
        EXPECT_TRUE(snackShows("Copied"));
    }
}

// Cancel order on the payment screen cancels at once, as the order list does: no question,
// one request per press, the list reloaded and the screen left. A refusal stays on the screen
// with its text, the keyboard on the button it pressed.
TEST_F(CommercePagesTest, CancelOrderOnThePaymentScreenCancelsAtOnce) {
    const auto tradeNo = pendingOrder();
    auto *page = show(new PaymentPage(env(), QString::fromStdString(tradeNo)));
    ASSERT_TRUE(test::waitUntil([&] { return !page->loading(); }));
    // Looked up again at each use, as the page may rebuild its buttons after a request; hidden
    // ones are passed over.
    auto cancelButton = [&]() -> QAbstractButton * {
        for (auto *b : page->findChildren<QAbstractButton *>())
            if (b->isVisible() && b->accessibleName() == "Cancel order") return b;
        return nullptr;
    };
    auto shownDialogs = [&] {
        int shown = 0;
        for (auto *dialog : window->findChildren<CommonDialog *>()) shown += dialog->isVisible();
        return shown;
    };

    // The request succeeds but its data is false, which has to count as a refusal. The fault is
    // spent on it, so the second press reaches the panel's real cancel.
    server->setFault("/user/order/cancel", {panel::FaultKind::body, 0, 200, 1, R"({"status":"success","data":false})"});
    QAbstractButton *cancel = cancelButton();
    ASSERT_TRUE(cancel);
    cancel->setFocus();
    QTest::keyClick(cancel, Qt::Key_Space);
    EXPECT_TRUE(snackShows("Cancel order failed"));
    EXPECT_EQ(shownDialogs(), 0) << "nothing is asked";
    EXPECT_EQ(server->hits("/user/order/cancel"), 1);
    EXPECT_EQ(navigation->pops, 0);
    EXPECT_EQ(page->window()->focusWidget(), cancelButton()) << "the keyboard stays on Cancel order";

    // Taken after the refusal and before the second press, so the difference of one below is the
    // reload that follows a successful cancel.
    const int listLoads = server->hits("/user/order/fetch");
    cancelButton()->click();
    EXPECT_EQ(shownDialogs(), 0) << "nothing is asked";
    ASSERT_TRUE(test::waitUntil([&] { return navigation->pops == 1; }));
    EXPECT_EQ(server->hits("/user/order/cancel"), 2);
    EXPECT_EQ(server->hits("/user/order/fetch"), listLoads + 1) << "the order list is reloaded";
    ASSERT_FALSE(cells().read(orderProvider).empty());
    EXPECT_EQ(cells().read(orderProvider)[0].status, OrderStatus::cancelled);
}

// ---- Orders ----

TEST_F(CommercePagesTest, CancellingFromTheListNeedsTheDataTrue) {
    auto tradeNo = pendingOrder();
    auto *page = show(new OrderListPage(env()));
    ASSERT_TRUE(test::waitUntil([&] { return !page->loading(); }));
    server->setFault("/user/order/cancel", {panel::FaultKind::body, 0, 200, 1, R"({"status":"success","data":false})"});
    page->cancelOrder(tradeNo);
    EXPECT_TRUE(snackShows("Cancel order failed"));
    // Asked from the panel anew, because the list on the screen could be unchanged for other
    // reasons. The order is still pending, and the second cancel, with the fault gone, goes
    // through.
    EXPECT_EQ(run(cells().notifier(orderProvider).fetchOrderDetail(tradeNo)).status, OrderStatus::pending);

    page->cancelOrder(tradeNo);
    ASSERT_TRUE(test::waitUntil([&] { return cells().read(orderProvider)[0].status == OrderStatus::cancelled; }));
}

// The row of the order with that number, -1 when it is not listed.
int rowOf(const OrderList &list, const std::string &tradeNo) {
    // Rows without an order, such as the closing line, have to be passed over before the trade
    // number is read. A number changes its row when the list reloads, so tests look it up again
    // instead of keeping the index.
    for (int i = 0; i < list.rows().count(); ++i)
        if (list.rows().at(i).order && list.rows().at(i).order->tradeNo == tradeNo) return i;
    return -1;
}

// Takes the button boxes from the card geometry for the row's present rectangle, so the row must
// hold an order and be scrolled into view first. Without an action it gives the middle of the
// order number, a spot on the card that is no button.
QPoint centreOf(const OrderList &list, int row, std::optional<OrderAction> action) {
    const OrderCardGeometry g = orderCardGeometry(*list.rows().at(row).order, list.rowRect(row));
    if (!action) return g.number.center().toPoint();
    for (const auto &[a, box] : g.actions)
        if (a == *action) return box.center().toPoint();
    // The function returns a value, so an ASSERT cannot be used; the failure is recorded and the
    // point (0, 0) returned.
    ADD_FAILURE() << "the card has no such button";
    return {};
}

TEST_F(CommercePagesTest, TheOrderListsButtonsAnswerTheMouseAndTheKeyboard) {
    auto tradeNo = pendingOrder();
    auto *page = show(new OrderListPage(env()));
    ASSERT_TRUE(test::waitUntil([&] { return !page->loading(); }));
    OrderList *list = page->list();
    ASSERT_TRUE(test::waitUntil([&] { return rowOf(*list, tradeNo) >= 0; }));
    const int pending = rowOf(*list, tradeNo);
    int other = -1;
    for (int i = 0; i < list->rows().count(); ++i)
        if (i != pending && list->rows().at(i).order) other = i;
    ASSERT_GE(other, 0) << "the demo account holds a paid order too";
    const std::string otherNo = list->rows().at(other).order->tradeNo;
    // The list ends with the closing line, which is no card.
    EXPECT_FALSE(list->rows().at(list->rows().count() - 1).order);
    EXPECT_EQ(list->rows().at(list->rows().count() - 1).sign, QString());

    EXPECT_EQ(orderActions(OrderStatus::pending), (std::vector{OrderAction::details, OrderAction::cancel, OrderAction::pay}));
    for (auto status : {OrderStatus::processing, OrderStatus::cancelled, OrderStatus::completed, OrderStatus::discounted})
        EXPECT_EQ(orderActions(status), std::vector{OrderAction::details}) << statusLabel(status).toStdString();

    // Clicks: each button where it is painted; the rest of the card does nothing.
    struct Click {
        int row;
        std::optional<OrderAction> action;
        QString pushed;
    };
    const Click clicks[] = {
        {pending, OrderAction::details, orderDetailRoute(tradeNo)},
        {pending, OrderAction::pay, paymentRoute(tradeNo)},
        {other, OrderAction::details, orderDetailRoute(otherNo)},
        {pending, std::nullopt, QString()},
    };
    for (const auto &c : clicks) {
        navigation->pushed.clear();
        // Has to come before the click: the row's rectangle is relative to the viewport, and
        // centreOf() reads it as the click's argument, after the scrolling.
        list->scrollTo(list->model()->index(c.row, 0));
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, centreOf(*list, c.row, c.action));
        EXPECT_EQ(navigation->pushed, c.pushed.isEmpty() ? std::vector<QString>{} : std::vector<QString>{c.pushed})
            << c.row;
    }

    // Keys: Left and Right choose a button of the current card, Enter and Space press it.
    list->setFocus();
    list->setCurrentIndex(list->model()->index(other, 0));
    QTest::keyClick(list, Qt::Key_Right);
    EXPECT_EQ(list->focusedAction(), OrderAction::details) << "a paid order has its details button alone";
    list->setCurrentIndex(list->model()->index(pending, 0));
    struct Key {
        Qt::Key key;
        OrderAction focused;
    };
    // Walks to both ends and once beyond each: Right on the last button stays on pay and Left on
    // the first stays on details, without wrapping round. The walk ends on pay, so the Return
    // below must open the payment.
    for (const auto &k : {Key{Qt::Key_Right, OrderAction::cancel}, Key{Qt::Key_Right, OrderAction::pay},
                          Key{Qt::Key_Right, OrderAction::pay}, Key{Qt::Key_Left, OrderAction::cancel},
                          Key{Qt::Key_Left, OrderAction::details}, Key{Qt::Key_Left, OrderAction::details},
                          Key{Qt::Key_Right, OrderAction::cancel}, Key{Qt::Key_Right, OrderAction::pay}}) {
        QTest::keyClick(list, k.key);
        EXPECT_EQ(list->focusedAction(), k.focused);
    }
    navigation->pushed.clear();
    QTest::keyClick(list, Qt::Key_Return);
    EXPECT_EQ(navigation->pushed, std::vector<QString>{paymentRoute(tradeNo)});
    // Another card starts on its details again.
    list->setCurrentIndex(list->model()->index(other, 0));
    EXPECT_EQ(list->focusedAction(), OrderAction::details);

    // A screen reader sees each shown card's text and buttons; focusing Cancel order and
    // pressing Space cancels the order, whose buttons then go.
    QAccessibleInterface *tree = QAccessible::queryAccessibleInterface(list);
    ASSERT_NE(tree, nullptr);
    // Searches the direct children of the list for a name. The buttons are painted, not widgets,
    // so the accessible tree is the one place where each can be found by itself. Gives null for a
    // button the card does not have.
    const auto named = [&](const QString &name) -> QAccessibleInterface * {
        for (int i = 0; i < tree->childCount(); ++i)
            if (QAccessibleInterface *c = tree->child(i); c && c->text(QAccessible::Name) == name) return c;
        return nullptr;
    };
    const QString number = QString::fromStdString(tradeNo);
    ASSERT_NE(named("Pay now " + number), nullptr);
    QAccessibleInterface *cancel = named("Cancel order " + number);
    ASSERT_NE(cancel, nullptr);
    EXPECT_EQ(cancel->role(), QAccessible::Button);
    ASSERT_NE(cancel->actionInterface(), nullptr);
    // A reader's focus request has to move both the current row and the button within it: the
    // other card was current until now. The Space key then acts on what the reader chose.
    cancel->actionInterface()->doAction(QAccessibleActionInterface::setFocusAction());
    EXPECT_EQ(list->currentIndex().row(), pending);
    EXPECT_EQ(list->focusedAction(), OrderAction::cancel);
    EXPECT_EQ(named("Cancel order " + QString::fromStdString(otherNo)), nullptr);
    QTest::keyClick(list, Qt::Key_Space);
    // The row may be missing for a moment while the list reloads, hence the check before it is
    // read.
    ASSERT_TRUE(test::waitUntil([&] {
        const int row = rowOf(*list, tradeNo);
        return row >= 0 && list->rows().at(row).order->status == OrderStatus::cancelled;
    }));
    EXPECT_EQ(named("Cancel order " + number), nullptr);
    EXPECT_EQ(named("Pay now " + number), nullptr);
    EXPECT_NE(named("View details " + number), nullptr);
}

TEST_F(CommercePagesTest, AChangedOrderRepaintsOnlyItsCard) {
    auto tradeNo = pendingOrder();
    auto *page = show(new OrderListPage(env()));
    ASSERT_TRUE(test::waitUntil([&] { return !page->loading(); }));
    OrderList *list = page->list();
    ASSERT_TRUE(test::waitUntil([&] { return rowOf(*list, tradeNo) >= 0; }));
    ASSERT_GE(list->rows().count(), 3) << "two orders and the closing line";
    // Lets the first painting of the list finish, so that it is not recorded as a result of the
    // change.
    test::spin(50ms);

    // Adds up the regions that the viewport is asked to paint. It returns false so that each event
    // still reaches the viewport and the painting goes on as usual.
    struct Recorder : QObject {
        QRegion painted;
        bool eventFilter(QObject *, QEvent *event) override {
            if (event->type() == QEvent::Paint) painted += static_cast<QPaintEvent *>(event)->region();
            return false;
        }
    } recorder;
    list->viewport()->installEventFilter(&recorder);
    const OrderRow before = list->rows().at(rowOf(*list, tradeNo));
    // The cancel reloads the whole list from the panel; only this order differs.
    page->cancelOrder(tradeNo);
    ASSERT_TRUE(test::waitUntil([&] { return list->rows().at(rowOf(*list, tradeNo)).order->status == OrderStatus::cancelled; }));
    // The status changes in the model before the card is painted, so the loop has to turn a little
    // longer for the paint event to be recorded.
    test::spin(50ms);
    list->viewport()->removeEventFilter(&recorder);

    const int row = rowOf(*list, tradeNo);
    EXPECT_NE(list->rows().at(row), before);
    ASSERT_FALSE(recorder.painted.isEmpty()) << "the changed card is painted again";
    // The rectangle around everything painted lies within the card, so no part of any region does
    // otherwise. The loop below names the row that was touched when this fails.
    EXPECT_TRUE(QRegion(list->rowRect(row)).contains(recorder.painted.boundingRect())) << "only its card";
    for (int i = 0; i < list->rows().count(); ++i)
        if (i != row) {
            EXPECT_FALSE(recorder.painted.intersects(list->rowRect(i))) << i;
        }
}

TEST_F(CommercePagesTest, TheDetailShowsAFailedLoadWithRetry) {
    // Without a trade number there is nothing to load, yet the page must leave its loading state
    // and say why.
    auto *page = show(new OrderDetailPage(env(), QString()));
    ASSERT_TRUE(test::waitUntil([&] { return !page->loading(); }));
    EXPECT_EQ(page->errorText(), "Order does not exist");
    auto *detail = show(new OrderDetailPage(env(), QString::fromLatin1(panel::demoPaidTradeNo)));
    ASSERT_TRUE(test::waitUntil([&] { return !detail->loading(); }));
    ASSERT_TRUE(detail->order());
    bool paymentTime = false;
    for (auto *label : detail->findChildren<QLabel *>()) {
        if (label->text() != "Payment time") continue;
        paymentTime = true;
        // The shared label/value row: the label's two parts beside the value's three.
        auto *row = qobject_cast<InfoRow *>(label->parentWidget());
        ASSERT_NE(row, nullptr) << "the detail's rows are the shared InfoRow";
        auto *box = qobject_cast<QBoxLayout *>(row->layout());
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->stretch(box->indexOf(label)), 2);
        EXPECT_EQ(box->stretch(box->indexOf(row->valueLabel())), 3);
        EXPECT_EQ(row->valueLabel()->textFormat(), Qt::PlainText);
    }
    // The checks of the row sit inside the loop and would be skipped without a word if the label
    // were missing; this makes sure that it was met.
    EXPECT_TRUE(paymentTime);
}

TEST(CommerceRoutes, TradeNumbersAreEncodedWhole) {
    // Each has a character with a meaning of its own in a query: + may be read as a blank, & and =
    // separate the fields, # begins the fragment. Left unencoded they would cut the number short
    // or alter it.
    for (std::string tradeNo : {"2026+1", "a&b=c", "x#y", "订单 1"}) {
        EXPECT_EQ(Location::parse(orderDetailRoute(tradeNo)).queryText("tradeNo").toStdString(), tradeNo);
        EXPECT_EQ(Location::parse(paymentRoute(tradeNo)).queryText("tradeNo").toStdString(), tradeNo);
        // Here the address itself holds ?, & and =, so its second parameter must not leak out and
        // become one of the route's.
        auto checkout = Location::parse(checkoutRoute("https://p.test/?a=1&b=2+3", tradeNo));
        EXPECT_EQ(checkout.queryText("tradeNo").toStdString(), tradeNo);
        EXPECT_EQ(checkout.queryText("url"), "https://p.test/?a=1&b=2+3");
    }
}

// ---- The currency sign ----

// Whether `digits` read in order on one line where `text` is laid out left to right, in a text
// short enough to show them: each next character's centre right of the one before.
::testing::AssertionResult digitsReadInOrder(const QString &text, const QString &digits, const QFont &font) {
    // Checked first because only one line is laid out below; positions on it say nothing about
    // digits that a break has moved to another.
    for (QChar c : text)
        if (c == QLatin1Char('\n') || c == QLatin1Char('\r') || c == QChar::LineSeparator || c == QChar::ParagraphSeparator)
            return ::testing::AssertionFailure() << "the text breaks its line";
    const qsizetype at = text.indexOf(digits);
    if (at < 0) return ::testing::AssertionFailure() << "no " << digits.toStdString() << " in the text";
    QTextLayout layout(text, font);
    QTextOption option;
    // The base direction is fixed, so that a right-to-left letter at the start of the text cannot
    // choose it.
    option.setTextDirection(Qt::LeftToRight);
    option.setWrapMode(QTextOption::NoWrap);
    layout.setTextOption(option);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    layout.endLayout();
    double previous = -1;
    for (qsizetype i = at; i < at + digits.size(); ++i) {
        // The middle between a character's two edges, which holds for either direction of writing.
        // Where an override turns 15.00 around, the 1 lies furthest right, the 5 comes out left of
        // it, and the comparison below fails at once.
        const double centre = (line.cursorToX(static_cast<int>(i)) + line.cursorToX(static_cast<int>(i + 1))) / 2;
        if (centre <= previous) return ::testing::AssertionFailure() << "the digits read out of order";
        previous = centre;
    }
    // A card's whole summary runs to a hundred and some characters; a sign of thousands would
    // push the amount out of sight.
    if (text.size() > 400) return ::testing::AssertionFailure() << "the text runs to " << text.size() << " characters";
    return ::testing::AssertionSuccess();
}

// Every text of a screen that holds the amount (labels as painted, names as read).
std::vector<std::pair<QString, QFont>> textsShowing(QWidget *page, const QString &digits) {
    // Gathers each widget's accessible name, a label's text and the names of accessible children
    // that have no object behind them. The last are parts that are painted, like the order list's
    // cards; children with an object are met as widgets by the loop itself.
    std::vector<std::pair<QString, QFont>> shown;
    for (auto *widget : page->findChildren<QWidget *>()) {
        if (!widget->isVisibleTo(page)) continue;
        QStringList texts{widget->accessibleName()};
        if (auto *label = qobject_cast<QLabel *>(widget)) texts << label->text();
        QAccessibleInterface *node = QAccessible::queryAccessibleInterface(widget);
        for (int i = 0; node && i < node->childCount(); ++i)
            if (QAccessibleInterface *child = node->child(i); child && !child->object()) texts << child->text(QAccessible::Name);
        for (const QString &text : texts)
            if (text.contains(digits)) shown.emplace_back(text, widget->font());
    }
    return shown;
}

// Each of them reads in order, once the screen shows the amount at all.
void expectAmountInOrder(QWidget *page, const QString &digits, const std::string &where) {
    SCOPED_TRACE(where);
    // The wait also guards the loop below, which would pass without checking anything if no text
    // held the amount. A failure here ends this function and not the test that called it.
    ASSERT_TRUE(test::waitUntil([&] { return !textsShowing(page, digits).empty(); })) << "no text shows " << digits.toStdString();
    for (const auto &[text, font] : textsShowing(page, digits))
        EXPECT_TRUE(digitsReadInOrder(text, digits, font)) << QString(text).left(80).toStdString();
}

// A hostile sign from the panel never turns the amount after it around, breaks its line or
// pushes it out of sight, on any screen that shows money.
TEST_F(CommercePagesTest, AHostileCurrencySignLeavesTheAmountReadable) {
    run(cells().notifier(planProvider).fetchPlans());
    const auto tradeNo = pendingOrder(); // Basic, a month: 15.00
    const QString digits = QStringLiteral("15.00");
    const struct {
        const char *what;
        QString sign;
    } signs[] = {
        {"right-to-left override", QStringLiteral("\u202E$")},
        {"left-to-right override", QStringLiteral("\u202D$")},
        {"right-to-left embedding", QStringLiteral("\u202B$")},
        {"a lone pop of a format", QStringLiteral("\u202C$")},
        {"a lone pop of an isolate", QStringLiteral("\u2069$")},
        {"a pop of an isolate, then an override", QStringLiteral("\u2069\u202E$")},
        {"an isolate left open, then an override", QStringLiteral("\u2067\u202E$")},
        {"a right-to-left letter", QStringLiteral("\u05E9$")},
        {"a newline", QStringLiteral("US\n$")},
        {"2,000 characters", QString(2000, QLatin1Char('$'))},
    };
    for (const auto &c : signs) {
        SCOPED_TRACE(c.what);
        // The panel's setting changes first and the app then has to fetch it anew; without the
        // refresh the pages would be built with the sign of the round before.
        server->mergeGuestConfig({{"currency_symbol", c.sign.toStdString()}});
        run(cells().notifier(guestConfigProvider).refresh());
        // The default sign appearing here would mean that the panel's was not taken over, and the
        // rest of the round would test nothing.
        const QString shown = QString::fromStdString(currencySymbolOf(cells()));
        ASSERT_NE(shown, QStringLiteral("¥")) << "the panel's sign is the one shown";
        EXPECT_LE(shown.size(), kCurrencySignLimit + 1 + 4) << "bounded";

        auto *shop = show(new ShopPage(env()));
        ASSERT_TRUE(test::waitUntil([&] { return !shop->loading(); }));
        expectAmountInOrder(shop, digits, "shop");

        auto *payment = show(new PaymentPage(env(), QString::fromStdString(tradeNo)));
        ASSERT_TRUE(test::waitUntil([&] { return !payment->loading(); }));
        expectAmountInOrder(payment, digits, "payment");

        auto *detail = show(new OrderDetailPage(env(), QString::fromStdString(tradeNo)));
        ASSERT_TRUE(test::waitUntil([&] { return !detail->loading(); }));
        expectAmountInOrder(detail, digits, "order detail");

        auto *list = show(new OrderListPage(env()));
        ASSERT_TRUE(test::waitUntil([&] { return !list->loading() && rowOf(*list->list(), tradeNo) >= 0; }));
        expectAmountInOrder(list, digits, "order list");

        AccountPageEnv accountEnv;
        accountEnv.cells = &cells();
        auto *invite = show(new InvitePage(accountEnv));
        ASSERT_TRUE(test::waitUntil([&] { return cells().read(inviteProvider).has_value() && !invite->isLoading(); }));
        // This screen shows no order, so the amount looked for is the account's own commission. It
        // is formatted with an empty sign to get the bare digits that must stand after the hostile
        // one.
        const auto available = cells().read(inviteProvider)->stat.availableCommission;
        expectAmountInOrder(invite, QString::fromStdString(moneyText("", available)), "invitation");
    }
}

} // namespace
} // namespace novarel

#include "commerce_pages_test.moc"
