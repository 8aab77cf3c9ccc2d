/*
 * Shows a fallback widget until the cache delivers the image for an address, then hides it and
 * paints the image instead; loading starts at the first show.
 */
#include "widgets/image/image_cache_widget.h"

#include "widgets/image/image_cache.h"

#include <QPainter>
#include <QPointer>

#include <algorithm>
#include <cmath>

namespace novarel {

void paintImageFitted(QPainter &p, const QRectF &box, const QImage &image) {
    p.save();
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    // Keeps the proportions: a 100 by 50 image in a 24 by 24 box becomes 24 by 12, leaving 6 above
    // and below.
    const QSizeF fitted = QSizeF(image.size()).scaled(box.size(), Qt::KeepAspectRatio);
    p.drawImage(QRectF(box.center() - QPointF(fitted.width() / 2, fitted.height() / 2), fitted), image);
    p.restore();
}

ImageCacheWidget::ImageCacheWidget(const QString &url, QWidget *fallback, ImageCache *cache, QWidget *parent)
    : QWidget(parent), url_(url), fallback_(fallback), cache_(cache ? cache : &ImageCache::shared()) {
    if (fallback_) fallback_->setParent(this);
}

QSize ImageCacheWidget::sizeHint() const { return fallback_ ? fallback_->sizeHint() : QSize(24, 24); }

void ImageCacheWidget::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    // Looked up once per widget, when first shown.
    if (started_) return;
    started_ = true;
    // Device pixels of the longer side, at least 16 before scaling: 24 by 20 at a ratio of 1.5
    // asks for 36.
    const int pixels = static_cast<int>(std::ceil(std::max({width(), height(), 16}) * devicePixelRatioF()));
    QPointer<ImageCacheWidget> self(this);
    loadCachedImage(this, cache_, url_, pixels, [self](QImage image) {
        if (self) self->setImage(std::move(image));
    });
}

void ImageCacheWidget::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    if (fallback_) fallback_->setGeometry(rect());
}

void ImageCacheWidget::setImage(QImage image) {
    // Can run twice, for a stale entry and then its fresh download; the later image replaces the
    // earlier.
    image_ = std::move(image);
    if (fallback_) fallback_->hide();
    update();
}

void ImageCacheWidget::paintEvent(QPaintEvent *) {
    if (!image_) return;
    QPainter p(this);
    paintImageFitted(p, QRectF(rect()), *image_);
}

} // namespace novarel
