// What a keyboard and mouse user meets in the shared controls: a visible ring where the focus
// is, Enter and Space pressing buttons, a check box ticked from its box, its text and Space,
// and message bars that look like what they report and are announced.
#include "widgets/button/buttons.h"
#include "widgets/list/controls.h"
#include "widgets/style/view_context.h"
#include "widgets/theme/style_sheet.h"

#include "alert_log.h"
#include "loop.h"

#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QListView>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

using namespace novarel;
using namespace std::chrono_literals;

namespace {

// A shown, active window holding one row of widgets and a field to take the focus away.
struct FocusWindow {
    // Adding widgets to the layout makes them children of this window, so the window deletes them.
    // A test may create them with plain new but must not use them after its FocusWindow has gone.
    std::unique_ptr<QWidget> window = std::make_unique<QWidget>();
    QLineEdit *elsewhere = nullptr;

    explicit FocusWindow(const QList<QWidget *> &widgets) {
        auto *row = new QHBoxLayout(window.get());
        elsewhere = new QLineEdit(window.get());
        row->addWidget(elsewhere);
        for (auto *w : widgets) row->addWidget(w);
        window->resize(640, 120);
        window->show();
        window->activateWindow();
        // Keyboard focus needs an active window. This is EXPECT because ASSERT returns from the
        // function, which a constructor does not allow; a failure is recorded and the test runs
        // on.
        EXPECT_TRUE(QTest::qWaitForWindowActive(window.get()));
    }
};

// Gives the event loop 20 ms first, so that repaints and state changes still pending are in the
// picture.
QImage look(QWidget *w) {
    test::spin(20ms);
    return w->grab().toImage();
}

TEST(FocusKeysTest, EveryPaintedControlShowsWhereTheFocusIs) {
    auto *icon = new IconButton("settings", QStringLiteral("Settings"));
    auto *text = new TextButton(QStringLiteral("Forgot password"));
    auto *filled = new FilledButton(QStringLiteral("Login"));
    auto *tonal = new FilledButton(QStringLiteral("Send code"));
    tonal->setTonal(true);
    auto *box = new CommonCheckBox(false);
    auto *labelled = new CommonCheckBox(true);
    labelled->setText(QStringLiteral("Remember me"));
    auto *toggle = new CommonSwitch(false);
    auto *radio = new CommonRadio(false);
    const QList<QWidget *> controls{icon, text, filled, tonal, box, labelled, toggle, radio};
    FocusWindow w(controls);
    for (auto *control : controls) {
        SCOPED_TRACE(control->metaObject()->className());
        EXPECT_NE(control->focusPolicy() & Qt::TabFocus, 0) << "reachable with Tab";
        // Focus goes to the line edit first, so the reference picture shows the control unfocused
        // whatever held the focus before. Both moves give Tab as the reason, as a keyboard user
        // would cause.
        w.elsewhere->setFocus(Qt::TabFocusReason);
        const QImage without = look(control);
        control->setFocus(Qt::TabFocusReason);
        // Fatal, because comparing the two pictures says nothing if the control never took the
        // focus.
        ASSERT_TRUE(control->hasFocus());
        const QImage with = look(control);
        EXPECT_NE(without, with) << "the focus changes what the control shows";
    }
}

TEST(FocusKeysTest, EnterAndSpacePressAFocusedButtonOnce) {
    auto *filled = new FilledButton(QStringLiteral("Register"));
    auto *text = new TextButton(QStringLiteral("Back to login"));
    auto *icon = new IconButton("language", QStringLiteral("Language"));
    FocusWindow w({filled, text, icon});
    // The casts give the braced list one element type; three different pointer types would not
    // compile here.
    for (QAbstractButton *button : {static_cast<QAbstractButton *>(filled), static_cast<QAbstractButton *>(text),
                                    static_cast<QAbstractButton *>(icon)}) {
        SCOPED_TRACE(button->metaObject()->className());
        int presses = 0;
        auto c = QObject::connect(button, &QAbstractButton::clicked, [&] { ++presses; });
        button->setFocus(Qt::TabFocusReason);
        for (Qt::Key key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Space}) {
            // The count runs on over the three keys, 0 to 1 to 2 to 3, so each key is measured
            // against the count before it.
            const int before = presses;
            QTest::keyClick(button, key);
            ASSERT_TRUE(test::waitUntil([&] { return presses == before + 1; }, 2s)) << key;
            // The wait above ends at the first press; these further 50 ms give a second, unwanted
            // one time to arrive before the count is checked again.
            test::spin(50ms);
            EXPECT_EQ(presses, before + 1) << "one press per key";
        }
        // The lambda refers to this round's counter, while the button lives on until the window
        // goes, so the connection must end with the round.
        QObject::disconnect(c);
    }
}

