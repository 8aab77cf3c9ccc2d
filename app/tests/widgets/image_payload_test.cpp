// Image payloads: the size cap, SVG, and drawing fitted into a box.
#include "widgets/image/image_payload.h"

#include <QBuffer>
#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

using namespace novarel;

namespace {

// Encodes a real 4 by 4 PNG in memory, so the cap test starts from bytes that decode.
QByteArray png() {
    QImage image(4, 4, QImage::Format_ARGB32);
    image.fill(Qt::red);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

} // namespace

TEST(ImagePayload, CapAndSvg) {
    QByteArray big = png();
    // The zeros alone equal the cap and the PNG in front takes the payload over it, so its length
    // is what gets it refused.
    big.append(QByteArray(kMaxImageBytes, '\0')); // trailing bytes past the cap
    EXPECT_FALSE(decodeImagePayload(big).has_value());
    EXPECT_TRUE(decodeImagePayload(png()).has_value());
    const QByteArray svg("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"8\" height=\"8\"><rect width=\"8\" height=\"8\" fill=\"#f00\"/></svg>");
    EXPECT_TRUE(decodeImagePayload(svg, true, 16).has_value());
    EXPECT_FALSE(decodeImagePayload(QByteArray("<html>"), true).has_value());
}

TEST(ImagePayload, DrawnCentredWithItsAspectKept) {
    QImage wide(4, 2, QImage::Format_ARGB32);
    wide.fill(Qt::red);
    QImage canvas(20, 20, QImage::Format_ARGB32);
    canvas.fill(Qt::white);
    QPainter p(&canvas);
    paintImageFitted(p, QRectF(0, 0, 20, 20), wide);
    p.end();
    // 20 by 10, from 5 to 15 down the box.
    EXPECT_EQ(QColor(canvas.pixel(10, 10)), QColor(Qt::red));
    // The scale is 5, the smaller of 20/4 and 20/2. Red at x = 1 shows the full width is used;
    // white at y = 2 and y = 17 shows the height is not stretched.
    EXPECT_EQ(QColor(canvas.pixel(1, 7)), QColor(Qt::red));
    EXPECT_EQ(QColor(canvas.pixel(10, 2)), QColor(Qt::white));
    EXPECT_EQ(QColor(canvas.pixel(10, 17)), QColor(Qt::white));
}
