// The list and map editor pages offscreen: the title bar's states and the back rules as
// tables, a reorder by long press and drag, the uniqueness refusal of the add dialog, select
// all, delete and reset.
#include "global_state.h"
#include "l10n/app_localizations.h"
#include "l10n/locale.h"
#include "providers/container.h"
#include "router/overlay_navigation.h"
#include "router/page_stack.h"
#include "widgets/button/buttons.h"
#include "widgets/dialog/dialogs.h"
#include "widgets/empty/null_status.h"
#include "widgets/input/input_list_item.h"
#include "pages/input_page.h"
#include "widgets/input/reorderable_list.h"
#include "widgets/list/controls.h"
#include "widgets/list/list_item.h"

#include "loop.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <memory>

using namespace novarel;
using namespace std::chrono_literals;

namespace {

// Filled in by the coroutine in push() when the page is left. done is kept apart from value
// because a page may close without a value, which would otherwise look the same as a page still
// open.
struct EditorOutcome {
    bool done = false;
    std::optional<QVariant> value;
};

// Each test gets a real window holding a PageStack, with the confirmation prompt replaced by a
// stub. Pages are built with a raw pointer to cells, so cells has to outlive the window and the
// pages in it.
class InputPageTest : public ::testing::Test {
protected:
    std::unique_ptr<state::Container> cells;
    std::unique_ptr<QWidget> window;
    PageStack *stack = nullptr;
    // What the stub prompt returns: no value for a dismissed prompt, false for a refusal, true for
    // a confirmation. Set it before the reset is triggered.
    std::optional<bool> resetAnswer;
    // Counts the prompts shown, so a test can tell a reset that was asked about from one that was
    // not.
    int resetAsked = 0;

