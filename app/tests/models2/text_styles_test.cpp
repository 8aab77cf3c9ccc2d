// The bold and monospace variants of a text style keep everything else of the style.
#include "common/text_styles.h"

#include <QFontInfo>
#include <QStringList>

#include <gtest/gtest.h>

using namespace novarel;

namespace {

QFont sample() {
    QFont font(QStringList{QStringLiteral("Sans")});
    font.setPointSizeF(13.5);
    font.setItalic(true);
    font.setWeight(QFont::Light);
    return font;
}

} // namespace

TEST(TextStylesTest, BoldSetsOnlyTheWeight) {
    const QFont original = sample();
    const QFont bold = toBold(original);
    EXPECT_EQ(bold.weight(), 700);
    EXPECT_EQ(original.weight(), QFont::Light);
    EXPECT_EQ(bold.family(), original.family());
    EXPECT_DOUBLE_EQ(bold.pointSizeF(), 13.5);
    EXPECT_TRUE(bold.italic());
}

TEST(TextStylesTest, JetBrainsMonoIsAMonospaceFamily) {
    const QFont original = sample();
    const QFont mono = toJetBrainsMono(original);
    EXPECT_EQ(mono.families(), QStringList{QStringLiteral("JetBrainsMono")});
    EXPECT_EQ(mono.styleHint(), QFont::Monospace);
    EXPECT_DOUBLE_EQ(mono.pointSizeF(), 13.5);
    EXPECT_TRUE(mono.italic());
    EXPECT_EQ(mono.weight(), QFont::Light);
    EXPECT_EQ(original.families(), QStringList{QStringLiteral("Sans")});
    // Where the family is not installed the fallback is still fixed pitch.
    EXPECT_TRUE(QFontInfo(mono).fixedPitch());
}
