// What only the widgets show: dialogs resolving, rows calling back, the frame's search mode,
// loaders stopping while hidden.
#include "l10n/app_localizations.h"
#include "router/overlay.h"
#include "router/page_stack.h"
#include "widgets/animation/effects.h"
#include "widgets/dialog/dialogs.h"
#include "widgets/dialog/message_dialog.h"
#include "widgets/list/controls.h"
#include "widgets/list/list_item.h"
#include "widgets/scaffold/common_scaffold.h"
#include "widgets/scroll/scrolling.h"
#include "widgets/sheet/sheets.h"
#include "widgets/style/view_context.h"
#include "widgets/style/view_env.h"
#include "widgets/text/window_retexting.h"
#include "widgets/theme/style_sheet.h"

#include "loop.h"

#include <QAbstractTextDocumentLayout>
#include <QAccessible>
#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QLineEdit>
#include <QTextBlock>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QScrollBar>
#include <QWheelEvent>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>

using namespace novarel;
using namespace std::chrono_literals;

namespace {

// Records how a presented dialog ended. `done` is kept apart from `value` because an empty value
// is itself a result: a dismissed dialog ends with done true and no value, while one still open
// has done false.
struct ComponentOutcome {
    bool done = false;
    std::optional<QVariant> value;
};

class ComponentsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Many checks compare against literal English such as "Close" or "Value cannot be empty",
        // so the language is set before a widget is built.
        AppLocalizations::load(Locale{QStringLiteral("en"), std::nullopt, std::nullopt});
        window = std::make_unique<QWidget>();
        window->resize(800, 600);
        // The size in ViewEnv is set separately from the window's own, so both are given the same
        // 800 by 600 here. Tests that open sheets change only this one.
        ViewEnv::setViewSize(QSize(800, 600));
        window->show();
        // A fatal failure in SetUp keeps the test body from running, so no test clicks into a
        // window that never appeared.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    }
    // Deletes the widgets parented to the window too. This happens after the test body has
    // returned, so its local variables are already gone by then.
    void TearDown() override { window.reset(); }

    // Presents the dialog and returns at once, without waiting for it to open or close. The
    // outcome is shared because the suspended coroutine and the test both hold it, and either may
    // let go first. Tests call waitOpen() next, then wait for `done`.
    std::shared_ptr<ComponentOutcome> present(QWidget *dialog, DialogOptions options = {}) {
        auto out = std::make_shared<ComponentOutcome>();
        // The lambda captures nothing and takes everything as parameters. Parameters are copied
        // into the coroutine frame, while captures would live in the lambda object, a temporary
        // that dies at the end of this statement, long before the dialog closes and the coroutine
        // resumes.
        [](QWidget *context, QWidget *d, DialogOptions o,
           std::shared_ptr<ComponentOutcome> result) -> QCoro::Task<void> {
            auto shown = showCommonDialog(context, d, o);
            auto value = co_await shown;
            // The value is stored before `done` is set, so whoever sees done true can read the
            // value.
            result->value = std::move(value);
            result->done = true;
        }(window.get(), dialog, options, out);
        return out;
    }

    // Returns null when no route is up, which the tests use to tell that a closed route is really
    // gone.
    OverlayRoute *topRoute() { return OverlayLayer::of(window.get())->top(); }
    // Waits until the opening animation has completed, so that clicks land on a dialog in its
    // final place. The ASSERT returns only from this helper: after a timeout the test is marked as
    // failed, but its body carries on.
    void waitOpen() {
        ASSERT_TRUE(test::waitUntil([&] { return topRoute() && topRoute()->animation().status() == AnimationStatus::completed; }));
    }

    std::unique_ptr<QWidget> window;
};

} // namespace

TEST_F(ComponentsTest, DismissedDialogResolvesToNone) {
    auto out = present(new InputDialog({QStringLiteral("Port"), QStringLiteral("7890"), {}, std::nullopt, {}}));
    waitOpen();
    // The corner point (5, 5) lies clear of the dialog, so the press counts as one on the barrier.
    QTest::mouseClick(topRoute(), Qt::LeftButton, {}, QPoint(5, 5));
    ASSERT_TRUE(test::waitUntil([&] { return out->done; }));
    EXPECT_FALSE(out->value.has_value());
}

TEST_F(ComponentsTest, NonDismissibleDialogIgnoresTheBarrierButNotItsOwnClose) {
    auto *dialog = new InputDialog({QStringLiteral("Port"), QStringLiteral("7890"), {}, std::nullopt, {}});
    auto out = present(dialog, {false, false});
    waitOpen();
    QTest::mouseClick(topRoute(), Qt::LeftButton, {}, QPoint(5, 5));
    // There is no event to wait for when nothing should happen, so the loop runs for a fixed time
    // before checking that the dialog is still open.
    test::spin(30ms);
    EXPECT_FALSE(out->done);
    // Submitting without an edit returns the starting text, here "7890".
    QTest::mouseClick(dialog->submitButton(), Qt::LeftButton);
    ASSERT_TRUE(test::waitUntil([&] { return out->done; }));
    EXPECT_EQ(out->value->toString(), QStringLiteral("7890"));
}

TEST_F(ComponentsTest, InputDialogResetSkipsValidationAndSubmitNeedsIt) {
    // A validator answers with the error text to refuse and with no value to accept. This one
    // refuses whatever it is given, so a result can only come from a way out that does not ask it.
    Validator rejectAll = [](const QString &) { return std::optional<QString>(QStringLiteral("bad value")); };
    auto *dialog = new InputDialog({QStringLiteral("Port"), QStringLiteral("7890"), {}, QStringLiteral("1"), rejectAll});
    ASSERT_NE(dialog->resetButton(), nullptr);
    auto out = present(dialog);
    waitOpen();
    QTest::mouseClick(dialog->submitButton(), Qt::LeftButton);
    // A refused submit must leave the dialog open, so the loop gets time in which a wrong close
    // would show.
    test::spin(20ms);
    EXPECT_FALSE(out->done);
    EXPECT_EQ(dialog->field()->error(), std::optional<QString>(QStringLiteral("bad value")));
    QTest::mouseClick(dialog->resetButton(), Qt::LeftButton);
    ASSERT_TRUE(test::waitUntil([&] { return out->done; }));
    // Reset hands back the reset value "1", not the field's "7890", although the validator would
    // have refused it.
    EXPECT_EQ(out->value->toString(), QStringLiteral("1"));
}

TEST_F(ComponentsTest, InputDialogShowsResetOnlyWhenTheResetValueDiffers) {
    // The reset value "a" equals the current value "a", so a reset would change nothing and there
    // is no button. The second dialog has no reset value at all. In both cases resetButton() is
    // null, so callers must check before using it.
    auto same = std::make_unique<InputDialog>(InputDialogProps{QStringLiteral("T"), QStringLiteral("a"), {}, QStringLiteral("a"), {}});
    EXPECT_EQ(same->resetButton(), nullptr);
    auto none = std::make_unique<InputDialog>(InputDialogProps{QStringLiteral("T"), QStringLiteral("a"), {}, std::nullopt, {}});
    EXPECT_EQ(none->resetButton(), nullptr);
}

