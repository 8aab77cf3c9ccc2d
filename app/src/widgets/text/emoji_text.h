#pragma once
// Text with coloured emoji: runs of emoji are drawn in the emoji font, the rest in the
// given style.
#include <QFont>
#include <QLabel>
#include <QString>

#include <optional>
#include <vector>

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

class EmojiText : public QLabel {
    Q_OBJECT
public:
    explicit EmojiText(const QString &text, std::optional<QFont> style = std::nullopt,
                       std::optional<int> maxLines = std::nullopt, Qt::TextElideMode overflow = Qt::ElideNone,
                       QWidget *parent = nullptr);
    void setEmojiText(const QString &text);
    QString plainText() const { return text_; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

private:
    void rebuild();
    QString text_;
    std::optional<int> maxLines_;
};

} // namespace novarel
