// Popup menu placement: the target point beside the anchor and the clamping to the window.
#include "widgets/popup/popup_layout.h"

#include <gtest/gtest.h>

using namespace novarel;

// Checks menu placement as plain arithmetic on sizes and points. popupTargetPoint turns an
// anchor's position and an optional offset into a target, and popupPlacement puts the menu's top
// right corner there, then keeps it inside the area.
TEST(PopupPlacement, Table) {
    struct Case {
        const char *name;
        QSizeF area, menu;
        QPointF target;
        QPointF expected;
    };
    // The limits are the area less 16 less the menu: 800 - 16 - 200 = 584 across and 600 - 16 -
    // 150 = 434 down. When a limit is negative, as 180 - 16 - 200 = -36 is, 0 wins.
    const Case cases[] = {
        {"room everywhere: right edge on the target, top on it", {800, 600}, {200, 150}, {500, 100}, {300, 100}},
        {"too far right: 16 from the right edge", {800, 600}, {200, 150}, {795, 100}, {584, 100}},
        {"exactly 16 from the right edge stays", {800, 600}, {200, 150}, {784, 100}, {584, 100}},
        {"target left of the menu width: left edge at 0", {800, 600}, {200, 150}, {120, 100}, {0, 100}},
        {"too low: 16 from the bottom", {800, 600}, {200, 150}, {500, 500}, {300, 434}},
        {"above the window: top at 0", {800, 600}, {200, 150}, {500, -8}, {300, 0}},
        {"menu wider than the area: left edge kept", {180, 600}, {200, 150}, {150, 10}, {0, 10}},
        {"menu taller than the area: top kept", {800, 100}, {200, 150}, {500, 40}, {300, 0}},
    };
    for (const auto &c : cases) {
        const QRectF placed = popupPlacement(c.area, c.menu, c.target);
        EXPECT_EQ(placed.topLeft(), c.expected) << c.name;
        EXPECT_EQ(placed.size(), c.menu) << c.name;
    }
}

TEST(PopupPlacement, IconButtonAnchorLinesUpOnTheRight) {
    // A 48x48 icon button at (700, 20): the menu's right edge is the button's, its top 8 above.
    const QPointF target = popupTargetPoint({700, 20});
    const QRectF placed = popupPlacement({1000, 600}, {200, 150}, target);
    // The target is (748, 12), and QRectF's right is x plus width, so no 1 is added.
    EXPECT_EQ(placed.right(), 748);
    EXPECT_EQ(placed.top(), 12);
    EXPECT_EQ(popupTargetPoint({700, 20}, {-10, 5}), QPointF(738, 17));
}
