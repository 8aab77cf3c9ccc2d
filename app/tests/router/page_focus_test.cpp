// Where the keyboard is when the app, not the user, moves it: pages that come and go, controls
// that hide, are disabled or are deleted while they have the focus, and dialogs that open.
// The window's frame (its title bar buttons) comes first in the window's focus chain, as in
// the app, so a focus passed on by Qt's own rule wraps around to it.
#include "router/focus_rules.h"
#include "router/overlay.h"
#include "router/page_stack.h"

#include "loop.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QScrollArea>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

using namespace novarel;
using namespace std::chrono_literals;

namespace {

struct FramedWindow {
    std::unique_ptr<QWidget> window = std::make_unique<QWidget>();
    QPushButton *pin = nullptr; // the frame's first button
    PageStack *stack = nullptr;

    FramedWindow() {
        auto *column = new QVBoxLayout(window.get());
        pin = new QPushButton(QStringLiteral("Pin"), window.get());
        pin->setFocusPolicy(Qt::TabFocus);
        stack = new PageStack(window.get());
        column->addWidget(pin);
        column->addWidget(stack, 1);
        window->resize(480, 400);
    }

    void show() {
        window->show();
        window->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(window.get()));
    }

    // Shows the window with `page` as the stack's only page.
    QWidget *showWith(QWidget *page) {
        stack->resetTo(page);
        show();
        return page;
    }
};

// A page of buttons with those names, top to bottom.
QWidget *pageOf(std::initializer_list<const char *> names) {
    auto *page = new QWidget;
    auto *column = new QVBoxLayout(page);
    for (const char *name : names) {
        auto *button = new QPushButton(QString::fromLatin1(name), page);
        button->setObjectName(QString::fromLatin1(name));
        column->addWidget(button);
    }
    return page;
}

QPushButton *button(QWidget *page, const char *name) { return page->findChild<QPushButton *>(QString::fromLatin1(name)); }

QWidget *focused() { return QApplication::focusWidget(); }

void tab() { QTest::keyClick(focused() ? focused() : QApplication::activeWindow(), Qt::Key_Tab); }

} // namespace

// A control that hides itself (a delay test's button while it runs) or is disabled (a pay
// button while it pays) while focused: the keyboard stays on its page and never lands on
// the title bar, whose first button a following Enter would press.
TEST(PageFocusTest, AFocusedControlThatHidesOrIsDisabledLeavesTheFocusOnItsPage) {
    FramedWindow w;
    QWidget *page = w.showWith(pageOf({"first", "last"}));
    QPushButton *last = button(page, "last");
    const std::function<void(bool)> ways[] = {[last](bool away) { last->setVisible(!away); },
                                              [last](bool away) { last->setEnabled(!away); }};
    for (const auto &away : ways) {
        last->setFocus(Qt::TabFocusReason);
        ASSERT_TRUE(last->hasFocus());
        away(true);
        EXPECT_NE(focused(), w.pin) << "the title bar does not take the focus";
        ASSERT_NE(focused(), nullptr);
        EXPECT_TRUE(page == focused() || page->isAncestorOf(focused())) << "the page keeps the keyboard";
        tab();
        EXPECT_EQ(focused(), button(page, "first")) << "Tab goes on from the page's start";
        away(false);
    }
}

// A control that waits (disabled while its work runs, or hidden) inside a bare part of its
// page: the page itself holds the keyboard meanwhile, which reads as the page's title, never
// the part around the control, which reads as nothing; when the wait ends the keyboard goes
// back to the control, unless the user has moved it on meanwhile.
TEST(PageFocusTest, AWaitingControlsPageHoldsTheKeyboardAndGivesItBack) {
    FramedWindow w;
    QWidget *page = pageOf({"first"});
    auto *part = new QWidget(page);
    auto *partColumn = new QVBoxLayout(part);
    auto *wait = new QPushButton(QStringLiteral("Send code"), part);
    partColumn->addWidget(wait);
    page->layout()->addWidget(part);
    w.showWith(page);
    const std::function<void(bool)> ways[] = {[wait](bool away) { wait->setEnabled(!away); },
                                              [wait](bool away) { wait->setVisible(!away); }};
    for (const auto &away : ways) {
        wait->setFocus(Qt::TabFocusReason);
        ASSERT_TRUE(wait->hasFocus());
        away(true);
        EXPECT_EQ(focused(), page) << "the page, not the bare part around the control";
        away(false);
        EXPECT_TRUE(test::waitUntil([&] { return focused() == wait; }, 2s)) << "back on the control after its wait";

        away(true);
        tab();
        EXPECT_EQ(focused(), button(page, "first"));
        away(false);
        test::spin(50ms);
        EXPECT_EQ(focused(), button(page, "first")) << "a user who moved on keeps the keyboard where it is";
    }
}

