// Empty states: the theme recolouring of the illustrations and the placement of the column.
#include "common/color/color_scheme.h"
#include "widgets/empty/null_status.h"
#include "widgets/style/view_context.h"

#include <QFile>
#include <QLabel>
#include <QTest>

#include <gtest/gtest.h>

using namespace novarel;

TEST(RecolorSvg, ReplacesInOrderCaseSensitivelyAndNeverTwice) {
    ColorScheme s;
    // A scheme whose secondary container is written exactly like the next placeholder but
    // in lower case: the later step must not catch it again.
    s.secondaryContainer = 0xFF6750A4u;
    // If the steps ignored case, the first element would go from #E8DEF8 to #6750a4 and on to this
    // colour, #112233.
    s.primary = 0xFF112233u;
    s.surface = 0xFFABCDEFu;
    s.outlineVariant = 0x80C4C7C5u; // alpha dropped, hex lower case
    const QString in = QStringLiteral("<a fill=\"#E8DEF8\"/><b fill=\"#6750A4\"/><c fill=\"#FDF7FF\"/>"
                                      "<d fill=\"#C4C7C5\"/><e fill=\"#e8def8\"/>");
    // The second element, written in upper case, does become #112233, while the fifth keeps its
    // lower-case #e8def8 because it never matched a placeholder.
    EXPECT_EQ(recolorSvg(in, s), QStringLiteral("<a fill=\"#6750a4\"/><b fill=\"#112233\"/><c fill=\"#abcdef\"/>"
                                                "<d fill=\"#c4c7c5\"/><e fill=\"#e8def8\"/>"));
}

TEST(Illustrations, EveryAssetLoadsAndNoPlaceholderRemainsInTheDark) {
    const ColorScheme dark = generateColorScheme(0xFF6750A4u, true, SchemeVariant::tonalSpot);
    // The scheme is set through a static call, not on a widget, so it stays in force until another
    // test sets its own.
    ThemeHost::set(dark, 1.0);
    const QStringList placeholders{QStringLiteral("#E8DEF8"), QStringLiteral("#6750A4"), QStringLiteral("#FDF7FF"),
                                   QStringLiteral("#C4C7C5")};
    for (auto which : {EmptyIllustration::proxy, EmptyIllustration::log, EmptyIllustration::data, EmptyIllustration::rule,
                       EmptyIllustration::connection}) {
        Illustration illustration(which);
        // No layout is at work here, so the widget is given its preferred size by hand; the image
        // below takes the same size.
        illustration.resize(illustration.sizeHint());
        ASSERT_FALSE(illustration.picture()->failed()) << illustrationAsset(which).toStdString();
        QImage image(illustration.size(), QImage::Format_ARGB32);
        // A new QImage holds uninitialised pixels, so it has to be cleared before anything read
        // from it can mean something.
        image.fill(Qt::transparent);
        illustration.render(&image);
        const QString drawn = illustration.picture()->recolored();
        ASSERT_FALSE(drawn.isEmpty());
        // Ignoring case makes this stricter than the replacement itself: since recolorSvg writes
        // lower case, it also fails if the dark scheme yields one of the placeholder colours.
        for (const auto &p : placeholders) EXPECT_FALSE(drawn.contains(p, Qt::CaseInsensitive)) << p.toStdString();
        // The frame is painted in its scheme colour at the centre of the top edge's star tip.
        EXPECT_NE(image.pixel(image.width() / 2, image.height() / 2), 0u);
    }
}

TEST(Illustrations, MissingAssetShowsTheErrorIcon) {
    ThemeAwareSvg svg(QStringLiteral(":/assets/images/empty/none.svg"));
    // A missing file does not throw; it is reported through failed(), and the size hint becomes
    // that of the 24-pixel icon.
    EXPECT_TRUE(svg.failed());
    EXPECT_EQ(svg.sizeHint(), QSize(24, 24));
}

