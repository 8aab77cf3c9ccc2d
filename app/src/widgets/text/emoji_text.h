#pragma once
// Text with coloured emoji: runs of emoji are drawn in the emoji font, the rest in the
// given style.
#include <QFont>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QTabBar>
#include <QTextLayout>

#include <optional>
#include <vector>

class QPainter;
class QRectF;

namespace novarel {

struct TextRun {
    QString text;
    bool emoji = false;
    bool operator==(const TextRun &) const = default;
};

// `text` cut into runs at every emoji sequence (pictographs, flags, keycaps, with their
// joiners, variation selectors and skin tones), in order; adjacent emoji merge into one run.
std::vector<TextRun> splitEmoji(const QString &text);

// The family emoji are drawn in: "Twemoji" where installed, else "Noto Color Emoji".
QString emojiFontFamily();

// The character formats that draw the emoji runs of `text` in the emoji family.
QList<QTextLayout::FormatRange> emojiFormats(const QString &text);

// How `text` lies in `width`: the lines it takes without a limit, and what is drawn with
// at most `maxLines` lines, the last one cut at its end with an ellipsis when `overflow` is
// any elision (clipped with Qt::ElideNone). Line breaks at word boundaries, inside a word
// when it must; a `width` that is not positive breaks only at the text's own line breaks.
struct EmojiTextLayout {
    struct Line {
        QString text;     // what the line shows (with the ellipsis when cut)
        double y = 0;     // its top
        double height = 0;
    };
    int lineCount = 0;    // the lines of the whole text
    std::vector<Line> lines;
    bool elided = false;  // the text is shown cut
    double height = 0;    // of the lines shown
    double naturalWidth = 0; // of the text on one line
};
EmojiTextLayout layoutEmojiText(const QString &text, const QFont &font, double width, std::optional<int> maxLines,
                                Qt::TextElideMode overflow);

// Draws `text` into `rect` with the painter's pen, emoji in the emoji family: at most `maxLines`
// lines, the last one cut with an ellipsis; the lines stand at the top of `rect`, or in its
// middle with Qt::AlignVCenter. For names painted by views (proxy cards, group headers).
void paintEmojiText(QPainter &p, const QRectF &rect, const QString &text, const QFont &font, int maxLines = 1,
                    Qt::Alignment alignment = Qt::AlignLeft | Qt::AlignVCenter);

// A tab bar whose tab texts are drawn with coloured emoji (flags of group names).
class EmojiTabBar : public QTabBar {
    Q_OBJECT
public:
    explicit EmojiTabBar(QWidget *parent = nullptr);
    // The bar's tabs become one for each of `texts`, in order, each with its text as its data.
    void setTexts(const QStringList &texts);

protected:
    QSize tabSizeHint(int index) const override;
    void paintEvent(QPaintEvent *event) override;

private:
    // How much wider (or narrower) each text is in the emoji face, for the bar's font.
    mutable QHash<QString, int> emojiExtra_;
    mutable QFont widthsFont_;
    bool filling_ = false;
};

} // namespace novarel
