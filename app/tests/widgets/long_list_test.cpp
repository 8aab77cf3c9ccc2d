// The long-list view: its model against a cell (inserts, removes, moves and changes heard
// exactly), what a one-row change repaints, activation by mouse and keyboard, and the widget
// row painting like the list's row.
#include "l10n/app_localizations.h"
#include "state/cell.h"
#include "widgets/list/long_list.h"
#include "widgets/list/painted_items.h"
#include "widgets/style/view_context.h"

#include <QAbstractItemModelTester>
#include <QAccessible>
#include <QApplication>
#include <QImage>
#include <QLineEdit>
#include <QPaintEvent>
#include <QPainter>
#include <QVBoxLayout>
#include <QScreen>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <random>
#include <set>
#include <string>
#include <vector>

namespace novarel {
namespace {

// The key says which row an item is and the text is its content. Equality compares both, so a row
// with the same key and another text counts as a changed row, not as a new one.
struct Item {
    std::string key;
    std::string text;
    bool operator==(const Item &) const = default;
};

using Items = List<Item>;
using Model = RowsModel<Item>;

// The view points into the item's own string, so it is valid only as long as that item is.
std::string_view keyOf(const Item &item) { return item.key; }
QString textOf(const Item &item) { return QString::fromStdString(item.text); }

// Makes one row for each character, with the character as key and the character plus the suffix as
// text: items("ab", "!") gives a with "a!" and b with "b!".
Items items(const std::string &keys, const std::string &text = "") {
    std::vector<Item> out;
    for (char c : keys) out.push_back({std::string(1, c), std::string(1, c) + text});
    return Items(std::move(out));
}

// With keys of one character the result has one letter per row, so it can be compared with the
// string the rows were made from.
std::string keysOf(const Model &model) {
    std::string out;
    for (int i = 0; i < model.count(); ++i) out += model.at(i).key;
    return out;
}

// Replays the model's signals on a list of its own, the way a view follows the model, and
// writes a log of them.
class Follower {
public:
    // Starts from the rows the model holds now, so a follower made after the first setRows logs
    // only later updates. The connections capture this and are not cut when the follower goes, so
    // the model must not change after that.
    explicit Follower(Model &model) : model_(model), shown_(keysOf(model)) {
        QObject::connect(&model, &QAbstractItemModel::rowsInserted, [this](const QModelIndex &, int first, int last) {
            // The model already holds the new rows when the signal arrives, so their keys are read
            // from it. Going upwards keeps each insert position valid, since the rows before it
            // are in place by then.
            for (int row = first; row <= last; ++row) shown_.insert(shown_.begin() + row, model_.at(row).key[0]);
            log_ += "+" + std::to_string(first) + "-" + std::to_string(last) + " ";
        });
        QObject::connect(&model, &QAbstractItemModel::rowsRemoved, [this](const QModelIndex &, int first, int last) {
            // The signal's range includes its last row, while erase stops before its end, hence
            // the + 1.
            shown_.erase(shown_.begin() + first, shown_.begin() + last + 1);
            log_ += "-" + std::to_string(first) + "-" + std::to_string(last) + " ";
        });
        QObject::connect(&model, &QAbstractItemModel::rowsMoved,
                         [this](const QModelIndex &, int start, int end, const QModelIndex &, int dest) {
                             const std::string moving = shown_.substr(start, end - start + 1);
                             shown_.erase(start, end - start + 1);
                             // Qt gives the destination as a row number from before the move. Once
                             // the moving rows are taken out, a destination below them lies that
                             // many rows higher: row 0 moved to 5 is put back at index 4.
                             const int at = dest > start ? dest - (end - start + 1) : dest;
                             shown_.insert(at, moving);
                             log_ += "m" + std::to_string(start) + ">" + std::to_string(dest) + " ";
                         });
        // Only the log hears of a changed row, because the follower's own list holds keys and a
        // content change leaves those alone.
        QObject::connect(&model, &QAbstractItemModel::dataChanged, [this](const QModelIndex &a, const QModelIndex &b) {
            log_ += "c" + std::to_string(a.row()) + "-" + std::to_string(b.row()) + " ";
        });
        QObject::connect(&model, &QAbstractItemModel::modelReset, [this] {
            // A reset names no rows, so the follower has to read everything again.
            shown_ = keysOf(model_);
            log_ += "reset ";
        });
    }
    const std::string &shown() const { return shown_; }
    // Hands out the log and leaves it empty, so the next update is logged by itself.
    std::string takeLog() { return std::exchange(log_, {}); }

private:
    Model &model_;
    std::string shown_;
    std::string log_;
};

// Begins with five rows whose texts equal their keys, so a test can change one and know exactly
// what differs.
class ItemsCell : public state::Notifier<Items> {
public:
    Items build() override { return items("abcde"); }
};
const state::NotifierProvider<ItemsCell> itemsProvider{"itemsProvider", state::kept};

// The state before is given by keys alone; the state after is a full list, because some cases
// change texts under unchanged keys.
struct Case {
    const char *name;
    std::string before;
    Items after;
    std::string log;
};

// In the log + is an insert, - a removal, m a move and c a change. Ranges include both ends, and
// each number counts rows as they stand when that step is announced, not as they stood before the
// update.
TEST(LongListModel, HearsExactlyWhatChanged) {
    Items changedC({{"a", "a"}, {"b", "b"}, {"c", "C!"}, {"d", "d"}, {"e", "e"}});
    Items changedBD({{"a", "a"}, {"b", "B"}, {"c", "C"}, {"d", "D"}, {"e", "e"}});
    // Scattered removals run from the back, so 4, 2 and 0 are still the old row numbers; inserts
    // run from the front, so y goes in at 3 after x has taken 1. The swap takes two moves: abcde
    // becomes adbce with 3>1, then adcbe with 2>4. A key doubled among the new rows ends in a
    // reset, whereas a double of a kept row is inserted as a row of its own.
    const std::vector<Case> cases = {
        {"append", "abc", items("abcde"), "+3-4 "},
        {"prepend", "abc", items("xyabc"), "+0-1 "},
        {"insert in the middle", "abc", items("axbyc"), "+1-1 +3-3 "},
        {"remove a run", "abcdef", items("aef"), "-1-3 "},
        {"remove scattered", "abcdef", items("bdf"), "-4-4 -2-2 -0-0 "},
        {"trim the front and append (a log)", "abcde", items("cdefg"), "-0-1 +3-4 "},
        {"one row changed", "abcde", changedC, "c2-2 "},
        {"neighbouring rows changed", "abcde", changedBD, "c1-3 "},
        {"a row moved up", "abcde", items("eabcd"), "m4>0 "},
        {"a row moved down", "abcde", items("bcdea"), "m0>5 "},
        {"two rows swapped", "abcde", items("adcbe"), "m3>1 m2>4 "},
        {"a key repeated among the new rows", "abc", items("axxc"), "reset "},
        {"a key repeated beside kept rows", "abc", items("abca"), "+3-3 "},
        {"everything replaced", "abc", items("xyz"), "-0-2 +0-2 "},
        {"emptied", "abc", Items(), "-0-2 "},
        {"filled from empty", "", items("ab"), "+0-1 "},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Model model(keyOf, textOf);
        // The tester checks the model's answers and signals against Qt's rules at each step, and
        // its fatal mode ends the run at the first breach.
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
        model.setRows(items(c.before));
        // Made after the first fill, so that the log starts with the update under test.
        Follower follower(model);
        model.setRows(c.after);
        EXPECT_EQ(follower.takeLog(), c.log);
        // Three separate checks: replaying the signals leads to the model's rows, the model has
        // the wanted keys in the wanted order, and the items agree in their texts as well, which
        // the keys alone would not show.
        EXPECT_EQ(follower.shown(), keysOf(model));
        std::string expected;
        for (const auto &item : c.after) expected += item.key;
        EXPECT_EQ(keysOf(model), expected);
        for (int i = 0; i < model.count(); ++i) EXPECT_EQ(model.at(i), c.after[i]);
    }
}

TEST(LongListModel, TheSameStorageOrEqualRowsSayNothing) {
    Model model(keyOf, textOf);
    const Items rows = items("abc");
    model.setRows(rows);
    Follower follower(model);
    // First the very same list is set again, then an equal one built anew; neither may reach a
    // view as a change.
    model.setRows(rows);
    model.setRows(items("abc"));
    EXPECT_EQ(follower.takeLog(), "");
}

TEST(LongListModel, ManyMovesBecomeOneReset) {
    std::vector<Item> forward;
    for (int i = 0; i < 90; ++i) forward.push_back({std::to_string(i), "x"});
    std::vector<Item> backward(forward.rbegin(), forward.rend());
    // These keys can have two digits, so the function returns a string of its own and the model is
    // told the key type.
    RowsModel<Item, std::string> model([](const Item &i) { return i.key; }, textOf);
    model.setRows(Items(forward));
    QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
    QSignalSpy moves(&model, &QAbstractItemModel::rowsMoved);
    model.setRows(Items(backward));
    EXPECT_EQ(resets.count(), 1);
    // Moves may be announced before the model gives up on them, but no more than its limit; the
    // single reset then covers the rest.
    EXPECT_LE(moves.count(), LongListModel::maxMovesPerUpdate);
    // In reverse order row i holds the key 89 - i, which shows that the rows are right after the
    // reset too.
    for (int i = 0; i < 90; ++i) EXPECT_EQ(model.at(i).key, std::to_string(89 - i));
}

// Random edits: whatever the update, a view that follows the signals ends up showing the
// new rows, and the model stays consistent at every step.
TEST(LongListModel, RandomUpdatesKeepFollowersInStep) {
    // The seed is fixed, so a failing round comes up again in the next run.
    std::mt19937 random(7);
    const std::string alphabet = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    Model model(keyOf, textOf);
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    // One follower lives through all 400 rounds and starts on an empty model, so a wrong signal in
    // one round is not hidden by a fresh start in the next.
    Follower follower(model);
    for (int round = 0; round < 400; ++round) {
        std::string keys = alphabet;
        std::shuffle(keys.begin(), keys.end(), random);
        // There are 62 characters, so a round keeps 0 to 61 keys, the empty list included. They
        // are cut from a shuffled alphabet, so no key occurs twice.
        keys.resize(random() % alphabet.size());
        // Mostly small changes: keep a sorted prefix so that moves stay few.
        if (round % 3 != 0) std::sort(keys.begin(), keys.begin() + static_cast<long>(keys.size() / 2));
        std::vector<Item> rows;
        // One of three text endings is drawn for each row, so a key kept from the round before
        // sometimes has a new text and sometimes the old one.
        for (char c : keys) rows.push_back({std::string(1, c), std::string(1, c) + std::to_string(random() % 3)});
        model.setRows(Items(rows));
        // ASSERT stops at the first round that goes wrong; later rounds would build on a state
        // that is already off.
        ASSERT_EQ(keysOf(model), keys);
        ASSERT_EQ(follower.shown(), keys);
        for (std::size_t i = 0; i < rows.size(); ++i) ASSERT_EQ(model.at(static_cast<int>(i)), rows[i]);
    }
}

TEST(LongListModel, FollowsACell) {
    state::Container cells;
    // Created with new so that the test can end the model's life while the container is still
    // there.
    auto *model = new Model(keyOf, textOf);
    model->watch(cells, itemsProvider, [](const Items &rows) { return rows; });
    // The watch delivers the cell's present value at once, so the rows are there before the first
    // update.
    EXPECT_EQ(keysOf(*model), "abcde");
    Follower follower(*model);
    cells.notifier(itemsProvider).update([](const Items &rows) {
        auto v = rows.toVector();
        v[1].text = "changed";
        v.push_back({"f", "f"});
        return Items(std::move(v));
    });
    // The new row is announced before the changed one, and the numbers of the change count the
    // rows as they are after the insert.
    EXPECT_EQ(follower.takeLog(), "+5-5 c1-1 ");
    EXPECT_EQ(model->at(1).text, "changed");
    // The follower stays in scope but is not used again; its reference to the model is dead from
    // here on.
    delete model;
    // The watch ended with the model.
    cells.notifier(itemsProvider).setValue(items("z"));
}

// ---- The view ----

struct Painted {
    // Gets one entry for each call of the painter, in painting order, so a row painted twice is
    // listed twice.
    std::vector<std::string> keys;
    // Holds the state given with each call, at the same index as its key.
    std::vector<RowState> states;
};

// The painter keeps a reference to the record, which must therefore outlive the list that paints
// with it. The tests declare the record first, so it is destroyed last.
RowPainter<Item> recordingPainter(Painted &painted, int height = 30) {
    return RowPainter<Item>{.paint =
                                [&painted](QPainter &p, const QRect &r, const Item &item, const RowState &state) {
                                    painted.keys.push_back(item.key);
                                    painted.states.push_back(state);
                                    p.fillRect(r, state.hovered ? Qt::gray : Qt::white);
                                    p.setPen(Qt::black);
                                    p.drawText(r, Qt::AlignLeft | Qt::AlignVCenter, QString::fromStdString(item.text));
                                },
                            .rowHeight = height,
                            .heightOf = {}};
}

// Handling one event can post another, such as a layout that asks for a paint, so a few rounds are
// run. It does not wait for time to pass, so a timer that is not yet due may be left over.
void settle() {
    for (int i = 0; i < 5; ++i) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
}

// Lets delayed layouts and paints run until a round paints nothing more.
void settleUntilQuiet(Painted &painted) {
    // A round of 20 ms also lets short timers fire. The number of rounds is bounded, so a list
    // that never stops painting ends the wait after about a second instead of hanging the test.
    for (int round = 0; round < 50; ++round) {
        const std::size_t before = painted.keys.size();
        QTest::qWait(20);
        if (painted.keys.size() == before) return;
    }
}

TEST(LongListView, AOneRowChangeRepaintsOnlyThatRow) {
    Painted painted;
    LongList<Item> list(keyOf, textOf, recordingPainter(painted));
    list.resize(300, 200);
    list.rows().setRows(items("abcdefghij"));
    list.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&list));
    settleUntilQuiet(painted);
    ASSERT_FALSE(painted.keys.empty());
    // Drops the paints from showing the window, so that what follows belongs to the change alone.
    painted.keys.clear();