TEST_F(ComponentsTest, InputDialogSubmitsTheTypedTextWithEnterOnceValid) {
    // Accepts what toInt() can read. Empty text is refused as well, since toInt() fails on it.
    Validator digits = [](const QString &t) {
        bool ok = false;
        t.toInt(&ok);
        return ok ? std::nullopt : std::optional<QString>(QStringLiteral("digits only"));
    };
    auto *dialog = new InputDialog({QStringLiteral("Port"), QString(), {}, std::nullopt, digits});
    auto out = present(dialog);
    waitOpen();
    auto *edit = dialog->field()->editor();
    QTest::keyClicks(edit, QStringLiteral("x"));
    EXPECT_TRUE(dialog->field()->error().has_value()); // checked on user interaction
    // Emptied first, otherwise the digits would follow the "x" and make "x8080", which is still
    // refused.
    edit->clear();
    QTest::keyClicks(edit, QStringLiteral("8080"));
    EXPECT_FALSE(dialog->field()->error().has_value());
    // Return in the field takes the same way out as the submit button, and the result is the typed
    // text instead of the empty starting value.
    QTest::keyClick(edit, Qt::Key_Return);
    ASSERT_TRUE(test::waitUntil([&] { return out->done; }));
    EXPECT_EQ(out->value->toString(), QStringLiteral("8080"));
}

TEST_F(ComponentsTest, AddDialogChecksOwnValidatorFirstThenEmptyText) {
    Validator rejectX = [](const QString &t) {
        return t == QStringLiteral("x") ? std::optional<QString>(QStringLiteral("no x")) : std::nullopt;
    };
    Validator acceptAll = [](const QString &) { return std::optional<QString>(); };
    // check() asks the given validator first, then refuses empty text with a message built from
    // the label. An accepting validator does not lift the second check: "" with acceptAll still
    // gives "Value cannot be empty". Spaces count as text, and an empty validator is simply passed
    // over, so "   " goes through.
    EXPECT_EQ(AddDialog::check(QStringLiteral("x"), rejectX, QStringLiteral("Value")), std::optional<QString>(QStringLiteral("no x")));
    EXPECT_EQ(AddDialog::check(QString(), acceptAll, QStringLiteral("Value")), std::optional<QString>(QStringLiteral("Value cannot be empty")));
    EXPECT_EQ(AddDialog::check(QStringLiteral("   "), {}, QStringLiteral("Value")), std::nullopt);

    // Without a key field the dialog resolves to a plain string. With one, as further down, it
    // resolves to a pair of key and value.
    auto *plain = new AddDialog(QStringLiteral("Add"), std::nullopt, Field{"Value", "a", {}});
    auto plainOut = present(plain);
    waitOpen();
    QTest::mouseClick(plain->confirmButton(), Qt::LeftButton);
    ASSERT_TRUE(test::waitUntil([&] { return plainOut->done; }));
    EXPECT_EQ(plainOut->value->toString(), QStringLiteral("a"));

    // The key's own check (as the map editor's uniqueness check) sees and answers UTF-8 text.
    auto taken = [](const std::string &t) { return t == "键" ? std::optional<std::string>("已存在") : std::nullopt; };
    auto *entry = new AddDialog(QStringLiteral("Edit"), Field{"Key", "键", taken},
                                Field{"Value", "", {}});
    auto entryOut = present(entry);
    waitOpen();
    // One press checks both fields: the key is refused by its own check and the value for being
    // empty. Both errors show together, so the first refusal does not stop the second check.
    QTest::mouseClick(entry->confirmButton(), Qt::LeftButton);
    test::spin(20ms);
    EXPECT_FALSE(entryOut->done);
    EXPECT_EQ(entry->keyEdit()->error(), std::optional<QString>(QStringLiteral("已存在")));
    EXPECT_EQ(entry->valueEdit()->error(), std::optional<QString>(QStringLiteral("Value cannot be empty")));
    // The old key has to go first, or the typed "k" would be added to it.
    entry->keyEdit()->editor()->clear();
    QTest::keyClicks(entry->keyEdit()->editor(), QStringLiteral("k"));
    QTest::keyClicks(entry->valueEdit()->editor(), QStringLiteral("v"));
    QTest::mouseClick(entry->confirmButton(), Qt::LeftButton);
    ASSERT_TRUE(test::waitUntil([&] { return entryOut->done; }));
    // The result variant holds exactly std::pair<QString, QString>. Reading it as another type
    // would give a default-made value instead of an error.
    const auto pair = entryOut->value->value<std::pair<QString, QString>>();
    EXPECT_EQ(pair.first, QStringLiteral("k"));
    EXPECT_EQ(pair.second, QStringLiteral("v"));
}

TEST_F(ComponentsTest, OptionsDialogClosesWithATappedRowOrNoneWhenTheSelectedRadioIsToggledOff) {
    const QStringList labels{QStringLiteral("light"), QStringLiteral("dark"), QStringLiteral("system")};
    auto *dialog = new OptionsDialog(QStringLiteral("Mode"), labels, 1);
    auto out = present(dialog);
    waitOpen();
    ASSERT_EQ(dialog->rows().size(), 3);
    // The press lands 20 pixels from the row's right edge, away from the radio at its leading end,
    // so the row itself answers.
    QTest::mouseClick(dialog->rows()[2], Qt::LeftButton, {}, QPoint(dialog->rows()[2]->width() - 20, 10));
    ASSERT_TRUE(test::waitUntil([&] { return out->done; }));
    EXPECT_EQ(out->value->toInt(), 2);

    auto *again = new OptionsDialog(QStringLiteral("Mode"), labels, 1);
    auto second = present(again);
    waitOpen();
    // Pressing the radio that is already on switches it off, which closes the dialog with no
    // value.
    QTest::mouseClick(again->rows()[1]->leadingWidget(), Qt::LeftButton);
    ASSERT_TRUE(test::waitUntil([&] { return second->done; }));
    EXPECT_FALSE(second->value.has_value());

    auto *third = new OptionsDialog(QStringLiteral("Mode"), labels, 1);
    auto thirdOut = present(third);
    waitOpen();
    // A press on the same selected row, but beside its radio, chooses it again: the result is 1,
    // not none. The place of the press decides between the two.
    QTest::mouseClick(third->rows()[1], Qt::LeftButton, {}, QPoint(third->rows()[1]->width() - 20, 10));
    ASSERT_TRUE(test::waitUntil([&] { return thirdOut->done; }));
    EXPECT_EQ(thirdOut->value->toInt(), 1);
}

