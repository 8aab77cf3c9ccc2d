// Emoji text: true line counts and elision (as a table, emoji kept whole); the tooltip text's
// long press.
#include "widgets/text/emoji_text.h"
#include "widgets/text/outside_text.h"
#include "widgets/text/tooltip_text.h"

#include "loop.h"

#include <QImage>
#include <QPainter>
#include <QTabBar>
#include <QFontMetricsF>
#include <QTest>
#include <QTextBoundaryFinder>
#include <QToolTip>

#include <gtest/gtest.h>

#include <functional>

#include <algorithm>

using namespace novarel;
using namespace std::chrono_literals;

namespace {

const QString kEllipsis = QStringLiteral("\u2026");

// `shown` (without a trailing ellipsis) starts `text` and ends on a grapheme boundary.
bool cutAtGrapheme(const QString &text, QString shown) {
    // The ellipsis is a single UTF-16 unit, so chopping one unit removes it whole.
    if (shown.endsWith(kEllipsis)) shown.chop(1);
    if (!text.startsWith(shown)) return false;
    // Positions count UTF-16 units. A flag is two regional indicators of two units each, so a cut
    // after 2 units falls between whole code points yet still splits the flag; only 4 is a
    // grapheme boundary there.
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    finder.setPosition(shown.size());
    return finder.isAtBoundary();
}

} // namespace

TEST(EmojiTextLayout, LinesAndElisionTable) {
    QFont font;
    font.setPixelSize(14);
    const QString longText = QStringLiteral("Hong Kong 01 premium line through the western relay, long enough to wrap");
    const QString flags = QString::fromUtf8("🇯🇵🇯🇵🇯🇵🇯🇵🇯🇵🇯🇵🇯🇵🇯🇵🇯🇵🇯🇵🇯🇵🇯🇵🇯🇵🇯🇵🇯🇵🇯🇵");
    const QString mixed = QString::fromUtf8("🇭🇰 香港 01 · 👨‍👩‍👧 家庭线路 🇯🇵 東京 Tokyo relay");
    const double textWidth = QFontMetricsF(font).horizontalAdvance(longText);
    struct Case {
        const char *name;
        QString text;
        double width;
        std::optional<int> maxLines;
        Qt::TextElideMode overflow;
        // -1 stands for a count that depends on the font: the layout's own lineCount is used
        // instead, so the row then demands that every line of the text is drawn.
        int shown;      // lines drawn
        bool elided;
        bool moreLines; // the whole text takes more lines than are drawn
    };
    const Case cases[] = {
        {"fits on one line", QStringLiteral("HK 01"), 300, 1, Qt::ElideRight, 1, false, false},
        {"one line, cut", longText, 120, 1, Qt::ElideRight, 1, true, true},
        {"two lines, cut", longText, 120, 2, Qt::ElideRight, 2, true, true},
        {"no limit", longText, 120, std::nullopt, Qt::ElideRight, -1, false, false},
        {"clipped, not elided", longText, 120, 1, Qt::ElideNone, 1, false, true},
        {"exactly as wide as the text", longText, std::ceil(textWidth) + 1, 1, Qt::ElideRight, 1, false, false},
        {"hard line break", QStringLiteral("first\nsecond"), 300, std::nullopt, Qt::ElideRight, 2, false, false},
        {"hard line break, one line", QStringLiteral("first\nsecond"), 300, 1, Qt::ElideRight, 1, true, true},
        {"only flags", flags, 90, 1, Qt::ElideRight, 1, true, true},
        {"mixed scripts and emoji", mixed, 110, 2, Qt::ElideRight, 2, true, true},
        {"narrower than the ellipsis", longText, 2, 1, Qt::ElideRight, 1, true, true},
        {"a huge text", (longText + QString::fromUtf8(" 🇯🇵 ")).repeated(300), 160, 2, Qt::ElideRight, 2, true, true},
    };
    for (const auto &c : cases) {
        const auto layout = layoutEmojiText(c.text, font, c.width, c.maxLines, c.overflow);
        const int shown = c.shown < 0 ? layout.lineCount : c.shown;
        // Asserted rather than expected, because the checks below call back() on the lines; a
        // wrong count ends the whole table, not just its row.
        ASSERT_EQ(static_cast<int>(layout.lines.size()), shown) << c.name;
        EXPECT_EQ(layout.elided, c.elided) << c.name;
        // lineCount covers the whole text, drawn or not. In "one line, cut" one line is drawn
        // while lineCount must be above 1.
        EXPECT_EQ(layout.lineCount > shown, c.moreLines) << c.name;
        EXPECT_EQ(layout.lines.back().text.endsWith(kEllipsis), c.elided) << c.name;
        // Adds up the heights so far: each line must start exactly where the one before ends, and
        // the last sum must be the layout's height.
        double y = 0;
        QString joined;
        for (const auto &line : layout.lines) {
            EXPECT_DOUBLE_EQ(line.y, y) << c.name;
            EXPECT_GT(line.height, 0) << c.name;
            y += line.height;
            joined += line.text;
            if (c.width > 20) { // a cut line fits its width with the ellipsis
                // Laying the line out again alone, without elision, gives the width it really
                // takes, ellipsis included. Half a pixel is allowed for rounding. The 2-pixel row
                // is left out, as not even the ellipsis fits there.
                const auto one = layoutEmojiText(line.text, font, 0, 1, Qt::ElideNone);
                EXPECT_LE(one.naturalWidth, c.width + 0.5) << c.name << ": " << line.text.toStdString();
            }
        }
        EXPECT_DOUBLE_EQ(layout.height, y) << c.name;
        if (!c.moreLines) {
            // Wrapping may not drop anything, not even the space at a break: the joined lines give
            // back the text without its hard breaks, so "first\nsecond" becomes "firstsecond".
            EXPECT_EQ(joined, QString(c.text).remove(QLatin1Char('\n'))) << c.name;
        }
        if (c.elided) {
            QString before;
            // Only the last line carries the ellipsis, so the lines before it are taken as they
            // are, and together with the last one they must form a prefix of the text. A last line
            // that is nothing but the ellipsis also passes, for a box with no room for a single
            // grapheme.
            for (size_t i = 0; i + 1 < layout.lines.size(); ++i) before += layout.lines[i].text;
            EXPECT_TRUE(cutAtGrapheme(c.text, before + layout.lines.back().text.trimmed()) ||
                        layout.lines.back().text == kEllipsis)
                << c.name << ": " << layout.lines.back().text.toStdString();
        }
    }
}

