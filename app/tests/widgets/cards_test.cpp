// Cards, tags and the staggered grid: the colour tables, the grid's origin rule and layout.
#include "common/color/color_scheme.h"
#include "l10n/app_localizations.h"
#include "widgets/card/card.h"
#include "widgets/card/grid.h"
#include "widgets/card/tags.h"
#include "widgets/list/list_item.h"
#include "widgets/palette/color_scheme_box.h"
#include "widgets/text/tooltip_text.h"
#include "models/settings.h"
#include "widgets/style/view_context.h"
#include "widgets/theme/style_sheet.h"
#include "widgets/theme/theme.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QStyleOptionViewItem>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <string>

using namespace novarel;

namespace {

// Light scheme from a fixed seed. The same arguments give the same colours on every call, so a
// test can hand one copy to ThemeHost and compare against another.
ColorScheme scheme() { return generateColorScheme(0xFF6750A4u, false, SchemeVariant::tonalSpot); }

// Replaces the alpha of the scheme colour and leaves its channels alone. The value is on the 0 to
// 255 scale: 204 is 80 percent (204 / 255 = 0.8) and 153 is 60 percent.
QColor alpha(uint32_t argb, int a) {
    QColor c = qcolor(argb);
    c.setAlpha(a);
    return c;
}

} // namespace

