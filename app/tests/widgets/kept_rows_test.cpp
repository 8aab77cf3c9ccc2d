// Rows copied from kept pictures: a copy only where it shows what drawing shows, a picture
// drawn again when the row's key, size or look changes, one for each image format painted
// into, and no more pictures than three times the pixels of the view painted.
#include "widgets/list/kept_rows.h"

#include <QFont>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace novarel {
namespace {

// Alpha is 0xFF, so this counts as an opaque backdrop. It fills the screens and is also the
// backdrop handed to draw: paintRow fills nothing itself, so its anti-aliased edges match direct
// drawing only if a picture starts from the colour the screen has there.
constexpr QRgb kBackground = 0xFF1C1B1Fu;

// A row with anti-aliased text and a rounded outline: what a list's row has.
void paintRow(QPainter &p, const QRect &rect) {
    // Sized in pixels, not points, so the text does not depend on the image's dots per inch.
    QFont font;
    font.setPixelSize(15);
    p.setFont(font);
    p.setPen(QColor(0xFFE6E1E5u));
    p.drawText(rect.adjusted(6, 2, -6, -2), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("127.0.0.1 --> 日志 example"));
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(0xFF938F99u), 1));
    p.setBrush(Qt::NoBrush);
    // Inset by 2.5, a pen one unit wide covers whole pixels at ratio 1, from 2 to 3 along the
    // straight sides; only the corners are blended.
    p.drawRoundedRect(QRectF(rect).adjusted(2.5, 2.5, -2.5, -2.5), 6, 6);
}

QImage screen(QImage::Format format, double ratio) {
    // The image's size is in device pixels: 320 × 120 at ratio 1.5 is 480 × 180. Once the ratio is
    // set, painters work in the same 320 × 120 units for every case.
    QImage image(QSize(320, 120) * ratio, format);
    image.setDevicePixelRatio(ratio);
    image.fill(QColor::fromRgba(kBackground));
    return image;
}

// Draws one row into `image` through `rows` (or directly), the painter set up by `setUp`.
void drawInto(QImage &image, KeptRows *rows, const QRect &rect, const std::function<void(QPainter &)> &setUp,
              int *paints, QRgb background = kBackground, std::size_t look = 1) {
    QPainter p(&image);
    setUp(p);
    // Counts runs of the painting code, whether into a picture or straight onto the image. A copy
    // leaves the count alone, which is how the tests tell copying from drawing.
    const auto counted = [&](QPainter &painter, const QRect &at) {
        ++*paints;
        paintRow(painter, at);
    };
    if (rows) rows->draw(p, rect, background, "row", look, counted);
    else counted(p, rect);
}

