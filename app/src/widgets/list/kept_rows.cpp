#include "widgets/list/kept_rows.h"

#include <QFont>
#include <QHashFunctions>
#include <QPaintEngine>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace novarel {

namespace {

// Whether `value` is a whole number, as a device coordinate made of whole logical ones is.
bool whole(double value) { return std::abs(value - std::round(value)) < 1e-6; }

// Columns of background narrower than this between two inked ones are copied with them: a
// copy of its own costs more than copying a few pixels.
constexpr int kInkGap = 64;

// The rectangles of `image` outside which every pixel is `background`: each run of lines
// holding ink, cut where whole columns of it are background. Nothing when they cover most of
// the picture (a plain copy is then cheaper).
std::optional<std::vector<QRect>> inkOf(const QImage &image, QRgb background) {
    const int width = image.width(), height = image.height();
    // An opaque colour is stored alike in both formats a picture has.
    const std::uint32_t blank = background;
    std::vector<QRect> ink;
    std::int64_t area = 0;
    // The columns inked in the run of inked lines begun at `top` (none open: -1).
    std::vector<unsigned char> inked(static_cast<std::size_t>(width));
    int top = -1;
    const auto endRun = [&](int bottom) {
        for (int x = 0; x < width;) {
            if (!inked[static_cast<std::size_t>(x)]) {
                ++x;
                continue;
            }
            const int left = x;
            int right = x;
            for (int gap = 0; x < width && gap < kInkGap; ++x) {
                gap = inked[static_cast<std::size_t>(x)] ? 0 : gap + 1;
                if (gap == 0) right = x;
            }
            ink.emplace_back(left, top, right - left + 1, bottom - top);
            area += static_cast<std::int64_t>(right - left + 1) * (bottom - top);
            x = right + 1;
        }
        std::fill(inked.begin(), inked.end(), 0);
        top = -1;
    };
    for (int y = 0; y < height; ++y) {
        const auto *line = reinterpret_cast<const std::uint32_t *>(image.constScanLine(y));
        bool any = false;
        for (int x = 0; x < width; ++x) {
            const bool inkedHere = line[x] != blank;
            inked[static_cast<std::size_t>(x)] |= static_cast<unsigned char>(inkedHere);
            any |= inkedHere;
        }
        if (any && top < 0) top = y;
        else if (!any && top >= 0) endRun(y);
    }
    if (top >= 0) endRun(height);
    if (area * 2 > static_cast<std::int64_t>(width) * height) return std::nullopt;
    return ink;
}

} // namespace

void KeptRows::setEnabled(bool enabled) { enabled_ = enabled; }

bool KeptRows::atRest(const RowState &state) {
    return !state.hovered && !state.pressed && !state.selected && !state.focused && state.enabled;
}

std::size_t KeptRows::lookOf(std::initializer_list<std::uint32_t> colours, std::initializer_list<const QFont *> fonts) {
    std::size_t look = 0;
    for (const std::uint32_t colour : colours) look = qHashMulti(look, colour);
    for (const QFont *font : fonts) look = qHash(*font, look);
    return look;
}

void KeptRows::clear() {
    pictures_.clear();
    pixels_ = 0;
}