    auto rows = list.rows().rows().toVector();
    rows[3].text = "D changed";
    list.rows().setRows(Items(rows));
    // The repaint arrives through the event loop, so the test waits for the first one; settling
    // afterwards gives a repaint too many the chance to show up as well.
    QTRY_VERIFY(!painted.keys.empty());
    settle();
    // Compared as sets, because the same row may be painted more than once but no other row may be
    // painted at all.
    EXPECT_EQ(std::set<std::string>(painted.keys.begin(), painted.keys.end()), std::set<std::string>{"d"});

    // Two neighbouring rows: those two only.
    painted.keys.clear();
    rows[4].text = "E changed";
    rows[5].text = "F changed";
    list.rows().setRows(Items(rows));
    QTRY_VERIFY(!painted.keys.empty());
    settle();
    EXPECT_EQ(std::set<std::string>(painted.keys.begin(), painted.keys.end()), (std::set<std::string>{"e", "f"}));
}

// Hands every event a watched object receives to a function.
class EventRecorder : public QObject {
public:
    // Installs itself as the filter. Qt drops a filter that is destroyed, so a recorder may go
    // before the object it watches.
    EventRecorder(QObject *watched, std::function<void(QEvent *)> record) : record_(std::move(record)) {
        watched->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *, QEvent *event) override {
        // False passes the event on, so recording does not keep the watched object from handling
        // it.
        record_(event);
        return false;
    }

private:
    std::function<void(QEvent *)> record_;
};