TEST(KeptRows, ACopyShowsWhatDrawingShowsAndIsTakenOnlyWhereItCan) {
    struct Case {
        const char *name;
        QImage::Format format;
        double ratio;
        QRect rect;
        std::function<void(QPainter &)> setUp;
        QRgb background;
        bool kept;
    };
    const auto plain = [](QPainter &) {};
    // A row may be copied when it lands on whole device pixels, unscaled, at full opacity and with
    // the usual composition. At ratio 1.5 a top of 10 lands on 15 and can be copied, while 11
    // lands on 16.5 and is drawn each time. The scaled row is 160 wide so that, doubled, it still
    // fits the screen.
    const Case cases[] = {
        {"plain", QImage::Format_ARGB32_Premultiplied, 1, QRect(0, 10, 320, 40), plain, kBackground, true},
        {"opaque screen", QImage::Format_RGB32, 1, QRect(0, 10, 320, 40), plain, kBackground, true},
        {"translated", QImage::Format_ARGB32_Premultiplied, 1, QRect(0, 10, 320, 40),
         [](QPainter &p) { p.translate(3, 7); }, kBackground, true},
        {"twice the pixels", QImage::Format_ARGB32_Premultiplied, 2, QRect(0, 11, 320, 40), plain, kBackground, true},
        {"whole pixels at 1.5", QImage::Format_ARGB32_Premultiplied, 1.5, QRect(0, 10, 320, 40), plain, kBackground,
         true},
        {"half a pixel at 1.5", QImage::Format_ARGB32_Premultiplied, 1.5, QRect(0, 11, 320, 40), plain, kBackground,
         false},
        {"half a pixel moved", QImage::Format_ARGB32_Premultiplied, 1, QRect(0, 10, 320, 40),
         [](QPainter &p) { p.translate(0.5, 0); }, kBackground, false},
        {"scaled", QImage::Format_ARGB32_Premultiplied, 1, QRect(0, 10, 160, 40), [](QPainter &p) { p.scale(2, 1); },
         kBackground, false},
        {"faded", QImage::Format_ARGB32_Premultiplied, 1, QRect(0, 10, 320, 40), [](QPainter &p) { p.setOpacity(0.5); },
         kBackground, false},
        {"another composition", QImage::Format_ARGB32_Premultiplied, 1, QRect(0, 10, 320, 40),
         [](QPainter &p) { p.setCompositionMode(QPainter::CompositionMode_Multiply); }, kBackground, false},
        {"translucent backdrop", QImage::Format_ARGB32_Premultiplied, 1, QRect(0, 10, 320, 40), plain, 0x801C1B1Fu,
         false},
        {"another image format", QImage::Format_RGB888, 1, QRect(0, 10, 320, 40), plain, kBackground, false},
    };
    for (const Case &c : cases) {
        // New for each case, because key and look are the same in all of them: with shared rows,
        // "translated" could copy the picture "plain" left, and its count of paintings would be 0.
        KeptRows rows;
        QImage direct = screen(c.format, c.ratio);
        int directPaints = 0;
        drawInto(direct, nullptr, c.rect, c.setUp, &directPaints);
        int paints = 0;
        QImage first = screen(c.format, c.ratio);
        drawInto(first, &rows, c.rect, c.setUp, &paints, c.background);
        QImage second = screen(c.format, c.ratio);
        drawInto(second, &rows, c.rect, c.setUp, &paints, c.background);
        EXPECT_EQ(rows.count(), c.kept ? 1u : 0u) << c.name;
        EXPECT_EQ(paints, c.kept ? 1 : 2) << c.name << ": drawn once and copied, or drawn each time";
        // The reference is drawn over the opaque screen colour, so for the translucent backdrop
        // only the counts are checked.
        if (qAlpha(c.background) == 255) {
            EXPECT_EQ(first, direct) << c.name;
            EXPECT_EQ(second, direct) << c.name;
        }
    }
}

TEST(KeptRows, ARowIsDrawnAgainWhenItsKeySizeOrLookChanges) {
    KeptRows rows;
    QImage image = screen(QImage::Format_ARGB32_Premultiplied, 1);
    int paints = 0;
    // Opens a new painter on whatever `image` holds at the time of the call. It is captured by
    // reference, and the swaps of images further down rely on that.
    const auto draw = [&](std::string_view key, QRect rect, std::size_t look) {
        QPainter p(&image);
        rows.draw(p, rect, kBackground, key, look, [&](QPainter &painter, const QRect &at) {
            ++paints;
            paintRow(painter, at);
        });
    };
    const QRect rect(0, 0, 320, 40);
    draw("a", rect, 1);
    draw("a", rect.translated(0, 50), 1); // the same row further down: the same picture
    EXPECT_EQ(paints, 1);
    draw("b", rect, 1);
    EXPECT_EQ(paints, 2) << "another row";
    draw("a", QRect(0, 0, 320, 41), 1);
    EXPECT_EQ(paints, 3) << "another height";
    draw("a", QRect(0, 0, 300, 40), 1);
    EXPECT_EQ(paints, 4) << "another width";
    // The four pictures hold 12,800 + 12,800 + 13,120 + 12,000 = 50,720 pixels, below three times
    // the view's 38,400, so none had to go for lack of room.
    EXPECT_EQ(rows.count(), 4u);
    draw("a", rect, 2);
    EXPECT_EQ(paints, 5) << "another look";
    EXPECT_EQ(rows.count(), 1u) << "the pictures of the old look are gone";
    // A window and a picture of it in another format: a picture for each, both kept.
    QImage opaque = screen(QImage::Format_RGB32, 1);
    std::swap(image, opaque);
    draw("a", rect, 2);
    EXPECT_EQ(paints, 6) << "another image format";
    std::swap(image, opaque);
    draw("a", rect, 2);
    EXPECT_EQ(paints, 6) << "back in the first format: its picture was kept";
    EXPECT_EQ(rows.count(), 2u);
    // Switching off has to bypass the pictures without dropping them: the count goes from 6 to 7
    // here and must still be 7 after switching on.
    rows.setEnabled(false);
    draw("a", rect, 2);
    EXPECT_EQ(paints, 7) << "switched off: drawn directly";
    rows.setEnabled(true);
    draw("a", rect, 2);
    EXPECT_EQ(paints, 7) << "switched on again: the picture was kept";
    rows.clear();
    EXPECT_EQ(rows.count(), 0u);
    EXPECT_EQ(rows.pixels(), 0);
}

