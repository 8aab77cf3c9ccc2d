// The overlay layer: routes over the nearest page stack, barriers, results and back requests.
#include "router/overlay.h"
#include "router/overlay_navigation.h"
#include "router/page_stack.h"

#include "loop.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QPushButton>
#include <QStackedWidget>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <QVariant>
#include <array>
#include <memory>
#include <optional>

using namespace novarel;
using namespace std::chrono_literals;

namespace {

// Drives routes pushed over a host widget in a real, shown window, and checks where they sit, who
// holds the keyboard, what they resolve with and when they go away. The usual window is 800 by 600
// with a 100-pixel button above the host, so a test can tell what a route covers from what it
// leaves alone. Content goes in through the layer's push, and input comes as synthetic clicks,
// keys and focus changes. A result is read by a coroutine that writes to a shared outcome, so
// tests turn the event loop until that outcome is done instead of reading it straight after a pop.
struct OverlayWindow {
    std::unique_ptr<QWidget> window = std::make_unique<QWidget>();
    QWidget *stack = nullptr;
    QPushButton *below = nullptr;
    OverlayWindow() {
        window->resize(800, 600);
        auto *layout = new QVBoxLayout(window.get());
        // Without margins or spacing the host begins exactly at y 100, which the geometry checks
        // below count on.
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
        below = new QPushButton(QStringLiteral("outside"), window.get());
        below->setFixedHeight(100);
        stack = new QWidget(window.get());
        layout->addWidget(below);
        layout->addWidget(stack, 1);
        // The mark makes this widget the area a route covers; the button above it stays outside.
        OverlayLayer::markHost(stack);
        window->show();
        // A fatal assertion cannot be used in a constructor, so a window that fails to appear is
        // recorded and the test goes on.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    }
};

// The fixed size survives the centring layout, so tests can work out where the content lies and
// aim clicks on or beside it.
QWidget *box(QSize size) {
    auto *w = new QWidget();
    w->setFixedSize(size);
    return w;
}

// An empty value is a proper result, the one a dismissal gives, so a separate flag is needed to
// tell "dismissed" from "still waiting".
struct OverlayOutcome {
    bool done = false;
    std::optional<QVariant> value;
};

// Starts waiting at once and returns before the result is known. The lambda captures nothing,
// because the closure is gone after this statement while the coroutine lives on; route and outcome
// are passed as parameters, which are kept in its frame, and the shared pointer keeps the outcome
// alive for both sides.
std::shared_ptr<OverlayOutcome> watch(OverlayRoute *route) {
    auto out = std::make_shared<OverlayOutcome>();
    [](OverlayRoute *r, std::shared_ptr<OverlayOutcome> o) -> QCoro::Task<void> {
        // The route is used only here, before the coroutine suspends, so a test may delete the
        // route while the wait is pending.
        auto wait = r->result();
        auto value = co_await wait;
        o->value = std::move(value);
        // Set last, so whoever sees the flag also finds the value in place.
        o->done = true;
    }(route, out);
    return out;
}

// Opens `content` as a dialog without a transition in the active window and waits until
// `first` has the keyboard.
OverlayRoute *openDialog(OverlayWindow &w, QWidget *content, QWidget *first, OverlayOptions options = {}) {
    // A widget reports focus only in the active window, so without activation the wait for focus
    // below would time out.
    w.window->activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(w.window.get()));
    // Overrides the caller's choice, so no running transition gets in the way of the focus checks.
    options.transition = OverlayTransition::none;
    auto *route = OverlayLayer::of(w.stack)->push(w.stack, content, options);
    EXPECT_TRUE(test::waitUntil([&] { return first->hasFocus(); }));
    return route;
}

} // namespace