// A model told which part of a row a change touched, and a view told where that part lies:
// only that area of each changed row on screen is repainted. A change of the whole row, or of
// a part the view has no area for, repaints the whole row; a row off screen, nothing.
TEST(LongListView, AChangeOfOnePartOfARowRepaintsOnlyThatPart) {
    Painted painted;
    LongList<Item> list(keyOf, textOf, recordingPainter(painted));
    // Parts are numbered above Qt::UserRole so that they do not collide with Qt's own data roles;
    // 0 stands for the whole row.
    constexpr int tail = Qt::UserRole + 1, unplaced = Qt::UserRole + 2;
    // A text that keeps its first letter changed its tail; one ending in "!" a part with no area.
    list.rows().setChangedPart([](const Item &was, const Item &now) {
        // The ending has to be tested first: "f!" also keeps the first letter of "f" and would
        // otherwise count as a change of the tail.
        if (now.text.ends_with('!')) return unplaced;
        return was.text.substr(0, 1) == now.text.substr(0, 1) ? tail : 0;
    });
    const auto tailArea = [](const QRect &row) { return QRect(row.left() + 100, row.top() + 5, 50, 10); };
    // An empty rectangle is this view's answer for a part it has no place for.
    list.setPartArea([&](int part, const QRect &row) { return part == tail ? tailArea(row) : QRect(); });
    list.resize(300, 200);
    list.rows().setRows(items("abcdefghij"));
    list.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&list));
    settleUntilQuiet(painted);
    QRegion repainted;
    // The rows are painted on the viewport, so its paint events and not the list's are the ones to
    // collect. Their regions are joined, as one change may be painted in several events.
    EventRecorder recorder(list.viewport(), [&](QEvent *event) {
        if (event->type() == QEvent::Paint) repainted += static_cast<QPaintEvent *>(event)->region();
    });

    struct Case {
        const char *name;
        std::vector<std::pair<int, std::string>> texts; // row, new text
        std::vector<int> tails, wholes;                   // rows repainted in part, whole
    };
    // Texts carry over from case to case: row 2 is already "x" when it becomes "y", and counts as
    // wholly changed because of its first letter. Row 9 starts at 9 * 30 = 270, below a view 200
    // high.
    const Case cases[] = {
        {"two tails", {{3, "d1"}, {4, "e1"}}, {3, 4}, {}},
        {"a first letter", {{2, "x"}}, {}, {2}},
        {"a part without an area", {{5, "f!"}}, {}, {5}},
        {"a tail beside a whole row", {{1, "b2"}, {2, "y"}}, {1}, {2}},
        {"a row off screen", {{9, "j1"}}, {}, {}},
    };
    auto rows = list.rows().rows().toVector();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        settle();
        // Emptied only after settling, so a paint left over from the case before is not counted
        // here.
        repainted = QRegion();
        for (const auto &[row, text] : c.texts) rows[static_cast<std::size_t>(row)].text = text;
        list.rows().setRows(Items(rows));
        settle();
        QRegion expected;
        for (const int row : c.tails) expected += tailArea(list.rowRect(row));
        for (const int row : c.wholes) expected += list.rowRect(row);
        // The regions must be equal, so a missing area and one pixel too many both fail.
        EXPECT_EQ(repainted, expected);
    }
}