// A dialog that closes while the control that opened it waits (its work started from the
// dialog): the page holds the keyboard until the control is back, then the control has it.
TEST(PageFocusTest, ADialogClosingWhileItsOpenerWaitsGivesTheKeyboardBackWhenTheWaitEnds) {
    FramedWindow w;
    QWidget *page = w.showWith(pageOf({"first", "Transfer"}));
    QPushButton *opener = button(page, "Transfer");
    opener->setFocus(Qt::TabFocusReason);
    auto *dialog = new QWidget;
    dialog->setFixedSize(200, 100);
    auto *column = new QVBoxLayout(dialog);
    auto *confirm = new QPushButton(QStringLiteral("Confirm"), dialog);
    column->addWidget(confirm);
    OverlayOptions options;
    options.transition = OverlayTransition::none;
    OverlayRoute *route = OverlayLayer::of(w.stack)->push(w.stack, dialog, options);
    ASSERT_TRUE(test::waitUntil([&] { return confirm->hasFocus(); }, 2s));
    opener->setEnabled(false);
    route->pop();
    EXPECT_EQ(focused(), page) << "the page holds the keyboard while the opener waits";
    opener->setEnabled(true);
    EXPECT_TRUE(test::waitUntil([&] { return focused() == opener; }, 2s)) << "and gives it back to the opener";
}

// A control deleted while focused (its page rebuilt with new data): the focus goes back to
// the page instead of nowhere, where the next Tab would start at the title bar.
TEST(PageFocusTest, AFocusedControlThatIsDeletedGivesTheFocusBackToItsPage) {
    FramedWindow w;
    QWidget *page = w.showWith(pageOf({"first", "rebuilt"}));
    button(page, "rebuilt")->setFocus(Qt::TabFocusReason);
    delete button(page, "rebuilt");
    ASSERT_TRUE(test::waitUntil([&] { return focused() != nullptr; }, 2s)) << "something has the keyboard";
    EXPECT_EQ(focused(), page);
    tab();
    EXPECT_EQ(focused(), button(page, "first"));
}

// A page that arrives takes the keyboard itself, not its first control (which may be a
// "Close all" or a "Reset"); Tab then goes to that control; a page that hands its focus to
// a field gets it there; going back gives the focus to the control that opened the page.
TEST(PageFocusTest, AnArrivingPageTakesTheFocusAndBackReturnsItToTheOpener) {
    FramedWindow w;
    QWidget *home = w.showWith(pageOf({"intro", "open"}));
    QPushButton *open = button(home, "open");
    open->setFocus(Qt::TabFocusReason);

    QWidget *connections = pageOf({"closeAll", "search"});
    w.stack->pushPage(connections);
    EXPECT_EQ(focused(), connections) << "no control of the new page is chosen for the user";
    tab();
    EXPECT_EQ(focused(), button(connections, "closeAll"));

    auto *signIn = new QWidget;
    auto *column = new QVBoxLayout(signIn);
    column->addWidget(new QLabel(QStringLiteral("Welcome"), signIn));
    auto *email = new QLineEdit(signIn);
    column->addWidget(email);
    signIn->setFocusProxy(email);
    w.stack->pushPage(signIn);
    EXPECT_EQ(focused(), email) << "a page with a first field starts on it";
    QTest::keyClicks(email, QStringLiteral("a@b.test"));
    EXPECT_EQ(email->text(), QStringLiteral("a@b.test"));

    w.stack->pop();
    EXPECT_EQ(focused(), button(connections, "closeAll")) << "back on a page, its control has the keyboard again";
    w.stack->pop();
    EXPECT_EQ(focused(), open) << "back on the first page, the control that opened the next one";
}

// The window's first focus lands on its frame; the page that arrives then takes it, as the
// sign-in screen does after the splash screen. A page arriving while the user works in a
// dialog leaves the dialog's focus alone.
TEST(PageFocusTest, APageArrivingTakesTheFocusFromTheFrameButNotFromADialog) {
    FramedWindow w;
    w.showWith(pageOf({"splash"}));
    w.pin->setFocus(Qt::ActiveWindowFocusReason);
    QWidget *signIn = pageOf({"login"});
    w.stack->resetTo(signIn);
    EXPECT_EQ(focused(), signIn);

    auto *dialog = new QWidget;
    dialog->setFixedSize(200, 100);
    auto *field = new QLineEdit(dialog);
    OverlayOptions options;
    options.transition = OverlayTransition::none;
    OverlayLayer::of(w.stack)->push(w.stack, dialog, options);
    ASSERT_TRUE(test::waitUntil([&] { return field->hasFocus(); }, 2s));
    w.stack->pushPage(pageOf({"later"}));
    EXPECT_TRUE(field->hasFocus());
}

