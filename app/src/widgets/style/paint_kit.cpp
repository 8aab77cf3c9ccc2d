/*
 * Holds the shared painting steps of the self-drawn controls: colours mixed by opacity, state
 * layers, the focus ring, and ways to avoid costly repeated drawing. Row dividers come from a
 * small static cache, large fills are cut into bands, and pictures are kept by the caller. For a
 * kept picture the order is devicePlace, keptPicture, then drawKeptPicture, and the picture fits
 * only places with the same fraction and ratio.
 */
#include "widgets/style/paint_kit.h"

#include <QImage>
#include <QPainter>
#include <QPaintDevice>
#include <QPen>
#include <QtMath>

#include <algorithm>
#include <cmath>
#include <array>

namespace novarel {

QColor withOpacity(QColor color, double opacity) {
    // Replaces the alpha the colour already had rather than multiplying it.
    color.setAlphaF(static_cast<float>(std::clamp(opacity, 0.0, 1.0)));
    return color;
}

QColor withOpacity(std::uint32_t argb, double opacity) { return withOpacity(QColor::fromRgba(argb), opacity); }

double stateLayerOpacity(const RowState &state) {
    if (!state.enabled) return 0;
    if (state.pressed) return tokens::opacity::pressed;
    if (state.hovered || state.focused) return tokens::opacity::hover;
    return 0;
}

QColor stateLayer(QColor content, const RowState &state) { return withOpacity(content, stateLayerOpacity(state)); }

QColor stateLayer(std::uint32_t content, const RowState &state) { return stateLayer(QColor::fromRgba(content), state); }

void paintStateLayer(QPainter &p, const QRectF &rect, double radius, QColor content, const RowState &state) {
    const double opacity = stateLayerOpacity(state);
    if (opacity <= 0) return;
    p.save();
    p.setPen(Qt::NoPen);
    p.setBrush(withOpacity(content, opacity));
    if (radius > 0) {
        p.setRenderHint(QPainter::Antialiasing);
        // Capped at half the shorter side: radius 28 on a 40 by 20 rectangle becomes 10, a pill.
        const double r = std::min({radius, rect.width() / 2, rect.height() / 2});
        p.drawRoundedRect(rect, r, r);
    } else {
        p.drawRect(rect);
    }
    p.restore();
}

QColor disabledContent(std::uint32_t argb) { return withOpacity(argb, tokens::opacity::disabledContent); }

QColor disabledContainer(std::uint32_t argb) { return withOpacity(argb, tokens::opacity::disabledContainer); }

void paintRowDivider(QPainter &p, const QRect &rect, QColor colour) {
    const QPoint from = rect.bottomLeft(), to = rect.bottomRight();
    const QPaintDevice *device = p.device();
    // The strip matches the line only under plain translation with antialiasing on; otherwise the
    // line is drawn directly.
    if (rect.width() <= 0 || !device || p.transform().type() > QTransform::TxTranslate ||
        !p.testRenderHint(QPainter::Antialiasing)) {
        p.setPen(colour);
        p.drawLine(from, to);
        return;
    }
    // The line at a row's foot straddles its last two pixel rows, and its start reaches half a
    // pixel to the left: the strip holds both rows and one column more.
    struct Strip {
        int width = 0;
        QRgb colour = 0;
        qreal ratio = 0;
        QImage image;
    };
    // Shared by all callers without a lock, so dividers must be painted from one thread.
    static std::array<Strip, 4> strips; // the lists on screen, each with its own width
    static std::size_t next = 0;
    const qreal ratio = device->devicePixelRatioF();
    auto found = std::find_if(strips.begin(), strips.end(), [&](const Strip &s) {
        return s.width == rect.width() && s.colour == colour.rgba() && s.ratio == ratio;
    });
    if (found == strips.end()) {
        // Slots are reused in turn, whichever was drawn last: a fifth distinct strip replaces the
        // first.
        found = strips.begin() + static_cast<std::ptrdiff_t>(next++ % strips.size());
        // Rounded up to whole device pixels: width 300 at ratio 1.5 gives 452 by 3.
        QImage image(QSize(qCeil((rect.width() + 1) * ratio), qCeil(2 * ratio)), QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(ratio);
        image.fill(Qt::transparent);
        QPainter line(&image);
        line.setRenderHint(QPainter::Antialiasing);
        line.setPen(colour);
        line.drawLine(QPoint(1, 1), QPoint(rect.width(), 1));
        line.end();
        *found = Strip{rect.width(), colour.rgba(), ratio, std::move(image)};
    }
    // Offset by the strip's spare column and row. For a row with left 10, width 100 and bottom 39
    // the strip lands at (9, 38), so its line from (1, 1) to (100, 1) covers 10 to 109 at 39.
    p.drawImage(QPoint(from.x() - 1, from.y() - 1), found->image);
}

void paintFocusRing(QPainter &p, const QRectF &rect, double radius, const ColorScheme &scheme) {
    const auto &s = kFocusRingStyle;
    // A pen is centred on its path, so half its width is added: with width 2 and inset 1 the path
    // runs 2 inside and the stroke covers 1 to 3.
    const QRectF ring = rect.adjusted(s.inset + s.width / 2, s.inset + s.width / 2, -s.inset - s.width / 2,
                                      -s.inset - s.width / 2);
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor::fromRgba(scheme.primary), s.width));
    p.setBrush(Qt::NoBrush);
    const double r = std::max(0.0, std::min({radius - s.inset, ring.width() / 2, ring.height() / 2}));
    p.drawRoundedRect(ring, r, r);
    p.restore();
}