TEST(LongListView, ScrollsByPixelsAndPaintsOnlyVisibleRows) {
    Painted painted;
    LongList<Item> list(keyOf, textOf, recordingPainter(painted, 40));
    list.resize(300, 200);
    std::vector<Item> many;
    for (int i = 0; i < 5000; ++i) many.push_back({std::to_string(i), "row " + std::to_string(i)});
    list.rows().setRows(Items(many));
    list.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&list));
    settle();
    // A view of 200 shows five rows of 40, or six when the first and last are cut, so the bound
    // allows about two full paints and is still far from 5000 rows.
    EXPECT_LE(painted.keys.size(), 12u);
    // The 13 pixels beyond a multiple of 40 show that scrolling goes by pixels: row 4000 stays the
    // first visible row, with its top at -13.
    list.verticalScrollBar()->setValue(4000 * 40 + 13);
    settle();
    EXPECT_EQ(list.firstVisibleRow(), 4000);
    EXPECT_EQ(list.rowRect(4000).top(), -13);
    painted.keys.clear();
    // Paints at once, so the record can be read without running the event loop first.
    list.viewport()->repaint();
    EXPECT_LE(painted.keys.size(), 7u);
    EXPECT_EQ(painted.keys.front(), "4000");

    // A row far off screen changes: nothing to repaint now, the new content when it shows.
    QSignalSpy changes(&list.rows(), &QAbstractItemModel::dataChanged);
    // One of the two changed rows is on screen and the other is not. Just one change is announced,
    // that of row 4001; row 10 gets its new text in the model without a signal.
    many[10].text = "row ten, changed";
    many[4001].text = "row 4001, changed";
    list.rows().setRows(Items(many));
    ASSERT_EQ(changes.count(), 1);
    EXPECT_EQ(changes[0][0].value<QModelIndex>().row(), 4001);
    list.verticalScrollBar()->setValue(10 * 40);
    settle();
    EXPECT_EQ(list.rows().at(list.firstVisibleRow()).text, "row ten, changed");
    EXPECT_EQ(list.model()->data(list.model()->index(10, 0), Qt::DisplayRole).toString(), "row ten, changed");
}

TEST(LongListView, ActivatesByClickAndByKeyboardButNotHeaders) {
    Painted painted;
    LongList<Item> list(keyOf, textOf, recordingPainter(painted));
    list.resize(300, 300);
    list.rows().setRows(items("hab"));
    // The row "h" plays the header, which neither a click nor a key may activate.
    list.setActivatable([](const Item &item) { return item.key != "h"; });
    std::vector<std::pair<std::string, int>> activated;
    list.onActivate([&activated](const Item &item, int row) { activated.emplace_back(item.key, row); });
    list.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&list));
    settle();

    // The click on row 2 activates it and the one on the header does not, which leaves one entry.
    QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, list.rowRect(2).center());
    QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, list.rowRect(0).center());
    ASSERT_EQ(activated.size(), 1u);
    EXPECT_EQ(activated[0], std::make_pair(std::string("b"), 2));

    // A press that leaves its row before the release activates nothing.
    QTest::mousePress(list.viewport(), Qt::LeftButton, {}, list.rowRect(1).center());
    QTest::mouseMove(list.viewport(), list.rowRect(2).center());
    QTest::mouseRelease(list.viewport(), Qt::LeftButton, {}, list.rowRect(2).center());
    EXPECT_EQ(activated.size(), 1u);

    list.setFocus();
    // Return acts on the row made current here; Down goes on to row 2 and Space acts there. With
    // the click from before that makes three entries.
    list.setCurrentIndex(list.model()->index(1, 0));
    QTest::keyClick(&list, Qt::Key_Return);
    QTest::keyClick(&list, Qt::Key_Down);
    QTest::keyClick(&list, Qt::Key_Space);
    ASSERT_EQ(activated.size(), 3u);
    EXPECT_EQ(activated[1], std::make_pair(std::string("a"), 1));
    EXPECT_EQ(activated[2], std::make_pair(std::string("b"), 2));
    // The header never takes the keyboard.
    QTest::keyClick(&list, Qt::Key_Home);
    // Home asks for the first row, but that one is the header, so the current row must be another.
    EXPECT_NE(list.currentIndex().row(), 0);
}

TEST(LongListView, TheWidgetRowPaintsLikeTheListRow) {
    // Whatever the pointer hovers, both paint the same idle row.
    const RowPainter<Item> painter{.paint =
                                       [](QPainter &p, const QRect &r, const Item &item, const RowState &) {
                                           p.fillRect(r, Qt::white);
                                           p.setPen(Qt::black);
                                           p.drawText(r, Qt::AlignLeft | Qt::AlignVCenter, QString::fromStdString(item.text));
                                       },
                                   .rowHeight = 36,
                                   .heightOf = {}};
    LongList<Item> list(keyOf, textOf, painter);
    list.resize(240, 100);
    list.rows().setRows(items("q", " text"));
    list.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&list));
    settle();
    // Only the rectangle of the row is taken, because the viewport also shows the empty area below
    // it.
    const QImage fromList = list.viewport()->grab(list.rowRect(0)).toImage();

    RowWidget<Item> widget(painter, Item{"q", "q text"});
    // The width comes from the viewport and not from the list, which may lose some of its own to a
    // frame or scroll bar.
    widget.resize(list.viewport()->width(), widget.sizeHint().height());
    const QImage fromWidget = widget.grab().toImage();
    ASSERT_EQ(fromList.size(), fromWidget.size());
    // Both images are brought to one format first, so the comparison is about pixels and not about
    // how they are stored.
    EXPECT_EQ(fromList.convertToFormat(QImage::Format_ARGB32), fromWidget.convertToFormat(QImage::Format_ARGB32));

    // A different row paints differently: the comparison can fail.
    widget.setRow(Item{"q", "other"});
    EXPECT_NE(widget.grab().toImage().convertToFormat(QImage::Format_ARGB32),
              fromList.convertToFormat(QImage::Format_ARGB32));
}

