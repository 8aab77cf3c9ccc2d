/*
 * Sizes the icon of a group header and supplies its picture. An entry is made the first time a
 * source is asked for, and it stays even without a picture, so repeated paints do not start
 * another load.
 */
#include "pages/proxies/group_icons.h"

#include "common/formatting.h"
#include "widgets/image/image_cache.h"
#include "widgets/image/image_payload.h"

#include <QCoroTask>
#include <QPointer>

#include <algorithm>

namespace novarel {

GroupIconPlan groupIconPlan(ProxiesIconStyle style, double rowHeight, double textScale) {
    switch (style) {
    case ProxiesIconStyle::standard:
        // When ap gives 12, a row of 40 holds a tile of 40 with an icon of 28.
        return {GroupIconKind::tile, rowHeight, std::max(0.0, rowHeight - ap(12, textScale)), 16, 12};
    case ProxiesIconStyle::icon: {
        const double side = std::max(0.0, rowHeight - 8);
        return {GroupIconKind::bare, side, side, 16, 0};
    }
    case ProxiesIconStyle::none: break;
    }
    return {};
}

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
    // The download may finish after this object is gone; the guarded pointer turns the callback
    // into nothing then.
    QPointer<GroupIconImages> self(this);
    loadCachedImage(this, cache_, src, pixels, [self, src](QImage image) {
        if (!self) return;
        self->entries_[src].image = std::move(image);
        emit self->changed();
    });
    return nullptr;
}

} // namespace novarel
