#include "pages/proxies/group_icons.h"

#include "common/formatting.h"
#include "common/worker.h"
#include "widgets/image/image_cache.h"
#include "widgets/image/target_icon.h"

#include <QCoroTask>
#include <QDateTime>
#include <QPointer>

#include <algorithm>

namespace novarel {

GroupIconPlan groupIconPlan(ProxiesIconStyle style, double rowHeight, double textScale) {
    switch (style) {
    case ProxiesIconStyle::standard:
        return {GroupIconKind::tile, rowHeight, std::max(0.0, rowHeight - ap(12, textScale)), 16, 12};
    case ProxiesIconStyle::icon: {
        const double side = std::max(0.0, rowHeight - 8);
        return {GroupIconKind::bare, side, side, 16, 0};
    }
    case ProxiesIconStyle::none: break;
    }
    return {};
}

namespace {

// The stored entry first, then a download when it is missing, stale or cannot be drawn; the
// images object may go at any suspension, the cache outlives it.
QCoro::Task<void> loadAddress(QPointer<GroupIconImages> self, ImageCache *cache, QString url, int pixels,
                              std::function<void(QImage)> deliver) {
    const bool svg = isSvg(url.toStdString());
    const qint64 maxBytes = cache->options().maxBytes;
    if (const auto entry = cache->lookup(url)) {
        auto reading = runInWorker(readCachedImage, entry->path, svg, pixels, maxBytes);
        const std::optional<QImage> image = co_await reading;
        if (!self) co_return;
        if (image) deliver(*image);
        if (image && entry->isFresh(QDateTime::currentDateTimeUtc())) co_return;
    }
    auto downloading = cache->download(url);
    const std::optional<ImageCacheEntry> fetched = co_await downloading;
    if (!self || !fetched) co_return;
    auto reading = runInWorker(readCachedImage, fetched->path, svg, pixels, maxBytes);
    const std::optional<QImage> image = co_await reading;
    if (!self || !image) co_return;
    deliver(*image);
}

} // namespace

GroupIconImages::GroupIconImages(ImageCache *cache, QObject *parent)
    : QObject(parent), cache_(cache ? cache : &ImageCache::shared()) {}

const QImage *GroupIconImages::image(const QString &src, int pixels) {
    if (src.isEmpty()) return nullptr;
    auto found = entries_.find(src);
    if (found != entries_.end()) return found->second.image ? &*found->second.image : nullptr;
    Entry &entry = entries_[src];
    pixels = std::max(pixels, 16);
    if (const auto payload = getBase64(src.toStdString())) entry.image = decodeImagePayload(*payload, false, pixels);
    if (entry.image) return &*entry.image;
    // Anything else is an address; the cache refuses what is not http or https.
    if (!ImageCache::acceptsUrl(src)) return nullptr;
    QPointer<GroupIconImages> self(this);
    loadAddress(self, cache_, src, pixels, [self, src](QImage image) {
        if (!self) return;
        self->entries_[src].image = std::move(image);
        emit self->changed();
    });
    return nullptr;
}

} // namespace novarel