TEST(LongListView, PerRowHeightsFollowTheRows) {
    Painted painted;
    RowPainter<Item> painter = recordingPainter(painted);
    // The height depends on the text, so changing a row's content can move every row below it.
    painter.heightOf = [](const Item &item, int) { return item.text.size() > 3 ? 60 : 20; };
    LongList<Item> list(keyOf, textOf, painter);
    list.resize(200, 300);
    list.rows().setRows(Items({{"a", "a"}, {"b", "long b"}, {"c", "c"}}));
    list.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&list));
    settle();
    EXPECT_EQ(list.rowRect(0).height(), 20);
    EXPECT_EQ(list.rowRect(1).height(), 60);
    // The third row starts at 20 + 60 = 80. Once the first text is longer than three characters it
    // starts at 60 + 60 = 120.
    EXPECT_EQ(list.rowRect(2).top(), 80);
    list.rows().setRows(Items({{"a", "long a"}, {"b", "long b"}, {"c", "c"}}));
    QTRY_COMPARE(list.rowRect(2).top(), 120);
}

TEST(LongListView, OverlayPaintsAboveTheRows) {
    Painted painted;
    LongList<Item> list(keyOf, textOf, recordingPainter(painted));
    list.resize(200, 200);
    list.rows().setRows(items("abcdefghijkl"));
    int overlays = 0;
    // A starting value that cannot be mistaken for the row the test expects.
    int firstRowSeen = -2;
    list.setOverlayPainter([&](QPainter &p, const LongListView &view) {
        ++overlays;
        firstRowSeen = view.firstVisibleRow();
        p.fillRect(QRect(0, 0, view.viewport()->width(), 10), Qt::red);
    });
    list.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&list));
    settle();
    EXPECT_GT(overlays, 0);
    // With rows of 30, row 2 covers 60 to 90, so at 65 it is the first one visible.
    list.verticalScrollBar()->setValue(65);
    settle();
    EXPECT_EQ(firstRowSeen, 2);
    const QImage image = list.viewport()->grab().toImage();
    // The band lies at a fixed place in the viewport, so the pixel is red only if the overlay is
    // painted after the rows that scrolled under it.
    EXPECT_EQ(image.pixelColor(5, 5), QColor(Qt::red));
}


// A page that paints its own colour and notes where it was asked to paint.
class BackdropPage : public QWidget {
public:
    explicit BackdropPage(QColor colour) : colour_(colour) {}
    // Adds up the painted regions until a test empties it.
    QRegion painted;

protected:
    void paintEvent(QPaintEvent *event) override {
        // The event's region is noted rather than the whole rectangle, since Qt leaves out what an
        // opaque child covers, and that is the difference to be seen.
        painted += event->region();
        QPainter(this).fillRect(rect(), colour_);
    }

private:
    QColor colour_;
};

// A list with a backdrop is opaque: its frames must be the ones the transparent list gave
// over its page (below the last row, under a row half scrolled out, with no rows at all),
// and the page under it must no longer be painted where the list lies.
TEST(LongListView, AListWithABackdropPaintsWhatItShowedOverItsPageAndHidesThePage) {
    const QColor page(0x30, 0x60, 0x90);
    struct Case {
        const char *name;
        int rows;
        int scroll;
    };
    // The scroll bar holds a value to its range, so 1 << 20 means the end whatever the total
    // height is.
    const Case cases[] = {{"fewer rows than the view holds", 3, 0},
                          {"a row half scrolled out at the top", 40, 57},
                          {"scrolled to the end", 40, 1 << 20},
                          {"no rows", 0, 0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        bool fillUnder = false; // a list with a backdrop has its rows paint the colour under them
        // The painter reads the flag by reference, so the same list can be switched to filling its
        // rows without a new painter.
        RowPainter<Item> painter{.paint =
                                     [&](QPainter &p, const QRect &r, const Item &item, const RowState &) {
                                         if (fillUnder) p.fillRect(r, page);
                                         p.setPen(Qt::white);
                                         p.drawText(r.adjusted(6, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter,
                                                    QString::fromStdString(item.text));
                                         p.fillRect(QRect(r.right() - 20, r.top() + 4, 12, r.height() - 8), Qt::yellow);
                                     },
                                 .rowHeight = 30,
                                 .heightOf = [](const Item &item, int) { return item.key.size() % 2 ? 26 : 37; }};
        BackdropPage host(page);
        // The host owns the list and deletes it, so a raw pointer is enough.
        auto *list = new LongList<Item>(keyOf, textOf, painter, &host);
        list->setFrameShape(QFrame::NoFrame);
        auto *layout = new QVBoxLayout(&host);
        // The margins leave strips of the page uncovered on each side, so the page still has
        // something of its own to paint.
        layout->setContentsMargins(12, 20, 12, 8);
        layout->addWidget(list);
        std::vector<Item> rows;
        // The number makes the key unique, and the varying count of k changes its length and so
        // the row height: "k0" has two characters and gives 37, "kk1" has three and gives 26.
        for (int i = 0; i < c.rows; ++i) rows.push_back({std::string(static_cast<std::size_t>(i % 3 + 1), 'k') + std::to_string(i), "row " + std::to_string(i)});
        list->rows().setRows(Items(std::move(rows)));
        host.resize(260, 240);
        host.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
        settle();
        list->verticalScrollBar()->setValue(c.scroll);
        settle();

        const QImage transparent = host.grab().toImage();
        // Set together with the backdrop: an opaque viewport no longer has the page's colour
        // behind its rows, so they must fill it in themselves.
        fillUnder = true;
        list->setBackdrop([&] { return page.rgba(); });
        settle();
        // This attribute tells Qt that the viewport covers all its pixels, which lets Qt skip
        // painting the page behind it.
        EXPECT_TRUE(list->viewport()->testAttribute(Qt::WA_OpaquePaintEvent));
        const QImage opaque = host.grab().toImage();
        EXPECT_EQ(opaque, transparent);

        // Scrolled a few steps on screen, where an opaque view moves its pixels and paints only
        // the strip uncovered: the window shows what painting it afresh gives.
        const int scrolled = list->verticalScrollBar()->value();
        // The steps go both ways, so strips are uncovered at the bottom and at the top. Where the
        // rows fit the view, the scroll bar has no room and the value stays.
        for (const int step : {13, 13, -29, 7}) {
            list->verticalScrollBar()->setValue(list->verticalScrollBar()->value() + step);
            settle();
        }
        // Reads the pixels that are on the screen, whereas host.grab() paints everything anew; a
        // strip that was moved wrongly shows only in the first. The format without alpha makes the
        // two comparable.
        const QImage onScreen = host.screen()->grabWindow(host.winId()).toImage().convertToFormat(QImage::Format_RGB32);
        EXPECT_EQ(onScreen, host.grab().toImage().convertToFormat(QImage::Format_RGB32));
        // Goes back to the saved position, because the last comparison of the case is made with
        // the image taken there.
        list->verticalScrollBar()->setValue(scrolled);
        settle();

        host.painted = QRegion();
        host.repaint();
        // Translated to the host's coordinates, the ones in which the page notes its painted
        // region.
        const QRect viewport(list->viewport()->mapTo(&host, QPoint(0, 0)), list->viewport()->size());
        EXPECT_FALSE(host.painted.isEmpty()) << "the page's margins are still its own";
        EXPECT_FALSE(host.painted.intersects(viewport)) << "the page is painted under the list";

        // Without the backdrop the list is transparent again.
        fillUnder = false;
        // An empty function takes the backdrop away.
        list->setBackdrop({});
        settle();
        EXPECT_FALSE(list->viewport()->testAttribute(Qt::WA_OpaquePaintEvent));
        EXPECT_EQ(host.grab().toImage(), transparent);
    }
}

// ---- Moving rows ----

// A list whose owner stores each move as the rows' owner does: the gap rule, then new rows.
struct MovableList {
    // Declared before the list that records into it, so it is destroyed after the list.
    Painted painted;
    LongList<Item> list{keyOf, textOf, recordingPainter(painted, 30)};
    std::vector<std::pair<int, int>> moves;
    std::vector<std::string> activated;

    // The callbacks capture this, so the object has to stay where it was built.
    explicit MovableList(const std::string &keys) {
        list.resize(300, 300);
        list.rows().setRows(items(keys));
        list.onActivate([this](const Item &item, int) { activated.push_back(item.key); });
        // The list reports the wish to move and this callback carries it out: it takes the row
        // out, puts it back and sets the new rows, from which the view then follows.
        list.setReorderable([this](int from, int gap) {
            moves.emplace_back(from, gap);
            auto rows = list.rows().rows().toVector();
            const Item moving = rows[static_cast<std::size_t>(from)];
            rows.erase(rows.begin() + from);
            // The gap is counted with the row still in place. For row 1 and gap 4 in abcde the
            // erase leaves acde, and b goes in at 3, giving acdbe.
            rows.insert(rows.begin() + (from < gap ? gap - 1 : gap), moving);
            list.rows().setRows(Items(std::move(rows)));
        });
        list.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&list));
        settle();
    }
    std::string keys() const { return keysOf(list.rows()); }
};