TEST_F(ComponentsTest, OptionsDialogIsOneStopPerOptionWithArrowsGoingRoundThem) {
    // Keyboard focus is only given to widgets of the active window, so without this the hasFocus()
    // check below could never hold.
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    const QStringList labels{QStringLiteral("Default"), QStringLiteral("English"), QStringLiteral("Simplified Chinese")};
    auto *dialog = new OptionsDialog(QStringLiteral("Language"), labels, 1);
    auto out = present(dialog);
    waitOpen();
    const auto rows = dialog->rows();
    ASSERT_EQ(rows.size(), 3);
    // Focus is waited for separately, as the end of the opening animation does not by itself mean
    // that it has reached the row.
    ASSERT_TRUE(test::waitUntil([&] { return rows[1]->hasFocus(); })) << "the keyboard starts on the current choice";
    for (int i = 0; i < 3; ++i) {
        QAccessibleInterface *a11y = QAccessible::queryAccessibleInterface(rows[i]);
        ASSERT_TRUE(a11y);
        EXPECT_EQ(a11y->role(), QAccessible::RadioButton);
        // With choice 1 given to the dialog, only the row at index 1 may be read as checked.
        EXPECT_EQ(a11y->state().checked, i == 1);
    }
    // Tab visits each option once, at the option itself, never at its radio: from the current
    // choice it goes on to the next option and comes round again.
    QList<QWidget *> visited;
    // Presses Tab until focus is back on the current choice. The cap of eight presses ends the
    // loop when focus never returns there, and the comparison below then reports the order found.
    for (int i = 0; i < 8 && (visited.isEmpty() || visited.last() != rows[1]); ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        visited << QApplication::focusWidget();
    }
    QList<QWidget *> options;
    for (QWidget *w : visited) {
        EXPECT_EQ(qobject_cast<CommonRadio *>(w), nullptr) << "a radio inside its row is no stop of its own";
        // Only stops that are option rows are collected. Focus may rest elsewhere in between, as
        // long as it is not on a radio.
        if (std::any_of(rows.begin(), rows.end(), [w](const ListItem *row) { return row == w; })) options << w;
    }
    // Starting from row 1 and going forward gives 2, then round to 0, then back to 1.
    EXPECT_EQ(options, (QList<QWidget *>{rows[2], rows[0], rows[1]}));
    // Puts focus on a known row, so that the steps below do not depend on where Tab ended.
    rows[1]->setFocus(Qt::TabFocusReason);
    // Down and Up go to the next and the previous option, round the ends.
    struct Step {
        Qt::Key key;
        int lands;
    };
    // Traced from row 1: Down goes to 2, Down wraps to 0, Up wraps back to 2, and Up ends on 1.
    for (const Step step : {Step{Qt::Key_Down, 2}, Step{Qt::Key_Down, 0}, Step{Qt::Key_Up, 2}, Step{Qt::Key_Up, 1}}) {
        QTest::keyClick(QApplication::focusWidget(), step.key);
        EXPECT_EQ(QApplication::focusWidget(), rows[step.lands]);
    }
    EXPECT_FALSE(out->done) << "moving chooses nothing";
    // Focus is on row 1, so Up moves it to row 0 and Return chooses that one. The result 0 shows
    // that Return takes the focused row, not the initial choice 1.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Up);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    ASSERT_TRUE(test::waitUntil([&] { return out->done; }));
    EXPECT_EQ(out->value->toInt(), 0);
}

// A dialog or a sheet reads as its own title; what holds it and its barrier is unnamed, and
// only the barrier is read as what a press on it does ("Close"), in the language in use, also
// when the language changes while it is open. A press on the barrier by a reader closes it.
TEST_F(ComponentsTest, OnlyTheBarrierIsNamedCloseAndTheSheetReadsAsItsTitle) {
    // Language and view size are shared by the whole process, and the loop below changes both. The
    // guard puts them back on every way out, also when an ASSERT returns early.
    const auto restore = qScopeGuard([] {
        AppLocalizations::load(Locale{QStringLiteral("en"), std::nullopt, std::nullopt});
        ViewEnv::setViewSize(QSize(800, 600));
    });
    const auto nameOf = [](QObject *object) { return QAccessible::queryAccessibleInterface(object)->text(QAccessible::Name); };
    enum class Kind { dialog, sideSheet, bottomSheet };
    for (const Kind kind : {Kind::dialog, Kind::sideSheet, Kind::bottomSheet}) {
        SCOPED_TRACE(static_cast<int>(kind));
        // Each round ends in Chinese, so the next one has to go back to English before its widgets
        // are built.
        AppLocalizations::load(Locale{QStringLiteral("en"), std::nullopt, std::nullopt});
        // The view width decides the kind of sheet: 480 gives a bottom sheet and 800 a side sheet.
        ViewEnv::setViewSize(QSize(kind == Kind::bottomSheet ? 480 : 800, 600));
        auto closed = std::make_shared<bool>(false);
        // Stays null for the two sheets, which report through `closed` instead. isClosed picks the
        // flag by this.
        std::shared_ptr<ComponentOutcome> out;
        if (kind == Kind::dialog) {
            out = present(new CommonDialog(CommonDialogProps{&AppLocalizations::settings, new QWidget(), {}, std::nullopt}));
        } else {
            // Takes its arguments as parameters for the same reason as the coroutine in present():
            // the lambda object is gone before the sheet closes.
            [](QWidget *context, std::shared_ptr<bool> closed) -> QCoro::Task<void> {
                auto shown = showSheet(context, [](QWidget *, SheetType type) {
                    return new AdaptiveSheetScaffold(type, new QWidget(), &AppLocalizations::settings);
                });
                auto r = co_await shown;
                (void)r;
                *closed = true;
            }(window.get(), closed);
        }
        const auto isClosed = [&] { return out ? out->done : *closed; };
        waitOpen();
        OverlayRoute *route = topRoute();
        ASSERT_NE(route, nullptr);
        EXPECT_EQ(nameOf(route), QString()) << "the holder of the barrier and the content is unnamed";
        // From the content up to the route, nothing is read as "Close": the sheet or dialog
        // is read as its title.
        QWidget *titled = route->content();
        // Goes down through the first child widget of each level until one has an accessible name
        // or has no children. If a level holds no widget among its children, `next` stays null,
        // the loop ends and the ASSERT below fails.
        while (titled && titled->accessibleName().isEmpty() && !titled->children().isEmpty()) {
            QWidget *next = nullptr;
            for (QObject *child : titled->children())
                if (auto *w = qobject_cast<QWidget *>(child); w && !next) next = w;
            titled = next;
        }
        ASSERT_NE(titled, nullptr);
        EXPECT_EQ(nameOf(titled), QStringLiteral("Settings"));
        // Climbs back from the titled widget through the route itself, so a "Close" on any wrapper
        // in between is caught, not just one at the ends.
        for (QWidget *w = titled; w && w != route->parentWidget(); w = w->parentWidget())
            EXPECT_NE(nameOf(w), QStringLiteral("Close")) << w->metaObject()->className();
        QWidget *barrier = route->barrier();
        ASSERT_NE(barrier, nullptr);
        // This interface is fetched once and asked again after the language switch, so the
        // barrier's name has to change on the live control.
        QAccessibleInterface *reader = QAccessible::queryAccessibleInterface(barrier);
        EXPECT_EQ(reader->role(), QAccessible::Button);
        EXPECT_EQ(reader->text(QAccessible::Name), QStringLiteral("Close"));
        EXPECT_EQ(barrier->geometry(), route->rect()) << "the barrier lies where the barrier is drawn";

        AppLocalizations::load(Locale::fromTag(QStringLiteral("zh-CN")));
        // Called after the new language is loaded, so that widgets already open take their texts
        // from it.
        retextTopLevelWidgets();
        EXPECT_EQ(reader->text(QAccessible::Name), QStringLiteral("关闭"));
        EXPECT_EQ(nameOf(titled), QStringLiteral("设置"));
        EXPECT_EQ(nameOf(route), QString());

        ASSERT_NE(reader->actionInterface(), nullptr);
        // Presses through the accessibility action, as a screen reader does, without a mouse
        // event.
        reader->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        // Waits for both: the route has to be gone, and the coroutine that awaited the sheet or
        // dialog has to have resumed.
        ASSERT_TRUE(test::waitUntil([&] { return topRoute() == nullptr && isClosed(); })) << "a press on the barrier closes it";
    }
}