// Each row gives the filled height of every column, the child's width in columns, and the expected
// first column with the offset to start at. A run of columns is as deep as its deepest one: with
// {10, 50, 20, 20} and a width of 2, the runs starting at 0 and 1 are blocked at 50, while columns
// 2 and 3 are free from 20, so the origin is {2, 20}.
TEST(GridOrigin, Table) {
    const double inf = std::numeric_limits<double>::infinity();
    (void)inf;
    struct Case {
        const char *name;
        std::vector<double> offsets;
        int n;
        GridOrigin expected;
    };
    // The rows around 36 pin the tolerance. A difference of up to one pixel is level, so the
    // leftmost column wins and its own offset is used: {36, 37} for two columns starts at 36, not
    // 37, and {36.5, 36} stays in column 0 at 36.5. At 37.0001 the columns are no longer level and
    // the lower one wins, wherever it stands.
    const Case cases[] = {
        {"empty grid starts top left", {0, 0}, 1, {0, 0}},
        {"lowest column wins", {72, 0}, 1, {1, 0}},
        {"leftmost of equal columns", {36, 36, 36}, 1, {0, 36}},
        {"two wide needs both columns", {72, 0}, 2, {0, 72}},
        {"two wide finds an adjacent run", {10, 50, 20, 20}, 2, {2, 20}},
        {"within tolerance counts as level", {36, 36.5}, 2, {0, 36}},
        {"one pixel apart is still level", {36, 37}, 2, {0, 36}},
        {"just past the tolerance is not level", {36, 37.0001}, 1, {0, 36}},
        {"past the tolerance a lower column on the right wins", {37.0001, 36}, 1, {1, 36}},
        {"a slightly lower right column does not displace the left", {36.5, 36}, 1, {0, 36.5}},
        {"wider than the grid is clamped", {5, 9}, 3, {0, 9}},
        {"run restarts after a blocking column", {0, 100, 0, 0}, 2, {2, 0}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(gridOrigin(c.offsets, c.n), c.expected) << c.name;
}

TEST(GridLayout, ExampleAndOwnHeights) {
    // 72 wide, 2 columns of 36: a 1x2 child, then two 1x1 children.
    const std::vector<GridItem> items{{1, 2.0}, {1, 1.0}, {1, 1.0}};
    // Each item gives a main-axis count, so no height callback is passed. A cell is as high as a
    // column is wide, 72 / 2 = 36. The first child fills column 0 down to 72, so the second and
    // the third both go into column 1, at 0 and then at 36, and both columns end at 72.
    const GridPlacement placed = layoutGrid(72, 2, 0, 0, items, {});
    ASSERT_EQ(placed.rects.size(), 3u);
    EXPECT_EQ(placed.rects[0], QRectF(0, 0, 36, 72));
    EXPECT_EQ(placed.rects[1], QRectF(36, 0, 36, 36));
    EXPECT_EQ(placed.rects[2], QRectF(36, 36, 36, 36));
    EXPECT_EQ(placed.height, 72);

    // Without a main-axis count a child keeps its own height; a 2-wide child spans both.
    const std::vector<GridItem> free{{1, std::nullopt}, {1, std::nullopt}, {2, std::nullopt}};
    // 50 and 50.6 differ by less than the one-pixel tolerance, which is what lets the third child
    // start at 50.
    const double heights[] = {50, 50.6, 10};
    // The callback is asked for a child's height by its index in the item list; the second
    // argument is not needed for these fixed heights.
    const GridPlacement own = layoutGrid(100, 2, 0, 0, free, [&](int i, double) { return heights[i]; });
    EXPECT_EQ(own.rects[0], QRectF(0, 0, 50, 50));
    EXPECT_EQ(own.rects[1], QRectF(50, 0, 50, 50.6));
    EXPECT_EQ(own.rects[2], QRectF(0, 50, 100, 10)); // 50 and 50.6 count as level
    // The total is 50 + 10 = 60. The extra 0.6 of the second column is dropped once the wide child
    // is placed across both, so it must not show up as 60.6.
    EXPECT_DOUBLE_EQ(own.height, 60); // both columns continue from the origin offset
}

// Runs the same placement through a real layout on a shown widget, then changes one child's cells
// and expects both children to move.
TEST(GridLayout, WidgetLayoutAndRelayoutOnCellChange) {
    QWidget host;
    auto *grid = new Grid(2, 0, 0, &host);
    auto *a = new QWidget();
    auto *b = new QWidget();
    grid->addWidget(a, GridItem{1, 2.0});
    grid->addWidget(b, GridItem{1, 1.0});
    host.resize(72, 200);
    host.show();
    // Showing and resizing post events; they have to be handled before the geometry is read.
    QCoreApplication::processEvents();
    EXPECT_EQ(a->geometry(), QRect(0, 0, 36, 72));
    EXPECT_EQ(b->geometry(), QRect(36, 0, 36, 36));
    // The height comes from the taller column for the given width, not from the host, which is 200
    // high.
    EXPECT_EQ(grid->heightForWidth(72), 72);
    // The text form is compared exactly: whole counts print without decimals and each entry ends
    // in a semicolon.
    EXPECT_EQ(grid->parentData(0).toString(), QStringLiteral("crossAxisCellCount=1; mainAxisCellCount=2;"));
    // The first child now spans both columns and is one cell high. It takes the whole 72-pixel
    // row, which pushes the second child from beside it to below it, at x 0 and y 36.
    grid->setGridItem(a, GridItem{2, 1.0});
    // activate() skips a layout that is not marked invalid, so setGridItem() has to invalidate it
    // for the new cells to count here.
    grid->activate();
    QCoreApplication::processEvents();
    EXPECT_EQ(a->geometry(), QRect(0, 0, 72, 36));
    EXPECT_EQ(b->geometry(), QRect(0, 36, 36, 36));
}

// Covers all eight combinations of type, selected and active. Background and foreground follow
// from the type and the selection alone. Being active changes just the border of a plain card: the
// primary colour at 204 when selected, at 153 when not.
TEST(CardColors, Table) {
    const ColorScheme s = scheme();
    struct Case {
        CommonCardType type;
        bool selected, active;
        QColor background, foreground;
        // No value means that no border is drawn, which is not the same as a transparent one.
        std::optional<QColor> border;
    };
    const Case cases[] = {
        {CommonCardType::plain, true, false, qcolor(s.secondaryContainer), qcolor(s.onSecondaryContainer), qcolor(s.primary)},
        {CommonCardType::plain, true, true, qcolor(s.secondaryContainer), qcolor(s.onSecondaryContainer), alpha(s.primary, 204)},
        {CommonCardType::plain, false, false, qcolor(s.surfaceContainerLow), qcolor(s.onSurfaceVariant), qcolor(s.surfaceContainerHighest)},
        {CommonCardType::plain, false, true, qcolor(s.surfaceContainerLow), qcolor(s.onSurfaceVariant), alpha(s.primary, 153)},
        {CommonCardType::filled, true, false, alpha(s.secondaryContainer, 204), qcolor(s.onSecondaryContainer), std::nullopt},
        {CommonCardType::filled, true, true, alpha(s.secondaryContainer, 204), qcolor(s.onSecondaryContainer), std::nullopt},
        {CommonCardType::filled, false, false, qcolor(s.surfaceContainerHigh), qcolor(s.onSurfaceVariant), std::nullopt},
        {CommonCardType::filled, false, true, qcolor(s.surfaceContainerHigh), qcolor(s.onSurfaceVariant), std::nullopt},
    };
    for (const auto &c : cases) {
        const CardColors got = commonCardColors(s, c.type, c.selected, c.active);
        // Names the failing combination, since the rows carry no name of their own.
        const std::string what = std::string(c.type == CommonCardType::plain ? "plain" : "filled") +
                                 (c.selected ? " selected" : " unselected") + (c.active ? " active" : "");
        EXPECT_EQ(got.background, c.background) << what;
        EXPECT_EQ(got.foreground, c.foreground) << what;
        EXPECT_EQ(got.border, c.border) << what;
    }
}

// Follows one card through its states, idle, selected, hovered and clicked, and then checks that
// the painting function used by delegates gives matching pixels without a widget.
TEST(CardWidget, SelectWidgetHoverAndDelegatePaint) {
    // The theme has to be in place before the card is built and asked for its colours. The local
    // copy below comes from the same seed, so both hold equal values.
    ThemeHost::set(scheme(), 1.0);
    const ColorScheme s = scheme();
    int presses = 0;
    // The pointer is kept so that the mark's visibility can be read after the card has received
    // it.
    auto *mark = new SelectIcon();
    CommonCardProps props;
    props.child = new QLabel(QStringLiteral("Tile"));
    props.onPressed = [&] { ++presses; };
    props.selectWidget = mark;
    CommonCard card(props);
    card.resize(120, 60);
    card.show();
    // isVisible() is true only while the parents are visible too, so the checks on the mark need a
    // shown card.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&card));
    card.clearFocus(); // focus alone would count as active
    ASSERT_FALSE(card.hasFocus());
    ASSERT_FALSE(card.isDown());
    QEvent leave(QEvent::Leave); // the offscreen pointer may rest inside the window
    QCoreApplication::sendEvent(&card, &leave);
    EXPECT_FALSE(mark->isVisible()); // given but not selected
    card.setSelected(true);
    EXPECT_TRUE(mark->isVisible());
    // Selected but not active, hence the opaque border. This holds only because focus and hover
    // were cleared above.
    EXPECT_EQ(card.colors().border, qcolor(s.primary));
    // A sent enter event makes the card active without moving the real pointer; the border drops
    // to alpha 204 as in the colour table.
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QCoreApplication::sendEvent(&card, &enter);
    EXPECT_EQ(card.colors().border, alpha(s.primary, 204));
    QTest::mouseClick(&card, Qt::LeftButton, {}, QPoint(60, 30));
    EXPECT_EQ(presses, 1);

    CommonCardProps off;
    off.child = new QLabel(QStringLiteral("Off"));
    CommonCard disabled(off);
    EXPECT_FALSE(disabled.isEnabled()); // no action: disabled

    // A delegate paints the same surface: the border's middle pixel is the primary colour.
    QImage image(100, 40, QImage::Format_ARGB32);
    // A new QImage holds undefined pixels, so it is cleared before each painting.
    image.fill(Qt::transparent);
    {
        // The inner scope ends the painter before the pixels are read and the image is filled
        // again.
        QPainter p(&image);
        QStyleOptionViewItem option;
        option.rect = QRect(0, 0, 100, 40);
        option.state = QStyle::State_Enabled;
        paintCommonCard(p, option, s, CommonCardType::plain, true);
    }
    const QColor edge = image.pixelColor(50, 0);
    const QColor primary = qcolor(s.primary);
    // The tolerance is wide because a thin border line can be blended with the colours around it.
    // The centre pixel further down lies in the plain fill and has to match exactly.
    EXPECT_NEAR(edge.red(), primary.red(), 40);
    EXPECT_NEAR(edge.blue(), primary.blue(), 40);
    EXPECT_EQ(image.pixelColor(50, 20), qcolor(s.secondaryContainer));
    image.fill(Qt::transparent);
    {
        QPainter p(&image);
        QStyleOptionViewItem option;
        option.rect = QRect(0, 0, 100, 40);
        paintCommonCard(p, option, s, CommonCardType::filled, false);
    }
    EXPECT_EQ(image.pixelColor(50, 0), qcolor(s.surfaceContainerHigh)); // no border on a filled card
}

// The warning colours start at 10 and include it: 11 is normal, 10 warns, and so do zero and
// negative counts.
TEST(StockTag, ColoursAroundTen) {
    const ColorScheme s = scheme();
    struct Case {
        int count;
        bool warn;
    };
    for (const Case c : {Case{11, false}, Case{10, true}, Case{0, true}, Case{-3, true}, Case{1000, false}}) {
        const TagColors got = stockTagColors(s, c.count);
        EXPECT_EQ(got.background, qcolor(c.warn ? s.errorContainer : s.secondaryContainer)) << c.count;
        EXPECT_EQ(got.text, qcolor(c.warn ? s.onErrorContainer : s.onSecondaryContainer)) << c.count;
    }
    // The tag's text is localized, so English is loaded before the literal is compared.
    AppLocalizations::load(Locale{QStringLiteral("en"), std::nullopt, std::nullopt});
    EXPECT_EQ(StockTag(7).text(), QStringLiteral("Stock 7"));
}

// A delete chip ignores a click on its label and reacts on its delete button, while a chip of the
// default type reacts to a click on the label. Both chips share one counter, so the final 2 is one
// press from each.
TEST(CommonChip, DeleteChipPressesOnlyOnItsButton) {
    int presses = 0;
    CommonChipProps del;
    del.label = QStringLiteral("google.com");
    del.onPressed = [&] { ++presses; };
    del.type = ChipType::delete_;
    CommonChip chip(del);
    // No layout sizes the chip, so it takes its own hint before the click points are worked out
    // from its geometry.
    chip.resize(chip.sizeHint());
    chip.show();
    QTest::mouseClick(&chip, Qt::LeftButton, {}, QPoint(12, chip.height() / 2));
    EXPECT_EQ(presses, 0);
    QTest::mouseClick(&chip, Qt::LeftButton, {}, chip.deleteRect().center());
    EXPECT_EQ(presses, 1);
    CommonChipProps act;
    act.label = QStringLiteral("Rule");
    act.onPressed = [&] { ++presses; };
    CommonChip action(act);
    action.resize(action.sizeHint());
    action.show();
    QTest::mouseClick(&action, Qt::LeftButton, {}, QPoint(10, action.height() / 2));
    EXPECT_EQ(presses, 2);
}

namespace {

// `over` seen through `top` at its alpha, as a painter composes them.
QColor composed(QColor top, QColor over) {
    // Each channel is t * a + o * (1 - a), rounded: at alpha 204, a is 0.8, and 200 over 100 gives
    // 180. The result is opaque, so `over` has to be opaque as well.
    const double a = top.alphaF();
    const auto mix = [a](int t, int o) { return static_cast<int>(std::lround(t * a + o * (1 - a))); };
    return QColor(mix(top.red(), over.red()), mix(top.green(), over.green()), mix(top.blue(), over.blue()));
}

// The largest difference in a single channel, with alpha left out: (10, 20, 30) and (12, 20, 25)
// are 5 apart.
int distance(QColor a, QColor b) {
    return std::max({std::abs(a.red() - b.red()), std::abs(a.green() - b.green()), std::abs(a.blue() - b.blue())});
}

// The pixel of `area` that stands farthest from `ground`: the full ink of the text there.
QColor strongestInk(const QImage &image, QRect area, QColor ground) {
    // Antialiased edges are mixtures of text and ground, so the farthest pixel comes closest to
    // the pure text colour. If nothing differs, or the area is empty, the ground itself is
    // returned. The area has to lie inside the image, as it is not clipped here.
    QColor best = ground;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (distance(c, ground) > distance(best, ground)) best = c;
        }
    return best;
}

} // namespace

// The selectable row (access control) is a filled card: selected, secondaryContainer at alpha
// 204 with onSecondaryContainer text; otherwise surfaceContainerHigh with onSurfaceVariant text.
TEST(CommonSelectedListItemColors, FilledCardColoursInLightAndDark) {
    for (const bool dark : {false, true}) {
        const ColorScheme s = generateColorScheme(0xFF6750A4u, dark, SchemeVariant::tonalSpot);
        for (const bool selected : {true, false}) {
            SCOPED_TRACE(std::string(dark ? "dark" : "light") + (selected ? " selected" : " not selected"));
            CommonSelectedListItem item(selected, QStringLiteral("HHHH WWWW"), {}, {});
            // The scheme is set for this item alone, so the light and dark rounds leave the
            // application theme untouched. It is removed again at the end of each round.
            ThemeHost::setScopedScheme(&item, s);
            item.resize(360, item.sizeHint().height());
            const QColor ground = qcolor(s.surface);
            QImage shot(item.size(), QImage::Format_ARGB32);
            shot.fill(ground);
            // DrawChildren alone leaves out the window background, so the ground filled in above
            // stays visible wherever the item paints nothing, and a translucent fill blends with a
            // known colour.
            item.render(&shot, QPoint(), QRegion(), QWidget::DrawChildren);
            // The selected fill is translucent, so the expected pixel is its blend with the
            // ground; the unselected fill is opaque and is expected as it stands.
            const QColor fill = selected ? composed(alpha(s.secondaryContainer, 204), ground) : qcolor(s.surfaceContainerHigh);
            const QColor text = selected ? qcolor(s.onSecondaryContainer) : qcolor(s.onSurfaceVariant);
            // Just inside the card's left edge, at mid-height, clear of the text.
            const QColor card = shot.pixelColor(kSelectedListItemStyle.margin.left() + 6, item.height() / 2);
            // One step per channel is allowed for rounding in the blend.
            EXPECT_LE(distance(card, fill), 1) << card.name().toStdString() << " for " << fill.name().toStdString();
            // Only the card's own lines: above and below it the ground shows, and where the
            // strongest pixel is sought against the card, a line of ground would stand out
            // more than the text in the dark theme.
            QColor ink = card;
            const int textLeft = kSelectedListItemStyle.margin.left() + kSelectedListItemStyle.paddingX;
            for (int y = 0; y < shot.height(); ++y) {
                // The probe column just inside the card's edge tells whether this line belongs to
                // the card; lines showing another colour there are skipped.
                if (distance(shot.pixelColor(kSelectedListItemStyle.margin.left() + 6, y), card) > 1) continue;
                // One line at a time, 120 pixels from where the text starts. The strongest pixel
                // over all accepted lines is kept in `ink`.
                const QColor line = strongestInk(shot, QRect(textLeft, y, 120, 1), card);
                if (distance(line, card) > distance(ink, card)) ink = line;
            }
            // Thin antialiased strokes may not reach the full text colour, so the tolerance is
            // larger than for the fill.
            EXPECT_LE(distance(ink, text), 12) << ink.name().toStdString() << " for " << text.name().toStdString();
            ThemeHost::setScopedScheme(&item, std::nullopt);
        }
    }
}

namespace {

// Relative luminance: each sRGB channel is made linear and then weighted. The weights add up to 1,
// so black gives 0 and white gives 1.
double inkLuminance(QRgb c) {
    const auto channel = [](int v) {
        const double x = v / 255.0;
        return x <= 0.04045 ? x / 12.92 : std::pow((x + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(qRed(c)) + 0.7152 * channel(qGreen(c)) + 0.0722 * channel(qBlue(c));
}

// Taking the lighter colour on top makes the order of the arguments irrelevant. The ratio runs
// from 1 for equal colours to 1.05 / 0.05 = 21 for black on white; the added 0.05 also keeps a
// black denominator above zero.
double inkContrast(QRgb a, QRgb b) {
    const double la = inkLuminance(a), lb = inkLuminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The strongest contrast a painted pixel inside `area` makes with `fill`.
double strongestInk(const QImage &image, const QRect &area, QRgb fill) {
    // 1 is the contrast of a colour with itself, so an area with no ink, or one entirely outside
    // the image, returns 1 and fails both the 3.0 and the 4.5 limit.
    double best = 1;
    const QRect inside = area.intersected(image.rect());
    for (int y = inside.top(); y <= inside.bottom(); ++y)
        for (int x = inside.left(); x <= inside.right(); ++x) best = std::max(best, inkContrast(image.pixel(x, y), fill));
    return best;
}

// An icon beside a label, as the choice cards lay out their content.
QWidget *iconAndLabel(const char *icon, const QString &text) {
    auto *content = new QWidget;
    auto *row = new QHBoxLayout(content);
    // The margin also keeps the content clear of the strip near the top edge where the test
    // samples the card's fill.
    row->setContentsMargins(12, 12, 12, 12);
    row->addWidget(new IconView(icon, 20));
    row->addWidget(new QLabel(text));
    row->addStretch(1);
    return content;
}

} // namespace

// Every kind of choice card with an icon, chosen or not, in each preset theme colour, light and
// dark: read from its painted pixels, its icons stand out from the card's fill by at least 3:1
// (a chosen card's check mark on the mark's own disc) and its texts by at least 4.5:1.
TEST(ChosenTiles, IconsAndTextsStandOutFromTheFillInLightAndDark) {
    // The test changes the theme, palette and style sheet of the whole application, so the earlier
    // theme and palette are kept to be put back.
    const Theme saved = ThemeHost::current();
    const QPalette savedPalette = QApplication::palette();
    // Clears the style sheet and restores the palette when the test function is left, including
    // the early return of a failed ASSERT.
    struct Restore {
        QPalette palette;
        ~Restore() {
            qApp->setStyleSheet(QString());
            QApplication::setPalette(palette);
        }
    } restore{savedPalette};
    struct Case {
        const char *name;
        std::function<QWidget *(bool chosen)> make;
    };
    // Builds a maker for the given card type. The type is captured by value because the returned
    // function runs long after this call has ended.
    const auto card = [](CommonCardType type) {
        return [type](bool chosen) -> QWidget * {
            CommonCardProps props;
            props.child = iconAndLabel("bolt", QStringLiteral("Bolt"));
            // A card without an action is disabled, so an empty one is given to have the enabled
            // colours measured.
            props.onPressed = [] {};
            props.isSelected = chosen;
            props.type = type;
            return new CommonCard(props);
        };
    };
    const Case cases[] = {
        {"setting info card",
         [](bool chosen) -> QWidget * { return new SettingInfoCard(Info{QStringLiteral("Dark"), "dark_mode"}, chosen, [] {}); }},
        {"plain card", card(CommonCardType::plain)},
        {"filled card", card(CommonCardType::filled)},
        {"system colour tile", [](bool chosen) -> QWidget * { return new ColorSchemeBox(std::nullopt, chosen, [] {}); }},
    };
    for (const auto seed : defaultPrimaryColors()) {
        for (const bool dark : {false, true}) {
            const ColorScheme s = generateColorScheme(static_cast<std::uint32_t>(seed), dark, SchemeVariant::content);
            // As the app puts a scheme in place: under its style sheet, which stops palettes
            // from passing down to children.
            QApplication::setPalette(paletteFor(s));
            qApp->setStyleSheet(styleSheetFor(s));
            ThemeHost::set(s, saved.textScale);
            for (const Case &c : cases) {
                for (const bool chosen : {false, true}) {
                    SCOPED_TRACE(QString::number(seed, 16).toStdString() + (dark ? " dark " : " light ") + c.name +
                                 (chosen ? " chosen" : ""));
                    // Built after the scheme is in place and destroyed at the end of the round, so
                    // no tile lives through a change of theme.
                    std::unique_ptr<QWidget> tile(c.make(chosen));
                    // The minimum size leaves room for the fixed sample points even when a tile's
                    // own hint is small.
                    tile->resize(tile->sizeHint().expandedTo(QSize(160, 88)));
                    tile->show();
                    ASSERT_TRUE(QTest::qWaitForWindowExposed(tile.get()));
                    // Widget coordinates are used below as pixel positions in this image, which
                    // requires a device pixel ratio of 1.
                    const QImage shot = tile->grab().toImage();
                    // The fill inside the border, above the content.
                    const QRgb fill = shot.pixel(shot.width() / 2, 4);
                    // Counted so that a tile whose icons or texts are not found fails, rather than
                    // passing with nothing measured.
                    int icons = 0, texts = 0;
                    for (auto *icon : tile->findChildren<IconView *>()) {
                        if (!icon->isVisible()) continue;
                        ++icons;
                        const QRect area(icon->mapTo(tile.get(), QPoint(0, 0)), icon->size());
                        EXPECT_GE(strongestInk(shot, area, fill), 3.0) << "icon";
                    }
                    for (auto *mark : tile->findChildren<SelectIcon *>()) {
                        // The mark of an unchosen card is hidden and leaves no pixels to measure.
                        if (!mark->isVisible()) continue;
                        ++icons;
                        const QRect area(mark->mapTo(tile.get(), QPoint(0, 0)), mark->size());
                        // The check against the disc it sits on.
                        const QRgb disc = shot.pixel(area.left() + 3, area.center().y());
                        // The inset of 6 pixels cuts away the corners outside the disc, where the
                        // card's fill could otherwise be taken for the check.
                        EXPECT_GE(strongestInk(shot, area.adjusted(6, 6, -6, -6), disc), 3.0) << "check mark";
                    }
                    // Tiles show text through either of two widget classes; both go into one list
                    // so that they meet the same limit.
                    QList<QWidget *> labels;
                    for (auto *label : tile->findChildren<QLabel *>()) labels << label;
                    for (auto *label : tile->findChildren<TooltipText *>()) labels << label;
                    for (auto *label : labels) {
                        if (!label->isVisible()) continue;
                        ++texts;
                        const QRect area(label->mapTo(tile.get(), QPoint(0, 0)), label->size());
                        EXPECT_GE(strongestInk(shot, area, fill), 4.5) << "text";
                    }
                    // At least one, since a chosen card can show its check mark besides its own
                    // icon.
                    EXPECT_GE(icons, 1);
                    // The system colour tile is expected to show no text and the other kinds
                    // exactly one. Making a std::string compares the name's characters rather than
                    // two pointers.
                    EXPECT_EQ(texts, c.name == std::string("system colour tile") ? 0 : 1);
                }
            }
        }
    }
    // Puts the earlier theme back; the palette and style sheet follow when `restore` goes out of
    // scope.
    ThemeHost::set(saved.scheme, saved.textScale);
}
