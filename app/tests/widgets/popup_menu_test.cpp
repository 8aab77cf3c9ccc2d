// The popup menu offscreen: where it opens beside its anchor, following the anchor while the
// window is resized, disabled items, sub menus, and the open flag however the menu closes.
#include "router/overlay.h"
#include "router/overlay_navigation.h"
#include "widgets/animation/effects.h"
#include "widgets/button/buttons.h"
#include "widgets/popup/popup_menu.h"

#include "loop.h"

#include <QHBoxLayout>
#include <QMouseEvent>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <memory>

using namespace novarel;
using namespace std::chrono_literals;

namespace {

// Opens real popup menus in an offscreen window and follows them from the anchor's click to the
// closed route. The fixture lays out a window with one anchor button in a CommonPopupBox. The
// box's route holds the content, the content holds the menu, and the menu's level holds the item
// buttons, so the helpers that go down this chain need an open menu. Tests open the menu and wait
// for its entrance to end before they measure or press, since position and size are not final
// earlier. Actions record their labels in a list that the test owns.
struct Fixture {
    std::unique_ptr<QWidget> window = std::make_unique<QWidget>();
    CommonPopupBox *box = nullptr;
    QAbstractButton *anchor = nullptr;
    QList<QString> ran;

    // An action bar with the anchor at its right end (or its left end), the menu's items given.
    explicit Fixture(QList<PopupMenuItemData> items, Qt::Alignment where = Qt::AlignRight, QSize size = {800, 600}) {
        window->resize(size);
        auto *column = new QVBoxLayout(window.get());
        column->setContentsMargins(0, 0, 0, 0);
        auto *bar = new QHBoxLayout();
        bar->setContentsMargins(0, 0, 0, 0);
        // The box gets two builders: one makes the anchor and wires its click to the open action
        // with no offset, the other makes a new menu from a copy of the items.
        box = new CommonPopupBox(
            [this](CommonPopupBox::OpenAction open) {
                auto *button = new IconButton("more_vert", QStringLiteral("More"));
                button->setFixedSize(48, 48);
                QObject::connect(button, &QAbstractButton::clicked, button, [open] { open({}); });
                anchor = button;
                return button;
            },
            [items] { return new CommonPopupMenu(items); });
        // A stretch takes the free space on its side: one before the box pushes it right, one
        // after it pushes it left, and both centre it.
        if (where & (Qt::AlignRight | Qt::AlignHCenter)) bar->addStretch(1);
        bar->addWidget(box);
        if (where & (Qt::AlignLeft | Qt::AlignHCenter)) bar->addStretch(1);
        column->addLayout(bar);
        // Without AlignBottom the stretch goes below the bar, so the default alignment puts the
        // anchor at the top.
        if (where & Qt::AlignBottom) column->insertStretch(0, 1);
        else column->addStretch(1);
        window->show();
        // The window must be shown before positions are read. EXPECT is used because gtest's
        // ASSERT macros return from the function, which a constructor does not allow.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    }

    // Null while the box has no route, or when the route holds another kind of content.
    CommonPopupRoute *content() const {
        auto *route = box->route();
        return route ? qobject_cast<CommonPopupRoute *>(route->content()) : nullptr;
    }
    // The card's rectangle in the window, once the entrance has ended.
    QRect card() const {
        auto *c = content();
        if (!c) return {};
        // The content widget includes a margin for the shadow around the card, so the card's
        // corner lies that far inside it. With no menu open the result is an empty rectangle.
        const int m = kPopupMenuStyle.shadowMargin;
        return QRect(c->mapTo(window.get(), QPoint(m, m)), c->menu()->cardSize());
    }
    bool settled() const {
        auto *route = box->route();
        return route && route->animation().status() == AnimationStatus::completed;
    }
    // A failed ASSERT leaves only this helper, and the calling test goes on.
    void openAndSettle() {
        anchor->click();
        ASSERT_TRUE(test::waitUntil([this] { return settled(); }));
    }
    // An index out of range gives null, but the menu must be open, as the content is used
    // unchecked.
    PopupMenuItem *item(int i) const { return content()->menu()->level()->itemButtons().value(i); }
};

// The action keeps the pointer, so the list must outlive the menu. The tests declare it before the
// fixture, which is therefore destroyed first.
PopupMenuItemData action(const QString &label, QList<QString> *ran) {
    return {label, [ran, label] { ran->push_back(label); }, "settings", {}};
}

} // namespace

TEST(PopupMenuTest, EntranceFollowsEaseOutBackFromTheTopRightCorner) {
    const struct {
        double t;
        double opacity, scale, translateY;
    } rows[] = {{0, 0, 0, -2}, {1, 1, 1, 0}};
    // Only the two ends have fixed values. With 100 as the second argument the menu starts 2 above
    // its place, at scale 0 and invisible, and ends in place at full size.
    for (const auto &r : rows) {
        const auto tr = popupEntranceTransform(r.t, 100);
        EXPECT_NEAR(tr.opacity, r.opacity, 1e-9) << r.t;
        EXPECT_NEAR(tr.scale, r.scale, 1e-9) << r.t;
        EXPECT_NEAR(tr.translateY, r.translateY, 1e-9) << r.t;
    }
    // Past the middle the curve overshoots: the menu is briefly larger than itself, fully
    // opaque, and a little below its place.
    const auto over = popupEntranceTransform(0.7, 100);
    EXPECT_GT(over.scale, 1.0);
    // Opacity is capped at exactly 1, while scale and offset are allowed past their end values.
    EXPECT_EQ(over.opacity, 1.0);
    EXPECT_GT(over.translateY, 0.0);
}

// The window is 800 x 600, so a card kept 16 clear of the right and bottom edges may reach 784 and
// 584. The left and top limits are 0.
TEST(PopupMenuTest, OpensBesideItsAnchorAndKeepsClearOfTheEdges) {
    QList<QString> ran;
    const struct {
        Qt::Alignment where;
        const char *what;
    } cases[] = {{Qt::AlignRight | Qt::AlignTop, "right edge"},
                 {Qt::AlignLeft | Qt::AlignTop, "left edge"},
                 {Qt::AlignRight | Qt::AlignBottom, "bottom right"}};
    for (const auto &c : cases) {
        Fixture f({action(QStringLiteral("Settings"), &ran), action(QStringLiteral("Providers"), &ran)}, c.where);
        f.openAndSettle();
        const QRect anchor(f.anchor->mapTo(f.window.get(), QPoint()), f.anchor->size());
        const QRect card = f.card();
        const QRect view = f.window->rect();
        ASSERT_FALSE(card.isEmpty()) << c.what;
        EXPECT_GE(card.width(), kPopupMenuStyle.minItemWidth) << c.what;
        EXPECT_GE(card.left(), 0) << c.what;
        EXPECT_GE(card.top(), 0) << c.what;
        // QRect's right and bottom name the last pixel inside, one less than left plus width or
        // top plus height, hence the added 1 here and below.
        EXPECT_LE(card.right() + 1, view.width() - 16) << c.what;
        EXPECT_LE(card.bottom() + 1, view.height() - 16) << c.what;
        // The anchor ends at x 48, which is less than the menu's width, so lining up the right
        // edges would put the card's left below 0.
        if (c.where & Qt::AlignLeft) {
            // Room on the right: the right edges line up and the top is 8 above the anchor's,
            // kept at 0.
            EXPECT_EQ(card.left(), 0) << c.what;
            EXPECT_EQ(card.top(), 0) << c.what;
        } else if (c.where & Qt::AlignBottom) {
            EXPECT_EQ(card.bottom() + 1, view.height() - 16) << c.what;
            EXPECT_EQ(card.right() + 1, view.width() - 16) << c.what;
        } else {
            EXPECT_EQ(card.right() + 1, view.width() - 16) << c.what;
            EXPECT_EQ(card.top(), 0) << c.what;
            // The button touches the window's edge, so the 16 kept clear leaves the card's right
            // edge short of the button's.
            EXPECT_LT(card.right() + 1, anchor.right() + 1) << c.what;
        }
    }
}

TEST(PopupMenuTest, MenuFollowsItsAnchorWhenTheWindowIsResized) {
    QList<QString> ran;
    // The anchor stays in the middle of the bar, so the window's width moves it.
    Fixture f({action(QStringLiteral("Settings"), &ran)}, Qt::AlignHCenter | Qt::AlignTop, {1000, 600});
    f.openAndSettle();
    const QRect before = f.card();
    // The 48 wide button is centred: its left is (1000 - 48) / 2 = 476 and its right 524. At a
    // width of 700 they become 326 and 374.
    EXPECT_EQ(before.right() + 1, (1000 - 48) / 2 + 48);
    f.window->resize(700, 600);
    // The new place is waited for, because the menu need not have moved by the time resize
    // returns.
    ASSERT_TRUE(test::waitUntil([&] { return f.card().right() + 1 == (700 - 48) / 2 + 48; }));
    EXPECT_TRUE(f.box->isOpen());
    EXPECT_EQ(f.card().top(), before.top());
}

TEST(PopupMenuTest, ItemWithoutActionIsDisabledAndCannotBePressed) {
    QList<QString> ran;
    // The first item has neither an action nor sub items. Sub items alone would be enough to
    // enable it.
    Fixture f({{QStringLiteral("Nothing"), {}, "block", {}}, action(QStringLiteral("Settings"), &ran)});
    f.openAndSettle();
    auto *disabled = f.item(0);
    ASSERT_NE(disabled, nullptr);
    EXPECT_FALSE(disabled->isEnabled());
    QTest::mouseClick(disabled, Qt::LeftButton);
    // Nothing is expected to happen, so there is no condition to wait for. The pause gives a close
    // started by mistake time to show.
    test::spin(50ms);
    EXPECT_TRUE(f.box->isOpen());
    EXPECT_TRUE(ran.isEmpty());
    EXPECT_TRUE(f.item(1)->isEnabled());
}

TEST(PopupMenuTest, ChoosingAnItemClosesTheMenuFirstThenRunsItsAction) {
    QList<QString> ran;
    bool openWhenRun = true;
    // The action runs after the fixture is complete, so it may refer to it. It records whether the
    // route was still unpopped at that moment.
    Fixture f({{QStringLiteral("Settings"), [&] { openWhenRun = f.box->route() && !f.box->route()->isPopped(); ran << "x"; }, "settings", {}}});
    f.openAndSettle();
    f.item(0)->click();
    // The action has already run when click returns. The open flag is waited for separately, as it
    // may clear later than the route is popped.
    EXPECT_EQ(ran.size(), 1);
    EXPECT_FALSE(openWhenRun);
    ASSERT_TRUE(test::waitUntil([&] { return !f.box->isOpen(); }));
}

TEST(PopupMenuTest, SubItemsOpenASubMenuInsteadOfTheAction) {
    QList<QString> ran;
    // This item has both an action and sub items, and the sub items win. The next one has sub
    // items only.
    PopupMenuItemData group{QStringLiteral("Action group"), [&ran] { ran << "group"; }, "apps",
                            {action(QStringLiteral("Select all"), &ran), action(QStringLiteral("Invert"), &ran)}};
    PopupMenuItemData other{QStringLiteral("More"), {}, "more_horiz", {action(QStringLiteral("Clear"), &ran)}};
    Fixture f({group, other});
    f.openAndSettle();
    auto *level = f.content()->menu()->level();
    EXPECT_TRUE(f.item(1)->isEnabled()) << "sub items make an item pressable";
    // Kept so that the wait below can tell a menu that has really grown from one still at its
    // first size.
    const QSize mainSize = f.content()->size();
    f.item(0)->click();
    EXPECT_TRUE(ran.isEmpty());
    EXPECT_TRUE(f.box->isOpen());
    EXPECT_TRUE(level->subMenuShown());
    EXPECT_EQ(level->subMenuTitle(), QStringLiteral("Action group"));
    ASSERT_NE(level->subLevel(), nullptr);
    ASSERT_EQ(level->subLevel()->itemButtons().size(), 2);
    // The menu grows to the sub menu and stays placed at its anchor.
    ASSERT_TRUE(test::waitUntil([&] { return level->slide()->animation().status() == AnimationStatus::completed; }));
    ASSERT_TRUE(test::waitUntil([&] {
        return f.content()->size() == f.content()->menu()->sizeHint() && f.content()->size() != mainSize;
    }));
    // The anchor is at the right edge of the window, so the resized card must still end 16 short
    // of it.
    EXPECT_EQ(f.card().right() + 1, f.window->width() - 16);

    // Back keeps the sub menu's content; another item's sub menu replaces it.
    level->backButton()->click();
    EXPECT_FALSE(level->subMenuShown());
    EXPECT_EQ(level->subMenuTitle(), QStringLiteral("Action group"));
    EXPECT_EQ(level->subLevel()->itemButtons().size(), 2);
    // The slide back must end before another item of the main list is pressed.
    ASSERT_TRUE(test::waitUntil([&] { return level->slide()->animation().status() == AnimationStatus::dismissed; }));
    f.item(1)->click();
    EXPECT_EQ(level->subMenuTitle(), QStringLiteral("More"));
    ASSERT_EQ(level->subLevel()->itemButtons().size(), 1);

    // A sub item closes the whole menu and runs.
    level->subLevel()->itemButtons()[0]->click();
    // The list holds only this label, so the first item's own action did not run at any point
    // above.
    EXPECT_EQ(ran, QList<QString>{QStringLiteral("Clear")});
    ASSERT_TRUE(test::waitUntil([&] { return !f.box->isOpen(); }));
}

TEST(PopupMenuTest, TheKeyboardFollowsIntoASubMenuAndBack) {
    QList<QString> ran;
    PopupMenuItemData disabled{QStringLiteral("Nothing"), {}, "block", {}};
    PopupMenuItemData group{QStringLiteral("Action group"), {}, "apps", {disabled, action(QStringLiteral("Invert"), &ran)}};
    Fixture f({action(QStringLiteral("Settings"), &ran), group});
    f.openAndSettle();
    auto *level = f.content()->menu()->level();
    // The window is asked for its focus child, which Qt keeps even when the window itself is not
    // active.
    ASSERT_EQ(f.window->focusWidget(), f.item(0));
    QTest::keyClick(f.item(0), Qt::Key_Down);
    ASSERT_EQ(f.window->focusWidget(), f.item(1));
    QTest::keyClick(f.item(1), Qt::Key_Return);
    ASSERT_TRUE(level->subMenuShown());
    // The first pressable sub item has the keyboard, and Enter runs it.
    ASSERT_TRUE(test::waitUntil([&] { return f.window->focusWidget() == level->subLevel()->itemButtons().value(1); }));
    // Back returns the keyboard to the item that opened the sub menu.
    level->backButton()->click();
    ASSERT_TRUE(test::waitUntil([&] { return f.window->focusWidget() == f.item(1); }));
    // Opening the same sub menu a second time must move the keyboard into it again.
    QTest::keyClick(f.item(1), Qt::Key_Return);
    ASSERT_TRUE(test::waitUntil([&] { return f.window->focusWidget() == level->subLevel()->itemButtons().value(1); }));
    QTest::keyClick(f.window->focusWidget(), Qt::Key_Return);
    EXPECT_EQ(ran, QList<QString>{QStringLiteral("Invert")});
}

TEST(PopupMenuTest, OpenFlagClearsHoweverTheMenuCloses) {
    QList<QString> ran;
    const struct {
        const char *how;
        std::function<void(Fixture &)> close;
    } ways[] = {
        {"back request", [](Fixture &f) { EXPECT_TRUE(requestBack(f.anchor)); }},
        {"Esc", [](Fixture &f) { QTest::keyClick(f.window->focusWidget() ? f.window->focusWidget() : f.window.get(), Qt::Key_Escape); }},
        {"click outside", [](Fixture &f) {
             auto *route = f.box->route();
             // The point is near the bottom left corner, while the card hangs from the anchor at
             // the top right. The click goes to the route, which lies over the window.
             const QPoint outside(5, route->height() - 5);
             QTest::mouseClick(route, Qt::LeftButton, {}, outside);
         }},
        {"item chosen", [](Fixture &f) { f.item(0)->click(); }},
    };
    for (const auto &w : ways) {
        // Each way of closing gets its own window, and the recorder is connected before the first
        // opening so that the first signal is caught.
        Fixture f({action(QStringLiteral("Settings"), &ran)});
        std::vector<bool> flags;
        QObject::connect(f.box, &CommonPopupBox::openChanged, f.box, [&flags](bool open) { flags.push_back(open); });
        f.openAndSettle();
        EXPECT_TRUE(f.box->isOpen()) << w.how;
        // The first pressable item has the keyboard once the menu stands.
        EXPECT_EQ(f.window->focusWidget(), f.item(0)) << w.how;
        w.close(f);
        ASSERT_TRUE(test::waitUntil([&] { return !f.box->isOpen(); })) << w.how;
        // The exact list also rules out a repeated signal: one true for the opening and one false
        // for the closing.
        EXPECT_EQ(flags, (std::vector<bool>{true, false})) << w.how;
        // And it opens again, on its main items.
        f.openAndSettle();
        EXPECT_FALSE(f.content()->menu()->level()->subMenuShown()) << w.how;
    }
}

TEST(PopupMenuTest, OpeningOffsetMovesTheMenu) {
    QList<QString> ran;
    // The proxies page opens its menu 20 lower on a wide view.
    Fixture f({action(QStringLiteral("Settings"), &ran)}, Qt::AlignHCenter | Qt::AlignTop);
    // Opening through the box instead of the button's click allows an offset to be passed.
    f.box->open(QPointF(0, 20));
    ASSERT_TRUE(test::waitUntil([&] { return f.settled(); }));
    const QRect anchor(f.anchor->mapTo(f.window.get(), QPoint()), f.anchor->size());
    // The target is 8 above the anchor's top and the offset adds 20, so with the anchor at the top
    // of the window the card starts at 12, clear of the limit at 0.
    EXPECT_EQ(f.card().top(), anchor.top() + 20 - 8);
    EXPECT_EQ(f.card().right() + 1, anchor.right() + 1);
    // The reported position is in screen coordinates and includes the offset, but not the shift to
    // the button's right edge or the 8 above it.
    EXPECT_EQ(f.box->anchorPosition(), QPointF(f.anchor->mapToGlobal(QPoint())) + QPointF(0, 20));
    EXPECT_TRUE(requestBack(f.anchor));
    ASSERT_TRUE(test::waitUntil([&] { return !f.box->isOpen(); }));
}