// A route that no press on its barrier closes (a page, a dialog that must be answered) has no
// barrier control at all.
TEST_F(ComponentsTest, AnUndismissibleRouteHasNoBarrierControl) {
    DialogOptions options;
    options.dismissible = false;
    present(new CommonDialog(CommonDialogProps{QStringLiteral("Title"), new QWidget(), {}, std::nullopt}), options);
    waitOpen();
    ASSERT_NE(topRoute(), nullptr);
    EXPECT_EQ(topRoute()->barrier(), nullptr);
    // The dialog is built with no actions and an empty body, so a button found anywhere below the
    // route would have to be a barrier control.
    EXPECT_TRUE(topRoute()->findChildren<QAbstractButton *>().isEmpty());
    // No press closes this route, so it is popped from code.
    topRoute()->pop();
    ASSERT_TRUE(test::waitUntil([&] { return topRoute() == nullptr; }));
}

// Whether any text a widget below `root` shows or is read by is in Chinese script.
static QStringList chineseTextsIn(QWidget *root) {
    const auto chinese = [](const QString &text) {
        // The range is the main Unicode block of Chinese characters. One such character is enough
        // to count a text, while Chinese punctuation alone does not.
        return std::any_of(text.begin(), text.end(), [](QChar c) { return c.unicode() >= 0x4E00 && c.unicode() <= 0x9FFF; });
    };
    QStringList found;
    QList<QWidget *> all = root->findChildren<QWidget *>();
    // findChildren() does not include the widget it is called on, so the root is added by hand.
    all.prepend(root);
    for (QWidget *w : all) {
        // The same words may be gathered several times for one widget, for example as its
        // accessible name and as its label text. Repeats do no harm, since callers only ask
        // whether the result is empty.
        QStringList texts{w->accessibleName()};
        if (auto *reader = QAccessible::queryAccessibleInterface(w)) texts << reader->text(QAccessible::Name);
        if (auto *label = qobject_cast<QLabel *>(w)) texts << label->text();
        if (auto *button = qobject_cast<QAbstractButton *>(w)) texts << button->text();
        for (const QString &t : texts)
            if (chinese(t)) found << QStringLiteral("%1: %2").arg(QString::fromLatin1(w->metaObject()->className()), t);
    }
    return found;
}