TEST(KeptRows, PicturesHoldAtMostThreeTimesThePixelsOfTheViewPainted) {
    KeptRows rows;
    QImage image = screen(QImage::Format_ARGB32_Premultiplied, 1); // 320 × 120
    const QRect rect(0, 0, 320, 30);
    // That is 115,200 pixels. A row takes 320 × 30 = 9,600, so exactly 12 pictures fit.
    const std::int64_t budget = 3 * 320 * 120;
    int paints = 0;
    const auto draw = [&](const std::string &key) {
        QPainter p(&image);
        rows.draw(p, rect, kBackground, key, 1, [&](QPainter &painter, const QRect &at) {
            ++paints;
            paintRow(painter, at);
        });
    };
    for (int i = 0; i < 40; ++i) {
        draw("row " + std::to_string(i));
        // Checked after every row, not just at the end: the twelfth reaches the budget exactly,
        // and from the thirteenth on an older picture has to make room.
        EXPECT_LE(rows.pixels(), budget);
    }
    EXPECT_EQ(rows.count(), static_cast<std::size_t>(budget / (320 * 30)));
    // The most recent rows stay; the oldest went.
    const int before = paints;
    // Rows 28 to 39 are the twelve still kept, so these two calls try the newest and the oldest of
    // them. Row 0 comes last, since keeping its picture pushes another one out.
    draw("row 39");
    draw("row 28");
    EXPECT_EQ(paints, before);
    draw("row 0");
    EXPECT_EQ(paints, before + 1);
}

// A row as the lists paint one: its own background, then ink at both ends of a line, a second
// line of text and a divider along its foot; or, `full`, ink over nearly all of it.
void paintSpreadRow(QPainter &p, const QRect &rect, bool full) {
    // Covers the whole rect before anything else is painted, so the result does not depend on what
    // the screen held; paintRow, by contrast, lets the backdrop show.
    p.fillRect(rect, QColor::fromRgba(kBackground));
    if (full) {
        // The gradient runs between the corners of the row's own rect, so it moves with the row.
        // The fill is inset by one unit and leaves a border of plain background.
        QLinearGradient shade(rect.topLeft(), rect.bottomRight());
        shade.setColorAt(0, QColor(0xFF6750A4u));
        shade.setColorAt(1, QColor(0xFF938F99u));
        p.fillRect(rect.adjusted(1, 1, -1, -1), shade);
    }
    QFont font;
    font.setPixelSize(15);
    p.setFont(font);
    p.setPen(QColor(0xFFE6E1E5u));
    p.drawText(QRect(rect.left() + 8, rect.top() + 4, 200, 20), Qt::AlignLeft | Qt::AlignVCenter,
               QStringLiteral("host-1.example.com"));
    p.drawText(QRect(rect.left() + 8, rect.top() + 40, 300, 20), Qt::AlignLeft | Qt::AlignVCenter,
               QStringLiteral("Proxy · node-7 · 日志"));
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(QColor(0xFF938F99u));
    p.setPen(Qt::NoPen);
    p.drawEllipse(QRectF(rect.right() - 20.5, rect.top() + 6.5, 14, 14));
    // bottom() is top + height - 1, the last line inside the row. For a top of 10 and a height of
    // 72 that is 81, which at ratio 1.5 starts at device pixel 121.5, so the divider's upper edge
    // is blended too.
    p.fillRect(QRect(rect.left(), rect.bottom(), rect.width(), 1), QColor(0xFF49454Fu));
}