TEST(OverlayTest, RouteCoversOnlyTheNearestPageStackAndCentresItsContent) {
    OverlayWindow w;
    auto *content = box(QSize(200, 100));
    auto *route = OverlayLayer::of(w.stack)->push(w.stack, content, {});
    // The window's 600 pixels less the button's 100 leave a host 500 high, starting at y 100.
    EXPECT_EQ(route->geometry(), QRect(QPoint(0, 100), QSize(800, 500)));
    // Measured inside the route: (800 - 200) / 2 = 300 across and (500 - 100) / 2 = 200 down.
    EXPECT_EQ(content->geometry(), QRect(QPoint(300, 200), QSize(200, 100)));
    // Outside the page stack the window still takes input.
    int clicks = 0;
    QObject::connect(w.below, &QPushButton::clicked, [&] { ++clicks; });
    QTest::mouseClick(w.below, Qt::LeftButton);
    EXPECT_EQ(clicks, 1);
    EXPECT_FALSE(route->isPopped());
}

// Tab and Backtab go round the controls of the topmost route and never reach the page behind;
// once the route is popped the page's controls take Tab again.
TEST(OverlayTest, TabStaysInsideTheTopmostRoute) {
    OverlayWindow w;
    auto *behind = new QPushButton(QStringLiteral("behind"), w.stack);
    behind->show();
    auto *content = box(QSize(300, 100));
    auto *layout = new QHBoxLayout(content);
    auto *first = new QPushButton(QStringLiteral("first"), content);
    auto *label = new QWidget(content); // takes no focus
    auto *last = new QPushButton(QStringLiteral("last"), content);
    // A button's default focus policy comes from the platform style, so it is set here to make Tab
    // reach both wherever the test runs.
    for (auto *b : {first, last}) b->setFocusPolicy(Qt::StrongFocus);
    for (auto *part : {static_cast<QWidget *>(first), label, static_cast<QWidget *>(last)}) layout->addWidget(part);
    auto *route = openDialog(w, content, first);
    ASSERT_TRUE(first->hasFocus());
    // Sends the key to whatever holds the focus at that moment, so successive presses walk the
    // chain; some widget must have the focus when it is called.
    const auto press = [](Qt::Key key) { QTest::keyClick(QApplication::focusWidget(), key); };
    press(Qt::Key_Tab);
    EXPECT_TRUE(last->hasFocus());
    press(Qt::Key_Tab);
    EXPECT_TRUE(first->hasFocus()) << "Tab from the last control comes round to the first";
    press(Qt::Key_Backtab);
    EXPECT_TRUE(last->hasFocus()) << "Backtab from the first control comes round to the last";
    // The focus starts on the last control, so Tab wraps to the first and Backtab wraps back: the
    // four presses cross the ends twice in each direction.
    for (int i = 0; i < 4; ++i) {
        press(i % 2 ? Qt::Key_Backtab : Qt::Key_Tab);
        EXPECT_FALSE(behind->hasFocus() || w.below->hasFocus()) << i;
    }
    route->pop();
    // Focus is put on the page by hand so that the next Tab starts from a known place outside the
    // popped route.
    behind->setFocus();
    press(Qt::Key_Tab);
    EXPECT_FALSE(first->hasFocus() || last->hasFocus()) << "a popped route traps nothing";

    // A page on a route (no barrier) leaves the rest of the window within reach.
    auto *page = box(QSize(300, 100));
    auto *only = new QPushButton(QStringLiteral("only"), page);
    only->setFocusPolicy(Qt::StrongFocus);
    OverlayOptions noBarrier;
    // The transparent barrier is what sets this route apart from the dialog above: Tab may leave
    // it.
    noBarrier.barrierColor = Qt::transparent;
    openDialog(w, page, only, noBarrier);
    ASSERT_TRUE(only->hasFocus());
    press(Qt::Key_Tab);
    // With a single control, a trapped Tab would come straight back to it, so losing the focus
    // shows that there is no trap.
    EXPECT_FALSE(only->hasFocus());
}

