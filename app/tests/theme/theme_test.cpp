/*
 * Checks how a colour scheme turns into what Qt paints: the pure black variant, the faded text
 * colour, the icon font, the palette and the application style sheet. Expected colours come mostly
 * from two fixed schemes made from one seed, and painted ones from pixels of widgets rendered
 * without being shown. The tests that install a palette and a style sheet do so on the one
 * QApplication of the program, so they end by putting the defaults back. The last test also writes
 * its renderings to disk under the working directory.
 */
#include "common/colors.h"
#include "widgets/theme/material_icons.h"
#include "widgets/theme/style_sheet.h"
#include "widgets/theme/theme.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QVBoxLayout>
#include <QWidget>

#include <gtest/gtest.h>

using namespace novarel;

namespace {

// Built on the first call and kept for the rest of the run, so the references the tests hold stay
// valid. darkScheme() passes the same seed and variant, so the two differ in the brightness
// argument alone.
const ColorScheme &lightScheme() {
    static const ColorScheme scheme = generateColorScheme(0xFFD8C0C3u, false, SchemeVariant::content);
    return scheme;
}
const ColorScheme &darkScheme() {
    static const ColorScheme scheme = generateColorScheme(0xFFD8C0C3u, true, SchemeVariant::content);
    return scheme;
}

// Collects Qt's warnings, where it reports a style sheet it could not parse.
QStringList *capturedWarnings = nullptr;
// A Qt message handler is a plain function without a context argument, so it reaches the list to
// fill through capturedWarnings; while that is null, messages are dropped. Debug and info messages
// are left out, so they cannot fail a test that expects an empty list. Nothing is passed on to the
// previous handler.
void captureWarnings(QtMsgType type, const QMessageLogContext &, const QString &message) {
    if (capturedWarnings && type != QtDebugMsg && type != QtInfoMsg) {
        capturedWarnings->append(message);
    }
}

// grab() renders the widget without show(). The middle is taken from the image's own size, in
// device pixels, so it stays the middle at any device pixel ratio.
QColor centerPixel(QWidget &widget) {
    const QImage image = widget.grab().toImage();
    return image.pixelColor(image.width() / 2, image.height() / 2);
}

} // namespace

TEST(ThemeTest, PureBlackBlackensOnlyTheSurfaceAndDarkensItsContainer) {
    for (const ColorScheme &scheme : {lightScheme(), darkScheme()}) {
        // With the flag off the scheme must come back unchanged, whatever its brightness.
        EXPECT_EQ(toPureBlack(scheme, false), scheme);

        const ColorScheme black = toPureBlack(scheme, true);
        EXPECT_EQ(black.surface, 0xFF000000u);
        EXPECT_EQ(black.background, 0xFF000000u);
        // The container is darkened from its own original colour, not from the new black surface.
        // The inequality after it proves that the darkening had a visible effect, which comparing
        // with darken() alone would not.
        EXPECT_EQ(black.surfaceContainer, darken(qcolor(scheme.surfaceContainer), 5).rgba());
        EXPECT_NE(black.surfaceContainer, scheme.surfaceContainer);
        // Walks the role table instead of a written list, so a role added to colorRoles() is
        // covered here without an edit. A role that pure black should change as well must be added
        // to the exceptions.
        for (const ColorRole &role : colorRoles()) {
            if (role.name != "surface" && role.name != "background" && role.name != "surfaceContainer") {
                EXPECT_EQ(black.*role.member, scheme.*role.member) << role.name;
            }
        }
    }
    // 5 points of HSL lightness darker (lightness counted 0 to 255 here).
    const ColorScheme black = toPureBlack(darkScheme(), true);
    // lightnessF() runs from 0 to 1, so 5 points are 0.05. Channels are whole 8-bit steps of about
    // 0.004 each, and the tolerance of 0.005 leaves room for that rounding.
    EXPECT_NEAR(qcolor(darkScheme().surfaceContainer).lightnessF() - qcolor(black.surfaceContainer).lightnessF(),
                0.05, 0.005);
}

// A missing colour stays missing, so callers can pass an optional straight through. A present one
// keeps its red, green and blue and changes only in alpha: 204 is 0xCC, 80 % of 255, which turns
// 0xFF1A2B3C into 0xCC1A2B3C.
TEST(ThemeTest, LightTextKeepsTheColourAtAlpha204) {
    EXPECT_FALSE(toLight(std::nullopt).has_value());
    const auto light = toLight(QColor::fromRgba(0xFF1A2B3Cu));
    ASSERT_TRUE(light.has_value());
    EXPECT_EQ(light->rgba(), 0xCC1A2B3Cu);
}

