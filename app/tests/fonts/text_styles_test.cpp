// The bold and monospace variants of a text style keep everything else of the style, and the
// monospace family resolves to the font files the app ships, whatever the machine has.
// CTest runs this program with a fontconfig setup that lists no font folders.
#include "common/app_fonts.h"
#include "common/text_styles.h"

#include <QFile>
#include <QFontInfo>
#include <QStringList>
#include <QTemporaryDir>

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

TEST(TextStylesTest, JetBrainsMonoSetsOnlyTheFamily) {
    const QFont original = sample();
    const QFont mono = toJetBrainsMono(original);
    EXPECT_EQ(mono.families(), QStringList{QStringLiteral("JetBrainsMono")});
    EXPECT_EQ(mono.styleHint(), QFont::Monospace);
    EXPECT_DOUBLE_EQ(mono.pointSizeF(), 13.5);
    EXPECT_TRUE(mono.italic());
    EXPECT_EQ(mono.weight(), QFont::Light);
    EXPECT_EQ(original.families(), QStringList{QStringLiteral("Sans")});
}

TEST(AppFontsTest, TheShippedFilesGiveJetBrainsMono) {
    const QFont mono = toJetBrainsMono(sample());
    // Before the app's files are registered the family does not exist here, so what follows
    // cannot pass on a font the machine happens to have.
    ASSERT_NE(QFontInfo(mono).family(), QStringLiteral("JetBrains Mono"))
        << "run this through CTest, which hides the machine's fonts (FONTCONFIG_FILE)";

    const AppFontsLoad load = loadAppFonts(QStringLiteral(NOVAREL_APP_FONTS_DIR));
    EXPECT_TRUE(load.failedFiles.isEmpty()) << load.failedFiles.join(QLatin1Char(' ')).toStdString();
    // The medium files also name a family of their own ("JetBrains Mono Medium").
    EXPECT_TRUE(load.families.contains(QStringLiteral("JetBrains Mono")))
        << load.families.join(QLatin1Char(',')).toStdString();

    for (const QFont &font : {mono, toBold(mono), toJetBrainsMono(QFont())}) {
        const QFontInfo info(font);
        EXPECT_EQ(info.family(), QStringLiteral("JetBrains Mono"));
        EXPECT_TRUE(info.fixedPitch());
    }
    EXPECT_EQ(QFontInfo(toBold(mono)).weight(), 700);
}

TEST(AppFontsTest, BadFilesAreReportedAndAMissingFolderLoadsNothing) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QFile notAFont(dir.filePath(QStringLiteral("broken.ttf")));
    ASSERT_TRUE(notAFont.open(QIODevice::WriteOnly));
    notAFont.write("not a font file");
    notAFont.close();
    QFile other(dir.filePath(QStringLiteral("readme.txt")));
    ASSERT_TRUE(other.open(QIODevice::WriteOnly));
    other.close();

    const AppFontsLoad load = loadAppFonts(dir.path());
    EXPECT_TRUE(load.families.isEmpty());
    ASSERT_EQ(load.failedFiles.size(), 1);
    EXPECT_TRUE(load.failedFiles.front().endsWith(QStringLiteral("broken.ttf")));

    const AppFontsLoad none = loadAppFonts(dir.filePath(QStringLiteral("missing")));
    EXPECT_TRUE(none.families.isEmpty());
    EXPECT_TRUE(none.failedFiles.isEmpty());
}