// The keyboard never rests on what a dialog covers, however it gets there, while the
// window outside the covered page stays within reach.
TEST(OverlayTest, FocusThatLandsBehindADialogGoesIntoIt) {
    OverlayWindow w;
    auto *behind = new QPushButton(QStringLiteral("behind"), w.stack);
    behind->show();
    auto *content = box(QSize(300, 100));
    auto *first = new QPushButton(QStringLiteral("first"), content);
    first->setFocusPolicy(Qt::StrongFocus);
    auto *route = openDialog(w, content, first);
    ASSERT_TRUE(first->hasFocus());

    w.below->setFocus(Qt::MouseFocusReason);
    EXPECT_TRUE(w.below->hasFocus()) << "outside the covered page the window takes the keyboard";
    QTest::keyClick(w.below, Qt::Key_Tab);
    EXPECT_TRUE(first->hasFocus()) << "Tab from outside into the covered page lands in the dialog";
    // Checked without turning the event loop, so the focus has to be sent on within the setFocus
    // call itself.
    behind->setFocus(Qt::OtherFocusReason);
    EXPECT_TRUE(first->hasFocus()) << "a covered widget that takes the focus itself gives it up";

    route->pop();
    behind->setFocus(Qt::OtherFocusReason);
    EXPECT_TRUE(behind->hasFocus()) << "a popped dialog covers nothing";
}

// A dialog opened from a sheet outlives the sheet (the sheet's page was replaced under it):
// closing the dialog gives the keyboard to what the sheet came from, not to the sheet's
// hidden controls; with that gone too, to the covered page's first control.
TEST(OverlayTest, FocusComesBackPastARoutePoppedBelow) {
    // Both cases start from a fresh window, since the second one destroys the opener.
    for (const bool openerGone : {false, true}) {
        SCOPED_TRACE(openerGone ? "the opener is gone" : "the opener is there");
        OverlayWindow w;
        // Created before the opener, so it comes earlier in the tab order and is the page's first
        // control when the opener is gone.
        auto *pageFirst = new QPushButton(QStringLiteral("page first"), w.stack);
        auto *opener = new QPushButton(QStringLiteral("opener"), w.stack);
        opener->move(0, 50);
        for (auto *b : {pageFirst, opener}) b->show();
        w.window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(w.window.get()));
        // The sheet must open while the opener has the focus, as that is the place the keyboard
        // should find its way back to.
        opener->setFocus();

        auto *sheetContent = box(QSize(300, 200));
        auto *inSheet = new QPushButton(QStringLiteral("in sheet"), sheetContent);
        auto *sheet = OverlayLayer::of(w.stack)->push(w.stack, sheetContent, {});
        ASSERT_TRUE(test::waitUntil([&] { return inSheet->hasFocus(); }));
        auto *dialogContent = box(QSize(200, 100));
        auto *inDialog = new QPushButton(QStringLiteral("in dialog"), dialogContent);
        // Pushed from a control inside the sheet, so the focus the dialog takes over belongs to a
        // route that is about to go.
        auto *dialog = OverlayLayer::of(w.stack)->push(inSheet, dialogContent, {});
        ASSERT_TRUE(test::waitUntil([&] { return inDialog->hasFocus(); }));

        // The lower route goes first. The dialog then has nowhere to return to in the sheet and
        // must look one step further back.
        sheet->pop();
        // Deleted while the dialog is still open, so the way back has to cope with a widget that
        // no longer exists.
        if (openerGone) delete opener;
        dialog->pop();
        EXPECT_FALSE(inSheet->hasFocus());
        if (openerGone) {
            EXPECT_TRUE(pageFirst->hasFocus());
        } else {
            EXPECT_TRUE(opener->hasFocus());
        }
    }
}

