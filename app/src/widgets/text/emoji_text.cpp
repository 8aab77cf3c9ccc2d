#include "widgets/text/emoji_text.h"

#include "widgets/style/tab_accessible.h"

#include <QCache>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionTab>
#include <QTextBoundaryFinder>
#include <QTextCharFormat>

#include <algorithm>

#include <cmath>

namespace novarel {

namespace {

bool pictograph(char32_t c) {
    return (c >= 0x1F000 && c <= 0x1FAFF) || (c >= 0x2600 && c <= 0x27BF) || (c >= 0x2300 && c <= 0x23FF) ||
           (c >= 0x2B00 && c <= 0x2BFF) || (c >= 0x1F1E6 && c <= 0x1F1FF) || c == 0x00A9 || c == 0x00AE ||
           c == 0x203C || c == 0x2049 || c == 0x2122 || c == 0x2139 || (c >= 0x2194 && c <= 0x21AA) ||
           c == 0x3030 || c == 0x303D || c == 0x3297 || c == 0x3299;
}

// Code points that only continue an emoji sequence.
bool continuation(char32_t c) {
    return c == 0x200D || c == 0xFE0F || c == 0xFE0E || c == 0x20E3 || (c >= 0x1F3FB && c <= 0x1F3FF) ||
           (c >= 0xE0020 && c <= 0xE007F);
}

bool keycapBase(char32_t c) { return (c >= '0' && c <= '9') || c == '#' || c == '*'; }

} // namespace

std::vector<TextRun> splitEmoji(const QString &text) {
    std::vector<TextRun> runs;
    const std::u32string cps = text.toStdU32String();
    auto push = [&runs](const QString &part, bool emoji) {
        if (part.isEmpty()) return;
        if (!runs.empty() && runs.back().emoji == emoji)
            runs.back().text += part;
        else
            runs.push_back({part, emoji});
    };
    size_t i = 0;
    while (i < cps.size()) {
        const char32_t c = cps[i];
        // A keycap: digit, optional variation selector, combining enclosing keycap.
        const bool keycap = keycapBase(c) &&
                            ((i + 1 < cps.size() && cps[i + 1] == 0x20E3) ||
                             (i + 2 < cps.size() && cps[i + 1] == 0xFE0F && cps[i + 2] == 0x20E3));
        if (pictograph(c) || keycap) {
            size_t j = i + 1;
            while (j < cps.size()) {
                if (continuation(cps[j])) {
                    // A joiner carries the next pictograph into the same sequence.
                    if (cps[j] == 0x200D && j + 1 < cps.size() && pictograph(cps[j + 1])) j += 1;
                    ++j;
                } else {
                    break;
                }
            }
            push(QString::fromStdU32String(cps.substr(i, j - i)), true);
            i = j;
        } else {
            size_t j = i + 1;
            while (j < cps.size()) {
                const char32_t d = cps[j];
                const bool cap = keycapBase(d) && ((j + 1 < cps.size() && cps[j + 1] == 0x20E3) ||
                                                   (j + 2 < cps.size() && cps[j + 1] == 0xFE0F && cps[j + 2] == 0x20E3));
                if (pictograph(d) || cap) break;
                ++j;
            }
            push(QString::fromStdU32String(cps.substr(i, j - i)), false);
            i = j;
        }
    }
    return runs;
}

QString emojiFontFamily() {
    static const QString family = [] {
        const QStringList families = QFontDatabase::families();
        if (families.contains(QStringLiteral("Twemoji"))) return QStringLiteral("Twemoji");
        return QStringLiteral("Noto Color Emoji");
    }();
    return family;
}

namespace {

// Hard line breaks as the layout takes them.
QString withLineSeparators(QString text) {
    text.replace(QLatin1Char('\n'), QChar::LineSeparator);
    return text;
}

// `text` laid out on lines of `width` (unbounded when not positive).
void layOut(QTextLayout &layout, const QString &text, const QFont &font, double width) {
    layout.setText(text);
    layout.setFont(font);
    layout.setFormats(emojiFormats(text));
    QTextOption option;
    option.setWrapMode(width > 0 ? QTextOption::WrapAtWordBoundaryOrAnywhere : QTextOption::NoWrap);
    layout.setTextOption(option);
    layout.beginLayout();
    double y = 0;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        if (width > 0) line.setLineWidth(width);
        line.setPosition(QPointF(0, y));
        y += line.height();
    }
    layout.endLayout();
}

struct SingleLine {
    double width = 0;
    double height = 0;
};

SingleLine measureLine(const QString &text, const QFont &font) {
    QTextLayout layout;
    layOut(layout, text, font, 0);
    if (layout.lineCount() == 0) return {};
    return {layout.lineAt(0).naturalTextWidth(), layout.lineAt(0).height()};
}

// The longest start of `rest` (cut at grapheme boundaries, trailing white space dropped)
// that fits `width` with an ellipsis after it.
QString elide(const QString &rest, const QFont &font, double width) {
    const QString ellipsis = QStringLiteral("\u2026");
    if (width <= 0) return rest.trimmed() + ellipsis; // no width to fit: nothing more is cut
    std::vector<qsizetype> bounds;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, rest);
    for (qsizetype b = finder.toNextBoundary(); b > 0; b = finder.toNextBoundary()) bounds.push_back(b);
    auto candidate = [&](size_t count) {
        return count == 0 ? ellipsis : rest.left(bounds[count - 1]).trimmed() + ellipsis;
    };
    size_t lo = 0, hi = bounds.size();
    while (lo < hi) {
        const size_t mid = (lo + hi + 1) / 2;
        if (measureLine(candidate(mid), font).width <= width) lo = mid;
        else hi = mid - 1;
    }
    return candidate(lo);
}

} // namespace

