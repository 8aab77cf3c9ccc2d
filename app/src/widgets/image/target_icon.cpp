#include "widgets/image/target_icon.h"

#include "common/formatting.h"
#include "widgets/style/icons.h"
#include "widgets/style/view_context.h"

#include <QBuffer>
#include <QImageReader>
#include <QPainter>
#include <QSvgRenderer>

#include <cmath>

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
    // Refuse pictures whose pixel count would blow up memory though the file is small.
    const QSize declared = reader.size();
    if (declared.isValid() && static_cast<qint64>(declared.width()) * declared.height() > 4096LL * 4096LL) return std::nullopt;
    QImage image = reader.read();
    if (image.isNull()) return std::nullopt;
    return image;
}

TargetIconSource targetIconSource(const QString &src) {
    if (src.isEmpty()) return TargetIconSource::defaultGlyph;
    const auto payload = getBase64(src.toStdString());
    if (payload && decodeImagePayload(*payload)) return TargetIconSource::embedded;
    return TargetIconSource::address;
}

CommonTargetIcon::CommonTargetIcon(const QString &src, double size, QWidget *parent) : QWidget(parent), size_(size) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    if (targetIconSource(src) == TargetIconSource::embedded) {
        const auto payload = getBase64(src.toStdString());
        if (payload) image_ = decodeImagePayload(*payload);
    }
}

QSize CommonTargetIcon::sizeHint() const {
    const int s = static_cast<int>(std::ceil(size_));
    return {s, s};
}

void CommonTargetIcon::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF box(0, 0, size_, size_);
    if (image_) {
        const QSizeF fitted = QSizeF(image_->size()).scaled(box.size(), Qt::KeepAspectRatio);
        p.drawImage(QRectF(box.center() - QPointF(fitted.width() / 2, fitted.height() / 2), fitted), *image_);
        return;
    }
    paintIcon(p, box, "public", palette().color(QPalette::WindowText), size_);
}

} // namespace novarel
