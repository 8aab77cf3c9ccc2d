// The layout arithmetic of the proxies views, the delay display and the home page's rules.
#include "models/panel_account.h"
#include "pages/home/home_rules.h"
#include "pages/proxies/proxies_common.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace novarel;

namespace {

// The four heights all differ, so a formula that takes the wrong text style gives another sum:
// shrink is 2 * 20 + 16 + 28 = 84, expand 84 + 14 + 6 = 104, min 84 - 20 = 64.
const ProxiesLineHeights lines{.bodyMedium = 20, .bodySmall = 16, .labelSmall = 14, .titleMedium = 22};

// A selector group without members; hidden is an explicit false unless a test passes something
// else, nullopt included.
Group group(std::string name, std::optional<bool> hidden = false) {
    return Group({.type = GroupType::Selector, .hidden = hidden, .name = std::move(name)});
}

// The whole usage goes into u. The expiry is in seconds, unlike the microseconds daysLeft takes as
// the current time.
Subscribe subscribe(std::int64_t used, std::int64_t total, std::optional<std::int64_t> expiredAt = std::nullopt,
                    std::optional<Plan> plan = std::nullopt) {
    Subscribe s;
    s.u = used;
    s.transferEnable = total;
    s.expiredAt = expiredAt;
    s.plan = std::move(plan);
    return s;
}

} // namespace

TEST(ProxiesLayout, ItemHeightsFollowTheCardType) {
    struct Case {
        ProxyCardType type;
        double height;
    };
    // shrink = 2 bM + bS + 28; expand adds lS + 6; min drops one bM.
    for (const Case c : {Case{ProxyCardType::shrink, 84}, Case{ProxyCardType::expand, 104}, Case{ProxyCardType::min_, 64}})
        EXPECT_DOUBLE_EQ(getItemHeight(c.type, lines), c.height) << enumText(c.type);
    EXPECT_DOUBLE_EQ(listHeaderHeight(lines), 22 + 20 + 4 + 20 + 2);
}

TEST(ProxiesLayout, LocateOffsetIsTheSelectedRow) {
    struct Case {
        std::ptrdiff_t index;
        std::int64_t columns;
        double offset;
    };
    // A row is 100 high with a gap of 8, and the offset is row * 108 - 8, with the row being index
    // / columns rounded down: index 7 in 3 columns is row 2, so 208. Zero columns count as one,
    // which puts index 7 on row 7, at 748.
    for (const Case c : {Case{0, 3, -8}, Case{2, 3, -8}, Case{3, 3, 100}, Case{7, 3, 2 * 100 + 8}, Case{7, 0, 7 * 100 + 6 * 8}})
        EXPECT_DOUBLE_EQ(scrollToSelectedOffset(c.index, c.columns, 100), c.offset) << c.index << "/" << c.columns;
    const std::vector<std::string> members{"a", "b", "c", "b"};
    // A name that occurs twice gives its first place; an unknown or absent name falls back to 0,
    // the first card.
    EXPECT_EQ(selectedIndexOf(members, std::string("b")), 1);
    EXPECT_EQ(selectedIndexOf(members, std::string("zz")), 0);
    EXPECT_EQ(selectedIndexOf(members, std::nullopt), 0);
}

TEST(ProxiesLayout, StickyHeaderIsPushedByTheNextHeader) {
    const std::vector<double> offsets{0, 300, 400};
    const double h = 50; // the push starts h + 8 before the next header
    struct Case {
        double x;
        StickyHeader header;
    };
    // The push is what x has gone past 300 - 58 = 242, so 250 gives 8 and 299.5 gives 57.5. At 300
    // the next header takes over with no push. The last header has none after it and stays
    // unpushed however far the list scrolls; above the first offset the index is -1.
    for (const Case c : {Case{-1, {-1, 0}}, Case{0, {0, 0}}, Case{242, {0, 0}}, Case{250, {0, 8}}, Case{299.5, {0, 57.5}},
                         Case{300, {1, 0}}, Case{350, {1, 8}}, Case{400, {2, 0}}, Case{5000, {2, 0}}}) {
        const StickyHeader got = stickyHeaderAt(offsets, c.x, h);
        EXPECT_EQ(got.index, c.header.index) << c.x;
        EXPECT_DOUBLE_EQ(got.push, c.header.push) << c.x;
    }
    EXPECT_EQ(stickyHeaderAt({}, 10, h).index, -1);
}

