#include "widgets/text/emoji_text.h"

#include "widgets/style/view_context.h"

#include <QFontDatabase>
#include <QFontMetricsF>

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

EmojiText::EmojiText(const QString &text, std::optional<QFont> style, std::optional<int> maxLines,
                     Qt::TextElideMode overflow, QWidget *parent)
    : QLabel(parent), maxLines_(maxLines) {
    (void)overflow; // rich text clips at the line limit; the runs are not elided
    if (style) setFont(*style);
    setTextFormat(Qt::RichText);
    // The default text colour of the theme, as plain labels of the app have it.
    QPalette pal = palette();
    pal.setColor(QPalette::WindowText, roleColor(this, &ColorScheme::onSurface));
    setPalette(pal);
    setWordWrap(!maxLines_ || *maxLines_ > 1);
    setEmojiText(text);
}

void EmojiText::setEmojiText(const QString &text) {
    text_ = text;
    setAccessibleName(text_);
    rebuild();
}

void EmojiText::rebuild() {
    QString html;
    for (const TextRun &run : splitEmoji(text_)) {
        const QString escaped = run.text.toHtmlEscaped();
        if (run.emoji)
            html += QStringLiteral("<span style=\"font-family:'%1'\">%2</span>").arg(emojiFontFamily(), escaped);
        else
            html += escaped;
    }
    setText(html);
    if (maxLines_) setMaximumHeight(static_cast<int>(std::ceil(QFontMetricsF(font()).lineSpacing() * *maxLines_)) + 2);
}

QSize EmojiText::sizeHint() const { return QLabel::sizeHint(); }
QSize EmojiText::minimumSizeHint() const { return QLabel::minimumSizeHint(); }

} // namespace novarel