TEST(FocusKeysTest, ACheckBoxWithTextIsTickedByItsBoxItsTextAndSpace) {
    auto *box = new CommonCheckBox(false);
    box->setText(QStringLiteral("Remember me"));
    // Plays the owner that accepts every wish. Without this connection the value would not follow
    // the user, as the unwired box further down shows.
    QObject::connect(box, &CommonCheckBox::changedByUser, box, &CommonCheckBox::setValue);
    FocusWindow w({box});
    // Also keeps the clicks below apart: with a width above the hinted height plus 40, the click
    // at width - 20 lands more than 20 pixels beyond a square of that height at the left edge.
    ASSERT_GT(box->width(), box->sizeHint().height() + 40) << "the text is part of the control";
    EXPECT_EQ(box->accessibleName().isEmpty() ? box->text() : box->accessibleName(), "Remember me");

    struct Step {
        const char *how;
        std::function<void()> act;
        bool expected;
    };
    // The steps share one box and depend on their order: from false, each one flips the value,
    // giving true, false, true, false. The last step relies on the focus set by the one before.
    const Step steps[] = {
        {"a click on the box", [&] { QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(12, box->height() / 2)); }, true},
        {"a click on the text", [&] { QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(box->width() - 20, box->height() / 2)); },
         false},
        {"Space", [&] {
             box->setFocus(Qt::TabFocusReason);
             QTest::keyClick(box, Qt::Key_Space);
         },
         true},
        {"Space again", [&] { QTest::keyClick(box, Qt::Key_Space); }, false},
    };
    for (const auto &step : steps) {
        SCOPED_TRACE(step.how);
        step.act();
        EXPECT_EQ(box->value(), step.expected);
    }

    // Unwired, the box reports the wish and keeps its value: its owner decides.
    auto *owned = new CommonCheckBox(false);
    // Starts empty, so a signal that never came differs from one that carried false.
    std::optional<bool> wished;
    QObject::connect(owned, &CommonCheckBox::changedByUser, [&](bool v) { wished = v; });
    FocusWindow w2({owned});
    QTest::mouseClick(owned, Qt::LeftButton);
    EXPECT_EQ(wished, std::optional(true));
    EXPECT_FALSE(owned->value());
}