QList<QTextLayout::FormatRange> emojiFormats(const QString &text) {
    QList<QTextLayout::FormatRange> formats;
    int position = 0;
    for (const TextRun &run : splitEmoji(text)) {
        if (run.emoji) {
            QTextCharFormat format;
            // Only the family changes: size and weight come from the layout's font.
            format.setFontFamilies(QStringList{emojiFontFamily()});
            formats.push_back({position, static_cast<int>(run.text.size()), format});
        }
        position += static_cast<int>(run.text.size());
    }
    return formats;
}

EmojiTextLayout layoutEmojiText(const QString &source, const QFont &font, double width, std::optional<int> maxLines,
                                Qt::TextElideMode overflow) {
    EmojiTextLayout result;
    const QString text = withLineSeparators(source);
    QTextLayout unbounded;
    layOut(unbounded, text, font, 0);
    for (int i = 0; i < unbounded.lineCount(); ++i)
        result.naturalWidth = std::max(result.naturalWidth, unbounded.lineAt(i).naturalTextWidth());
    // Without a positive width the lines are the unbounded ones: laid out once.
    QTextLayout bounded;
    if (width > 0) layOut(bounded, text, font, width);
    const QTextLayout &layout = width > 0 ? bounded : unbounded;
    result.lineCount = layout.lineCount();
    const int shown = maxLines ? std::min(result.lineCount, std::max(*maxLines, 0)) : result.lineCount;
    result.elided = shown < result.lineCount && overflow != Qt::ElideNone;
    double y = 0;
    for (int i = 0; i < shown; ++i) {
        const QTextLine line = layout.lineAt(i);
        EmojiTextLayout::Line out;
        if (i == shown - 1 && result.elided) {
            // What can fit is no longer than the line plus the narrower glyphs of the next one:
            // a cap keeps a huge text from making every measurement long.
            QString rest = text.mid(line.textStart(), 4 * static_cast<qsizetype>(line.textLength()) + 64);
            if (!rest.isEmpty() && rest.back().isHighSurrogate()) rest.chop(1);
            if (const qsizetype cut = rest.indexOf(QChar::LineSeparator); cut >= 0) rest.truncate(cut);
            out.text = elide(rest, font, width);
            out.height = std::max(line.height(), measureLine(out.text, font).height);
        } else {
            out.text = text.mid(line.textStart(), line.textLength());
            if (out.text.endsWith(QChar::LineSeparator)) out.text.chop(1);
            out.height = line.height();
        }
        out.y = y;
        y += out.height;
        result.lines.push_back(std::move(out));
    }
    result.height = y;
    return result;
}

namespace {

// Views paint the same names frame after frame: their layouts are kept, a few hundred at most.
const EmojiTextLayout &cachedLayout(const QString &text, const QFont &font, double width, int maxLines) {
    static QCache<QString, EmojiTextLayout> cache(512);
    const QString key = font.key() + QLatin1Char('\x1f') + QString::number(width) + QLatin1Char('\x1f') +
                        QString::number(maxLines) + QLatin1Char('\x1f') + text;
    if (EmojiTextLayout *found = cache.object(key)) return *found;
    auto *layout = new EmojiTextLayout(layoutEmojiText(text, font, width, maxLines, Qt::ElideRight));
    cache.insert(key, layout);
    return *layout;
}

} // namespace