TEST(ThemeTest, IconsAreFoundByNameAndDrawnFromTheIconFont) {
    struct Case {
        const char *name;
        char32_t codepoint;
    };
    // A wrong code point ends the test at once, since the glyph comparison after it would only
    // repeat the failure. value(0) yields 0 for an empty glyph, so a missing one fails the
    // comparison instead of reading past the end.
    for (const Case &c : {Case{"search", 0xE8B6}, Case{"arrow_back", 0xE5C4}, Case{"close", 0xE5CD},
                          Case{"10k", 0xE951}}) {
        ASSERT_EQ(MaterialIcons::codepoint(c.name), std::optional<char32_t>(c.codepoint)) << c.name;
        EXPECT_EQ(MaterialIcons::glyph(c.name).toUcs4().value(0), c.codepoint);
    }
    // Names match exactly: a trailing space or capitals make a name unknown. An unknown name gives
    // an empty optional, an empty string and a null icon, so callers need no check before they ask
    // for a glyph.
    for (const char *unknown : {"", "no_such_icon", "search ", "SEARCH"}) {
        EXPECT_FALSE(MaterialIcons::codepoint(unknown).has_value()) << unknown;
        EXPECT_TRUE(MaterialIcons::glyph(unknown).isEmpty());
        EXPECT_TRUE(MaterialIcons::icon(unknown, Qt::black).isNull());
    }

    ASSERT_FALSE(MaterialIcons::family().isEmpty());
    const QFontMetrics metrics(MaterialIcons::font(24));
    // 0xE8B6 is the code point of "search" from the cases above. Asking the font for it shows that
    // the icon font itself was loaded, because a name table alone could pass the earlier checks.
    EXPECT_TRUE(metrics.inFontUcs4(0xE8B6));

    // Drawn at the asked device pixel ratio, in the asked colour, fainter when disabled.
    const QIcon icon = MaterialIcons::icon("search", QColor(0xFF6750A4u), 24);
    ASSERT_FALSE(icon.isNull());
    EXPECT_EQ(icon.availableSizes(), QList<QSize>{QSize(24, 24)});
    // Counts the pixels with any ink and hands back the strongest alpha through maxAlpha. The
    // colour is compared only where a pixel is fully opaque: on the smoothed edges the colour is
    // recovered from a partly transparent value and may be off by rounding.
    auto inked = [](const QPixmap &pixmap, int *maxAlpha) {
        const QImage image = pixmap.toImage().convertToFormat(QImage::Format_ARGB32);
        int count = 0;
        *maxAlpha = 0;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                const QRgb pixel = image.pixel(x, y);
                if (qAlpha(pixel) == 255) {
                    EXPECT_EQ(pixel, 0xFF6750A4u);
                }
                *maxAlpha = std::max(*maxAlpha, qAlpha(pixel));
                count += qAlpha(pixel) > 0 ? 1 : 0;
            }
        }
        return count;
    };
    // The size is logical and the ratio multiplies it: 24 by 24 at 2.0 gives 48 by 48 device
    // pixels, and the pixmap must carry the ratio to be drawn at its logical size.
    const QPixmap sharp = icon.pixmap(QSize(24, 24), 2.0);
    EXPECT_EQ(sharp.size(), QSize(48, 48));
    EXPECT_EQ(sharp.devicePixelRatio(), 2.0);
    int alpha = 0;
    // Integer division makes the bound 230 of the 2304 pixels, enough to tell a drawn symbol from
    // an empty pixmap without fixing its exact shape.
    EXPECT_GT(inked(sharp, &alpha), 48 * 48 / 10);
    EXPECT_EQ(alpha, 255);
    const QImage disabled = icon.pixmap(QSize(24, 24), 1.0, QIcon::Disabled).toImage();
    int disabledAlpha = 0;
    for (int y = 0; y < disabled.height(); ++y)
        for (int x = 0; x < disabled.width(); ++x)
            disabledAlpha = std::max(disabledAlpha, qAlpha(disabled.pixel(x, y)));
    // 0.38 times 255 is 96.9, hence 97; the margin of 2 allows for rounding while blending. The
    // strongest pixel is measured because edge pixels are fainter in either state.
    EXPECT_NEAR(disabledAlpha, 97, 2); // 38 % of opaque
}