TEST(OverlayTest, BarrierTapDismissesWithNoValueAndTheRouteGoesAway) {
    OverlayWindow w;
    auto *route = OverlayLayer::of(w.stack)->push(w.stack, box(QSize(200, 100)), {});
    // Turns null when the route is destroyed, which tells a deleted route from one that has merely
    // been popped.
    QPointer<OverlayRoute> alive(route);
    auto out = watch(route);
    // Tapped only after the entrance has finished, so the test does not depend on how a half-shown
    // route treats a tap.
    ASSERT_TRUE(test::waitUntil([&] { return route->animation().status() == AnimationStatus::completed; }));
    // The content spans x 300 to 500 and y 200 to 300 of the route, so (10, 10) is on the barrier.
    QTest::mouseClick(route, Qt::LeftButton, {}, QPoint(10, 10));
    ASSERT_TRUE(test::waitUntil([&] { return out->done; }));
    EXPECT_FALSE(out->value.has_value());
    EXPECT_TRUE(test::waitUntil([&] { return alive.isNull(); }));
    EXPECT_TRUE(OverlayLayer::of(w.stack)->routes().isEmpty());
}

TEST(OverlayTest, TapsOnTheContentAndOnANonDismissibleBarrierKeepTheRoute) {
    OverlayWindow w;
    OverlayOptions options;
    options.barrierDismissible = false;
    auto *route = OverlayLayer::of(w.stack)->push(w.stack, box(QSize(200, 100)), options);
    QTest::mouseClick(route, Qt::LeftButton, {}, QPoint(10, 10));
    // The middle of the 800 by 500 route, and so on the content.
    QTest::mouseClick(route, Qt::LeftButton, {}, QPoint(400, 250));
    // Gives a pop that was merely queued time to happen before the check.
    test::spin(50ms);
    EXPECT_FALSE(route->isPopped());
}

TEST(OverlayTest, PopFromInsideResolvesTheValueOnceAndLaterPopsChangeNothing) {
    OverlayWindow w;
    auto *content = box(QSize(200, 100));
    auto *inner = new QWidget(content);
    auto *route = OverlayLayer::of(w.stack)->push(w.stack, content, {});
    auto out = watch(route);
    // Any widget inside the content will do as the starting point: the enclosing route is found
    // from it.
    EXPECT_TRUE(popOverlay(inner, QVariant::fromValue(QStringLiteral("chosen"))));
    // The first pop settles the result, so this value must be dropped and not replace "chosen".
    route->pop(QVariant::fromValue(QStringLiteral("late")));
    ASSERT_TRUE(test::waitUntil([&] { return out->done; }));
    ASSERT_TRUE(out->value.has_value());
    EXPECT_EQ(out->value->toString(), QStringLiteral("chosen"));
    // The button lies in no route, so there is nothing to pop and the call says so.
    EXPECT_FALSE(popOverlay(w.below));
}

TEST(OverlayTest, BackRequestDismissesOnlyTheTopmostRoute) {
    OverlayWindow w;
    auto *layer = OverlayLayer::of(w.stack);
    auto *first = layer->push(w.stack, box(QSize(300, 200)), {});
    // Started from inside the first route's content, yet it is stacked on top as a route of its
    // own.
    auto *second = layer->push(first->content(), box(QSize(100, 100)), {});
    EXPECT_EQ(layer->top(), second);
    EXPECT_TRUE(requestBack(w.stack));
    EXPECT_TRUE(second->isPopped());
    EXPECT_FALSE(first->isPopped());
    EXPECT_EQ(layer->top(), first);
    // The key goes to the window, not to a route, and still counts as a back request for the
    // topmost route left.
    QTest::keyClick(w.window.get(), Qt::Key_Escape);
    EXPECT_TRUE(first->isPopped());
}

TEST(OverlayTest, DestroyingTheRouteResolvesAWaiterWithNoValue) {
    OverlayWindow w;
    auto *route = OverlayLayer::of(w.stack)->push(w.stack, box(QSize(50, 50)), {});
    auto out = watch(route);
    // No pop comes first, so destruction itself has to release the waiter; otherwise the coroutine
    // would stay suspended for good.
    delete route;
    ASSERT_TRUE(test::waitUntil([&] { return out->done; }));
    EXPECT_FALSE(out->value.has_value());
}

