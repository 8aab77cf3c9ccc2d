#include "widgets/image/image_payload.h"

#include <QBuffer>
#include <QImageReader>
#include <QPainter>
#include <QSvgRenderer>

namespace novarel {

std::optional<QImage> decodeImagePayload(const QByteArray &bytes, bool svg, int size) {
    if (bytes.isEmpty() || bytes.size() > kMaxImageBytes) return std::nullopt;
    if (svg) {
        QSvgRenderer renderer(bytes);
        if (!renderer.isValid()) return std::nullopt;
        QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter p(&image);
        renderer.render(&p);
        return image;
    }
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    // Refuse pictures whose pixel count would blow up memory though the file is small, and
    // decode the rest no larger than they are drawn (formats that cannot decode scaled are
    // scaled right after reading, which the pixel bound keeps small).
    const QSize declared = reader.size();
    if (!declared.isValid() || static_cast<qint64>(declared.width()) * declared.height() > kMaxImagePixels)
        return std::nullopt;
    if (declared.width() > size || declared.height() > size)
        reader.setScaledSize(declared.scaled(size, size, Qt::KeepAspectRatio).expandedTo(QSize(1, 1)));
    QImage image = reader.read();
    if (image.isNull()) return std::nullopt;
    return image;
}

void paintImageFitted(QPainter &p, const QRectF &box, const QImage &image) {
    p.save();
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const QSizeF fitted = QSizeF(image.size()).scaled(box.size(), Qt::KeepAspectRatio);
    p.drawImage(QRectF(box.center() - QPointF(fitted.width() / 2, fitted.height() / 2), fitted), image);
    p.restore();
}

} // namespace novarel