// A dialog starts on its first field, past its title and the scroll area that holds the
// field, so that digits typed at once reach the field; its first Tab goes on from there.
TEST(PageFocusTest, ADialogStartsOnItsFirstFieldAndTypedTextReachesIt) {
    FramedWindow w;
    w.showWith(pageOf({"ports"}));
    auto *dialog = new QWidget;
    dialog->setFixedSize(300, 200);
    auto *column = new QVBoxLayout(dialog);
    column->addWidget(new QLabel(QStringLiteral("Port"), dialog));
    auto *scroll = new QScrollArea(dialog);
    auto *inner = new QWidget;
    auto *fields = new QVBoxLayout(inner);
    auto *port = new QLineEdit(inner);
    auto *other = new QLineEdit(inner);
    fields->addWidget(port);
    fields->addWidget(other);
    scroll->setWidget(inner);
    scroll->setWidgetResizable(true);
    column->addWidget(scroll);
    auto *ok = new QPushButton(QStringLiteral("OK"), dialog);
    column->addWidget(ok);
    OverlayOptions options;
    options.transition = OverlayTransition::none;
    OverlayLayer::of(w.stack)->push(w.stack, dialog, options);
    ASSERT_TRUE(test::waitUntil([&] { return focused() != nullptr && dialog->isAncestorOf(focused()); }, 2s));
    EXPECT_EQ(focused(), port);
    QTest::keyClicks(focused(), QStringLiteral("7890"));
    EXPECT_EQ(port->text(), QStringLiteral("7890"));
    tab();
    EXPECT_EQ(focused(), other) << "the scroll area is no stop of its own";
    tab();
    EXPECT_EQ(focused(), ok);
}

// Scroll areas are no Tab stops of their own (no name, no ring); lists and fields that
// scroll keep theirs.
TEST(PageFocusTest, ScrollAreasAreNoTabStopsButListsAre) {
    FramedWindow w;
    auto *page = new QWidget;
    auto *column = new QVBoxLayout(page);
    auto *scroll = new QScrollArea(page);
    scroll->setWidget(new QLabel(QStringLiteral("text")));
    auto *list = new QListView(page);
    column->addWidget(scroll);
    column->addWidget(list);
    w.showWith(page);
    EXPECT_EQ(scroll->focusPolicy(), Qt::NoFocus);
    EXPECT_NE(list->focusPolicy() & Qt::TabFocus, 0);
    EXPECT_TRUE(isBareScrollArea(scroll));
    EXPECT_FALSE(isBareScrollArea(list));
}

// Choices rebuilt into their place once their data arrives (an order's billing cycles) come
// in the Tab order where they stand on screen: before the button below them, not after it.
TEST(PageFocusTest, ControlsRebuiltIntoAContainerKeepTheirPlaceInTheTabOrder) {
    FramedWindow w;
    auto *page = new QWidget;
    auto *column = new QVBoxLayout(page);
    auto *coupon = new QLineEdit(page);
    auto *cycles = new QWidget(page);
    auto *cyclesColumn = new QVBoxLayout(cycles);
    auto *submit = new QPushButton(QStringLiteral("Submit"), page);
    column->addWidget(coupon);
    column->addWidget(cycles);
    column->addWidget(submit);
    w.showWith(page);
    auto *monthly = new QPushButton(QStringLiteral("Monthly"));
    auto *yearly = new QPushButton(QStringLiteral("Yearly"));
    cyclesColumn->addWidget(monthly);
    cyclesColumn->addWidget(yearly);
    ASSERT_TRUE(test::waitUntil([&] { return yearly->isVisible(); }, 2s));
    keepTabOrderInPlace(cycles);
    coupon->setFocus(Qt::TabFocusReason);
    tab();
    EXPECT_EQ(focused(), monthly);
    tab();
    EXPECT_EQ(focused(), yearly);
    tab();
    EXPECT_EQ(focused(), submit);
}

// Tab follows where the controls stand, whatever order they were made in: down the page row
// by row, left to right within a row; past the last one it leaves the page for the window's
// frame, and Backtab comes back to the page's last control.
TEST(PageFocusTest, TabGoesThroughAPageInTheOrderOfTheScreen) {
    FramedWindow w;
    auto *page = new QWidget;
    // Made bottom first, right before left, as parts built when their data comes are.
    auto *start = new QPushButton(QStringLiteral("Start"), page);
    auto *global = new QPushButton(QStringLiteral("Global"), page);
    auto *rule = new QPushButton(QStringLiteral("Rule"), page);
    auto *notice = new QPushButton(QStringLiteral("Notice"), page);
    auto *column = new QVBoxLayout(page);
    auto *modes = new QHBoxLayout;
    modes->addWidget(rule);
    modes->addWidget(global);
    column->addWidget(notice);
    column->addLayout(modes);
    column->addWidget(start);
    w.showWith(page);
    notice->setFocus(Qt::TabFocusReason);
    const QList<QWidget *> expected{rule, global, start};
    for (QWidget *control : expected) {
        tab();
        EXPECT_EQ(focused(), control);
    }
    tab();
    EXPECT_EQ(focused(), w.pin) << "after the page's last control the frame";
    QTest::keyClick(focused(), Qt::Key_Backtab);
    EXPECT_EQ(focused(), start);
    QTest::keyClick(focused(), Qt::Key_Backtab);
    EXPECT_EQ(focused(), global);
}