// An open dialog follows a change of language as an open page does: its title, its buttons,
// its message and its barrier are read again, and what was typed stays.
TEST_F(ComponentsTest, AnOpenDialogFollowsALanguageSwitch) {
    // Brings English back even when an ASSERT returns in the middle of a case, where Chinese may
    // still be loaded.
    const auto restore = qScopeGuard([] { AppLocalizations::load(Locale{QStringLiteral("en"), std::nullopt, std::nullopt}); });
    struct Case {
        const char *name;
        // A factory instead of a ready dialog, so that each dialog is built only after Chinese has
        // been loaded.
        std::function<QWidget *()> make;
        QString englishTitle;
    };
    const std::vector<Case> cases{
        {"message", [] {
             MessageDialogSpec spec;
             // The text is given as a pointer to the method that reads it, so it can be read again
             // after a switch. A QString taken here would stay in the language it was read in.
             spec.title = &AppLocalizations::tip;
             // This message is put together from two localised texts, so no single method returns
             // it. The lambda builds it anew in whichever language is loaded when it runs.
             spec.message = {MessageText{MessageText::Style::plain, LocalText([] {
                                             return appLocalizations().deleteTip(appLocalizations().rule());
                                         })}};
             spec.cancelText = &AppLocalizations::cancel;
             spec.confirmText = &AppLocalizations::confirm;
             return messageDialog(std::move(spec));
         }, QStringLiteral("tip")},
        {"input", [] { return new InputDialog({&AppLocalizations::port, QStringLiteral("7891"), {}, QStringLiteral("7890"), {}}); },
         QStringLiteral("Port")},
        {"add", [] { return new AddDialog(&AppLocalizations::add, std::nullopt, Field{"Value", "", {}}); }, QStringLiteral("Add")},
        {"options", [] { return new OptionsDialog(&AppLocalizations::ruleName, {QStringLiteral("DOMAIN")}, 0); },
         QStringLiteral("Rule name")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        AppLocalizations::load(Locale::fromTag(QStringLiteral("zh-CN")));
        QWidget *dialog = c.make();
        present(dialog);
        waitOpen();
        OverlayRoute *route = topRoute();
        ASSERT_NE(route, nullptr);
        // Without this check, a dialog that never showed Chinese would pass the empty-list
        // comparison below for the wrong reason.
        ASSERT_FALSE(chineseTextsIn(route).isEmpty()) << "opened in Chinese";
        AppLocalizations::load(Locale{QStringLiteral("en"), std::nullopt, std::nullopt});
        retextTopLevelWidgets();
        EXPECT_EQ(chineseTextsIn(route), QStringList());
        EXPECT_EQ(dialog->accessibleName(), c.englishTitle);
        route->pop();
        // The next case must not start before this route is gone: waitOpen() would take the old,
        // already completed route for the new one.
        ASSERT_TRUE(test::waitUntil([&] { return topRoute() == nullptr; }));
    }
}

TEST_F(ComponentsTest, SwitchRowCallsOnChangedExactlyOncePerTap) {
    std::vector<bool> calls;
    ListItemProps props;
    props.title = QStringLiteral("Allow LAN");
    // The delegate keeps the value it was given. The callback only records, and the row is not
    // given new props, so a second tap reports true again, not false.
    props.delegate = SwitchDelegate{false, [&](bool v) { calls.push_back(v); }};
    auto *row = new ListItem(props, window.get());
    row->setGeometry(0, 0, 400, 56);
    row->show();
    QTest::mouseClick(row, Qt::LeftButton, {}, QPoint(30, 28));
    EXPECT_EQ(calls, (std::vector<bool>{true}));
    // The switch sits inside the row, so a press on it could be answered by both. Two calls in
    // total after two taps show that only one of them does.
    QTest::mouseClick(row->trailingWidget(), Qt::LeftButton);
    EXPECT_EQ(calls, (std::vector<bool>{true, true}));
}

TEST_F(ComponentsTest, InputRowHandsOnTheDialogResultAlsoWhenDismissed) {
    std::vector<std::optional<QString>> calls;
    ListItemProps props;
    props.title = QStringLiteral("Port");
    props.delegate = InputDelegate{QStringLiteral("Port"), QStringLiteral("7890"), {}, std::nullopt, {},
                                   [&](std::optional<QString> v) { calls.push_back(v); }};
    auto *row = new ListItem(props, window.get());
    row->setGeometry(0, 0, 400, 56);
    row->show();
    QTest::mouseClick(row, Qt::LeftButton, {}, QPoint(30, 28));
    waitOpen();
    QTest::mouseClick(topRoute(), Qt::LeftButton, {}, QPoint(5, 5));
    // Dismissing still calls back, exactly once and with no value. A receiver therefore has to
    // handle nullopt as "nothing chosen".
    ASSERT_TRUE(test::waitUntil([&] { return calls.size() == 1; }));
    EXPECT_FALSE(calls[0].has_value());
}

TEST_F(ComponentsTest, SearchModeSetsAndClearsTheBackBlockAndBackEndsTheSearch) {
    std::vector<std::string> searches;
    CommonScaffoldProps props;
    props.title = QStringLiteral("Logs");
    props.body = new QWidget();
    AppBarSearchState search({.onSearch = SearchCallback([&](const std::string &q) { searches.push_back(q); }),
                              .autoAddSearch = true});
    props.searchState = search;
    auto *frame = new CommonScaffold(props, window.get());
    frame->setGeometry(window->rect());
    frame->show();
    // The flag is shared state, so it is cleared first. Otherwise a value left by earlier code
    // would satisfy the wait below.
    ViewEnv::setBackBlock(false);
    frame->handleToSearch();
    EXPECT_TRUE(frame->isSearching());
    EXPECT_FALSE(ViewEnv::backBlock()); // set after the frame
    ASSERT_TRUE(test::waitUntil([] { return ViewEnv::backBlock(); }));
    QTest::keyClicks(frame->searchField(), QStringLiteral("dns"));
    EXPECT_EQ(searches.back(), "dns");
    // Close on a non-empty field only clears it; a second close leaves search mode.
    frame->handleClear();
    EXPECT_TRUE(frame->isSearching());
    // Clearing is reported as a search for empty text, so the receiver learns that the filter is
    // gone.
    EXPECT_EQ(searches.back(), "");
    // Ending the search reports "" just as the clearing did. The count tells a new report from the
    // old one, which comparing the last text alone could not do.
    const auto count = searches.size();
    frame->searchField()->setText(QStringLiteral("x"));
    // A back request in search mode ends the search; the page stays.
    EXPECT_TRUE(requestBack(frame->searchField()));
    ASSERT_TRUE(test::waitUntil([&] { return !frame->isSearching(); }));
    EXPECT_EQ(searches.back(), "");
    EXPECT_GT(searches.size(), count);
    // The block is lifted once the search has ended. While it stayed set, the page itself could
    // not be left by a back request.
    ASSERT_TRUE(test::waitUntil([] { return !ViewEnv::backBlock(); }));
}

TEST_F(ComponentsTest, LeadingStandsBeforeTheTitleAndSurvivesSearchMode) {
    CommonScaffoldProps props;
    props.title = QStringLiteral("Register");
    props.body = new QWidget();
    auto *leading = new QPushButton(QStringLiteral("to sign-in"));
    props.leading = leading;
    props.actions = {new QPushButton(QStringLiteral("action"))};
    props.searchState = AppBarSearchState({.onSearch = SearchCallback([](const std::string &) {}), .autoAddSearch = true});
    auto *frame = new CommonScaffold(props, window.get());
    frame->setGeometry(window->rect());
    frame->show();
    auto leadingBeforeTitle = [&] {
        QWidget *title = nullptr;
        // Finds the title as the visible widget whose accessible name is the page title, since the
        // bar offers no direct way to it here. While the title is not shown, the search finds
        // nothing and the condition is false.
        for (auto *w : frame->titleBar()->findChildren<QWidget *>()) {
            if (w->isVisible() && w->accessibleName() == QStringLiteral("Register")) title = w;
        }
        return title && leading->isVisible() && leading->geometry().right() < title->geometry().left();
    };
    // Polled instead of checked once, because the positions are settled only when the layout runs
    // in the event loop.
    ASSERT_TRUE(test::waitUntil(leadingBeforeTitle));
    // No automatic back arrow beside it.
    for (auto *b : frame->titleBar()->findChildren<QAbstractButton *>()) {
        // Only visible buttons count: the bar may hold a back arrow as long as it is not shown.
        if (b->isVisible()) {
            EXPECT_NE(b->accessibleName(), QStringLiteral("Back"));
        }
    }
    frame->handleToSearch();
    ASSERT_TRUE(frame->isSearching());
    // Search mode hides the leading widget but must not delete it. The same pointer is used again
    // after the search ends.
    EXPECT_FALSE(leading->isVisible());
    frame->handleExitSearching();
    ASSERT_TRUE(test::waitUntil(leadingBeforeTitle));
}

namespace {
// The frame's visible automatic back arrow, if it shows one.
QAbstractButton *visibleBackArrow(CommonScaffold *frame) {
    for (auto *b : frame->titleBar()->findChildren<QAbstractButton *>())
        if (b->isVisible() && b->accessibleName() == QStringLiteral("Back")) return b;
    return nullptr;
}

// Builds the frame without a parent, so it belongs to no one until the caller puts it on a stack
// or in a layout.
CommonScaffold *titledFrame(const QString &title) {
    CommonScaffoldProps props;
    props.title = title;
    props.body = new QWidget();
    return new CommonScaffold(props);
}
} // namespace

TEST_F(ComponentsTest, PushedFrameShowsABackArrowThatPopsAndTheFirstPageShowsNone) {
    auto *stack = new PageStack(window.get());
    stack->setGeometry(window->rect());
    stack->show();
    auto *first = titledFrame(QStringLiteral("Home"));
    stack->resetTo(first);
    ASSERT_TRUE(test::waitUntil([&] { return first->isVisible(); }));
    EXPECT_EQ(visibleBackArrow(first), nullptr);

    // Built off any stack, as the pages are, then pushed: the wrapper stands for a page that
    // holds its frame inside it.
    auto *page = new QWidget();
    auto *pushed = titledFrame(QStringLiteral("Orders"));
    (new QVBoxLayout(page))->addWidget(pushed);
    // The frame has a parent by now but is on no stack, so there is nothing to go back to and no
    // arrow.
    EXPECT_EQ(visibleBackArrow(pushed), nullptr);
    // Pushing without a transition keeps animation out of the test. The arrow is still waited for,
    // as it may appear only after the push returns.
    stack->pushPage(page, {PageTransition::Kind::none});
    ASSERT_TRUE(test::waitUntil([&] { return visibleBackArrow(pushed) != nullptr; }));
    auto *back = visibleBackArrow(pushed);
    QTest::mouseClick(back, Qt::LeftButton, {}, back->rect().center());
    ASSERT_TRUE(test::waitUntil([&] { return stack->depth() == 1; }));
    // The stack is back to the very same first page object, not one built anew.
    EXPECT_EQ(stack->top(), first);

    // A theme rebuild while a page is pushed must not leave an arrow on the first page once
    // it is on top again.
    auto *second = titledFrame(QStringLiteral("Detail"));
    stack->pushPage(second, {PageTransition::Kind::none});
    ASSERT_TRUE(test::waitUntil([&] { return visibleBackArrow(second) != nullptr; }));
    first->setTitle(QStringLiteral("Home"));
    stack->pop();
    ASSERT_TRUE(test::waitUntil([&] { return first->isVisible(); }));
    EXPECT_EQ(visibleBackArrow(first), nullptr);
}

TEST_F(ComponentsTest, SearchWithoutStateOrAutoAddShowsNoSearchButton) {
    CommonScaffoldProps props;
    props.title = QStringLiteral("Page");
    auto *frame = new CommonScaffold(props, window.get());
    // Without a search state the request is ignored, so the frame stays in its normal mode instead
    // of showing an empty search.
    frame->handleToSearch();
    EXPECT_FALSE(frame->isSearching());
    const auto buttons = frame->titleBar()->findChildren<QAbstractButton *>();
    for (auto *b : buttons) EXPECT_NE(b->accessibleName(), QStringLiteral("Search"));
}

TEST_F(ComponentsTest, KeywordsAreStoredOnceAndReportedAfterTheFrame) {
    std::vector<QStringList> reported;
    CommonScaffoldProps props;
    props.title = QStringLiteral("Connections");
    props.onKeywordsUpdate = [&](const QStringList &k) { reported.push_back(k); };
    auto *frame = new CommonScaffold(props, window.get());
    // Counts the signal, which comes at once, while onKeywordsUpdate reports later. The two are
    // therefore checked in different ways.
    int changes = 0;
    QObject::connect(frame, &CommonScaffold::keywordsChanged, [&] { ++changes; });
    frame->addKeyword(QStringLiteral("google"));
    frame->addKeyword(QStringLiteral("google"));
    frame->addKeyword(QStringLiteral("apple"));
    // Three calls make two changes, as the second "google" is already there. The list keeps the
    // order in which the words were added.
    EXPECT_EQ(changes, 2);
    EXPECT_EQ(frame->keywords(), (QStringList{QStringLiteral("google"), QStringLiteral("apple")}));
    // Compares only the last report with the current list, so it does not matter how many reports
    // the changes were gathered into.
    ASSERT_TRUE(test::waitUntil([&] { return !reported.empty() && reported.back() == frame->keywords(); }));
    frame->removeKeyword(QStringLiteral("absent"));
    // Removing a word that is not in the list emits no signal, so the count stays at 2.
    EXPECT_EQ(changes, 2);
}

TEST_F(ComponentsTest, ScrollingDownCollapsesTheFloatingButtonAndUpExtendsIt) {
    auto *list = new QListWidget();
    // 200 entries are far more than the window can show, so there is room to scroll in.
    for (int i = 0; i < 200; ++i) list->addItem(QString::number(i));
    CommonScaffoldProps props;
    props.title = QStringLiteral("Proxies");
    props.body = list;
    auto *fab = new CommonFloatingActionButton("network_ping", QStringLiteral("Delay test"), {});
    props.floatingActionButton = fab;
    auto *frame = new CommonScaffold(props, window.get());
    frame->setGeometry(window->rect());
    frame->show();
    // Sends one wheel notch straight to the list's viewport. An angle of -120 scrolls down by a
    // notch and 120 scrolls up.
    auto wheel = [&](int dy) {
        QWheelEvent e(QPointF(50, 50), list->viewport()->mapToGlobal(QPointF(50, 50)), QPoint(), QPoint(0, dy), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(list->viewport(), &e);
    };
    // Measured before any scrolling, while the button is still extended, as the reference for both
    // directions.
    const int wide = fab->sizeHint().width();
    wheel(-120);
    EXPECT_FALSE(frame->fabExtended());
    // The flag changes with the wheel event itself, but the width follows over time, so it is
    // waited for. Less than half the first width means that the label has folded away.
    ASSERT_TRUE(test::waitUntil([&] { return fab->sizeHint().width() < wide / 2; }, 1s));
    wheel(120);
    EXPECT_TRUE(frame->fabExtended());
    ASSERT_TRUE(test::waitUntil([&] { return fab->sizeHint().width() == wide; }, 1s));
}

// The floating button keeps its shadow and face drawn: the copy shows what drawing them does,
// and a new scheme or size draws them anew.
TEST_F(ComponentsTest, TheFloatingButtonsKeptFaceFollowsItsSchemeAndSize) {
    auto *fab = new CommonFloatingActionButton("network_ping", QStringLiteral("Delay test"), {}, window.get());
    fab->setGeometry(QRect(QPoint(37, 41), fab->sizeHint()));
    fab->show();
    // Taken from pixel (2, 2), which is outside the button placed at (37, 41). It shows what the
    // window looks like where the button draws nothing.
    QRgb backdrop = 0;
    // Renders the whole window into an image and reads one pixel, with `at` counted from the
    // button's top left corner. It goes through the normal painting, so a kept copy is used
    // wherever the button would use it.
    auto faceAt = [&](QPoint at) {
        QImage shot(window->size(), QImage::Format_ARGB32_Premultiplied);
        window->render(&shot);
        backdrop = shot.pixel(2, 2);
        return shot.pixel(fab->geometry().topLeft() + at);
    };
    const QPoint inside(fab->width() - 8, 10); // on the face, clear of the icon and the label
    // The rendered pixel is fully opaque, so the scheme's colour gets its alpha bits set before
    // the comparison.
    EXPECT_EQ(faceAt(inside), colorScheme(fab).primaryContainer | 0xff000000u);
    const QRgb first = faceAt(inside);
    EXPECT_EQ(faceAt(inside), first) << "the kept face shows as the first drawing did";

    ColorScheme other = colorScheme(fab);
    other.primaryContainer = 0xff2050a0u;
    ThemeHost::setScopedScheme(fab, other);
    EXPECT_EQ(faceAt(inside), 0xff2050a0u) << "a new scheme draws the face anew";
    // The button grows by 40, so a point 8 pixels inside its new right edge lies beyond the old
    // edge. A copy kept from the old size could not cover it.
    fab->resize(fab->width() + 40, fab->height());
    EXPECT_EQ(faceAt(QPoint(fab->width() - 8, 10)), 0xff2050a0u) << "so does a new size, to its new edge";
    EXPECT_EQ(faceAt(QPoint(fab->width() + 2, 10)), backdrop) << "and nothing beyond it";

    // Drawn under a scale it is drawn directly, edges and all, not from the copy.
    QImage scaled(window->size() * 2, QImage::Format_ARGB32_Premultiplied);
    {
        // The painter lives in its own block so that it has finished before pixels are read from
        // the image.
        QPainter p(&scaled);
        p.scale(2, 2);
        window->render(&p);
    }
    // The painter is scaled by two, so a window position is found at twice its coordinates. A
    // button at (37, 41) has its corner at (74, 82) in this image.
    EXPECT_EQ(scaled.pixel((fab->geometry().topLeft() + QPoint(fab->width() - 8, 10)) * 2), 0xff2050a0u);
    EXPECT_EQ(scaled.pixel((fab->geometry().topLeft() + QPoint(fab->width() + 1, 10)) * 2), backdrop);
    ThemeHost::setScopedScheme(fab, std::nullopt);
}

TEST_F(ComponentsTest, HiddenLoaderStopsItsTimer) {
    auto *loader = new CommonCircleLoading(window.get());
    loader->show();
    EXPECT_TRUE(loader->isTicking());
    const double before = loader->turns();
    // Only some change of the value is asked for, with a long limit, so a slow machine does not
    // fail the test.
    EXPECT_TRUE(test::waitUntil([&] { return loader->turns() != before; }, 30s)) << "a shown loader turns";
    loader->hide();
    // Checked directly after hide(), with no event loop in between: the timer has to stop in the
    // hide itself.
    EXPECT_FALSE(loader->isTicking());
    const double frozen = loader->turns();
    // Gives a timer that was still running time to move the value, which would show in the next
    // check.
    test::spin(60ms);
    EXPECT_EQ(loader->turns(), frozen);
    loader->show();
    EXPECT_TRUE(loader->isTicking());
    delete loader;
}

TEST_F(ComponentsTest, StateOfTheChildSurvivesTheDisabledMaskAndInputIsSwitchedByActivateBox) {
    auto *edit = new QLineEdit();
    auto *mask = new DisabledMask(edit, false, window.get());
    mask->show();
    QTest::keyClicks(edit, QStringLiteral("typed"));
    // Switching the mask on and off again must keep the same child object. A child built anew
    // would lose its typed text, and with it cursor and selection.
    mask->setDisabled(true);
    mask->setDisabled(false);
    EXPECT_EQ(mask->child(), edit);
    EXPECT_EQ(edit->text(), QStringLiteral("typed"));
    auto *button = new QPushButton(QStringLiteral("b"));
    auto *box = new ActivateBox(button, false, window.get());
    box->setGeometry(0, 0, 100, 40);
    box->show();
    // An inactive box lets mouse events pass the button by through this attribute. The button
    // itself is not disabled, so its look does not have to change.
    EXPECT_TRUE(button->testAttribute(Qt::WA_TransparentForMouseEvents));
    box->setActive(true);
    EXPECT_FALSE(button->testAttribute(Qt::WA_TransparentForMouseEvents));
}

TEST_F(ComponentsTest, StartingStatesShowAtOnce) {
    auto *first = new QWidget(), *second = new QWidget();
    AnimatedCrossSlide slide(first, second, CrossSlideState::showSecond);
    // The starting state is taken over at its end value of 1, without playing the slide towards
    // it.
    EXPECT_EQ(slide.animation().value(), 1);
    EXPECT_FALSE(slide.animation().isAnimating());
    // The slide itself is never shown, so isVisible() would be false for both children.
    // isVisibleTo() asks whether a child would show if the slide did.
    EXPECT_TRUE(second->isVisibleTo(&slide));
    EXPECT_FALSE(first->isVisibleTo(&slide));
    CommonExpandIcon expanded(true);
    // Half a turn is the expanded position and zero the folded one, both reached without
    // animating.
    EXPECT_DOUBLE_EQ(expanded.turns(), 0.5);
    CommonExpandIcon folded(false);
    EXPECT_DOUBLE_EQ(folded.turns(), 0);
}

TEST_F(ComponentsTest, ScrollToEndFollowsNewItemsAndAUserScrollCancels) {
    auto *list = new QListWidget(window.get());
    list->setGeometry(0, 0, 200, 200);
    list->show();
    int cancels = 0;
    // Declared after the list, so the box is destroyed at the end of the test while the window
    // still keeps the list alive.
    ScrollToEndBox box(list, [&] { ++cancels; });
    std::vector<int> data;
    for (int i = 0; i < 100; ++i) {
        data.push_back(i);
        list->addItem(QString::number(i));
    }
    // The scroll range is known only after the list has laid out its items. Before that the
    // maximum is 0, and start and end would be the same place.
    ASSERT_TRUE(test::waitUntil([&] { return list->verticalScrollBar()->maximum() > 0; }));
    box.update(true, data);
    EXPECT_TRUE(box.running());
    ASSERT_TRUE(test::waitUntil([&] { return !box.running(); }));
    EXPECT_EQ(list->verticalScrollBar()->value(), list->verticalScrollBar()->maximum());
    // Scrolling done by the box itself must not count as the user's, or it would cancel its own
    // way to the end.
    EXPECT_EQ(cancels, 0);
    data.push_back(100);
    list->addItem(QStringLiteral("100"));
    box.update(true, data);
    // Waits for the start before waiting for the end. The animation begins some time after
    // update(), so asking only for "not animating" could be true before it has begun.
    ASSERT_TRUE(test::waitUntil([&] { return box.animation().isAnimating(); }));
    ASSERT_TRUE(test::waitUntil([&] { return !box.animation().isAnimating(); }));
    EXPECT_EQ(list->verticalScrollBar()->value(), list->verticalScrollBar()->maximum());
    // The same data again is no change: nothing runs.
    box.update(true, data);
    test::spin(20ms);
    EXPECT_FALSE(box.animation().isAnimating());
    QWheelEvent e(QPointF(50, 50), list->viewport()->mapToGlobal(QPointF(50, 50)), QPoint(), QPoint(0, 120), Qt::NoButton,
                  Qt::NoModifier, Qt::NoScrollPhase, false);
    // sendEvent() delivers the wheel at once, so the cancel can be checked without running the
    // loop.
    QApplication::sendEvent(list->viewport(), &e);
    EXPECT_EQ(cancels, 1);
}

TEST_F(ComponentsTest, ScrollToEndReachesTheTopOfAListLaidOutBottomUpAndTheHandWinsOnTheWay) {
    auto *list = new QListWidget(window.get());
    list->setGeometry(0, 0, 200, 200);
    list->show();
    int cancels = 0;
    ScrollToEndBox box(list, [&] { ++cancels; });
    // The target becomes value 0 instead of the maximum, for a list whose newest entry is at the
    // top.
    box.setEndAtTop(true);
    for (int i = 0; i < 100; ++i) list->addItem(QString::number(i));
    QScrollBar *bar = list->verticalScrollBar();
    ASSERT_TRUE(test::waitUntil([&] { return bar->maximum() > 0; }));
    // Starts at the far end. The bar would otherwise already stand at 0 and the check below would
    // prove nothing.
    bar->setValue(bar->maximum());
    // The second argument is only compared with the one given before to notice a change, so a
    // plain bool can stand for the data here.
    box.update(true, true);
    ASSERT_TRUE(test::waitUntil([&] { return !box.running(); }));
    EXPECT_EQ(bar->value(), 0);
    EXPECT_EQ(cancels, 0) << "the box's own way is not the user's";
    // Switched on again far from the end, then a navigation key half-way: the hand wins.
    box.update(false, false);
    bar->setValue(bar->maximum());
    list->setFocus();
    // The data is the same false as in the call before, so it is the switch from off to on that
    // sets the box going.
    box.update(true, false);
    ASSERT_TRUE(test::waitUntil([&] { return box.animation().isAnimating(); }));
    // The key arrives while the animation is under way. The box has to count one cancel and stop
    // where it is.
    QTest::keyClick(list, Qt::Key_PageDown);
    EXPECT_EQ(cancels, 1);
    EXPECT_FALSE(box.animation().isAnimating());
    const int held = bar->value();
    // Long enough for an animation that went on to move the bar away from the held value.
    test::spin(300ms);
    EXPECT_EQ(bar->value(), held);
}

TEST_F(ComponentsTest, SheetPresentationFollowsTheViewWidthReadWhenOpened) {
    struct Seen {
        std::optional<SheetType> type;
        QWidget *context = nullptr;
    };
    // Opens an empty sheet at the given view width, notes what the builder was handed, and closes
    // it again. `extend` chooses between showExtend and showSheet, so both go through the same
    // steps.
    auto open = [&](bool extend, int width, ExtendProps props = {}) {
        ViewEnv::setViewSize(QSize(width, 600));
        // Shared because the builder's copy lives on in the sheet's coroutine, while the lambda
        // here returns a plain copy of what was seen.
        auto seen = std::make_shared<Seen>();
        SheetBuilder builder = [seen](QWidget *context, SheetType type) {
            seen->type = type;
            seen->context = context;
            return new QWidget();
        };
        [](QWidget *ctx, SheetBuilder b, bool ext, ExtendProps p) -> QCoro::Task<void> {
            if (ext) {
                auto shown = showExtend(ctx, b, p);
                auto r = co_await shown;
                (void)r;
            } else {
                auto shown = showSheet(ctx, b);
                auto r = co_await shown;
                (void)r;
            }
        }(window.get(), builder, extend, props);
        // An EXPECT, because a fatal ASSERT can only be used in a function that returns void and
        // this lambda returns a value.
        EXPECT_TRUE(test::waitUntil([&] { return seen->type.has_value(); }));
        // Closed before the next call, so that each sheet is opened with none left above it.
        if (auto *top = topRoute()) top->pop();
        test::spin(10ms);
        return *seen;
    };
    // The limit lies between the two widths: 600 still gives the narrow form and 601 the side
    // sheet. The narrow form is a bottom sheet for showSheet and a full page for showExtend.
    EXPECT_EQ(open(false, 600).type, SheetType::bottomSheet);
    const auto side = open(false, 601);
    EXPECT_EQ(side.type, SheetType::sideSheet);
    EXPECT_EQ(side.context, window.get()); // showSheet hands over the caller's context
    EXPECT_EQ(open(true, 600).type, SheetType::page);
    const auto extended = open(true, 601);
    EXPECT_EQ(extended.type, SheetType::sideSheet);
    EXPECT_NE(extended.context, window.get()); // showExtend hands over the sheet's own
    // These props overrule the width: 1000 is well past the 601 that gives a side sheet with
    // default props, and the result is still a page.
    EXPECT_EQ(open(true, 1000, ExtendProps{std::nullopt, true, true}).type, SheetType::page);
}

TEST_F(ComponentsTest, SideSheetOpensInThreeHundredMsAndClosesInTwoHundred) {
    ViewEnv::setViewSize(QSize(800, 600));
    [](QWidget *ctx) -> QCoro::Task<void> {
        auto shown = showExtend(ctx, [](QWidget *, SheetType) { return new QWidget(); });
        auto r = co_await shown;
        (void)r;
    }(window.get());
    // Read without waiting, because the coroutine runs up to its first suspension within the call
    // and the route is there by then.
    auto *route = topRoute();
    ASSERT_NE(route, nullptr);
    EXPECT_EQ(route->animation().duration(), std::chrono::milliseconds(300));
    EXPECT_EQ(route->options().exitDuration, std::chrono::milliseconds(200));
    EXPECT_GT(route->options().blurSigma, 0);
    // The leading byte is the alpha: 0x8A is 138 of 255, a black barrier of about 54 percent.
    EXPECT_EQ(route->options().barrierColor, QColor::fromRgba(0x8A000000u));
    waitOpen();
    // The sheet is 360 wide and stands against the right edge, so it begins at x 440 and takes the
    // full height. It is measured after the opening has finished, so a position on the way in is
    // not taken for the final one.
    EXPECT_EQ(route->content()->geometry(), QRect(800 - 360, 0, 360, 600));
}

// A field's message wraps within the field and the field grows to show it whole: a refusal
// that carries an example of the form (a logical rule's) is read to its end, in English and
// in Chinese, in a narrow dialog and a wide one.
TEST_F(ComponentsTest, OutlinedFieldShowsItsWholeMessage) {
    const struct Case {
        int width;
        const char *message;
    } cases[] = {
        {300, "Content cannot be empty"},
        {300, "Content must be sub-rules in parentheses, such as ((DOMAIN,example.com),(NETWORK,UDP))"},
        {300, "内容须为括号内的子规则，例如 ((DOMAIN,example.com),(NETWORK,UDP))"},
        {600, "Content must be sub-rules in parentheses, such as ((DOMAIN,example.com),(NETWORK,UDP))"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + " " + c.message);
        const QString message = QString::fromUtf8(c.message);
        OutlinedField field(QStringLiteral("AND,foo"), 1);
        field.setLabel(QStringLiteral("Content"));
        field.resize(c.width, field.sizeHint().height());
        field.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&field));
        // The height without a message. What the field grows by after the refusal is the room
        // given to the message alone.
        const int plain = field.sizeHint().height();
        field.setValidator([message](const QString &) { return std::optional<QString>(message); });
        EXPECT_FALSE(field.validate());
        const QFontMetrics fm(ThemeHost::current().text.bodySmall);
        // Works out by itself how high the wrapped message is. 32 pixels of the width are not
        // counted as room for text, so a field of 300 wraps at 268. The height of 10000 only keeps
        // the rectangle from limiting the result.
        const QRect needed = fm.boundingRect(QRect(0, 0, c.width - 32, 10000), Qt::TextWordWrap, message);
        // Word wrap cannot break a word that is too long, so this makes sure that the example text
        // really fits the width before its height is relied on.
        EXPECT_LE(needed.width(), c.width - 32);
        EXPECT_GE(field.sizeHint().height() - plain, needed.height()) << "lines of the message are cut";
        // Together with the check above this leaves less than one line of slack: the message is
        // neither cut nor followed by an empty line.
        EXPECT_LT(field.sizeHint().height() - plain, needed.height() + fm.lineSpacing()) << "room for a line too many";
    }
}

