// Where the keyboard is while a button waits and after: on the button's place while it waits
// (named as the button, busy, pressing nothing), back on the button when the wait ends, also
// when a message dialog took the keyboard in between.
#include "pages/login_page.h"
#include "pages/me/account_parts.h"
#include "router/overlay.h"
#include "widgets/button/buttons.h"

#include "loop.h"

#include <QAccessible>
#include <QApplication>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

using namespace novarel;
using namespace std::chrono_literals;

namespace {

// A page stack holding a "Back" button, then the busy button under test, then a last control.
struct BusyWindow {
    std::unique_ptr<QWidget> window = std::make_unique<QWidget>();
    QWidget *stack = nullptr;
    QAbstractButton *back = nullptr;
    QAbstractButton *after = nullptr;
    int backPresses = 0;

    explicit BusyWindow(QWidget *busy) {
        auto *outer = new QVBoxLayout(window.get());
        outer->setContentsMargins(0, 0, 0, 0);
        stack = new QWidget(window.get());
        outer->addWidget(stack);
        OverlayLayer::markHost(stack);
        auto *column = new QVBoxLayout(stack);
        back = new TextButton(QStringLiteral("Back to shop"));
        QObject::connect(back, &QAbstractButton::clicked, [this] { ++backPresses; });
        column->addWidget(back);
        column->addWidget(busy);
        after = new TextButton(QStringLiteral("After"));
        column->addWidget(after);
        window->resize(480, 400);
        window->show();
        window->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(window.get()));
    }
};

struct BusyCase {
    const char *name;
    // Makes the busy control; gives its button and the call that turns the wait on or off.
    std::function<QWidget *(QAbstractButton *&button, std::function<void(bool)> &setBusy)> make;
};

const BusyCase kCases[] = {
    {"form button",
     [](QAbstractButton *&button, std::function<void(bool)> &setBusy) -> QWidget * {
         auto *busy = new BusyButton(QStringLiteral("Submit order"));
         button = busy->button();
         setBusy = [busy](bool on) { busy->setBusy(on); };
         return busy;
     }},
    {"button with a ring beside it",
     [](QAbstractButton *&button, std::function<void(bool)> &setBusy) -> QWidget * {
         auto *send = new FilledButton(QStringLiteral("Send reply"));
         send->setAccessibleName(send->text());
         auto *slot = new BusySlot(send);
         button = send;
         setBusy = [slot](bool on) { slot->setBusy(on); };
         return slot;
     }},
};

QAccessibleInterface *focusedInterface() {
    QWidget *focus = QApplication::focusWidget();
    return focus ? QAccessible::queryAccessibleInterface(focus) : nullptr;
}

TEST(BusyFocus, TheWaitKeepsTheKeyboardOnTheButtonsPlaceAndGivesItBack) {
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        QAbstractButton *button = nullptr;
        std::function<void(bool)> setBusy;
        QWidget *busy = c.make(button, setBusy);
        BusyWindow w(busy);
        int presses = 0;
        QObject::connect(button, &QAbstractButton::clicked, [&presses] { ++presses; });
        button->setFocus(Qt::TabFocusReason);
        ASSERT_TRUE(button->hasFocus());
        const QString name = button->text();

        setBusy(true);
        QWidget *holder = QApplication::focusWidget();
        ASSERT_NE(holder, nullptr) << "the focus is not dropped";
        EXPECT_EQ(holder, busy) << "the focus rests on the button's place, not on what follows";
        QAccessibleInterface *read = focusedInterface();
        ASSERT_NE(read, nullptr);
        EXPECT_EQ(read->text(QAccessible::Name), name);
        EXPECT_TRUE(read->state().busy);
        EXPECT_TRUE(read->state().focused);
        // Return and Space during the wait press nothing, neither the button nor a neighbour.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
        EXPECT_EQ(w.backPresses, 0);
        EXPECT_EQ(presses, 0);

        setBusy(false);
        EXPECT_TRUE(button->hasFocus()) << "the focus is back on the button";
        EXPECT_FALSE(focusedInterface()->state().busy);
        // Tab goes on from the button, as before the wait.
        QTest::keyClick(button, Qt::Key_Tab);
        EXPECT_TRUE(w.after->hasFocus());
        // A button the keyboard was not on does not take the focus when its wait ends.
        setBusy(true);
        setBusy(false);
        EXPECT_TRUE(w.after->hasFocus());
    }
}

TEST(BusyFocus, AMessageDialogShownDuringTheWaitGivesTheKeyboardBackToTheButton) {
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        QAbstractButton *button = nullptr;
        std::function<void(bool)> setBusy;
        QWidget *busy = c.make(button, setBusy);
        BusyWindow w(busy);
        button->setFocus(Qt::TabFocusReason);
        setBusy(true);

        // The refusal is shown in a dialog; the wait ends while the dialog is open.
        auto *content = new QWidget();
        content->setFixedSize(200, 100);
        auto *ok = new TextButton(QStringLiteral("OK"), content);
        OverlayOptions options;
        options.transition = OverlayTransition::none;
        auto *route = OverlayLayer::of(w.stack)->push(w.stack, content, options);
        ASSERT_TRUE(test::waitUntil([&] { return ok->hasFocus(); }));
        setBusy(false);
        EXPECT_TRUE(ok->hasFocus()) << "the dialog keeps the keyboard while it is open";
        route->pop();
        EXPECT_TRUE(button->hasFocus()) << "closing the dialog gives the keyboard back to the button";
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        EXPECT_EQ(w.backPresses, 0);
    }
}

} // namespace