TEST(FocusKeysTest, MessageBarsShowTheirToneAndAreAlerts) {
    QWidget host;
    host.resize(480, 300);
    host.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
    const auto &scheme = colorScheme(&host);
    struct Case {
        SnackBarTone tone;
        uint32_t background;
    };
    for (const Case &c : {Case{SnackBarTone::normal, scheme.inverseSurface}, Case{SnackBarTone::error, scheme.error}}) {
        showSnackBar(&host, QStringLiteral("Request failed"), c.tone);
        QWidget *bar = nullptr;
        // Keeps the last visible match among the host's children, since in the second round the
        // earlier bar may still be there. Each poll searches anew because the bar may appear only
        // after the call.
        ASSERT_TRUE(test::waitUntil([&] {
            for (auto *w : host.findChildren<QWidget *>(QStringLiteral("snackBar"), Qt::FindDirectChildrenOnly))
                if (w->isVisible()) bar = w;
            return bar != nullptr;
        }));
        // The bar fades in; a loaded machine may take a while to get there.
        const auto edgeColour = [&] {
            // Samples 3 pixels in from the right edge at half height, to meet the background
            // rather than the text: (197, 20) in a 200 by 40 image. Alpha is left out on both
            // sides of the comparison.
            const QImage image = bar->grab().toImage();
            return QColor(image.pixel(image.width() - 3, image.height() / 2)).rgb();
        };
        // The result is not checked here; the EXPECT below compares again and prints both colours
        // on failure.
        test::waitUntil([&] { return edgeColour() == QColor::fromRgba(c.background).rgb(); }, 10s);
        EXPECT_EQ(edgeColour(), QColor::fromRgba(c.background).rgb());
        QAccessibleInterface *a11y = QAccessible::queryAccessibleInterface(bar);
        ASSERT_TRUE(a11y);
        EXPECT_EQ(a11y->role(), QAccessible::AlertMessage);
        EXPECT_EQ(a11y->text(QAccessible::Name), "Request failed");
    }
}

// A message bar is announced once, with its text, from its appearance until it has gone; a bar
// that replaces another is announced once too, and no alert without text comes with either.
TEST(FocusKeysTest, AMessageBarIsAnnouncedOnceWithItsText) {
    QWidget host;
    host.resize(480, 300);
    host.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
    // Must exist before the first bar is shown, or its announcement would be missed.
    test::AlertLog log;
    showSnackBar(&host, QStringLiteral("Request failed"), SnackBarTone::error, 300);
    // Shorter than the first bar's 300 ms, so the second bar arrives while the first is still up
    // and replaces it.
    test::spin(100ms);
    showSnackBar(&host, QStringLiteral("Copied"), SnackBarTone::normal, 300);
    // At least two, not exactly two: surplus alerts must not stall the wait, and the list
    // comparison at the end catches them.
    ASSERT_TRUE(test::waitUntil([&] { return log.heard.size() >= 2; }, 5s));
    // Past the second bar's time and its fade: what comes with its going is heard too.
    test::spin(1s);
    // Comparing the whole list covers order, repeats and alerts with no text at once.
    EXPECT_EQ(log.heard, (QStringList{QStringLiteral("Request failed"), QStringLiteral("Copied")}));
}

TEST(FocusKeysTest, AStyledDropDownOpensTallEnoughForItsEntries) {
    qApp->setStyleSheet(styleSheetFor(ThemeHost::current().scheme));
    auto *box = new QComboBox;
    box->setFixedWidth(140);
    for (const char *d : {"@novarel.test", "@example.org", "@mail.example"}) box->addItem(QString::fromLatin1(d));
    FocusWindow w({box});
    box->showPopup();
    auto *view = box->view();
    ASSERT_TRUE(test::waitUntil([&] { return view->isVisible(); }, 2s));
    // Visible does not mean settled; the popup gets time to reach its final size before its rows
    // are measured.
    test::spin(300ms);
    for (int row = 0; row < box->count(); ++row) {
        SCOPED_TRACE(row);
        // The rectangle is in viewport coordinates, so it can be held against the viewport's own
        // rect below. A row that is cut off or needs scrolling to is not contained in it.
        const QRect item = view->visualRect(box->model()->index(row, 0));
        EXPECT_GE(item.height(), QFontMetrics(box->font()).height()) << "an entry is as tall as its text";
        EXPECT_TRUE(view->viewport()->rect().contains(item)) << "every entry is shown whole";
    }
    box->hidePopup();
    // The style sheet belongs to the application, not to this window, so it would otherwise carry
    // over into later tests of the same process.
    qApp->setStyleSheet(QString());
}

} // namespace
