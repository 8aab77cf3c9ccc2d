// State layers and disabled colours mixed from the token table.
#include "widgets/style/paint_kit.h"

#include <QImage>
#include <QLinearGradient>
#include <QPainter>

#include <gtest/gtest.h>

namespace novarel {
namespace {

// Checks the colours that rows and disabled controls are painted with, and two painting helpers
// against plain QPainter calls. The colour tests compare with the token table, so changing a token
// does not break them, while changing which state wins does. The helper tests paint the same thing
// both ways on copies of one image and demand equal pixels, so the helpers can stand in for the
// direct calls without a visible difference.
TEST(PaintKit, StateLayerOpacityFollowsTheState) {
    struct Case {
        RowState state;
        double opacity;
    };
    // Pressed wins over hovered, focused counts the same as hovered, disabled cancels them all,
    // and being selected adds no layer by itself.
    const Case cases[] = {
        {RowState{}, 0},
        {RowState{.hovered = true}, tokens::opacity::hover},
        {RowState{.focused = true}, tokens::opacity::hover},
        {RowState{.hovered = true, .pressed = true}, tokens::opacity::pressed},
        {RowState{.pressed = true}, tokens::opacity::pressed},
        {RowState{.hovered = true, .pressed = true, .enabled = false}, 0},
        {RowState{.selected = true}, 0},
    };
    for (const auto &c : cases) {
        EXPECT_DOUBLE_EQ(stateLayerOpacity(c.state), c.opacity);
        // The opacity goes into the alpha channel alone: at 12 % it is 255 * 0.12 = 30.6, rounded
        // to 31, while the colour below stays 102030.
        EXPECT_EQ(stateLayer(0xFF102030u, c.state).alpha(), qRound(255 * c.opacity));
        EXPECT_EQ(stateLayer(0xFF102030u, c.state).rgb() & 0xFFFFFF, 0x102030u);
    }
}

TEST(PaintKit, PaintsTheLayerOnlyWhenNotIdle) {
    QImage image(10, 10, QImage::Format_ARGB32);
    image.fill(Qt::white);
    {
        // The inner scope ends the painter before the image is read.
        QPainter p(&image);
        paintStateLayer(p, QRectF(0, 0, 10, 10), 0, Qt::black, RowState{});
    }
    EXPECT_EQ(image.pixelColor(5, 5), QColor(Qt::white));
    {
        QPainter p(&image);
        paintStateLayer(p, QRectF(0, 0, 10, 10), 0, Qt::black, RowState{.pressed = true});
    }
    // White under 12 % black.
    EXPECT_NEAR(image.pixelColor(5, 5).red(), 255 * (1 - tokens::opacity::pressed), 1.5);
}

TEST(PaintKit, DisabledColoursUseTheTableOpacities) {
    EXPECT_EQ(disabledContent(0xFF000000u).alpha(), qRound(255 * tokens::opacity::disabledContent));
    EXPECT_EQ(disabledContainer(0xFF000000u).alpha(), qRound(255 * tokens::opacity::disabledContainer));
}

TEST(PaintKit, FillOnThisThreadPaintsWhatFillRectPaints) {
    QLinearGradient diagonal(QPointF(0, 0), QPointF(320, 300));
    diagonal.setColorAt(0, QColor(40, 90, 200, 28));
    diagonal.setColorAt(1, Qt::transparent);
    QLinearGradient vertical(QPointF(0, 10), QPointF(0, 290));
    vertical.setColorAt(0, Qt::red);
    vertical.setColorAt(1, QColor(0, 0, 255, 128));
    // The brushes have translucent parts, so a row painted twice or left out where two pieces meet
    // would change the pixels.
    const QBrush brushes[] = {QBrush(diagonal), QBrush(vertical), QBrush(QColor(10, 200, 30, 100))};
    // Tall and short, from the origin and from odd offsets, one row, none.
    const QRect rects[] = {QRect(0, 0, 320, 300), QRect(3, 7, 301, 257), QRect(5, 64, 50, 128),
                           QRect(0, 299, 320, 1), QRect(10, 10, 0, 0)};
    for (const QBrush &brush : brushes) {
        for (const QRect &rect : rects) {
            QImage whole(320, 300, QImage::Format_ARGB32_Premultiplied);
            whole.fill(QColor(250, 240, 230));
            // Copied after the fill, so both images start from the same background.
            QImage banded = whole;
            {
                QPainter p(&whole);
                p.fillRect(rect, brush);
            }
            {
                QPainter p(&banded);
                fillOnThisThread(p, rect, brush);
            }
            // No tolerance: a gradient has to run on across the whole rectangle as if filled in
            // one go. The empty rectangle must leave the background as it was.
            EXPECT_EQ(banded, whole) << rect.x() << "," << rect.y() << " " << rect.width() << "x" << rect.height();
        }
    }
}

// The row divider from its strip is the antialiased line itself, pixel for pixel: light
// and dark backgrounds, row widths and offsets, at one and two device pixels a point.
TEST(PaintKit, RowDividerPaintsWhatTheAntialiasedLinePaints) {
    const QRgb backgrounds[] = {0xFFFFFFFFu, 0xFF1C1B1Fu, 0xFFF3EDF7u, 0xFF6750A4u};
    // The last colour is about half transparent, so the result also depends on the background and
    // on how often the line is drawn.
    const QRgb colours[] = {0xFFC4C7C5u, 0xFF49454Fu, 0x80CAC4D0u};
    // The last row is one pixel wide, so its line begins and ends at the same point.
    const QRect rows[] = {QRect(0, 0, 300, 40), QRect(7, 13, 211, 57), QRect(0, 90, 1, 10)};
    for (const qreal ratio : {1.0, 2.0}) {
        for (const QRgb background : backgrounds) {
            for (const QRgb colour : colours) {
                for (const QRect &row : rows) {
                    // The image grows with the ratio, so the same row coordinates fit at both
                    // scales: 320 by 120 points become 640 by 240 pixels at two.
                    QImage lines(QSize(320, 120) * ratio, QImage::Format_ARGB32_Premultiplied);
                    lines.setDevicePixelRatio(ratio);
                    lines.fill(background);
                    QImage strip = lines;
                    // Twice: the first draws the strip, the second uses the kept one.
                    for (int twice = 0; twice < 2; ++twice) {
                        // Both images get their line in both rounds, so a translucent colour
                        // builds up equally and they stay comparable.
                        QPainter direct(&lines);
                        direct.setRenderHint(QPainter::Antialiasing);
                        direct.setPen(QColor::fromRgba(colour));
                        // The bottom of a QRect is y + height - 1, so a 40-high row at 0 has its
                        // line at y 39. Antialiased at one pixel a point, it spreads over pixel
                        // rows 38 and 39, and the helper must match that too.
                        direct.drawLine(row.bottomLeft(), row.bottomRight());
                        direct.end();
                        QPainter p(&strip);
                        p.setRenderHint(QPainter::Antialiasing);
                        paintRowDivider(p, row, QColor::fromRgba(colour));
                    }
                    EXPECT_EQ(strip, lines) << ratio << " " << std::hex << background << " " << colour << std::dec << " "
                                           << row.x() << "," << row.y() << " " << row.width();
                }
            }
        }
    }
}

} // namespace
} // namespace novarel