TEST(ThemeTest, PaletteTakesTheSchemeRoles) {
    const ColorScheme &s = darkScheme();
    const QPalette palette = paletteFor(s);
    struct Case {
        QPalette::ColorGroup group;
        QPalette::ColorRole role;
        uint32_t expected;
    };
    // The rows sample roles across the groups rather than list the whole palette. The disabled
    // rows keep the colour of onSurface and replace only its alpha byte: the mask clears the top 8
    // bits, then 97 (38 % of 255) or 31 (about 12 %) is shifted into them.
    const Case cases[] = {
        {QPalette::Active, QPalette::Window, s.surface},
        {QPalette::Inactive, QPalette::WindowText, s.onSurface},
        {QPalette::Active, QPalette::Base, s.surface},
        {QPalette::Active, QPalette::Text, s.onSurface},
        {QPalette::Active, QPalette::Highlight, s.primary},
        {QPalette::Active, QPalette::HighlightedText, s.onPrimary},
        {QPalette::Active, QPalette::ToolTipBase, s.inverseSurface},
        {QPalette::Active, QPalette::ToolTipText, s.onInverseSurface},
        {QPalette::Active, QPalette::PlaceholderText, s.onSurfaceVariant},
        {QPalette::Active, QPalette::Link, s.primary},
        {QPalette::Disabled, QPalette::Text, (s.onSurface & 0x00FFFFFFu) | (97u << 24)},
        {QPalette::Disabled, QPalette::Button, (s.onSurface & 0x00FFFFFFu) | (31u << 24)},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(palette.color(c.group, c.role).rgba(), c.expected) << c.group << ' ' << c.role;
    }
}

TEST(ThemeTest, StyleSheetParsesAndColoursStockWidgets) {
    QStringList warnings;
    capturedWarnings = &warnings;
    // The handler goes in before the first sheet is applied, because Qt reports a parse failure as
    // a message and not as a return value. The checks up to the restoring lines are EXPECTs, which
    // carry on after a failure, so the cleanup is still reached.
    const QtMessageHandler previous = qInstallMessageHandler(captureWarnings);
    for (const ColorScheme &s : {lightScheme(), darkScheme()}) {
        const QString sheet = styleSheetFor(s);
        // The same scheme must give the same text on a second call.
        EXPECT_EQ(sheet, styleSheetFor(s));
        qApp->setPalette(paletteFor(s));
        qApp->setStyleSheet(sheet);

        QPushButton tonal(QStringLiteral("Tonal"));
        tonal.resize(120, 40);
        // The comparison is exact, so the middle of the button has to fall on its fill and not on
        // a stroke of the label. Keep that in mind when changing the text or the size.
        EXPECT_EQ(centerPixel(tonal).rgba(), s.secondaryContainer);
        QPushButton filled(QStringLiteral("Filled"));
        // The default flag is the only difference from the button before it, and it moves the fill
        // from secondaryContainer to primary.
        filled.setDefault(true);
        filled.resize(120, 40);
        EXPECT_EQ(centerPixel(filled).rgba(), s.primary);
        QPushButton off(QStringLiteral("Off"));
        off.setEnabled(false);
        off.resize(120, 40);
        QWidget backdrop;
        backdrop.resize(120, 40);
        EXPECT_NE(centerPixel(off).rgba(), s.secondaryContainer);
        QProgressBar bar;
        bar.setRange(0, 100);
        // At its maximum the bar is filled from end to end, so the centre lies in the filled part;
        // hiding the text keeps a percentage from being painted over it.
        bar.setValue(100);
        bar.setTextVisible(false);
        bar.resize(200, 8);
        EXPECT_EQ(centerPixel(bar).rgba(), s.primary);
    }
    // Style sheet, palette and handler outlive this test unless they are reset. The pointer is
    // cleared too, as it refers to a list on this function's stack.
    qApp->setStyleSheet(QString());
    qApp->setPalette(QPalette());
    qInstallMessageHandler(previous);
    capturedWarnings = nullptr;
    EXPECT_TRUE(warnings.isEmpty()) << warnings.join('\n').toStdString();
}

