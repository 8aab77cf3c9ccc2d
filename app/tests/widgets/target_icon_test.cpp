// The proxy-group icon: embedded images, invalid payloads, the size cap.
#include "widgets/image/target_icon.h"

#include <QBuffer>
#include <QImage>

#include <gtest/gtest.h>

using namespace novarel;

namespace {

// Encodes a 4x4 red image in memory. The buffer writes straight into `bytes`, so the array holds
// the finished PNG once save returns.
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

TEST(TargetIcon, SourceTable) {
    const QString embedded = QStringLiteral("data:image/png;base64,") + QString::fromLatin1(png().toBase64());
    const QString notAnImage = QStringLiteral("data:text/plain;base64,") + QString::fromLatin1(QByteArray("hello").toBase64());
    struct Case {
        QString src;
        TargetIconSource expected;
    };
    const Case cases[] = {
        {QString(), TargetIconSource::defaultGlyph},
        {embedded, TargetIconSource::embedded},
        {QStringLiteral("data:image/png;base64,"), TargetIconSource::address},      // empty payload
        {QStringLiteral("data:image/png;base64,!!!*"), TargetIconSource::address},  // no Base64
        {notAnImage, TargetIconSource::address},                                    // decodes, but no image
        {QStringLiteral("https://example.com/icon.png"), TargetIconSource::address},
    };
    // A failing source is cut to 40 characters in the message, because the embedded one carries a
    // whole Base64 picture.
    for (const auto &c : cases) EXPECT_EQ(targetIconSource(c.src), c.expected) << c.src.left(40).toStdString();
    EXPECT_TRUE(CommonTargetIcon(embedded, 24).showsImage());
    EXPECT_FALSE(CommonTargetIcon(notAnImage, 24).showsImage());
}

TEST(TargetIcon, PayloadCapAndSvg) {
    QByteArray big = png();
    // The front of the array is still a valid PNG, so only its length can make the decoder refuse
    // it: kMaxImageBytes plus the size of the picture. The same picture without the tail decodes
    // below.
    big.append(QByteArray(kMaxImageBytes, '\0')); // trailing bytes past the cap
    EXPECT_FALSE(decodeImagePayload(big).has_value());
    EXPECT_TRUE(decodeImagePayload(png()).has_value());
    const QByteArray svg("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"8\" height=\"8\"><rect width=\"8\" height=\"8\" fill=\"#f00\"/></svg>");
    EXPECT_TRUE(decodeImagePayload(svg, true, 16).has_value());
    // Passing true does not let just any markup through: with the same argument that decodes the
    // SVG above, a text that is not SVG yields no image.
    EXPECT_FALSE(decodeImagePayload(QByteArray("<html>"), true).has_value());
}