TEST(OverlayTest, RouteFollowsItsPageStackWhenTheWindowResizes) {
    OverlayWindow w;
    auto *route = OverlayLayer::of(w.stack)->push(w.stack, new QWidget(), {}, fillLayout);
    w.window->resize(500, 400);
    // 400 less the button's 100 leaves 300. The new geometry may take a turn of the event loop to
    // arrive, hence the wait.
    ASSERT_TRUE(test::waitUntil([&] { return route->geometry() == QRect(0, 100, 500, 300); }));
    EXPECT_EQ(route->content()->geometry(), QRect(0, 0, 500, 300));
}

TEST(OverlayTest, BlurKeepsAUniformImageUniformAndSoftensAnEdge) {
    QImage flat(40, 40, QImage::Format_ARGB32_Premultiplied);
    flat.fill(QColor(10, 120, 200));
    const QImage flatBlurred = blurImage(flat, 5);
    EXPECT_EQ(flatBlurred.size(), flat.size());
    // Averaging equal pixels must give the same colour back, so rounding may not darken or tint
    // it.
    EXPECT_EQ(QColor(flatBlurred.pixel(20, 20)), QColor(10, 120, 200));
    QImage edge(40, 40, QImage::Format_ARGB32_Premultiplied);
    edge.fill(Qt::black);
    for (int y = 0; y < 40; ++y)
        for (int x = 20; x < 40; ++x) edge.setPixel(x, y, qRgb(255, 255, 255));
    const QImage soft = blurImage(edge, 5);
    // Column 20 is the first white one. Unblurred it would read 255, so a value between 40 and 215
    // shows that black has been mixed in.
    const int mid = qRed(soft.pixel(20, 20));
    EXPECT_GT(mid, 40);
    EXPECT_LT(mid, 215);
    // Column 2 is 18 pixels from the edge, too far for the blur to bring in much white.
    EXPECT_LT(qRed(soft.pixel(2, 20)), 20);
}

namespace {
struct CountingTarget : BackRequestTarget {
    int requests = 0;
    void handleBackRequest() override { ++requests; }
};
} // namespace

TEST(OverlayTest, BackRequestGoesToTheInnermostVisibleTargetThenToThePageStack) {
    OverlayWindow w;
    auto *outer = new QWidget(w.stack);
    auto *inner = new QWidget(outer);
    auto *hidden = new QWidget(inner);
    // The deepest of the three but out of sight, so the search must pass over it and stop at its
    // parent.
    hidden->hide();
    outer->show();
    inner->show();
    CountingTarget outerTarget, innerTarget, hiddenTarget;
    registerBackRequestTarget(outer, &outerTarget);
    registerBackRequestTarget(inner, &innerTarget);
    registerBackRequestTarget(hidden, &hiddenTarget);
    // Asked from outside the host, so the target is found by looking through the window and not
    // just up from the asking widget.
    EXPECT_TRUE(requestBack(w.below));
    EXPECT_EQ(innerTarget.requests, 1);
    EXPECT_EQ(outerTarget.requests, 0);
    EXPECT_EQ(hiddenTarget.requests, 0);
    delete inner; // its registrations go with it
    EXPECT_TRUE(requestBack(w.below));
    EXPECT_EQ(outerTarget.requests, 1);
    // The targets are locals registered by address, so the last registered widget goes before they
    // do.
    delete outer;
    int pops = 0;
    (void)pops;
    EXPECT_FALSE(requestBack(w.below)); // no page stack: nothing to pop
}

