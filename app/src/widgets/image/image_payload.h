#pragma once
// Pictures from outside (embedded Base64 payloads, downloaded files): decoded within bounds,
// and drawn into a box.
#include <QByteArray>
#include <QImage>

#include <optional>

class QPainter;
class QRectF;

namespace novarel {

// The largest image payload the app draws (embedded or downloaded).
inline constexpr qsizetype kMaxImageBytes = 2 * 1024 * 1024;

// The most pixels a picture may declare (a few megabytes once decoded).
inline constexpr qint64 kMaxImagePixels = 1024 * 1024;

// The image the bytes hold, when they are within the caps and decode as an image (SVG when
// `svg` is set), decoded to fit a `size` pixels square; none otherwise.
std::optional<QImage> decodeImagePayload(const QByteArray &bytes, bool svg = false, int size = 64);

// Draws `image` centred in `box`, scaled to fit with its aspect ratio kept.
void paintImageFitted(QPainter &p, const QRectF &box, const QImage &image);

} // namespace novarel
