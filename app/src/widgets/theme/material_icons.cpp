/*
 * Turns an icon name into something Qt can draw: the name is looked up in a table parsed from a
 * resource, its codepoint becomes a short string, and an icon engine paints that string in the
 * icon font. The table and the font family sit in function-local statics filled at first use, so a
 * load that fails is not tried again. Building an icon needs only the table; the font is first
 * loaded when something is painted or asks for it, which must be after the QGuiApplication exists.
 */
#include "widgets/theme/material_icons.h"

#include <QFile>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QIconEngine>
#include <QPainter>
#include <QPixmap>

#include <string>
#include <unordered_map>

namespace novarel {
namespace {

const std::unordered_map<std::string, char32_t> &codepoints() {
    // Built into the app from the icon font's names table: one "name hexcodepoint" per line.
    static const std::unordered_map<std::string, char32_t> table = [] {
        std::unordered_map<std::string, char32_t> map;
        QFile file(QStringLiteral(":/icons/codepoints"));
        if (!file.open(QIODevice::ReadOnly)) {
            return map;
        }
        while (!file.atEnd()) {
            const QByteArray line = file.readLine().trimmed();
            const qsizetype space = line.indexOf(' ');
            // indexOf gives -1 when there is no space, so blank lines and names without a
            // codepoint are skipped.
            if (space <= 0) {
                continue;
            }
            bool ok = false;
            const uint value = line.mid(space + 1).toUInt(&ok, 16);
            // A line "name e5c4" gives 0xE5C4; zero and values beyond the last Unicode codepoint
            // are dropped.
            if (ok && value > 0 && value <= 0x10FFFF) {
                // emplace keeps the first entry when a name is listed twice.
                map.emplace(line.left(space).toStdString(), static_cast<char32_t>(value));
            }
        }
        return map;
    }();
    return table;
}

// Draws one glyph of the icon font at whatever size and device pixel ratio the icon is asked
// for, so icons stay sharp on every screen.
class GlyphIconEngine final : public QIconEngine {
public:
    GlyphIconEngine(QString glyph, QColor color, int size)
        : glyph_(std::move(glyph)), color_(std::move(color)), size_(size) {}

    void paint(QPainter *painter, const QRect &rect, QIcon::Mode mode, QIcon::State) override {
        QColor color = color_;
        if (mode == QIcon::Disabled) {
            color.setAlphaF(color.alphaF() * 0.38f); // the disabled content opacity of the look
        }
        painter->save();
        painter->setRenderHint(QPainter::TextAntialiasing);
        // The shorter side sets the glyph size, so a 24 by 40 rectangle gets a 24 pixel glyph
        // centred in it.
        painter->setFont(MaterialIcons::font(std::min(rect.width(), rect.height())));
        painter->setPen(color);
        painter->drawText(rect, Qt::AlignCenter, glyph_);
        painter->restore();
    }

    QPixmap pixmap(const QSize &size, QIcon::Mode mode, QIcon::State state) override {
        return scaledPixmap(size, mode, state, 1.0);
    }

    // QIcon asks with `size` already in device pixels.
    QPixmap scaledPixmap(const QSize &size, QIcon::Mode mode, QIcon::State state, qreal scale) override {
        QPixmap pixmap(size);
        pixmap.fill(Qt::transparent);
        {
            // The inner scope ends the painter before the pixmap is changed and returned.
            QPainter painter(&pixmap);
            paint(&painter, QRect(QPoint(0, 0), pixmap.size()), mode, state);
        }
        // Set only after painting, so that paint works in device pixels: at scale 2 a 48 pixel
        // pixmap gets a 48 pixel glyph and shows as 24 logical pixels.
        pixmap.setDevicePixelRatio(scale);
        return pixmap;
    }

    QList<QSize> availableSizes(QIcon::Mode, QIcon::State) override { return {QSize(size_, size_)}; }

    QIconEngine *clone() const override { return new GlyphIconEngine(glyph_, color_, size_); }

private:
    QString glyph_;
    QColor color_;
    int size_;
};

} // namespace

QString MaterialIcons::family() {
    static const QString loaded = [] {
        const int id = QFontDatabase::addApplicationFont(QStringLiteral(":/icons/MaterialIcons-Regular.ttf"));
        const QStringList families = id < 0 ? QStringList() : QFontDatabase::applicationFontFamilies(id);
        return families.isEmpty() ? QString() : families.first();
    }();
    return loaded;
}

QFont MaterialIcons::font(int pixelSize) {
    QFont font(family());
    // Qt refuses pixel sizes of zero or less, which an empty rectangle would ask for.
    font.setPixelSize(std::max(1, pixelSize));
    font.setStyleStrategy(QFont::NoFontMerging); // a missing glyph must not come from another font
    font.setHintingPreference(QFont::PreferNoHinting);
    return font;
}

std::optional<char32_t> MaterialIcons::codepoint(std::string_view name) {
    const auto &table = codepoints();
    const auto it = table.find(std::string(name));
    if (it == table.end()) {
        return std::nullopt;
    }
    return it->second;
}

QString MaterialIcons::glyph(std::string_view name) {
    const auto point = codepoint(name);
    if (!point) {
        return {};
    }
    const char32_t text[] = {*point};
    // A codepoint above 0xFFFF becomes two QChars, so the result may have length 2.
    return QString::fromUcs4(text, 1);
}

QIcon MaterialIcons::icon(std::string_view name, const QColor &color, int pixelSize) {
    const QString text = glyph(name);
    if (text.isEmpty()) {
        return {};
    }
    // The QIcon takes ownership of the engine.
    return QIcon(new GlyphIconEngine(text, color, std::max(1, pixelSize)));
}

} // namespace novarel