TEST(KeptRows, CopiesOverAnyBackdropShowWhatDrawingShows) {
    // Whatever the screen held before, a row copied from its picture, the first time and
    // every time after, is the row drawn directly: its background included.
    struct Case {
        const char *name;
        QImage::Format format;
        double ratio;
        QRect rect;
        std::function<void(QPainter &)> setUp;
        bool full;
    };
    const auto plain = [](QPainter &) {};
    // In the clipped case the band covers 40 to 64 of a row from 10 to 82; outside it the old
    // contents must survive, just as in direct drawing.
    const Case cases[] = {
        {"plain", QImage::Format_ARGB32_Premultiplied, 1, QRect(0, 10, 640, 72), plain, false},
        {"opaque screen", QImage::Format_RGB32, 1, QRect(0, 10, 640, 72), plain, false},
        {"translated", QImage::Format_ARGB32_Premultiplied, 1, QRect(0, 10, 640, 72),
         [](QPainter &p) { p.translate(5, 9); }, false},
        {"twice the pixels", QImage::Format_ARGB32_Premultiplied, 2, QRect(0, 11, 640, 72), plain, false},
        {"whole pixels at 1.5", QImage::Format_ARGB32_Premultiplied, 1.5, QRect(0, 10, 640, 72), plain, false},
        {"a band of it", QImage::Format_RGB32, 1, QRect(0, 10, 640, 72),
         [](QPainter &p) { p.setClipRect(QRect(0, 40, 640, 24)); }, false},
        {"inked nearly all over", QImage::Format_ARGB32_Premultiplied, 1, QRect(0, 10, 640, 72), plain, true},
    };
    for (const Case &c : cases) {
        const auto garbage = [&] {
            // Leaves a margin around the 640 × 72 row even when it is moved by 5 and 9, to end at
            // 645 and 91, so a copy that spills past the row fails the comparison.
            QImage image(QSize(660, 100) * c.ratio, c.format);
            image.setDevicePixelRatio(c.ratio);
            image.fill(QColor(0xFF00C853u));
            QPainter p(&image);
            p.fillRect(QRect(100, 0, 80, 100), QColor(0xFFD50000u));
            return image;
        };
        const auto draw = [&](QImage &image, KeptRows *rows, int *paints) {
            QPainter p(&image);
            c.setUp(p);
            const auto counted = [&](QPainter &painter, const QRect &at) {
                ++*paints;
                paintSpreadRow(painter, at, c.full);
            };
            if (rows) rows->draw(p, c.rect, kBackground, "row", 1, counted);
            else counted(p, c.rect);
        };
        QImage direct = garbage();
        int directPaints = 0;
        draw(direct, nullptr, &directPaints);
        KeptRows rows;
        int paints = 0;
        for (int time = 1; time <= 3; ++time) {
            // A fresh backdrop each time: painting over the previous result would hide pixels that
            // a copy failed to cover.
            QImage copied = garbage();
            draw(copied, &rows, &paints);
            EXPECT_EQ(copied, direct) << c.name << ", time " << time;
        }
        EXPECT_EQ(paints, 1) << c.name << ": drawn once, then copied";
    }
}

} // namespace
} // namespace novarel