void fillOnThisThread(QPainter &p, const QRect &rect, const QBrush &brush) {
    // The raster engine splits a fill of n rows into (n + 32) / 64 parts for its pool.
    constexpr int kRowsPerBand = 64;
    // 150 rows become bands of 64, 64 and 22; a full band gives (64 + 32) / 64 = 1 part. bottom()
    // is the last row included, hence the + 1.
    for (int top = rect.top(); top <= rect.bottom(); top += kRowsPerBand)
        p.fillRect(QRect(rect.left(), top, rect.width(), std::min(kRowsPerBand, rect.bottom() + 1 - top)), brush);
}

DevicePlace devicePlace(const QPainter &p, QPointF at) {
    const double ratio = p.device()->devicePixelRatioF();
    const QPointF device = p.transform().map(at) * ratio;
    // floor rather than truncation keeps the fraction from 0 up to 1 for negative points too:
    // 15.45 splits into 15 and 0.45, -0.25 into -1 and 0.75.
    const QPointF whole(std::floor(device.x()), std::floor(device.y()));
    return {whole, device - whole, ratio};
}

QPixmap keptPicture(QSizeF size, const DevicePlace &place, const std::function<void(QPainter &, QPointF)> &draw) {
    // The drawing starts at the fraction, so that adds to the size: 0.45 + 20 * 1.5 = 30.45 rounds
    // up to 31, plus one spare pixel.
    QPixmap picture(QSize(static_cast<int>(std::ceil(place.fraction.x() + size.width() * place.ratio)) + 1,
                          static_cast<int>(std::ceil(place.fraction.y() + size.height() * place.ratio)) + 1));
    picture.setDevicePixelRatio(place.ratio);
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    draw(painter, place.fraction / place.ratio);
    return picture;
}

void drawKeptPicture(QPainter &p, const QPixmap &picture, const DevicePlace &place) {
    p.save();
    // place.whole already includes the transform, which would otherwise apply twice; dividing by
    // the ratio puts the copy on whole device pixels.
    p.resetTransform();
    p.drawPixmap(place.whole / place.ratio, picture);
    p.restore();
}

} // namespace novarel