void paintEmojiText(QPainter &p, const QRectF &rect, const QString &text, const QFont &font, int maxLines,
                    Qt::Alignment alignment) {
    const EmojiTextLayout layout = cachedLayout(text, font, rect.width(), std::max(maxLines, 1));
    double top = rect.top();
    if (alignment & Qt::AlignVCenter) top += (rect.height() - layout.height) / 2;
    else if (alignment & Qt::AlignBottom) top += rect.height() - layout.height;
    p.save();
    p.setClipRect(rect, Qt::IntersectClip);
    p.setFont(font);
    const Qt::Alignment horizontal = alignment & Qt::AlignHorizontal_Mask;
    for (const auto &line : layout.lines) {
        const QRectF lineRect(rect.left(), top + line.y, rect.width(), line.height);
        const auto runs = splitEmoji(line.text);
        if (runs.size() <= 1 && (runs.empty() || !runs.front().emoji)) {
            // No emoji: the plain text path.
            p.drawText(lineRect, static_cast<int>(horizontal | Qt::AlignVCenter), line.text);
            continue;
        }
        QTextLayout lineLayout;
        layOut(lineLayout, line.text, font, 0);
        double left = rect.left();
        if (lineLayout.lineCount() > 0) {
            const double w = lineLayout.lineAt(0).naturalTextWidth();
            if (horizontal & Qt::AlignHCenter) left += (rect.width() - w) / 2;
            else if (horizontal & Qt::AlignRight) left += rect.width() - w;
        }
        lineLayout.draw(&p, QPointF(left, lineRect.top()));
    }
    p.restore();
}

// ---- EmojiTabBar ----

EmojiTabBar::EmojiTabBar(QWidget *parent) : QTabBar(parent) { installTabBarReading(); }

QSize EmojiTabBar::tabSizeHint(int index) const {
    if (filling_) return {1, 1};
    QSize size = QTabBar::tabSizeHint(index);
    // The toolkit sized the text in the tab's own face; the emoji face is wider or narrower.
    // The bar lays every tab out again whenever it changes, so a text's difference is kept.
    const QString text = tabText(index);
    if (widthsFont_ != font()) {
        emojiExtra_.clear();
        widthsFont_ = font();
    }
    auto found = emojiExtra_.constFind(text);
    if (found == emojiExtra_.constEnd()) {
        const double emoji = layoutEmojiText(text, font(), 0, 1, Qt::ElideNone).naturalWidth;
        const double plain = QFontMetricsF(font()).horizontalAdvance(text);
        if (emojiExtra_.size() > 512) emojiExtra_.clear();
        found = emojiExtra_.insert(text, static_cast<int>(std::ceil(emoji - plain)));
    }
    size.rwidth() += *found;
    return size;
}

void EmojiTabBar::setTexts(const QStringList &texts) {
    // The toolkit lays every tab out again for each tab it adds, measuring each: n * n / 2
    // measurements to fill a bar. While filling, a tab measures nothing; the bar is laid out
    // once with the real sizes when it is full.
    filling_ = true;
    while (count()) removeTab(0);
    for (const QString &text : texts) setTabData(addTab(text), text);
    filling_ = false;
    setIconSize(iconSize()); // marks the layout stale: the next look at a tab lays the bar out
}

void EmojiTabBar::paintEvent(QPaintEvent *) {
    QPainter p(this);
    for (int i = 0; i < count(); ++i) {
        // Tabs scrolled out of the bar are passed before their texts are elided.
        if (!tabRect(i).intersects(rect())) continue;
        QStyleOptionTab option;
        initStyleOption(&option, i);
        const QString text = option.text;
        option.text.clear();
        style()->drawControl(QStyle::CE_TabBarTab, &option, &p, this);
        const QRect textRect = style()->subElementRect(QStyle::SE_TabBarTabText, &option, this);
        p.setPen(option.palette.color(isTabEnabled(i) ? QPalette::Active : QPalette::Disabled, foregroundRole()));
        paintEmojiText(p, textRect, text, font(), 1, Qt::AlignCenter);
    }
}

} // namespace novarel