// Every visual line of a field's text fits inside the field's editor: Latin with descenders,
// Chinese (whose fallback font is taller than the field's own font), and the two mixed, on
// one line and wrapped over several.
TEST_F(ComponentsTest, OutlinedFieldShowsItsWholeTextHeight) {
    // Under the app's style sheet, which pads and frames stock text fields.
    qApp->setStyleSheet(styleSheetFor(ThemeHost::current().scheme));
    // The style sheet belongs to the application, so it is cleared again by the destructor, also
    // when an ASSERT leaves the test early.
    struct Restore {
        ~Restore() { qApp->setStyleSheet(QString()); }
    } restore;
    struct Case {
        const char *text;
        int maxLines;
    };
    const Case cases[] = {
        {"gjpqy Ågjy", 1},
        {"中文名称", 1},
        {"混合 text gjpq 中文", 1},
        {"第一行 gjpq\n第二行 gjpq\n第三行", 5},
        {"very long text that wraps over more than one visual line of the field 中文 gjpq", 3},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        OutlinedField field(QString::fromUtf8(c.text), c.maxLines);
        field.setLabel(QStringLiteral("名称 Name"));
        field.resize(240, field.sizeHint().height());
        field.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&field));
        // Asked for a second time because the first size hint was taken before the field had its
        // width of 240. Only now can the height take into account how the text wraps at that
        // width.
        field.resize(240, field.sizeHint().height());
        // Lets pending layout and resize events through, so that the editor is measured in its
        // final size.
        QCoreApplication::processEvents();
        QPlainTextEdit *edit = field.editor();
        qreal needed = 0;
        int lines = 0;
        // A block is one paragraph and may hold several visual lines. Text with two line breaks
        // gives three blocks, while the long text gives one block with several lines. Counting
        // stops at maxLines, as the field need not show more than that at once.
        for (QTextBlock block = edit->document()->begin(); block.isValid() && lines < c.maxLines; block = block.next()) {
            for (int i = 0; i < block.layout()->lineCount() && lines < c.maxLines; ++i, ++lines) {
                // Uses the height the layout gave each line, so a line with a taller fallback font
                // counts with its real height.
                needed += block.layout()->lineAt(i).height();
            }
        }
        // With no lines laid out, the needed height would be 0 and the next check would pass
        // without testing anything.
        ASSERT_GT(lines, 0);
        // Line heights can be fractions while the viewport has whole pixels, so the sum is rounded
        // up: 38.4 needs 39.
        EXPECT_GE(edit->viewport()->height(), std::ceil(needed)) << "the bottom of the text is cut";
        EXPECT_EQ(edit->viewport()->geometry().topLeft(), QPoint(0, 0)) << "the text starts at the field's inset";
        EXPECT_EQ(edit->verticalScrollBar()->value(), 0) << "the first line stays at the top";
        // The editor lies inside the outlined box, above the field's bottom edge.
        EXPECT_LE(edit->geometry().bottom(), field.height() - 6);
    }
}