TEST(OverlayTest, PageWithoutARouterIsAnOpaqueRouteThatPopsWithItsResult) {
    OverlayWindow w;
    auto *page = new QWidget();
    auto out = std::make_shared<OverlayOutcome>();
    // Runs up to its first suspension at once, so the page is already on its route when the checks
    // below begin.
    [](QWidget *context, QWidget *p, std::shared_ptr<OverlayOutcome> o) -> QCoro::Task<void> {
        auto pushed = pushPage(context, p);
        auto value = co_await pushed;
        o->value = std::move(value);
        o->done = true;
    }(w.stack, page, out);
    EXPECT_TRUE(canPopNearestPage(page));
    // The host itself stands on no route, so from there nothing can be popped.
    EXPECT_FALSE(canPopNearestPage(w.stack));
    ASSERT_TRUE(test::waitUntil([&] { return page->geometry() == QRect(0, 0, 800, 500); }));
    EXPECT_TRUE(popRoute(page, QVariant::fromValue(7)));
    ASSERT_TRUE(test::waitUntil([&] { return out->done; }));
    ASSERT_TRUE(out->value.has_value());
    EXPECT_EQ(out->value->toInt(), 7);
}

TEST(OverlayTest, RouteGoesWithThePageStackItCovers) {
    OverlayWindow w;
    auto *route = OverlayLayer::of(w.stack)->push(w.stack, box(QSize(50, 50)), {});
    QPointer<OverlayRoute> alive(route);
    auto out = watch(route);
    // The window forgets a deleted child, so its own destructor does not delete the host again;
    // the test must not use the pointer after this.
    delete w.stack;
    ASSERT_TRUE(test::waitUntil([&] { return out->done; }));
    EXPECT_FALSE(out->value.has_value());
    EXPECT_TRUE(test::waitUntil([&] { return alive.isNull(); }));
}

// A page shown on a route belongs to the page stack it covers, as a tab's pages do: another
// tab chosen takes it out of sight with its stack, and its own tab brings it back. While it
// stands, the keyboard never works what it covers: neither the stack's page nor a route
// beneath it; Tab out of it goes on to the rest of the window.
TEST(OverlayTest, APageOnARouteStaysWithItsTabAndKeepsTheKeyboardOffWhatItCovers) {
    QWidget window;
    window.resize(480, 800);
    auto *layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *tabs = new QStackedWidget;
    std::array<QPushButton *, 2> pageButtons{};
    for (int i = 0; i < 2; ++i) {
        auto *stack = new QWidget;
        // Every tab page is a host of its own, so a route belongs to one tab and not to the whole
        // stacked widget.
        OverlayLayer::markHost(stack);
        auto *inner = new QVBoxLayout(stack);
        pageButtons[static_cast<std::size_t>(i)] = new QPushButton(QStringLiteral("tab %1 page").arg(i));
        pageButtons[static_cast<std::size_t>(i)]->setFocusPolicy(Qt::StrongFocus);
        inner->addWidget(pageButtons[static_cast<std::size_t>(i)]);
        tabs->addWidget(stack);
    }
    auto *bar = new QPushButton(QStringLiteral("bar"));
    bar->setFocusPolicy(Qt::StrongFocus);
    layout->addWidget(tabs, 1);
    layout->addWidget(bar);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    QWidget *host = tabs->widget(0);

    OverlayOptions page;
    page.barrierColor = Qt::transparent;
    page.barrierDismissible = false;
    page.transition = OverlayTransition::none;
    const auto pageWith = [](const QString &name) {
        auto *content = new QWidget;
        auto *button = new QPushButton(name, content);
        button->setFocusPolicy(Qt::StrongFocus);
        return std::make_pair(content, button);
    };
    const auto lowerPage = pageWith(QStringLiteral("lower route"));
    QPushButton *lowerButton = lowerPage.second;
    auto *lower = OverlayLayer::of(host)->push(host, lowerPage.first, page, fillLayout);
    const auto editorPage = pageWith(QStringLiteral("editor"));
    QPushButton *editorButton = editorPage.second;
    // Pushed from a button on the lower route; the host is still the tab page, so both routes
    // cover the same area with the editor on top.
    auto *editor = OverlayLayer::of(lowerButton)->push(lowerButton, editorPage.first, page, fillLayout);
    ASSERT_EQ(editor->host(), host);
    ASSERT_TRUE(test::waitUntil([&] { return editorButton->hasFocus(); }));
    auto *layer = OverlayLayer::of(&window);

    // Focus that lands on what the editor covers goes into the editor.
    for (QWidget *covered : {static_cast<QWidget *>(pageButtons[0]), static_cast<QWidget *>(lowerButton)}) {
        // Moves the focus out of the editor first, so that the covered widget really receives it
        // and the redirect is put to work.
        bar->setFocus(Qt::MouseFocusReason);
        covered->setFocus(Qt::OtherFocusReason);
        EXPECT_TRUE(editorButton->hasFocus()) << covered->objectName().toStdString() << covered->metaObject()->className();
    }
    bar->setFocus(Qt::MouseFocusReason);
    QTest::keyClick(bar, Qt::Key_Tab);
    EXPECT_TRUE(editorButton->hasFocus()) << "Tab into the covered tab lands in the editor";
    QTest::keyClick(editorButton, Qt::Key_Tab);
    EXPECT_TRUE(bar->hasFocus()) << "Tab out of the editor passes over what it covers";

    // Another tab: the editor and the route beneath go out of sight with their stack.
    tabs->setCurrentIndex(1);
    EXPECT_FALSE(editor->isVisible());
    EXPECT_FALSE(lower->isVisible());
    // Both routes are still open, but a route that is out of sight does not count as the top one.
    EXPECT_EQ(layer->top(), nullptr) << "back requests go to the shown tab";
    // The layer's mask decides where it takes the mouse; a hidden route must leave no area behind
    // in it.
    EXPECT_FALSE(layer->mask().contains(pageButtons[1]->mapTo(&window, QPoint(2, 2)))) << "clicks reach the shown tab";
    pageButtons[1]->setFocus(Qt::OtherFocusReason);
    EXPECT_TRUE(pageButtons[1]->hasFocus());
    QTest::keyClick(pageButtons[1], Qt::Key_Tab);
    EXPECT_FALSE(editorButton->hasFocus() || lowerButton->hasFocus()) << "Tab never reaches a hidden route";
    EXPECT_FALSE(editor->isPopped()) << "the editor stays open on its own tab";

    // Back to the editor's tab: it stands there again, over what it covered.
    tabs->setCurrentIndex(0);
    EXPECT_TRUE(editor->isVisible());
    EXPECT_TRUE(lower->isVisible());
    EXPECT_EQ(layer->top(), editor);
    bar->setFocus(Qt::MouseFocusReason);
    pageButtons[0]->setFocus(Qt::OtherFocusReason);
    EXPECT_TRUE(editorButton->hasFocus());
    editor->pop();
    lower->pop();
}

