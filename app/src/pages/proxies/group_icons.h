#pragma once
// The icons of the proxies list's group headers: how much room the icon style gives them, and
// the pictures themselves (an embedded image at once, an address through the image cache with
// its size, time and redirect bounds), decoded once per source for every header that shows it.
#include "enum/enums.h"

#include <QImage>
#include <QObject>
#include <QString>

#include <map>
#include <optional>

namespace novarel {

class ImageCache;

enum class GroupIconKind { none, tile, bare };

// Where a header's icon goes in a row of height `rowHeight` (all sizes already scaled by the
// text scale): a square tile of side `box` holding the icon of side `icon`, or the icon alone
// (then box == icon), followed by `gap` before the texts. Nothing at all for `none`.
struct GroupIconPlan {
    GroupIconKind kind = GroupIconKind::none;
    double box = 0;
    double icon = 0;
    double gap = 0;
    double radius = 0; // of the tile's corners
    bool operator==(const GroupIconPlan &) const = default;
};
GroupIconPlan groupIconPlan(ProxiesIconStyle style, double rowHeight, double textScale);

// The decoded pictures of group icons by source text. `image` answers at once: the picture
// when it is there, none while an address loads, after it failed and for an empty source
// (the header then draws the default glyph). `changed` fires when a download finishes.
class GroupIconImages : public QObject {
    Q_OBJECT
public:
    // `cache` none: the app's cache (a cache of one's own must outlive this).
    explicit GroupIconImages(ImageCache *cache = nullptr, QObject *parent = nullptr);
    // Decoded to fit `pixels` square the first time a source is asked for.
    const QImage *image(const QString &src, int pixels);

signals:
    void changed();

private:
    struct Entry {
        std::optional<QImage> image;
    };
    ImageCache *cache_;
    std::map<QString, Entry> entries_;
};

} // namespace novarel