void KeptRows::draw(QPainter &p, const QRect &rect, QRgb background, std::string_view key, std::size_t look,
                    const Paint &paint) {
    const QPaintDevice *device = p.device();
    const QPaintEngine *engine = p.paintEngine();
    const QPaintDevice *real = engine ? engine->paintDevice() : nullptr;
    const QImage *screen = real && real->devType() == QInternal::Image ? static_cast<const QImage *>(real) : nullptr;
    const double ratio = device ? device->devicePixelRatioF() : 1.0;
    const QPointF at = p.transform().map(QPointF(rect.topLeft())) * ratio;
    const bool copyable =
        enabled_ && screen && qAlpha(background) == 255 && rect.isValid() &&
        (screen->format() == QImage::Format_RGB32 || screen->format() == QImage::Format_ARGB32_Premultiplied) &&
        p.transform().type() <= QTransform::TxTranslate && p.opacity() >= 1.0 &&
        p.compositionMode() == QPainter::CompositionMode_SourceOver && whole(at.x()) && whole(at.y()) &&
        whole(rect.width() * ratio) && whole(rect.height() * ratio);
    if (!copyable) {
        paint(p, rect);
        return;
    }

    // A change of look or backdrop makes every picture stale; pictures for another device (a
    // window and a picture taken of it for a transition) live side by side.
    if (look != look_ || background != background_) {
        clear();
        look_ = look;
        background_ = background;
    }
    const int dpiX = device->logicalDpiX(), dpiY = device->logicalDpiY();
    const int place[] = {static_cast<int>(screen->format()), rect.width(), rect.height(), dpiX, dpiY,
                         static_cast<int>(std::lround(ratio * 4096))};
    key_.assign(key);
    key_.append(reinterpret_cast<const char *>(place), sizeof place);
    auto found = pictures_.find(std::string_view(key_));
    if (found == pictures_.end()) {
        const QSize pixels(static_cast<int>(std::lround(rect.width() * ratio)),
                           static_cast<int>(std::lround(rect.height() * ratio)));
        Picture picture;
        picture.image = QImage(pixels, screen->format());
        if (picture.image.isNull()) {
            paint(p, rect);
            return;
        }
        picture.image.setDevicePixelRatio(ratio);
        // The picture measures text as the row's own device does.
        picture.image.setDotsPerMeterX(static_cast<int>(std::lround(dpiX / 0.0254)));
        picture.image.setDotsPerMeterY(static_cast<int>(std::lround(dpiY / 0.0254)));
        picture.image.fill(QColor::fromRgba(background));
        {
            QPainter q(&picture.image);
            q.setRenderHints(p.renderHints());
            q.setLayoutDirection(p.layoutDirection());
            q.setFont(p.font());
            q.setPen(p.pen());
            q.setBrush(p.brush());
            paint(q, QRect(QPoint(0, 0), rect.size()));
        }
        picture.used = ++uses_;
        pixels_ += static_cast<std::int64_t>(pixels.width()) * pixels.height();
        found = pictures_.emplace(key_, std::move(picture)).first;
        // Three times the pixels of the view painted: the rows on screen, as many again in
        // another format (a picture taken of the window), and room for those pushed off.
        evictBeyond(3 * static_cast<std::int64_t>(std::lround(device->width() * ratio)) *
                    static_cast<std::int64_t>(std::lround(device->height() * ratio)));
    }
    Picture &picture = found->second;
    picture.used = ++uses_;
    // A picture copied once (a row passing by) is not worth looking through.
    if (picture.copies < 2 && ++picture.copies == 2) picture.ink = inkOf(picture.image, background);

    // The picture is opaque: copying its pixels is what blending them over the row would give.
    // Placed through the painter's own translation, which lands on whole device pixels (as
    // checked above); the composition mode was SourceOver and is set back without a save and
    // restore of the whole painter state for every row.
    p.setCompositionMode(QPainter::CompositionMode_Source);
    const QPointF origin = rect.topLeft();
    if (picture.ink) {
        p.fillRect(QRectF(origin, QSizeF(picture.image.size()) / ratio), QColor::fromRgba(background));
        for (const QRect &area : *picture.ink)
            p.drawImage(QRectF(origin + QPointF(area.topLeft()) / ratio, QSizeF(area.size()) / ratio), picture.image,
                        QRectF(area));
    } else {
        p.drawImage(origin, picture.image);
    }
    p.setCompositionMode(QPainter::CompositionMode_SourceOver);
}

void KeptRows::evictBeyond(std::int64_t budget) {
    // The newest picture (the last used) stays, whatever its size; erasing others leaves the
    // caller's iterator to it valid.
    while (pixels_ > budget && pictures_.size() > 1) {
        auto oldest = std::min_element(pictures_.begin(), pictures_.end(),
                                       [](const auto &a, const auto &b) { return a.second.used < b.second.used; });
        pixels_ -= static_cast<std::int64_t>(oldest->second.image.width()) * oldest->second.image.height();
        pictures_.erase(oldest);
    }
}

} // namespace novarel
