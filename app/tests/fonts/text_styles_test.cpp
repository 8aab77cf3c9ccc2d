// The bold and monospace variants of a text style keep everything else of the style, and the
// monospace family resolves to the font files the app ships, whatever the machine has.
// CTest runs this program with a fontconfig setup that lists no font folders.
#include "common/app_fonts.h"
#include "common/text_styles.h"

#include <QFile>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QGlyphRun>
#include <QRawFont>
#include <QTextLayout>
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

// Outside text is wrapped in directional isolates, which few faces draw. Without a stand-in
// that draws them, Qt searches the system's faces for them, which on Windows opens faces Qt
// cannot read and crashes; the shipped marks face ends that search.
TEST(AppFontsTest, TheMarksFaceDrawsTheIsolatesOfTextInTheShippedFaces) {
    const AppFontsLoad load = loadAppFonts(QStringLiteral(NOVAREL_APP_FONTS_DIR));
    ASSERT_TRUE(load.families.contains(QLatin1String(marksFamily)))
        << load.families.join(QLatin1Char(',')).toStdString();
    // Qt keeps stand-in names in lower case.
    EXPECT_TRUE(QFont::substitutes(QString(jetBrainsMonoFamily)).contains(QLatin1String(marksFamily), Qt::CaseInsensitive));
    // A name that leads to no face gets none: the marks face would become that name's face.
    EXPECT_FALSE(QFont::substitutes(QStringLiteral("No Such Face")).contains(QLatin1String(marksFamily), Qt::CaseInsensitive));

    const QString text = QChar(0x2068) + QStringLiteral("Ab") + QChar(0x2069);
    QTextLayout layout(text, toJetBrainsMono(QFont()));
    layout.beginLayout();
    layout.createLine();
    layout.endLayout();
    const auto familyAt = [&](int from, int length) {
        const auto runs = layout.glyphRuns(from, length);
        return runs.isEmpty() ? QString() : runs.front().rawFont().familyName().toLower();
    };
    const QString marks = QString(marksFamily).toLower();
    EXPECT_EQ(familyAt(0, 1), marks);
    EXPECT_EQ(familyAt(3, 1), marks);
    EXPECT_EQ(familyAt(1, 2), QStringLiteral("jetbrains mono"));
    // Drawn as nothing: the isolates take no room.
    EXPECT_DOUBLE_EQ(layout.lineAt(0).naturalTextWidth(),
                     QFontMetricsF(toJetBrainsMono(QFont())).horizontalAdvance(QStringLiteral("Ab")));
}
