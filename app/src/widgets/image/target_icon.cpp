#include "widgets/image/target_icon.h"

#include "common/formatting.h"
#include "widgets/image/image_cache_widget.h"
#include "widgets/style/icons.h"
#include "widgets/style/view_context.h"

#include <QBuffer>
#include <QImageReader>
#include <QPainter>
#include <QSvgRenderer>

#include <algorithm>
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

TargetIconSource targetIconSource(const QString &src) {
    if (src.isEmpty()) return TargetIconSource::defaultGlyph;
    const auto payload = getBase64(src.toStdString());
    if (payload && decodeImagePayload(*payload)) return TargetIconSource::embedded;
    return TargetIconSource::address;
}

namespace {

// The default icon, drawn at the full size of the square.
void paintTargetGlyph(QPainter &p, const QWidget *widget, double size) {
    paintIcon(p, QRectF(0, 0, size, size), "public", widget->palette().color(QPalette::WindowText), size);
}

class TargetGlyph : public QWidget {
public:
    explicit TargetGlyph(double size) : size_(size) { setAttribute(Qt::WA_TransparentForMouseEvents); }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter p(this);
        paintTargetGlyph(p, this, size_);
    }

private:
    double size_;
};

} // namespace

CommonTargetIcon::CommonTargetIcon(const QString &src, double size, QWidget *parent, ImageCache *cache)
    : QWidget(parent), size_(size) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    if (src.isEmpty()) return;
    // Decoded no larger than the largest device pixel ratio draws it.
    const int most = std::max(1, static_cast<int>(std::ceil(size * 4)));
    if (const auto payload = getBase64(src.toStdString())) image_ = decodeImagePayload(*payload, false, most);
    if (image_) return;
    const QSize box = sizeHint();
    cached_ = new ImageCacheWidget(src, new TargetGlyph(size), cache, this);
    cached_->setGeometry(0, 0, box.width(), box.height());
}

bool CommonTargetIcon::showsImage() const { return image_.has_value() || (cached_ && cached_->showsImage()); }

QSize CommonTargetIcon::sizeHint() const {
    const int s = static_cast<int>(std::ceil(size_));
    return {s, s};
}

void CommonTargetIcon::paintEvent(QPaintEvent *) {
    if (cached_) return;
    QPainter p(this);
    if (image_) return paintImageFitted(p, QRectF(0, 0, size_, size_), *image_);
    paintTargetGlyph(p, this, size_);
}

} // namespace novarel