namespace {

// Pixels in colour (not shades of grey): a flag drawn as a picture has them, black text not.
int colouredPixels(const QImage &image) {
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            // The spread between the strongest and weakest channel: 0 for any grey, 255 for pure
            // red. Only a spread above 60 counts as colour.
            if (std::max({c.red(), c.green(), c.blue()}) - std::min({c.red(), c.green(), c.blue()}) > 60) ++count;
        }
    return count;
}

// Runs `paint` on a white 240x40 canvas. The fill is needed because a new QImage holds
// uninitialised pixels, which could count as coloured.
QImage painted(const std::function<void(QPainter &)> &paint) {
    QImage image(240, 40, QImage::Format_ARGB32);
    image.fill(Qt::white);
    QPainter p(&image);
    p.setPen(Qt::black);
    paint(p);
    return image;
}

} // namespace

TEST(EmojiTextPainting, NamesWithFlagsDrawThemAsPicturesAndPlainNamesStayPlain) {
    QFont font;
    font.setPixelSize(16);
    const QRectF box(0, 0, 240, 40);
    struct Case {
        QString text;
        bool pictures;
    };
    for (const Case &c : {Case{QString::fromUtf8("🇯🇵 Tokyo 01"), true}, Case{QString::fromUtf8("Relay 🚀 fast"), true},
                          Case{QStringLiteral("Tokyo 01"), false}}) {
        const QImage image = painted([&](QPainter &p) { paintEmojiText(p, box, c.text, font); });
        EXPECT_EQ(colouredPixels(image) > 20, c.pictures) << c.text.toStdString();
        EXPECT_GT(image.size().width(), 0);
    }
    // A name too long for its box ends with the ellipsis on the one line it has.
    const QString longName = QString::fromUtf8("🇭🇰 Hong Kong premium relay through the western line 01");
    const QImage cut = painted([&](QPainter &p) { paintEmojiText(p, QRectF(0, 0, 120, 40), longName, font); });
    // Compares the right half, x from 120 to 239, with that of a canvas on which nothing was
    // drawn, so a single stray pixel beyond the box fails.
    EXPECT_EQ(cut.copy(120, 0, 120, 40), painted([](QPainter &) {}).copy(120, 0, 120, 40)) << "nothing past the box";
}

TEST(EmojiTabBar, TabTextsDrawFlagsAsPictures) {
    EmojiTabBar tabs;
    tabs.addTab(QString::fromUtf8("🇯🇵 Japan"));
    tabs.addTab(QStringLiteral("Proxy"));
    // At its size hint the bar has room for both tabs, so their rectangles can be cut out of the
    // grabbed picture.
    tabs.resize(tabs.sizeHint());
    tabs.show();
    const QImage image = tabs.grab().toImage();
    const QRect first = tabs.tabRect(0);
    const QRect second = tabs.tabRect(1);
    EXPECT_GT(colouredPixels(image.copy(first)), 20) << "the flag of the first tab is a picture";
    EXPECT_EQ(colouredPixels(image.copy(second)), 0);
    EXPECT_EQ(tabs.tabText(0), QString::fromUtf8("🇯🇵 Japan")) << "the text stays the tab's, for readers";
}