void drag(QWidget *viewport, QPoint from, QPoint to) {
    QTest::mousePress(viewport, Qt::LeftButton, {}, from);
    // In steps, as a hand moves: the first ones stay within the drag distance.
    const int steps = 6;
    // The last step, i = 6, is the target itself, so the release happens where the pointer already
    // is.
    for (int i = 1; i <= steps; ++i) QTest::mouseMove(viewport, from + (to - from) * i / steps);
    QTest::mouseRelease(viewport, Qt::LeftButton, {}, to);
}

// The lower half of a row means the gap after it and the upper half the gap before it, so row 3
// stands for gap 4 or gap 3. The two gaps beside the dragged row leave it where it is, and then no
// move is reported.
TEST(LongListView, ARowDraggedWithTheMouseLandsInTheGapUnderThePointer) {
    struct Case {
        const char *name;
        int from;
        int overRow;   // the row the pointer is released over (-1: below the last row)
        bool upperHalf;
        std::vector<std::pair<int, int>> moves;
        const char *keys;
    };
    const Case cases[] = {
        {"down over the lower half of a row", 1, 3, false, {{1, 4}}, "acdbe"},
        {"down over the upper half of a row", 1, 3, true, {{1, 3}}, "acbde"},
        {"up to the top", 3, 0, true, {{3, 0}}, "dabce"},
        {"below the last row", 0, -1, false, {{0, 5}}, "bcdea"},
        {"back onto its own place", 2, 2, false, {}, "abcde"},
        {"just below itself, the same place", 2, 3, true, {}, "abcde"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        MovableList m("abcde");
        const QRect start = m.list.rowRect(c.from);
        QPoint end;
        // Five rows of 30 end at 150 in a list 300 high, so this point lies in the empty area,
        // which counts as the gap after the last row.
        if (c.overRow < 0) end = QPoint(start.center().x(), m.list.rowRect(4).bottom() + 20);
        else {
            const QRect over = m.list.rowRect(c.overRow);
            // Five pixels from the edge is well clear of the middle of a row 30 high, where the
            // halves meet.
            end = QPoint(over.center().x(), c.upperHalf ? over.top() + 5 : over.bottom() - 5);
        }
        drag(m.list.viewport(), start.center(), end);
        EXPECT_EQ(m.moves, c.moves);
        EXPECT_EQ(m.keys(), c.keys);
        EXPECT_TRUE(m.activated.empty()) << "a drop is not a click";
        EXPECT_EQ(m.list.draggedRow(), -1);
    }
}

TEST(LongListView, TheDropLineShowsWhileDraggingAndEscapeCancels) {
    MovableList m("abcde");
    QWidget *viewport = m.list.viewport();
    const QPoint from = m.list.rowRect(0).center();
    const QPoint over = QPoint(from.x(), m.list.rowRect(2).bottom() - 4); // lower half of c: gap 3
    QTest::mousePress(viewport, Qt::LeftButton, {}, from);
    // A small move comes before the large one, so that the drag passes through a point near its
    // start.
    QTest::mouseMove(viewport, from + QPoint(0, 10));
    QTest::mouseMove(viewport, over);
    EXPECT_EQ(m.list.draggedRow(), 0);
    EXPECT_EQ(m.list.dropGap(), 3);
    const QImage image = viewport->grab().toImage();
    const QColor primary = QColor::fromRgba(colorScheme(&m.list).primary);
    // Gap 3 lies between c and d, so the line is drawn at the top edge of row 3. The centre of
    // that row must not have the colour, or a filled row would pass for a line.
    const int lineY = m.list.rowRect(3).top();
    EXPECT_EQ(image.pixelColor(150, lineY), primary) << "the line at the top of d";
    EXPECT_NE(image.pixelColor(150, m.list.rowRect(3).center().y()), primary);
    QTest::keyClick(&m.list, Qt::Key_Escape);
    EXPECT_EQ(m.list.draggedRow(), -1);
    // The button is still down when Escape ends the drag, so its release must count neither as a
    // drop nor as a click.
    QTest::mouseRelease(viewport, Qt::LeftButton, {}, over);
    EXPECT_TRUE(m.moves.empty()) << "Escape dropped nothing";
    EXPECT_EQ(m.keys(), "abcde");
    EXPECT_TRUE(m.activated.empty());
    // A click without movement still activates.
    QTest::mouseClick(viewport, Qt::LeftButton, {}, m.list.rowRect(1).center());
    EXPECT_EQ(m.activated, std::vector<std::string>{"b"});
}

TEST(LongListView, CtrlArrowsMoveTheCurrentRowAndSayWhereItStands) {
    // The announcements are translated texts, so the language has to be loaded before they can be
    // compared with English ones.
    AppLocalizations::load(Locale{QStringLiteral("en"), std::nullopt, std::nullopt});
    MovableList m("abcde");
    m.list.setFocus();
    m.list.setCurrentIndex(m.list.model()->index(1, 0));
    struct Step {
        Qt::Key key;
        std::vector<std::pair<int, int>> moves; // every move so far
        const char *keys;
        int current;
        const char *said;
    };
    // A step down jumps over the next row and so names the gap two further on, 1 to 3; a step up
    // names the gap right above, 3 to 2. The spoken position counts from one: index 2 is position
    // 3.
    const Step steps[] = {
        {Qt::Key_Down, {{1, 3}}, "acbde", 2, "Moved to position 3 of 5"},
        {Qt::Key_Down, {{1, 3}, {2, 4}}, "acdbe", 3, "Moved to position 4 of 5"},
        {Qt::Key_Up, {{1, 3}, {2, 4}, {3, 2}}, "acbde", 2, "Moved to position 3 of 5"},
    };
    for (const Step &step : steps) {
        QTest::keyClick(&m.list, step.key, Qt::ControlModifier);
        settle();
        EXPECT_EQ(m.moves, step.moves);
        EXPECT_EQ(m.keys(), step.keys);
        EXPECT_EQ(m.list.currentIndex().row(), step.current) << "the current row goes with its row";
        EXPECT_EQ(m.list.accessibleDescription(), QString::fromUtf8(step.said));
    }
    // Nothing moves past either end.
    m.list.setCurrentIndex(m.list.model()->index(0, 0));
    QTest::keyClick(&m.list, Qt::Key_Up, Qt::ControlModifier);
    m.list.setCurrentIndex(m.list.model()->index(4, 0));
    QTest::keyClick(&m.list, Qt::Key_Down, Qt::ControlModifier);
    // The count is still the three moves from the table, so neither key at an end called the
    // owner.
    EXPECT_EQ(m.moves.size(), 3u);
    // Plain arrows only move the cursor.
    QTest::keyClick(&m.list, Qt::Key_Up);
    EXPECT_EQ(m.list.currentIndex().row(), 3);
    EXPECT_EQ(m.keys(), "acbde");
    EXPECT_TRUE(m.activated.empty());
}

// No reorder callback is set here, so the same press and move as in a drag, and the same Ctrl key,
// must leave the rows alone.
TEST(LongListView, AListThatIsNotReorderableNeverDrags) {
    Painted painted;
    LongList<Item> list(keyOf, textOf, recordingPainter(painted));
    list.resize(300, 300);
    list.rows().setRows(items("abc"));
    list.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&list));
    settle();
    QTest::mousePress(list.viewport(), Qt::LeftButton, {}, list.rowRect(0).center());
    QTest::mouseMove(list.viewport(), list.rowRect(2).center());
    EXPECT_EQ(list.draggedRow(), -1);
    QTest::mouseRelease(list.viewport(), Qt::LeftButton, {}, list.rowRect(2).center());
    list.setFocus();
    list.setCurrentIndex(list.model()->index(0, 0));
    QTest::keyClick(&list, Qt::Key_Down, Qt::ControlModifier);
    EXPECT_EQ(keysOf(list.rows()), "abc");
}