TEST(ProxiesLayout, MakeVisibleJumpsOnlyWhenNeeded) {
    struct Case {
        double h, end, c, start;
        std::optional<double> target;
    };
    // The view is 500 high and scrolled to 100, so it shows 100 to 600. An item ending at 800
    // needs 800 - 500 + 24 = 324, one ending at 650 needs 174.
    for (const Case k : {
             Case{500, 150, 100, 100, std::nullopt}, // inside
             Case{500, 90, 100, 40, 40.0},           // wholly above: to its start
             Case{500, 800, 100, 750, 324.0},        // wholly below: its end 24 above the bottom
             Case{500, 650, 100, 580, 174.0},        // partly below, more of it hidden below
             Case{500, 130, 100, 60, 60.0},          // partly above
         })
        EXPECT_EQ(makeVisibleTarget(k.h, k.end, k.c, k.start), k.target) << k.start;
}

TEST(ProxiesDelay, ShapesTextsAndColours) {
    struct Case {
        std::optional<std::int64_t> delay;
        DelayShape shape;
        const char *text;
        QRgb colour;
    };
    // The limits are tested from both sides: 599 is still fast and 600 slow, 0 means a test is
    // running, and any negative value tested counts as a timeout.
    for (const Case c : {Case{std::nullopt, DelayShape::untested, "", 0}, Case{0, DelayShape::testing, "", 0},
                         Case{1, DelayShape::fast, "1 ms", 0xFF4CAF50u}, Case{599, DelayShape::fast, "599 ms", 0xFF4CAF50u},
                         Case{600, DelayShape::slow, "600 ms", 0xFFC57F0Au}, Case{-1, DelayShape::failed, "Timeout", 0xFFF44336u},
                         Case{-5000, DelayShape::failed, "Timeout", 0xFFF44336u}}) {
        EXPECT_EQ(delayShape(c.delay), c.shape);
        EXPECT_EQ(delayText(c.delay), QString::fromUtf8(c.text));
        // A colour of 0 in the table stands for none, which delayColor returns as an invalid
        // QColor; the real colours are opaque, so none of them is 0.
        if (c.colour) {
            EXPECT_EQ(delayColor(c.delay).rgba(), c.colour);
        } else {
            EXPECT_FALSE(delayColor(c.delay).isValid());
        }
    }
}

TEST(HomeRules, NodeDelayColours) {
    struct Case {
        std::optional<std::int64_t> delay;
        std::optional<QRgb> colour;
    };
    // These limits are not those of delayColor: 200 and 500 are the last values of their bands,
    // and a failed delay has no colour here instead of red.
    for (const Case c : {Case{200, 0xFF4CAF50u}, Case{1, 0xFF4CAF50u}, Case{201, 0xFFFF9800u}, Case{500, 0xFFFF9800u},
                         Case{501, 0xFFF44336u}, Case{0, std::nullopt}, Case{-1, std::nullopt}, Case{std::nullopt, std::nullopt}}) {
        const auto got = homeDelayColor(c.delay);
        // A mismatch ends the test here, so the expected colour is read below only when there is
        // one.
        ASSERT_EQ(got.has_value(), c.colour.has_value()) << c.delay.value_or(-99);
        if (got) {
            EXPECT_EQ(got->rgba(), *c.colour);
        }
    }
}

