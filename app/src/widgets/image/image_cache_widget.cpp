#include "widgets/image/image_cache_widget.h"

#include "common/formatting.h"
#include "common/worker.h"
#include "widgets/image/image_cache.h"

#include <QDateTime>
#include <QPainter>
#include <QPointer>

#include <algorithm>
#include <cmath>

namespace novarel {

void paintImageFitted(QPainter &p, const QRectF &box, const QImage &image) {
    p.save();
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const QSizeF fitted = QSizeF(image.size()).scaled(box.size(), Qt::KeepAspectRatio);
    p.drawImage(QRectF(box.center() - QPointF(fitted.width() / 2, fitted.height() / 2), fitted), image);
    p.restore();
}

// The stored entry first (at once), then a download when it is missing, stale or cannot be
// drawn. The widget may go at any suspension; the cache outlives it.
QCoro::Task<void> ImageCacheWidget::load(QPointer<ImageCacheWidget> self, ImageCache *cache, QString url, bool svg, int pixels) {
    const qint64 maxBytes = cache->options().maxBytes;
    if (const auto entry = cache->lookup(url)) {
        auto reading = runInWorker(readCachedImage, entry->path, svg, pixels, maxBytes);
        const std::optional<QImage> image = co_await reading;
        if (!self) co_return;
        if (image) self->setImage(*image);
        if (image && entry->isFresh(QDateTime::currentDateTimeUtc())) co_return;
    }
    auto downloading = cache->download(url);
    const std::optional<ImageCacheEntry> fetched = co_await downloading;
    if (!self || !fetched) co_return;
    auto reading = runInWorker(readCachedImage, fetched->path, svg, pixels, maxBytes);
    const std::optional<QImage> image = co_await reading;
    if (!self || !image) co_return;
    self->setImage(*image);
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
    const int pixels = static_cast<int>(std::ceil(std::max({width(), height(), 16}) * devicePixelRatioF()));
    load(QPointer<ImageCacheWidget>(this), cache_, url_, isSvg(url_.toStdString()), pixels);
}

void ImageCacheWidget::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    if (fallback_) fallback_->setGeometry(rect());
}

void ImageCacheWidget::setImage(QImage image) {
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