TEST(EmojiTabBar, TabsSetAtOnceLieWhereTabsAddedOneByOneLie) {
    // Filled at once, a bar measures its tabs only when full: they must lie as they do when
    // the toolkit measures every tab at every step, shown or hidden, filled again or emptied.
    const QStringList first{QString::fromUtf8("🇯🇵 Japan"), QStringLiteral("Proxy"), QStringLiteral("A much longer group name"),
                            QString::fromUtf8("中文 分组"), QStringLiteral("x")};
    const QStringList second{QStringLiteral("Only"), QString::fromUtf8("🇭🇰 Hong Kong 01")};
    for (const bool shown : {false, true}) {
        EmojiTabBar atOnce;
        atOnce.setElideMode(Qt::ElideNone);
        atOnce.resize(900, 40);
        if (shown) atOnce.show();
        // The same bar goes through filling, replacing by fewer tabs, emptying and refilling,
        // while its counterpart is new each round. Anything left over from an earlier round shows
        // up as a difference.
        for (const QStringList &texts : {first, second, QStringList{}, first}) {
            atOnce.setTexts(texts);
            EmojiTabBar oneByOne;
            oneByOne.setElideMode(Qt::ElideNone);
            oneByOne.resize(900, 40);
            if (shown) oneByOne.show();
            for (const QString &text : texts) oneByOne.addTab(text);
            ASSERT_EQ(atOnce.count(), texts.size());
            for (int i = 0; i < texts.size(); ++i) {
                EXPECT_EQ(atOnce.tabRect(i), oneByOne.tabRect(i)) << texts[i].toStdString() << (shown ? " shown" : " hidden");
                EXPECT_GT(atOnce.tabRect(i).width(), 8) << "a real width, not the one a tab has while the bar fills";
                EXPECT_EQ(atOnce.tabText(i), texts[i]);
                // setTexts also stores each text as the tab's data. addTab does not, so this is
                // checked on the one bar only.
                EXPECT_EQ(atOnce.tabData(i).toString(), texts[i]);
            }
            // For the empty list the loop above checks nothing, so the count and this comparison
            // are what cover the emptied bar.
            EXPECT_EQ(atOnce.sizeHint(), oneByOne.sizeHint());
        }
    }
}

TEST(TooltipTextLongPress, ShowsTheWholeTextOnlyWhenCut) {
    QFont font;
    font.setPixelSize(14);
    const QString words = QStringLiteral("A rather long proxy group name that is cut");
    TooltipText cut(words, font);
    cut.resize(60, 20);
    cut.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&cut));
    ASSERT_TRUE(cut.isCut());

    // Released early: no long press.
    QTest::mousePress(&cut, Qt::LeftButton, {}, QPoint(10, 10));
    EXPECT_TRUE(cut.longPressPending());
    QTest::mouseRelease(&cut, Qt::LeftButton, {}, QPoint(10, 10));
    EXPECT_FALSE(cut.longPressPending());

    // Moved past the slop: no long press.
    QTest::mousePress(&cut, Qt::LeftButton, {}, QPoint(10, 10));
    // A move of 40 pixels with the button still down must cancel the press at once, before any
    // release.
    QTest::mouseMove(&cut, QPoint(50, 10));
    EXPECT_FALSE(cut.longPressPending());
    QTest::mouseRelease(&cut, Qt::LeftButton, {}, QPoint(50, 10));

    // Held: the tooltip shows the whole text.
    QTest::mousePress(&cut, Qt::LeftButton, {}, QPoint(10, 10));
    // Nothing moves or releases here, so the pending state can end only by the hold running its
    // time. The 5 seconds are just an upper bound for the wait.
    ASSERT_TRUE(test::waitUntil([&] { return !cut.longPressPending(); }, 5s));
    EXPECT_TRUE(QToolTip::isVisible());
    EXPECT_EQ(QToolTip::text(), plainToolTipMarkup(words)); // the whole text, as plain text
    // It stays after the release.
    QTest::mouseRelease(&cut, Qt::LeftButton, {}, QPoint(10, 10));
    // Lets the event loop run for a while, so that a hide set off by the release would have taken
    // effect before the check.
    test::spin(50ms);
    EXPECT_TRUE(QToolTip::isVisible());
    EXPECT_EQ(QToolTip::text(), plainToolTipMarkup(words));
    QToolTip::hideText();
    // hideText takes the tooltip away after a short delay. Without this wait the old tooltip could
    // still be visible when the fitting text is checked below.
    ASSERT_TRUE(test::waitUntil([] { return !QToolTip::isVisible(); }, 5s));

    // A text that fits shows no tooltip.
    TooltipText fits(QStringLiteral("HK"), font);
    fits.resize(200, 20);
    fits.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&fits));
    QTest::mousePress(&fits, Qt::LeftButton, {}, QPoint(5, 5));
    // Checked straight after the press, the absence of a tooltip would prove nothing, so the check
    // waits until no hold is pending.
    ASSERT_TRUE(test::waitUntil([&] { return !fits.longPressPending(); }, 5s));
    EXPECT_FALSE(QToolTip::isVisible());
    QTest::mouseRelease(&fits, Qt::LeftButton, {}, QPoint(5, 5));
}