TEST(HomeRules, NodeGroupIsOneTheModeShows) {
    const List<Group> rule{group("Proxy"), group("Other")};
    struct Case {
        std::optional<std::string> stored;
        List<Group> groups;
        std::optional<std::string> shown;
    };
    // A stored name that is not in the list gives way to the list's first group; an empty list
    // gives nothing, even with a name stored.
    for (const Case &c : {Case{std::string("Other"), rule, std::string("Other")},
                          Case{std::string("GLOBAL"), rule, std::string("Proxy")}, // left over from global mode
                          Case{std::nullopt, rule, std::string("Proxy")},
                          Case{std::string("Proxy"), List<Group>(), std::nullopt}})
        EXPECT_EQ(homeNodeGroupName(c.stored, c.groups), c.shown) << c.stored.value_or("<none>");
}

TEST(HomeRules, SubscriptionFigures) {
    EXPECT_EQ(usedPercentText(std::nullopt), "0.0");
    // 12.34 percent is cut to one decimal; a total of 0 gives 0.0 rather than a division by zero,
    // and use beyond the total stops at 100.
    EXPECT_EQ(usedPercentText(subscribe(1234, 10000)), "12.3");
    EXPECT_EQ(usedPercentText(subscribe(50, 0)), "0.0");
    EXPECT_EQ(usedPercentText(subscribe(20000, 10000)), "100.0");
    EXPECT_DOUBLE_EQ(usedProgress(subscribe(1, 4)), 0.25);
    EXPECT_DOUBLE_EQ(usedProgress(std::nullopt), 0);

    // The current time is in microseconds, while the expiry built below stays in seconds.
    const std::int64_t now = 1'700'000'000LL * 1'000'000;
    const auto at = [&](std::int64_t seconds) { return subscribe(0, 1, 1'700'000'000LL + seconds); };
    struct Case {
        std::int64_t ahead;
        std::int64_t days;
    };
    // Part days are dropped towards zero: 36 hours ahead is 1 and 36 hours past is -1, not -2, so
    // half a day either way reads as 0.
    for (const Case c : {Case{36 * 3600, 1}, Case{12 * 3600, 0}, Case{-12 * 3600, 0}, Case{-36 * 3600, -1}, Case{86400 * 30, 30}})
        EXPECT_EQ(daysLeft(at(c.ahead), now), c.days) << c.ahead;
    // Without an expiry or a subscription there is no figure at all, which keeps it apart from 0
    // days left.
    EXPECT_EQ(daysLeft(subscribe(0, 1), now), std::nullopt);
    EXPECT_EQ(daysLeft(std::nullopt, now), std::nullopt);

    Plan pro;
    pro.name = "  Pro  ";
    EXPECT_EQ(planName(subscribe(0, 1, std::nullopt, pro)), std::optional<std::string>("Pro"));
    EXPECT_EQ(planName(subscribe(0, 1)), std::nullopt);
}

TEST(HomeRules, SpeedLine) {
    EXPECT_EQ(speedLine(0, 0), QStringLiteral("↑ 0 B/s  ↓ 0 B/s"));
    // Units step by 1024 and no decimals are shown: 1536 bytes are 1.5 KB, written as 2.
    EXPECT_EQ(speedLine(1536, 5 * 1024 * 1024), QStringLiteral("↑ 2 KB/s  ↓ 5 MB/s"));
}

TEST(ProxiesRules, DedupeKeepsFirstPlaces) {
    EXPECT_EQ(dedupeNames({"a", "b", "a", "c", "b"}), (std::vector<std::string>{"a", "b", "c"}));
    // The selected name is trimmed; one that is blank after that drops the separator too.
    EXPECT_EQ(groupHeaderSubtitle(GroupType::URLTest, std::string("  hk ")), QStringLiteral("URLTest · hk"));
    EXPECT_EQ(groupHeaderSubtitle(GroupType::Relay, std::string("  ")), QStringLiteral("Relay"));
}