    void SetUp() override {
        // The tests compare button texts with English literals such as "Add" and "Select all", so
        // the language is fixed before any page is built.
        AppLocalizations::load(Locale{QStringLiteral("en"), std::nullopt, std::nullopt});
        cells = std::make_unique<state::Container>(std::vector<state::Seed>{}, qtScheduler());
        Presenter presenter;
        // Runs to its end inside the call, as it awaits nothing, so resetAnswer is read at the
        // moment of asking. It captures the fixture, which is why TearDown takes the presenter out
        // of the global state again.
        presenter.showMessage = [this](std::vector<MessageText> message, ShowMessageOptions) -> QCoro::Task<std::optional<bool>> {
            ++resetAsked;
            EXPECT_EQ(message.size(), 1u);
            // EXPECT_EQ does not stop the function, so the size is tested again before the first
            // element is read.
            if (!message.empty()) {
                EXPECT_EQ(message[0].text.text(), appLocalizations().resetPageChangesTip());
            }
            co_return resetAnswer;
        };
        GlobalState::instance().setPresenter(presenter);
        window = std::make_unique<QWidget>();
        window->resize(480, 800);
        auto *layout = new QVBoxLayout(window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        stack = new PageStack();
        layout->addWidget(stack);
        // A blank root page, so that stack->top() is a usable context for open() and the editor
        // has a page to go back to.
        stack->resetTo(new QWidget());
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    }
    void TearDown() override {
        // The window goes first, while cells and the presenter are still there for the pages
        // destroyed with it.
        window.reset();
        GlobalState::instance().setPresenter({});
    }

    // Opens the page as a settings row does (over the context) and watches its result.
    static std::shared_ptr<EditorOutcome> push(QWidget *context, QWidget *page) {
        // Shared between the test and the coroutine, since the page may be left long after push()
        // returns, or not at all before the test ends.
        auto out = std::make_shared<EditorOutcome>();
        // Everything is passed as a parameter and nothing captured: the lambda is a temporary that
        // dies at the end of this statement, while its coroutine stays suspended. Parameters are
        // copied into the coroutine's frame and live as long as it does. The task is dropped on
        // purpose, as QCoro lets the coroutine run on without it.
        [](QWidget *c, QWidget *p, std::shared_ptr<EditorOutcome> o) -> QCoro::Task<void> {
            auto pushed = pushPage(c, p);
            auto value = co_await pushed;
            o->value = std::move(value);
            o->done = true;
        }(context, page, out);
        EXPECT_TRUE(test::waitUntil([&] { return page->isVisible(); }));
        return out;
    }
    // For pages that go on the fixture's stack. A page shown over some other widget uses push()
    // directly, because the check on stack->top() would not hold there.
    std::shared_ptr<EditorOutcome> open(QWidget *page) {
        auto out = push(stack->top(), page);
        EXPECT_EQ(stack->top(), page);
        return out;
    }

    // The page gets no parent here. It joins the window when it is pushed, and no test deletes it.
    ListInputPage *listPage(QStringList items) {
        return new ListInputPage(QStringLiteral("Bypass domain"), std::move(items), {}, cells.get());
    }

    // The texts of the title bar's buttons (icon buttons by their icon), in order.
    static QStringList bar(InputPageBase *page) {
        QStringList out;
        for (auto *b : page->actionButtons()) {
            if (!b->isVisible()) continue; // the buttons replaced are hidden at once, new ones shown next pass
            // A selection gives {"delete", "Select all"}, an icon button followed by a text
            // button; "replay" is the icon of the reset button.
            if (auto *icon = qobject_cast<IconButton *>(b)) out << QString::fromStdString(icon->iconName());
            else out << b->text();
        }
        return out;
    }

    // Empty while the page shows its empty state, as there is no list then. Fetch the rows again
    // after each change instead of keeping the pointers, since a change rebuilds them. The
    // static_cast relies on the page filling its list with this one row type.
    static QList<CommonSelectedInputListItem *> rows(InputPageBase *page) {
        QList<CommonSelectedInputListItem *> out;
        if (!page->list()) return out;
        for (auto *w : page->list()->rows()) out << static_cast<CommonSelectedInputListItem *>(w);
        return out;
    }

    // The add or edit dialog that is open, once it stands.
    AddDialog *dialog() const {
        // The result of the wait is not checked, so this can come back null or still hidden after
        // a timeout. Callers assert that it is not null before using it.
        AddDialog *d = nullptr;
        test::waitUntil([&] {
            d = window->findChild<AddDialog *>();
            return d && d->isVisible();
        });
        return d;
    }

    // Replaces the whole text, so a field that already holds a value needs no clearing first.
    static void type(OutlinedField *field, const QString &text) { field->editor()->setPlainText(text); }
};

// Sends the event straight to the target, without looking up what lies under the pointer. A drag
// therefore keeps reaching the tile that was pressed, however far the pointer goes. Positions are
// given in window coordinates and mapped afresh for each event, because the row or the list may
// have moved in between.
void sendMouse(QWidget *target, QEvent::Type type, QPoint windowPos, QWidget *window) {
    const QPointF local = target->mapFrom(window, windowPos);
    const QPointF global = window->mapToGlobal(windowPos);
    QMouseEvent event(type, local, local, global, Qt::LeftButton,
                      type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &event);
}

} // namespace

TEST(InputPageRules, TitleBarStates) {
    // A selection decides the state by itself; whether the values changed matters only when
    // nothing is selected.
    const struct {
        bool selectionEmpty;
        bool changed;
        InputTitleBarState state;
    } rows[] = {{true, false, InputTitleBarState::add},
                {true, true, InputTitleBarState::resetAndAdd},
                {false, false, InputTitleBarState::deleteAndSelectAll},
                {false, true, InputTitleBarState::deleteAndSelectAll}};
    for (const auto &r : rows) EXPECT_EQ(inputTitleBarState(r.selectionEmpty, r.changed), r.state);
}

TEST(InputPageRules, BackRules) {
    // The argument says whether the selection is empty: with rows selected, back clears them,
    // otherwise it leaves the page.
    EXPECT_EQ(inputBackAction(false), InputBackAction::clearSelection);
    EXPECT_EQ(inputBackAction(true), InputBackAction::leaveWithResult);
}

TEST(InputPageRules, DropIndexCountsTheLiftedRow) {
    // The result is an insertion index counted with the lifted row still in its place, so it runs
    // from 0 to 4 for four rows. Lifting row 0 to centre 80 passes the middle of row 1 at 75 and
    // gives 2, which puts it at index 1 once it is taken out. Lifting row 3 to centre 120 stays
    // above the middle of row 2 at 125 but below that of row 1, and also gives 2.
    const QList<int> tops{0, 50, 100, 150};
    const QList<int> heights{50, 50, 50, 50};
    const struct {
        int from;
        double centre;
        int drop;
    } rows[] = {
        {0, 25, 0},   // not moved
        {0, 80, 2},   // past the middle of row 1: one place down
        {0, 140, 3},  // past row 2: below it
        {0, 190, 4},  // to the end
        {3, 170, 3},  // not moved
        {3, 120, 2},  // above row 2's middle
        {3, 10, 0},   // to the top
        {1, 75, 1},   // on its own middle
    };
    for (const auto &r : rows) EXPECT_EQ(reorderDropIndex(tops, heights, r.from, r.centre), r.drop) << r.from << " " << r.centre;
}

TEST_F(InputPageTest, TitleBarFollowsSelectionAndChanges) {
    auto *page = listPage({QStringLiteral("a.com"), QStringLiteral("b.com")});
    auto out = open(page);
    const QString add = QStringLiteral("Add"), selectAll = QStringLiteral("Select all");
    // Waits rather than checks, because new buttons become visible one pass after they are made
    // and bar() skips hidden ones.
    EXPECT_TRUE(test::waitUntil([&] { return bar(page) == QStringList{add}; }));
    page->handleSelected(QStringLiteral("a.com"));
    ASSERT_TRUE(test::waitUntil([&] { return bar(page) == (QStringList{QStringLiteral("delete"), selectAll}); }));
    EXPECT_TRUE(rows(page)[0]->checkBox()->value());
    EXPECT_FALSE(rows(page)[1]->checkBox()->value());
    // The same call again takes the value out of the selection.
    page->handleSelected(QStringLiteral("a.com"));
    ASSERT_TRUE(test::waitUntil([&] { return bar(page) == QStringList{add}; }));
    // Index 2 is the end of a two-row list with the lifted row counted, so a.com ends up at index
    // 1.
    page->handleReorder(0, 2);
    EXPECT_EQ(page->items(), (QStringList{QStringLiteral("b.com"), QStringLiteral("a.com")}));
    EXPECT_TRUE(test::waitUntil([&] { return bar(page) == (QStringList{QStringLiteral("replay"), add}); }));
    // Moving back makes the values equal to the opened ones: the reset button goes.
    page->handleReorder(1, 0);
    EXPECT_TRUE(test::waitUntil([&] { return bar(page) == QStringList{add}; }));
}

// Every change rebuilds the title bar and the rows; a control pressed from the keyboard hands
// the keyboard to the control that replaces it, or to the title bar's last button when it
// went, never to a hidden or deleted one.
TEST_F(InputPageTest, TheKeyboardMovesToWhatReplacesThePressedControl) {
    auto *page = listPage({QStringLiteral("a.com"), QStringLiteral("b.com")});
    auto out = open(page);
    // Without an active window QApplication::focusWidget() returns null and every focus check
    // below would fail.
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    // The last step presses reset, which goes ahead only when the prompt is confirmed.
    resetAnswer = true;
    // Looks the button up by object name at each call, since the pointer from before a change may
    // belong to a button that has been replaced.
    const auto button = [page](const char *name) -> QWidget * {
        for (auto *b : page->actionButtons())
            if (b->objectName() == QLatin1String(name)) return b;
        return nullptr;
    };
    const auto checkBox = [page](int row) -> QWidget * {
        const auto shown = rows(page);
        return row < shown.size() ? shown[row]->checkBox() : nullptr;
    };
    // press and focus are functions, not pointers, so each looks up the control that exists when
    // it is called. The steps build on each other: one row is checked, then both, then none, then
    // the second row alone; deleting it leaves a changed list with the reset button, and the
    // confirmed reset brings both rows back.
    const struct Step {
        const char *what;
        std::function<QWidget *()> press;
        QStringList bar; // the title bar once the change is drawn
        std::function<QWidget *()> focus;
    } steps[] = {
        {"a row's check box", [&] { return checkBox(0); }, {"delete", "Select all"}, [&] { return checkBox(0); }},
        {"select all", [&] { return button("selectAll"); }, {"delete", "Select all"}, [&] { return button("selectAll"); }},
        {"select all again, which clears", [&] { return button("selectAll"); }, {"Add"}, [&] { return button("add"); }},
        {"the second row's check box", [&] { return checkBox(1); }, {"delete", "Select all"}, [&] { return checkBox(1); }},
        {"delete", [&] { return button("delete"); }, {"replay", "Add"}, [&] { return button("add"); }},
        {"reset, confirmed", [&] { return button("reset"); }, {"Add"}, [&] { return button("add"); }},
    };
    for (const auto &step : steps) {
        SCOPED_TRACE(step.what);
        QWidget *pressed = step.press();
        ASSERT_NE(pressed, nullptr);
        pressed->setFocus(Qt::TabFocusReason);
        // Space presses a focused button or check box, so this takes the keyboard's path and not
        // the mouse's.
        QTest::keyClick(pressed, Qt::Key_Space);
        ASSERT_TRUE(test::waitUntil([&] { return bar(page) == step.bar; })) << bar(page).join(u',').toStdString();
        test::spin(20ms);
        // Widgets given to deleteLater() are destroyed here, so keyboard focus left on a replaced
        // control would be lost and show up in the check below.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QWidget *expected = step.focus();
        ASSERT_NE(expected, nullptr);
        QWidget *focus = QApplication::focusWidget();
        EXPECT_EQ(focus, expected) << (focus ? focus->metaObject()->className() : "nothing");
        EXPECT_TRUE(expected->isVisible());
        // The control that takes the focus also needs a name for a screen reader to announce.
        EXPECT_FALSE(expected->accessibleName().isEmpty());
    }
    EXPECT_EQ(page->items(), (QStringList{QStringLiteral("a.com"), QStringLiteral("b.com")}));
    // Of the six steps only the reset asks; delete goes ahead without a prompt.
    EXPECT_EQ(resetAsked, 1);
}

TEST_F(InputPageTest, BackClearsTheSelectionFirstThenLeavesWithTheValues) {
    auto *page = listPage({QStringLiteral("a.com"), QStringLiteral("b.com"), QStringLiteral("c.com")});
    auto out = open(page);
    // A tap on a row while selecting toggles it instead of editing.
    rows(page)[0]->checkBox()->click();
    ASSERT_TRUE(test::waitUntil([&] { return page->selection() == QStringList{QStringLiteral("a.com")}; }));
    // With a selection in place, activating a row adds c.com to it. Without one the same call
    // opens the edit dialog, which is why no AddDialog may exist below.
    rows(page)[2]->tile()->activate();
    ASSERT_TRUE(test::waitUntil([&] { return page->selection().size() == 2; }));
    EXPECT_EQ(window->findChild<AddDialog *>(), nullptr);
    page->handleSelectAll();
    ASSERT_TRUE(test::waitUntil([&] { return page->selection().size() == 3; }));
    page->handleSelectAll(); // everything selected: select all clears
    ASSERT_TRUE(test::waitUntil([&] { return page->selection().isEmpty(); }));
    page->handleSelected(QStringLiteral("b.com"));
    ASSERT_TRUE(test::waitUntil([&] { return !page->selection().isEmpty(); }));

    EXPECT_TRUE(requestBack(page));
    ASSERT_TRUE(test::waitUntil([&] { return page->selection().isEmpty(); }));
    // Something that must not happen cannot be waited for, so the event loop gets time in which a
    // wrong departure would show.
    test::spin(50ms);
    EXPECT_FALSE(out->done);
    EXPECT_EQ(stack->top(), page);

    // The selection is empty by now, so the same request leaves the page this time.
    EXPECT_TRUE(requestBack(page));
    ASSERT_TRUE(test::waitUntil([&] { return out->done; }));
    ASSERT_TRUE(out->value.has_value());
    EXPECT_EQ(out->value->toStringList(), (QStringList{QStringLiteral("a.com"), QStringLiteral("b.com"), QStringLiteral("c.com")}))
        << "an unchanged list is handed back too";
}

TEST_F(InputPageTest, LongPressAndDragMovesARow) {
    auto *page = listPage({QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"), QStringLiteral("d")});
    auto out = open(page);
    auto *list = page->list();
    ASSERT_NE(list, nullptr);
    auto all = rows(page);
    auto *first = all[0];
    // All positions are taken in window coordinates before the drag starts, as the rows move once
    // it is under way.
    const QPoint start = first->mapTo(window.get(), QPoint(40, first->height() / 2));
    // Below the row at index 2: dropped at index 3, it ends at index 2.
    const QRect third(all[2]->mapTo(window.get(), QPoint()), all[2]->size());
    // The row is held at its middle, and this point is 4 pixels above the bottom edge of the third
    // row: past that row's middle, but not yet on d.
    const QPoint target(start.x(), third.bottom() - 4);
    sendMouse(first->tile(), QEvent::MouseButtonPress, start, window.get());
    // No event is sent here; keeping the button down until the long press time has run out is what
    // lifts the row.
    ASSERT_TRUE(test::waitUntil([&] { return list->dragging().has_value(); }));
    ASSERT_NE(list->dragProxy(), nullptr);
    // Lets the lift animation finish, so the moves start from a fully lifted row.
    ASSERT_TRUE(test::waitUntil([&] { return list->liftProgress() >= 1; }));
    // Moves in steps of 10 pixels as a hand would. The last step can stop short of the target, so
    // one more move lands exactly on it.
    for (int y = start.y(); y <= target.y(); y += 10) sendMouse(first->tile(), QEvent::MouseMove, QPoint(start.x(), y), window.get());
    sendMouse(first->tile(), QEvent::MouseMove, target, window.get());
    // The other rows slide to make room: b moved up to where a stood, d stayed.
    const int topOfA = 16;
    EXPECT_TRUE(test::waitUntil([&] {
        // With rows of height h, c slides from 16 + 2h to 16 + h and d stays at 16 + 3h. The gap
        // between them is c's own height plus the room kept for a.
        return all[1]->y() == topOfA && all[3]->y() == all[2]->y() + all[2]->height() + all[0]->height();
    }));
    sendMouse(first->tile(), QEvent::MouseButtonRelease, target, window.get());
    // The drag ends within the release event itself, while the new order of the items is waited
    // for.
    EXPECT_FALSE(list->dragging().has_value());
    ASSERT_TRUE(test::waitUntil([&] { return page->items() == (QStringList{"b", "c", "a", "d"}); }));
    // The press that lifted the row opened no editor.
    test::spin(50ms);
    EXPECT_EQ(window->findChild<AddDialog *>(), nullptr);
    EXPECT_TRUE(test::waitUntil([&] { return bar(page) == (QStringList{QStringLiteral("replay"), QStringLiteral("Add")}); }));
}

TEST_F(InputPageTest, ShortPressEditsAndMovingCancelsTheLongPress) {
    auto *page = listPage({QStringLiteral("a"), QStringLiteral("b")});
    auto out = open(page);
    auto *list = page->list();
    auto *row = rows(page)[0];
    const QPoint start = row->mapTo(window.get(), QPoint(40, row->height() / 2));
    sendMouse(row->tile(), QEvent::MouseButtonPress, start, window.get());
    // Moving 40 pixels while the long press is still pending turns the gesture into something
    // other than a lift.
    sendMouse(row->tile(), QEvent::MouseMove, start + QPoint(0, 40), window.get());
    // Waits beyond the full long press time, so a missing drag means it was cancelled and not that
    // it is still to come.
    test::spin(kReorderableListStyle.longPress + 200ms);
    EXPECT_FALSE(list->dragging().has_value());
    sendMouse(row->tile(), QEvent::MouseButtonRelease, start + QPoint(0, 40), window.get());
    EXPECT_EQ(page->items(), (QStringList{"a", "b"}));
}

TEST_F(InputPageTest, AddRefusesAValueTheListHolds) {
    // The empty string is a value like any other here, so adding a second one counts as a
    // duplicate.
    auto *page = listPage({QStringLiteral("a.com"), QString()});
    auto out = open(page);
    // No index means a new entry; an index would edit that one.
    page->handleAddOrEdit(std::nullopt);
    auto *d = dialog();
    ASSERT_NE(d, nullptr);
    // A list has no keys, so its dialog shows the value field alone.
    EXPECT_EQ(d->keyEdit(), nullptr);
    const QString exists = appLocalizations().existsTip(appLocalizations().value());
    const struct {
        const char *text;
        QString message;
    } refused[] = {{"a.com", exists}, {"", exists}}; // the list holds an empty value: reported as existing
    // Both attempts use the same dialog, which stays open with its error, and the accepted value
    // is typed into it afterwards.
    for (const auto &r : refused) {
        type(d->valueEdit(), QString::fromUtf8(r.text));
        static_cast<QAbstractButton *>(d->confirmButton())->click();
        test::spin(20ms);
        EXPECT_TRUE(d->isVisible()) << r.text;
        // An assertion and not an expectation, because the next check dereferences the error.
        ASSERT_TRUE(d->valueEdit()->error().has_value()) << r.text;
        EXPECT_EQ(*d->valueEdit()->error(), r.message) << r.text;
        // The dialog grows to show the message whole.
        EXPECT_TRUE(test::waitUntil([&] { return d->valueEdit()->height() >= d->valueEdit()->sizeHint().height(); })) << r.text;
    }
    EXPECT_EQ(page->items().size(), 2);
    type(d->valueEdit(), QStringLiteral("c.com"));
    static_cast<QAbstractButton *>(d->confirmButton())->click();
    ASSERT_TRUE(test::waitUntil([&] { return page->items().size() == 3; }));
    // A new value goes to the end of the list.
    EXPECT_EQ(page->items().last(), QStringLiteral("c.com"));
}

TEST_F(InputPageTest, EditKeepsAnUnchangedValueAndRefusesAnother) {
    auto *page = listPage({QStringLiteral("a.com"), QStringLiteral("b.com")});
    auto out = open(page);
    rows(page)[0]->tile()->activate(); // no selection: a tap edits
    auto *d = dialog();
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->valueEdit()->text(), QStringLiteral("a.com"));
    // b.com belongs to the other row, so it is refused just as when adding.
    type(d->valueEdit(), QStringLiteral("b.com"));
    static_cast<QAbstractButton *>(d->confirmButton())->click();
    test::spin(20ms);
    EXPECT_TRUE(d->isVisible());
    // Confirming a.com again is accepted: the value of the row being edited does not count as a
    // duplicate of itself.
    type(d->valueEdit(), QStringLiteral("a.com"));
    static_cast<QAbstractButton *>(d->confirmButton())->click();
    ASSERT_TRUE(test::waitUntil([&] { return window->findChild<AddDialog *>() == nullptr; }));
    EXPECT_EQ(page->items(), (QStringList{QStringLiteral("a.com"), QStringLiteral("b.com")}));
    // changed() is about the values, not about whether a dialog was confirmed, so the reset button
    // does not appear.
    EXPECT_FALSE(page->changed());
    EXPECT_TRUE(test::waitUntil([&] { return bar(page) == QStringList{QStringLiteral("Add")}; }));
}

TEST_F(InputPageTest, MapEditRefusesAnotherEntrysKeyAndAllowsRepeatedValues) {
    MapEntries hosts{{QStringLiteral("a.local"), QStringLiteral("10.0.0.1")}, {QStringLiteral("b.local"), QStringLiteral("10.0.0.2")}};
    auto *page = new MapInputPage(QStringLiteral("Hosts"), hosts, {}, {}, cells.get());
    auto out = open(page);
    EXPECT_EQ(rows(page)[0]->props().subtitle, QStringLiteral("10.0.0.1"));
    // Edits the second entry, b.local.
    page->handleAddOrEdit(1);
    auto *d = dialog();
    ASSERT_NE(d, nullptr);
    // A map's dialog has a key field as well, unlike the one for a list.
    ASSERT_NE(d->keyEdit(), nullptr);
    EXPECT_EQ(d->keyEdit()->text(), QStringLiteral("b.local"));
    type(d->keyEdit(), QStringLiteral("a.local"));
    static_cast<QAbstractButton *>(d->confirmButton())->click();
    test::spin(20ms);
    EXPECT_TRUE(d->isVisible());
    ASSERT_TRUE(d->keyEdit()->error().has_value());
    EXPECT_EQ(*d->keyEdit()->error(), appLocalizations().existsTip(appLocalizations().key()));
    // A new key in place, with a value the other entry holds.
    type(d->keyEdit(), QStringLiteral("c.local"));
    type(d->valueEdit(), QStringLiteral("10.0.0.1"));
    static_cast<QAbstractButton *>(d->confirmButton())->click();
    ASSERT_TRUE(test::waitUntil([&] { return page->changed(); }));
    // The edited entry keeps its place at index 1 although its key is new; comparing the whole map
    // in order checks that too.
    const MapEntries expected{{QStringLiteral("a.local"), QStringLiteral("10.0.0.1")}, {QStringLiteral("c.local"), QStringLiteral("10.0.0.1")}};
    EXPECT_EQ(page->entries(), expected);
    EXPECT_TRUE(requestBack(page));
    ASSERT_TRUE(test::waitUntil([&] { return out->done; }));
    ASSERT_TRUE(out->value.has_value());
    // The result travels in a QVariant and has to be taken out as the same MapEntries type the
    // page works with.
    EXPECT_EQ(out->value->value<MapEntries>(), expected);
}

TEST_F(InputPageTest, DeletingEverythingShowsTheEmptyStateAndReset) {
    // The value a stands twice on purpose: the selection holds values and not positions, so
    // selecting it once covers rows 0 and 2.
    auto *page = listPage({QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("a")});
    auto out = open(page);
    page->handleSelected(QStringLiteral("a"));
    ASSERT_TRUE(test::waitUntil([&] { return !page->selection().isEmpty(); }));
    // Repeated values are selected and deleted together.
    EXPECT_TRUE(rows(page)[2]->checkBox()->value());
    page->handleDelete();
    ASSERT_TRUE(test::waitUntil([&] { return page->items() == QStringList{QStringLiteral("b")}; }));
    page->handleSelectAll();
    ASSERT_TRUE(test::waitUntil([&] { return !page->selection().isEmpty(); }));
    page->handleDelete();
    // With the last row gone the list gives way to the empty state, and the reset button is the
    // way back to the three original values.
    ASSERT_TRUE(test::waitUntil([&] { return page->emptyState() != nullptr; }));
    EXPECT_TRUE(page->items().isEmpty());
    EXPECT_TRUE(page->selection().isEmpty());
    EXPECT_TRUE(test::waitUntil([&] { return bar(page) == (QStringList{QStringLiteral("replay"), QStringLiteral("Add")}); }));

    // Reset asks first; only Confirm resets.
    for (std::optional<bool> answer : {std::optional<bool>(), std::optional<bool>(false)}) {
        resetAnswer = answer;
        page->handleReset();
        // Time for a wrong reset to show; the list has to stay empty after a dismissed and after a
        // refused prompt.
        test::spin(20ms);
        EXPECT_TRUE(page->items().isEmpty());
    }
    resetAnswer = true;
    page->handleReset();
    // All three values are back, the repeated one included, as the reset restores the opened list
    // and not just its distinct values.
    ASSERT_TRUE(test::waitUntil([&] { return page->items().size() == 3; }));
    // One prompt for each of the three answers: dismissed, refused and confirmed.
    EXPECT_EQ(resetAsked, 3);
    EXPECT_TRUE(test::waitUntil([&] { return bar(page) == QStringList{QStringLiteral("Add")}; }));
    EXPECT_NE(page->list(), nullptr);
}

// The title bar's bin is named in the app's language, as its other buttons are.
TEST_F(InputPageTest, TheDeleteButtonIsNamedInTheAppsLanguage) {
    for (const char *tag : {"zh-CN", "en"}) {
        SCOPED_TRACE(tag);
        // The language is loaded before the page is made, so its buttons are built with the right
        // texts.
        AppLocalizations::load(Locale::fromTag(QString::fromLatin1(tag)));
        auto *page = listPage({QStringLiteral("a"), QStringLiteral("b")});
        auto out = open(page);
        page->handleSelected(QStringLiteral("a"));
        IconButton *bin = nullptr;
        // Waits for a visible bin, since a button that has been replaced may still be around but
        // hidden.
        ASSERT_TRUE(test::waitUntil([&] {
            for (auto *b : page->actionButtons())
                if (auto *icon = qobject_cast<IconButton *>(b); icon && b->isVisible() && icon->iconName() == "delete")
                    bin = icon;
            return bin != nullptr;
        }));
        EXPECT_EQ(bin->accessibleName(), appLocalizations().delete_());
        // The check above would also pass if loading the language had no effect, since both sides
        // would then agree on the wrong one. The literal words rule that out.
        EXPECT_EQ(bin->accessibleName(), QString::fromUtf8(std::string_view(tag) == "en" ? "Delete" : "删除"));
        // With a selection in place this one request clears it and does not leave the page, so the
        // next language's page opens on top of this one.
        requestBack(page);
        test::spin(20ms);
    }
}

TEST_F(InputPageTest, EmptyListShowsTheEmptyStateUntilAFirstValue) {
    auto *page = listPage({});
    auto out = open(page);
    ASSERT_NE(page->emptyState(), nullptr);
    EXPECT_TRUE(test::waitUntil([&] { return bar(page) == QStringList{QStringLiteral("Add")}; }));
    page->handleAddOrEdit(std::nullopt);
    auto *d = dialog();
    ASSERT_NE(d, nullptr);
    type(d->valueEdit(), QStringLiteral("1.1.1.1"));
    static_cast<QAbstractButton *>(d->confirmButton())->click();
    // The first value swaps the empty state for a list, so the two are not shown together.
    ASSERT_TRUE(test::waitUntil([&] { return page->list() != nullptr; }));
    EXPECT_EQ(page->emptyState(), nullptr);
    // Dismissing the dialog changes nothing.
    page->handleAddOrEdit(std::nullopt);
    d = dialog();
    ASSERT_NE(d, nullptr);
    // The request names the page but is taken by the dialog open over it; the page itself stays,
    // as out->done shows at the end.
    EXPECT_TRUE(requestBack(page));
    ASSERT_TRUE(test::waitUntil([&] { return window->findChild<AddDialog *>() == nullptr; }));
    EXPECT_EQ(page->items(), QStringList{QStringLiteral("1.1.1.1")});
    EXPECT_FALSE(out->done);
}

TEST_F(InputPageTest, SelectionCellGoesWithThePage) {
    auto *page = listPage({QStringLiteral("a")});
    auto out = open(page);
    // Copied now, since the page is gone by the time the ids are compared.
    const std::string id = page->pageId();
    page->handleSelected(QStringLiteral("a"));
    ASSERT_TRUE(test::waitUntil([&] { return !page->selection().isEmpty(); }));
    EXPECT_TRUE(requestBack(page));
    // The first request clears the selection and the second leaves. No wait lies between them, so
    // the selection must already be empty when the second is judged.
    EXPECT_TRUE(requestBack(page));
    ASSERT_TRUE(test::waitUntil([&] { return out->done; }));
    // A new opening starts with its own, empty selection.
    auto *again = listPage({QStringLiteral("a")});
    auto second = open(again);
    // The title and values are the same as before, so the ids differ by opening and not by
    // content.
    EXPECT_NE(again->pageId(), id);
    EXPECT_TRUE(again->selection().isEmpty());
}

TEST_F(InputPageTest, PageOnAnOverlayRouteKeepsItsBackRule) {
    // Without a page stack (as with the container transform on a narrow view) the page stands
    // on an overlay route: back requests still go through its rule and it still hands its
    // values back.
    QWidget bare;
    bare.resize(480, 800);
    bare.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&bare));
    auto *page = listPage({QStringLiteral("a")});
    // push() and not open(), as the page does not go on the fixture's stack. The bare widget is
    // local, so it and the page are destroyed before the cells.
    auto out = push(&bare, page);
    page->handleSelected(QStringLiteral("a"));
    ASSERT_TRUE(test::waitUntil([&] { return !page->selection().isEmpty(); }));
    // The request starts from the widget underneath and still has to reach the page's own rule:
    // the first clears the selection, the second leaves.
    EXPECT_TRUE(requestBack(&bare));
    ASSERT_TRUE(test::waitUntil([&] { return page->selection().isEmpty(); }));
    test::spin(50ms);
    EXPECT_FALSE(out->done);
    EXPECT_TRUE(requestBack(&bare));
    ASSERT_TRUE(test::waitUntil([&] { return out->done; }));
    ASSERT_TRUE(out->value.has_value());
    EXPECT_EQ(out->value->toStringList(), QStringList{QStringLiteral("a")});
}

