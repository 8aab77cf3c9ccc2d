#pragma once
// The icon of a proxy group: an embedded Base64 image, a cached download, or the default
// glyph.
#include <QByteArray>
#include <QImage>
#include <QString>
#include <QWidget>

#include <optional>

namespace novarel {

// The largest image payload the app draws (embedded or downloaded).
inline constexpr qsizetype kMaxImageBytes = 2 * 1024 * 1024;

// The most pixels a picture may declare (a few megabytes once decoded).
inline constexpr qint64 kMaxImagePixels = 1024 * 1024;

// The image the bytes hold, when they are within the caps and decode as an image (SVG when
// `svg` is set), decoded to fit a `size` pixels square; none otherwise.
std::optional<QImage> decodeImagePayload(const QByteArray &bytes, bool svg = false, int size = 64);

enum class TargetIconSource { defaultGlyph, embedded, address };
// What `src` names: nothing (empty), an embedded Base64 image that decodes, or an address
// (an invalid payload counts as none, so the text is an address).
TargetIconSource targetIconSource(const QString &src);

class ImageCache;
class ImageCacheWidget;

// A `size` square showing the embedded image of `src`, the image downloaded from the address
// `src` (the default glyph until then and when it fails), or the default glyph.
class CommonTargetIcon : public QWidget {
    Q_OBJECT
public:
    // `cache` none: the app's cache.
    CommonTargetIcon(const QString &src, double size, QWidget *parent = nullptr, ImageCache *cache = nullptr);
    QSize sizeHint() const override;
    bool showsImage() const;
    // The download of an address; none for the other sources.
    ImageCacheWidget *imageCacheWidget() const { return cached_; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    double size_;
    std::optional<QImage> image_;
    ImageCacheWidget *cached_ = nullptr;
};

} // namespace novarel