// Every long list's rows on the accessibility tree: each row by its text and check mark, and
// the current row focused only while the list has the keyboard. Once the focus has gone to
// another control no row of the list reads as focused any more.
TEST(LongListView, TheCurrentRowReadsAsFocusedOnlyWhileTheListHasTheKeyboard) {
    QWidget window;
    auto *column = new QVBoxLayout(&window);
    auto *field = new QLineEdit(&window);
    column->addWidget(field);
    Painted painted;
    auto *list = new LongList<Item>(keyOf, textOf, recordingPainter(painted, 40));
    // Without a value a row has no check mark at all, which differs from one that is unchecked;
    // only c has one here.
    list->rows().setChecked([](const Item &item) -> std::optional<bool> {
        if (item.key == "c") return true;
        return std::nullopt;
    });
    column->addWidget(list);
    list->rows().setRows(items("abc", "!"));
    window.resize(300, 300);
    window.show();
    // A widget has the keyboard focus only in the active window, so the focus checks need the
    // window activated first.
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    settle();

    QAccessibleInterface *tree = QAccessible::queryAccessibleInterface(list);
    ASSERT_NE(tree, nullptr);
    EXPECT_EQ(tree->role(), QAccessible::List);
    ASSERT_EQ(tree->childCount(), 3);
    QAccessibleInterface *b = tree->child(1);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->text(QAccessible::Name), "b!");
    EXPECT_EQ(b->role(), QAccessible::ListItem);
    EXPECT_TRUE(b->state().focusable);
    EXPECT_TRUE(tree->child(2)->state().checkable && tree->child(2)->state().checked);
    EXPECT_FALSE(tree->child(0)->state().checkable);

    // Collects every row that reads as focused, so a second one left behind would be seen too.
    const auto focusedRows = [&] {
        QList<int> rows;
        for (int i = 0; i < tree->childCount(); ++i)
            if (tree->child(i)->state().focused) rows << i;
        return rows;
    };
    list->setFocus(Qt::TabFocusReason);
    list->setCurrentIndex(list->model()->index(1, 0));
    EXPECT_EQ(focusedRows(), QList<int>{1});
    EXPECT_EQ(tree->focusChild(), b);
    // The current row stays current in the list; what has to change is that it no longer reads as
    // focused.
    field->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(field->hasFocus());
    EXPECT_EQ(focusedRows(), QList<int>{}) << "the keyboard left the list: no row reads as focused";
    EXPECT_EQ(tree->focusChild(), nullptr);
    list->setFocus(Qt::BacktabFocusReason);
    EXPECT_EQ(focusedRows(), QList<int>{1}) << "back on the list, its current row again";

    QSignalSpy activated(list, &LongListView::rowActivated);
    // The focus is moved away first, so that the press can be seen to bring it back.
    field->setFocus(Qt::TabFocusReason);
    ASSERT_NE(tree->child(2)->actionInterface(), nullptr);
    tree->child(2)->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    ASSERT_EQ(activated.size(), 1);
    EXPECT_EQ(activated.front().front().toInt(), 2) << "a press activates its row";
    EXPECT_TRUE(list->hasFocus()) << "and takes the keyboard there, as a click does";
    EXPECT_EQ(focusedRows(), QList<int>{2});
}

