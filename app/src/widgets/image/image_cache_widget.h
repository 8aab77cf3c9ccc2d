#pragma once
// An image from an address, through the disk cache: the fallback until there is an image,
// a stored entry at once, a fresh download when the entry is missing or stale. A failed
// look-up or download leaves what is shown (the fallback or the stale image).
#include <QImage>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <QCoroTask>

#include <optional>

class QPainter;

namespace novarel {

class ImageCache;

// Draws `image` centred in `box`, scaled to fit with its aspect ratio kept.
void paintImageFitted(QPainter &p, const QRectF &box, const QImage &image);

class ImageCacheWidget : public QWidget {
    Q_OBJECT
public:
    // `fallback` becomes a child of this widget; `cache` none: the app's cache (a cache of
    // one's own must outlive the widget).
    ImageCacheWidget(const QString &url, QWidget *fallback, ImageCache *cache = nullptr, QWidget *parent = nullptr);

    const QString &url() const { return url_; }
    bool showsImage() const { return image_.has_value(); }
    QWidget *fallback() const { return fallback_; }
    QSize sizeHint() const override;

protected:
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void setImage(QImage image);

    QString url_;
    QWidget *fallback_;
    ImageCache *cache_;
    std::optional<QImage> image_;
    bool started_ = false;
};

} // namespace novarel