TEST_F(InputPageTest, HoldingALiftedRowAtTheEdgeScrollsTheList) {
    // Low enough that the twenty rows do not fit and the list has something to scroll.
    window->resize(480, 400);
    QStringList many;
    for (int i = 0; i < 20; ++i) many << QStringLiteral("host-%1.local").arg(i);
    auto *page = listPage(many);
    auto out = open(page);
    auto *list = page->list();
    // A QScrollArea puts its widget inside the viewport, so the area is two parents up from the
    // list.
    auto *area = qobject_cast<QAbstractScrollArea *>(list->parentWidget()->parentWidget());
    ASSERT_NE(area, nullptr);
    // The scroll range is known only after layout, and without one the edge below would have
    // nothing to scroll.
    ASSERT_TRUE(test::waitUntil([&] { return area->verticalScrollBar()->maximum() > 0; }));
    auto *first = rows(page)[0];
    const QPoint start = first->mapTo(window.get(), QPoint(40, first->height() / 2));
    sendMouse(first->tile(), QEvent::MouseButtonPress, start, window.get());
    ASSERT_TRUE(test::waitUntil([&] { return list->dragging().has_value(); }));
    const QPoint edge = area->viewport()->mapTo(window.get(), QPoint(40, area->viewport()->height() - 4));
    // A single move to 4 pixels above the lower edge. No further events follow, so the scrolling
    // has to keep going while the pointer stays still.
    sendMouse(first->tile(), QEvent::MouseMove, edge, window.get());
    ASSERT_TRUE(test::waitUntil([&] { return area->verticalScrollBar()->value() == area->verticalScrollBar()->maximum(); }));
    sendMouse(first->tile(), QEvent::MouseButtonRelease, edge, window.get());
    // Dropped near the end of the list, far below the rows first in view.
    ASSERT_TRUE(test::waitUntil([&] { return page->items().first() != QStringLiteral("host-0.local"); }));
    // The exact place depends on where the row's centre lies when it is let go, so any of the last
    // three places, 17 to 19, will do.
    EXPECT_GE(page->items().indexOf(QStringLiteral("host-0.local")), 17);
}