// Painted items on the accessibility tree: the view lists what the page says of each shown
// item (name, role, place, check mark, focus) as one child per key, a press runs the page's
// action, and an item that went is invalid while the rest stay the same children.
TEST(LongListView, PaintedItemsReachTheAccessibilityTree) {
    Painted painted;
    LongList<Item> list(keyOf, textOf, recordingPainter(painted, 40));
    std::vector<std::pair<QString, QString>> acted;
    const QString press = QAccessibleActionInterface::pressAction();
    PaintedItems described;
    // The order of the keys is the order of the children on the tree.
    described.keys = [&list] {
        std::vector<QString> out;
        for (const Item &item : list.rows().rows()) out.push_back(QString::fromStdString(item.key));
        return out;
    };
    // Looks the key up in the present rows at each call, so an answer is never older than the
    // model. A key that is no longer there gives no value, and that is what makes its child
    // invalid.
    described.item = [&list, press](const QString &key) -> std::optional<PaintedItem> {
        const auto &rows = list.rows();
        for (int r = 0; r < rows.count(); ++r) {
            if (QString::fromStdString(rows.at(r).key) != key) continue;
            PaintedItem item;
            item.name = textOf(rows.at(r));
            // Given in the viewport's coordinates; the tree turns it into a place on the screen.
            item.rect = list.rowRect(r);
            // Only b gets a role, focus and an action, so the other rows show what an item reads
            // as when the page says nothing of these.
            if (key == "b") {
                item.role = QAccessible::Button;
                item.focusable = true;
                item.focused = list.currentIndex().row() == r;
                item.actions = {press};
            }
            if (key == "c") item.checked = true;
            return item;
        }
        return std::nullopt;
    };
    described.act = [&acted](const QString &key, const QString &action) { acted.emplace_back(key, action); };
    // Set before the rows are filled: the functions read the list when they are called, so they
    // need nothing in place yet.
    setPaintedItems(&list, std::move(described));
    list.resize(300, 100);
    list.rows().setRows(items("abcd", "!"));
    list.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&list));
    settle();

    QAccessibleInterface *tree = QAccessible::queryAccessibleInterface(&list);
    ASSERT_NE(tree, nullptr);
    EXPECT_EQ(tree->role(), QAccessible::List);
    ASSERT_EQ(tree->childCount(), 4);
    QAccessibleInterface *a = tree->child(0);
    QAccessibleInterface *b = tree->child(1);
    QAccessibleInterface *c = tree->child(2);
    QAccessibleInterface *d = tree->child(3);
    ASSERT_TRUE(a && b && c && d);
    EXPECT_EQ(b->text(QAccessible::Name), "b!");
    EXPECT_EQ(b->role(), QAccessible::Button);
    EXPECT_EQ(a->role(), QAccessible::StaticText);
    EXPECT_EQ(a->actionInterface(), nullptr);
    EXPECT_TRUE(c->state().checkable && c->state().checked);
    EXPECT_FALSE(a->state().checkable);
    EXPECT_TRUE(b->state().focusable);
    const QRect second = list.rowRect(1);
    EXPECT_EQ(b->rect(), QRect(list.viewport()->mapToGlobal(second.topLeft()), second.size()));
    // The tree is asked in screen coordinates, so the centre of the child's own rectangle must
    // lead back to the same child.
    EXPECT_EQ(tree->childAt(b->rect().center().x(), b->rect().center().y()), b);
    EXPECT_EQ(tree->indexOfChild(c), 2);
    EXPECT_FALSE(b->state().offscreen);
    // The fourth row starts at 3 * 40 = 120, past the 100 the list is high.
    EXPECT_TRUE(d->state().offscreen) << "the fourth row starts below a viewport of 100";
    EXPECT_EQ(tree->child(1), b) << "one interface per key";

    list.activateWindow();
    list.setFocus();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&list));
    list.setCurrentIndex(list.model()->index(1, 0));
    EXPECT_TRUE(b->state().focused);
    EXPECT_EQ(tree->focusChild(), b);

    ASSERT_NE(b->actionInterface(), nullptr);
    b->actionInterface()->doAction(press);
    b->actionInterface()->doAction(QAccessibleActionInterface::setFocusAction()); // not one of its actions
    // One entry: the press reached the page, and the action that b does not offer was not passed
    // on.
    EXPECT_EQ(acted, (std::vector<std::pair<QString, QString>>{{"b", press}}));

    // The pointers taken above are used again on purpose: b's interface still answers after its
    // row has gone, and c keeps the one it had although its index drops from 2 to 1.
    list.rows().setRows(items("acd", "!"));
    EXPECT_FALSE(b->isValid());
    EXPECT_TRUE(b->state().invalid);
    EXPECT_EQ(b->actionInterface(), nullptr) << "a gone item offers nothing to press";
    ASSERT_EQ(tree->childCount(), 3);
    EXPECT_EQ(tree->child(1), c);
}

} // namespace
} // namespace novarel