TEST(NullStatus, ColumnSitsAQuarterAboveTheCentre) {
    ThemeHost::set(generateColorScheme(0xFF6750A4u, false, SchemeVariant::tonalSpot), 1.0);
    NullStatus status(QStringLiteral("No logs yet"), EmptyIllustration::log);
    status.resize(400, 800);
    status.show();
    // Showing the widget and handling the pending events lets the layout run; before that the
    // column's geometry would not be final.
    QCoreApplication::processEvents();
    auto *label = status.findChild<QLabel *>();
    ASSERT_NE(label, nullptr);
    auto *column = label->parentWidget();
    const QRect g = column->geometry();
    // Compares the left margin with the right one. Left plus width is used because QRect::right()
    // lies one pixel short of the edge. The pixel of tolerance covers an odd remainder: a width of
    // 201 leaves 99 and 100.
    EXPECT_LE(std::abs(g.left() - (400 - (g.left() + g.width()))), 1); // centred across
    // True centring would put half of the free height above the column; 0.375 is three quarters of
    // that half. A column 200 high starts at 600 · 0.375 = 225 instead of 300.
    EXPECT_NEAR(g.top(), (800 - g.height()) * 0.375, 1.0);
    // 204 is 80 percent of 255.
    EXPECT_EQ(label->palette().color(QPalette::WindowText).alpha(), 204);
    EXPECT_EQ(label->font().weight(), QFont::Bold);
}

#include "widgets/text/emoji_text.h"
#include "widgets/text/tooltip_text.h"

TEST(EmojiRuns, Table) {
    struct Case {
        QString text;
        std::vector<TextRun> runs;
    };
    // Neighbouring emoji join into one run, as the two flags do, and a joined family or a
    // skin-toned hand is never split. Digits are plain text, as in "01", unless they belong to a
    // keycap sequence. Spaces go with the plain run, and empty text gives no runs at all.
    const Case cases[] = {
        {QStringLiteral("Hong Kong 01"), {{QStringLiteral("Hong Kong 01"), false}}},
        {QString::fromUtf8("🇭🇰🇯🇵"), {{QString::fromUtf8("🇭🇰🇯🇵"), true}}},
        {QString::fromUtf8("🇭🇰 HK"), {{QString::fromUtf8("🇭🇰"), true}, {QStringLiteral(" HK"), false}}},
        {QString::fromUtf8("a👨‍👩‍👧b"), {{QStringLiteral("a"), false}, {QString::fromUtf8("👨‍👩‍👧"), true}, {QStringLiteral("b"), false}}},
        {QString::fromUtf8("1️⃣ one 👍🏽"), {{QString::fromUtf8("1️⃣"), true}, {QStringLiteral(" one "), false}, {QString::fromUtf8("👍🏽"), true}}},
        {QString(), {}},
    };
    for (const auto &c : cases) EXPECT_EQ(splitEmoji(c.text), c.runs) << c.text.toStdString();
}

TEST(EmojiFormats, EmojiRunsTakeTheEmojiFamily) {
    const QString source = QString::fromUtf8("🇯🇵 Tokyo <b>");
    const auto formats = emojiFormats(source);
    // Only the flag gets a format; the plain rest has none and keeps the base font. The assertion
    // also guards the indexing below.
    ASSERT_EQ(formats.size(), 1);
    EXPECT_EQ(formats[0].start, 0);
    // Lengths count UTF-16 units, not visible characters: a flag is two code points of two units
    // each, so 4.
    EXPECT_EQ(formats[0].length, QString::fromUtf8("🇯🇵").size());
    EXPECT_EQ(formats[0].format.fontFamilies().toStringList(), QStringList{emojiFontFamily()});
    // The user's text is never markup: it is laid out as it is.
    QFont font;
    font.setPixelSize(14);
    // 400 pixels are ample for this short text at 14 pixels, so nothing is elided and the line can
    // be compared with the whole source.
    const auto layout = layoutEmojiText(source, font, 400, 1, Qt::ElideRight);
    ASSERT_EQ(layout.lines.size(), 1u);
    EXPECT_EQ(layout.lines[0].text, source);
}

TEST(TooltipText, CutOnlyWhenWider) {
    QFont font;
    TooltipText text(QStringLiteral("A rather long proxy group name"), font);
    // Adding 0.5 before the conversion to int rounds to the nearest pixel. An advance of 203.4
    // becomes 203, so the extra pixel in the next step is needed to make the full text fit.
    const int exact = QFontMetricsF(font).horizontalAdvance(text.text()) + 0.5;
    text.resize(exact + 1, 20);
    EXPECT_FALSE(text.isCut());
    text.resize(exact - 20, 20);
    EXPECT_TRUE(text.isCut());
}