// Choosing a tab that is already shown returns it to its first page: the pages shown on routes
// over it go as its other pages do, each resolving with no value; routes over another stack stay.
TEST(OverlayTest, ReturningAStackToItsFirstPageClosesTheRoutesOverIt) {
    QWidget window;
    window.resize(480, 800);
    auto *layout = new QHBoxLayout(&window);
    auto *stack = new PageStack;
    auto *other = new PageStack;
    layout->addWidget(stack);
    layout->addWidget(other);
    stack->resetTo(new QWidget);
    other->resetTo(new QWidget);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    OverlayOptions page;
    page.barrierColor = Qt::transparent;
    page.transition = OverlayTransition::none;
    // A page stack serves as a host without being marked, as the check of the host below confirms.
    auto *over = OverlayLayer::of(stack)->push(stack->top(), box(QSize(50, 50)), page, fillLayout);
    auto *beside = OverlayLayer::of(other)->push(other->top(), box(QSize(50, 50)), page, fillLayout);
    ASSERT_EQ(over->host(), stack);
    auto out = watch(over);
    // The same call that set the first page now also closes what stands over this stack.
    stack->resetTo(new QWidget);
    ASSERT_TRUE(test::waitUntil([&] { return out->done; }));
    EXPECT_FALSE(out->value.has_value());
    EXPECT_FALSE(beside->isPopped());
    beside->pop();
}
