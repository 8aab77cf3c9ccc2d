#pragma once
// Pictures of a list's rows, drawn once and copied while a row looks the same. Blending a
// row's text into the screen costs far more than copying its pixels, and a list repaints rows
// that did not change: a whole-window frame, a new entry above them, a page coming back.
//
// A copy shows exactly what drawing shows only where the picture was drawn as the row would
// be: over the same opaque colour, into an image of the same format, resolution and device
// pixel ratio, at whole device pixels, with no opacity, turn or other composition. Anywhere
// else the row is drawn directly, so a caller never sees the difference.
#include "widgets/style/paint_kit.h"

#include <QColor>
#include <QImage>
#include <QRect>

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

class QFont;
class QPainter;

namespace novarel {

class KeptRows {
public:
    using Paint = std::function<void(QPainter &, const QRect &)>;

    // Paints the row at `rect` with `paint`, or copies its picture. `background` is the opaque
    // colour the list's backdrop paints under the row; `key` names what the row shows and
    // `look` everything else its pixels depend on (colours, fonts): a change of either draws
    // the row again. Each device format, pixel ratio and resolution has pictures of its own.
    void draw(QPainter &p, const QRect &rect, QRgb background, std::string_view key, std::size_t look,
              const Paint &paint);
    // Whether a row is at rest (not hovered, pressed, selected or focused, and enabled): only
    // such a row has a picture; the others wear a state layer or a ring and are drawn.
    static bool atRest(const RowState &state);
    // The look of rows drawn in these colours and fonts.
    static std::size_t lookOf(std::initializer_list<std::uint32_t> colours, std::initializer_list<const QFont *> fonts);
    // Lets every picture go (the list is hidden, or its look changed).
    void clear();
    // Off: every row is drawn directly (to compare the copies with); the pictures stay.
    void setEnabled(bool enabled);
    std::size_t count() const { return pictures_.size(); }
    // Device pixels the pictures hold together.
    std::int64_t pixels() const { return pixels_; }

private:
    struct Picture {
        QImage image;
        std::uint64_t used = 0;
        int copies = 0; // counted up to the second only
        // Once the picture is copied again: the areas (device pixels) that hold anything but
        // the background, when they are a small part of it. A copy then fills the row with the
        // background and copies only these: most of a row is its background, and a fill
        // writes without reading.
        std::optional<std::vector<QRect>> ink;
    };
    void evictBeyond(std::int64_t budget);

    struct Hash {
        using is_transparent = void;
        std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
    };
    std::unordered_map<std::string, Picture, Hash, std::equal_to<>> pictures_;
    std::size_t look_ = 0;
    QRgb background_ = 0;
    std::string key_; // reused to build a lookup key without allocating each time
    std::int64_t pixels_ = 0;
    std::uint64_t uses_ = 0;
    bool enabled_ = true;
};

} // namespace novarel
