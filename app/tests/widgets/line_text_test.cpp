// A line painted from its kept layout is the line drawText paints.
#include "widgets/text/line_text.h"

#include <QFontMetrics>
#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <functional>
#include <utility>

namespace novarel {
namespace {

QFont sized(int pixels, QFont::Weight weight = QFont::Normal) {
    QFont font;
    font.setPixelSize(pixels);
    font.setWeight(weight);
    return font;
}

// Both colours are opaque and far apart, so blended glyph edges show up as differences and any
// pixel that is not paper counts as ink.
const QColor paper(0xFE, 0xF7, 0xFF), ink(0x1D, 0x1B, 0x20);

// Two images of `size` on paper, each painted twice (as a row is frame after frame: the second
// time from what was kept) by painters with the font, ink and direction given.
std::pair<QImage, QImage> paintedTwice(QSize size, const QFont &font, Qt::LayoutDirection direction,
                                       const std::function<void(QPainter &expected, QPainter &actual)> &paint) {
    // The copy shares its pixels with the first image, uninitialised at this point; the fills
    // below detach the two and give both the same start.
    QImage expected(size, QImage::Format_ARGB32_Premultiplied), actual = expected;
    for (QImage *image : {&expected, &actual})
        image->fill(paper);
    // The second frame goes over the first without clearing. Blended edges get heavier with each
    // pass, but equally in both images, so a difference in either frame is still there in the
    // final comparison. The painters end with each pass, before the images are returned.
    for (int frame = 0; frame < 2; ++frame) {
        QPainter e(&expected), a(&actual);
        for (QPainter *p : {&e, &a}) {
            p->setFont(font);
            p->setPen(ink);
            p->setLayoutDirection(direction);
        }
        paint(e, a);
    }
    return {expected, actual};
}

TEST(LineText, PaintsWhatDrawTextPaints) {
    struct Case {
        QString text;
        QFont font;
        QRectF rect;
        int flags;
        Qt::LayoutDirection direction = Qt::LeftToRight;
    };
    const QString ellipsis = QStringLiteral("proxy-node.example.com \u2026");
    // Order matters for the two "mixed" cases: they differ only in direction, and nothing is
    // cleared between cases, so the second meets what the first left behind. Boxes narrower than
    // their text check the clipping, fractional boxes the rounding of the position, and the last
    // two a line break and word wrap.
    const Case cases[] = {
        {QStringLiteral("info"), sized(11, QFont::Medium), QRect(7, 5, 41, 21), Qt::AlignCenter},
        {QStringLiteral("2026-01-01 10:00:00"), sized(12), QRect(3, 4, 280, 23),
         Qt::AlignRight | Qt::AlignVCenter},
        {QStringLiteral("host-17.example.com:443"), sized(16), QRect(5, 3, 250, 22),
         Qt::AlignLeft | Qt::AlignVCenter},
        {ellipsis, sized(14), QRect(2, 9, 300, 19), Qt::AlignLeft | Qt::AlignVCenter},
        {QStringLiteral("trailing space "), sized(13), QRect(4, 2, 150, 30),
         Qt::AlignRight | Qt::AlignBottom},
        {QStringLiteral("centred, cut at both edges"), sized(15), QRect(20, 6, 60, 12), Qt::AlignCenter},
        {QStringLiteral("cut on the right"), sized(15), QRect(10, 8, 50, 24), Qt::AlignLeft | Qt::AlignTop},
        {QStringLiteral("\u4EE3\u7406 \u65E5\u5FD7 mixed"), sized(14), QRect(1, 1, 200, 26), Qt::AlignCenter},
        {QStringLiteral("\u05E9\u05DC\u05D5\u05DD right to left"), sized(14), QRect(6, 3, 220, 24),
         Qt::AlignRight | Qt::AlignVCenter},
        {QStringLiteral("Proxy"), sized(11), QRect(4, 4, 90, 20), Qt::AlignLeft | Qt::AlignVCenter,
         Qt::LayoutDirectionAuto},
        {QStringLiteral("\u05E9\u05DC\u05D5\u05DD centred"), sized(14), QRect(6, 3, 220, 24), Qt::AlignCenter,
         Qt::LayoutDirectionAuto},
        {QStringLiteral("\u05E9\u05DC\u05D5\u05DD trailing "), sized(14), QRect(6, 3, 220, 24),
         Qt::AlignRight | Qt::AlignVCenter, Qt::LayoutDirectionAuto},
        // Laid out once for a painter set left to right, then painted from that layout by one
        // of no set direction.
        {QStringLiteral("mixed \u05E9\u05DC\u05D5\u05DD 12"), sized(14), QRect(6, 3, 220, 24),
         Qt::AlignRight | Qt::AlignVCenter},
        {QStringLiteral("mixed \u05E9\u05DC\u05D5\u05DD 12"), sized(14), QRect(6, 3, 220, 24),
         Qt::AlignRight | Qt::AlignVCenter, Qt::LayoutDirectionAuto},
        {QStringLiteral("12 \u2191 (1000)"), sized(14), QRect(6, 3, 220, 24), Qt::AlignLeft | Qt::AlignVCenter},
        {QStringLiteral("12 \u2191 (1000)"), sized(14), QRect(6, 3, 220, 24), Qt::AlignLeft | Qt::AlignVCenter,
         Qt::LayoutDirectionAuto},
        {QStringLiteral("painted right to left"), sized(14), QRect(6, 3, 220, 24),
         Qt::AlignLeft | Qt::AlignVCenter, Qt::RightToLeft},
        {QStringLiteral("\u2191\u2193"), sized(18), QRectF(12.25, 6.5, 24.0, 24.0), Qt::AlignCenter},
        {QStringLiteral("fractional box"), sized(13), QRectF(3.75, 2.4, 101.3, 20.6),
         Qt::AlignRight | Qt::AlignVCenter},
        {QStringLiteral("two\nlines go to drawText"), sized(12), QRect(0, 0, 200, 40),
         Qt::AlignLeft | Qt::AlignTop},
        {QStringLiteral("wrapped by drawText itself"), sized(12), QRect(0, 0, 60, 40),
         Qt::AlignLeft | Qt::TextWordWrap},
    };
    for (const Case &c : cases) {
        const auto [expected, actual] = paintedTwice(QSize(320, 48), c.font, c.direction, [&](QPainter &e, QPainter &a) {
            e.drawText(c.rect, c.flags, c.text);
            drawTextLine(a, c.rect, c.flags, c.text);
        });
        // Compares the whole images, not just the box, so text that runs outside it where drawText
        // would clip it fails as well.
        EXPECT_EQ(actual, expected) << c.text.toStdString();
        // Two blank images would be equal too, so each case must also leave at least one pixel
        // that is not paper. The search stops at the first one found.
        bool inked = false;
        for (int y = 0; y < expected.height() && !inked; ++y)
            for (int x = 0; x < expected.width() && !inked; ++x)
                inked = expected.pixel(x, y) != paper.rgb();
        EXPECT_TRUE(inked) << c.text.toStdString();
    }
}

TEST(LineText, WidthsAndElisionAreTheFontMetricsOwn) {
    const QFont font = sized(14);
    const QFontMetrics metrics(font);
    // The null string is included so that an empty line also gives the metrics' own width and
    // elision.
    for (const QString &text :
         {QStringLiteral("Proxy"), QStringLiteral("node-12 \u2192 host.example.com:443"),
          QStringLiteral("\u4EE3\u7406\u8282\u70B9"), QString()}) {
        EXPECT_EQ(textLineAdvance(font, text), metrics.horizontalAdvance(text));
        for (const int width : {0, 30, 90, 400}) {
            EXPECT_EQ(elidedTextLine(font, text, width), metrics.elidedText(text, Qt::ElideRight, width));
            // The same call again on purpose: the first answer may be worked out and the second
            // remembered, and both have to agree with the metrics.
            EXPECT_EQ(elidedTextLine(font, text, width), metrics.elidedText(text, Qt::ElideRight, width));
        }
    }
    // Another face is another width: what was remembered for one font is not another's.
    const QFont bold = sized(14, QFont::Bold);
    // Same text and pixel size as the first one measured above, so only the weight can keep the
    // two widths apart.
    EXPECT_EQ(textLineAdvance(bold, QStringLiteral("Proxy")),
              QFontMetrics(bold).horizontalAdvance(QStringLiteral("Proxy")));
}

TEST(LineText, AnElidedLinePaintsWhatTheElidedTextPaints) {
    // Widths on both sides of each text's own advance, where a text stops fitting, and far
    // under it: painted at once, or elided first and then painted.
    struct Case {
        QString text;
        QFont font;
        int flags;
        Qt::LayoutDirection direction = Qt::LeftToRight;
    };
    // Adds a quarter of a pixel per character, 11.5 pixels over the 46 characters of the first
    // case, so that text's real width need not be the whole number the metrics report.
    QFont spaced = sized(14);
    spaced.setLetterSpacing(QFont::AbsoluteSpacing, 0.25);
    const Case cases[] = {
        {QStringLiteral("11 months ago \u00B7 browser.exe \u00B7 5.9KB \u2191 29.3KB \u2193"), spaced,
         Qt::AlignLeft | Qt::AlignVCenter},
        {QStringLiteral("\u4EE3\u7406 \u65E5\u5FD7 Connections"), sized(22), Qt::AlignLeft | Qt::AlignVCenter},
        {QStringLiteral("trailing space "), sized(13), Qt::AlignRight | Qt::AlignVCenter},
        {QStringLiteral("mixed \u05E9\u05DC\u05D5\u05DD 12"), sized(14), Qt::AlignLeft | Qt::AlignVCenter,
         Qt::LayoutDirectionAuto},
        {QStringLiteral("\u05E9\u05DC\u05D5\u05DD right to left"), sized(14), Qt::AlignRight | Qt::AlignVCenter,
         Qt::LayoutDirectionAuto},
        {QStringLiteral("two\nlines"), sized(12), Qt::AlignLeft | Qt::AlignTop},
    };
    for (const Case &c : cases) {
        const int advance = QFontMetrics(c.font).horizontalAdvance(c.text);
        // For an advance of 100 these are 98, 99, 100, 101, 103 and 33. The steps of one pixel
        // find a disagreement about when a text just fits, and the last width forces a deep cut.
        for (const int width : {advance - 2, advance - 1, advance, advance + 1, advance + 3, advance / 3}) {
            const QRect rect(4, 6, width, 26);
            // The box starts at 4 and is at most advance + 3 wide, so at least 33 pixels stay free
            // to its right, where text running past the box would show.
            const auto [expected, actual] =
                paintedTwice(QSize(advance + 40, 40), c.font, c.direction, [&](QPainter &e, QPainter &a) {
                    // The expected side elides first and then paints, using two functions the
                    // tests above compare with Qt's own. What is tested here is that doing both in
                    // one call gives the same pixels, with the font taken from the painter.
                    drawTextLine(e, rect, c.flags, elidedTextLine(e.font(), c.text, width));
                    drawElidedTextLine(a, rect, c.flags, c.text);
                });
            EXPECT_EQ(actual, expected) << c.text.toStdString() << " at " << width << " of " << advance;
        }
    }
}

} // namespace
} // namespace novarel