// Stock widgets and a row of icons under each look, saved as PNG for a person to review.
TEST(ThemeTest, ScreenshotsOfStockWidgets) {
    const QString dir = QDir::current().absoluteFilePath(QStringLiteral("screenshots/theme"));
    ASSERT_TRUE(QDir().mkpath(dir));
    struct Look {
        const char *name;
        ColorScheme scheme;
    };
    const Look looks[] = {
        {"light", lightScheme()},
        {"dark", darkScheme()},
        {"dark_pure_black", toPureBlack(darkScheme(), true)},
        {"light_blue_tonal_spot", generateColorScheme(0xFF03A9F4u, false, SchemeVariant::tonalSpot)},
        {"dark_yellow_vibrant", generateColorScheme(0xFFFFFF00u, true, SchemeVariant::vibrant)},
    };
    for (const Look &look : looks) {
        qApp->setPalette(paletteFor(look.scheme));
        qApp->setStyleSheet(styleSheetFor(look.scheme));
        // Lives for one look only. The widgets are created without a parent; adding them to the
        // page's layout hands them to the page, which deletes them at the end of the pass, before
        // the next look is installed.
        QWidget page;
        page.setAutoFillBackground(true);
        auto *layout = new QVBoxLayout(&page);
        auto *title = new QLabel(QStringLiteral("Stock widgets — 常规控件"));
        layout->addWidget(title);
        auto *edit = new QLineEdit;
        edit->setPlaceholderText(QStringLiteral("Search"));
        layout->addWidget(edit);
        auto *filled = new QLineEdit(QStringLiteral("Selected text"));
        filled->selectAll();
        layout->addWidget(filled);
        auto *combo = new QComboBox;
        combo->addItems({QStringLiteral("Rule"), QStringLiteral("Global"), QStringLiteral("Direct")});
        layout->addWidget(combo);
        auto *spin = new QSpinBox;
        spin->setRange(0, 65535);
        spin->setValue(7890);
        layout->addWidget(spin);
        auto *check = new QCheckBox(QStringLiteral("Allow LAN"));
        check->setChecked(true);
        layout->addWidget(check);
        auto *tonal = new QPushButton(MaterialIcons::icon("search", qcolor(look.scheme.onSecondaryContainer), 18),
                                      QStringLiteral("Tonal"));
        layout->addWidget(tonal);
        auto *filledButton = new QPushButton(QStringLiteral("Filled"));
        filledButton->setDefault(true);
        layout->addWidget(filledButton);
        auto *disabled = new QPushButton(QStringLiteral("Disabled"));
        disabled->setEnabled(false);
        layout->addWidget(disabled);
        auto *progress = new QProgressBar;
        progress->setValue(60);
        progress->setTextVisible(false);
        progress->setFixedHeight(4);
        layout->addWidget(progress);
        auto *table = new QTableWidget(3, 2);
        table->setHorizontalHeaderLabels({QStringLiteral("Name"), QStringLiteral("Delay")});
        table->setAlternatingRowColors(true);
        for (int row = 0; row < 3; ++row) {
            table->setItem(row, 0, new QTableWidgetItem(QStringLiteral("Node %1").arg(row + 1)));
            table->setItem(row, 1, new QTableWidgetItem(QStringLiteral("%1 ms").arg(80 * (row + 1))));
        }
        table->selectRow(1);
        layout->addWidget(table);
        auto *icons = new QLabel;
        QString glyphs;
        for (const char *name : {"home", "settings", "search", "arrow_back", "close", "bolt", "language"}) {
            glyphs += MaterialIcons::glyph(name); // the icon font has no space
        }
        // The extra 12 pixels after each glyph keep the icons apart, as there is no space
        // character to put between them.
        QFont iconFont = MaterialIcons::font(28);
        iconFont.setLetterSpacing(QFont::AbsoluteSpacing, 12);
        icons->setFont(iconFont);
        icons->setText(glyphs);
        layout->addWidget(icons);
        auto *swatches = new QLabel;
        swatches->setText(QStringLiteral("<span style='background:%1;color:%2'>&nbsp;primary&nbsp;</span> "
                                         "<span style='background:%3;color:%4'>&nbsp;container&nbsp;</span> "
                                         "<span style='background:%5;color:%6'>&nbsp;tertiary&nbsp;</span>")
                              .arg(qcolor(look.scheme.primary).name(), qcolor(look.scheme.onPrimary).name(),
                                   qcolor(look.scheme.primaryContainer).name(),
                                   qcolor(look.scheme.onPrimaryContainer).name(),
                                   qcolor(look.scheme.tertiary).name(), qcolor(look.scheme.onTertiary).name()));
        layout->addWidget(swatches);
        page.resize(360, 640);
        // The page is never shown, so styling and layout are asked for by hand. Polishing comes
        // first because the style sheet changes the size hints the layout works from, and both
        // precede the reading of page.size() below.
        page.ensurePolished();
        layout->activate();
        for (const qreal scale : {1.0, 2.0}) {
            QPixmap shot(page.size() * scale);
            shot.setDevicePixelRatio(scale);
            page.render(&shot);
            const QString file = dir + QStringLiteral("/%1@%2x.png").arg(QLatin1String(look.name)).arg(scale);
            ASSERT_TRUE(shot.save(file)) << file.toStdString();
            EXPECT_EQ(shot.size(), page.size() * scale);
            // The point is in device pixels, close to the corner in the margin around the widgets,
            // so it shows the page's own background at both scales.
            EXPECT_EQ(shot.toImage().pixelColor(2, 2).rgba(), look.scheme.surface) << look.name;
        }
    }
    qApp->setStyleSheet(QString());
    qApp->setPalette(QPalette());
}
