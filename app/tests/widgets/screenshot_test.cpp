// Renders every shared component in the light and dark schemes at device pixel ratios 1 and
// 2 into PNGs under the build folder (screenshots/components), for a person to review. It
// asserts only that each picture has the expected size and is not blank.
#include "common/color/color_scheme.h"
#include "l10n/app_localizations.h"
#include "providers/container.h"
#include "router/overlay.h"
#include "widgets/animation/effects.h"
#include "widgets/button/buttons.h"
#include "widgets/card/card.h"
#include "widgets/card/grid.h"
#include "widgets/card/tags.h"
#include "widgets/dialog/dialogs.h"
#include "widgets/dialog/message_dialog.h"
#include "widgets/text/outside_text.h"
#include "widgets/empty/null_status.h"
#include "widgets/image/image_payload.h"
#include "pages/proxies/group_icons.h"
#include "widgets/palette/color_scheme_box.h"
#include "widgets/palette/palette.h"
#include "widgets/palette/primary_color_box.h"
#include "pages/input_page.h"
#include "widgets/input/reorderable_list.h"
#include "widgets/popup/popup_menu.h"
#include "widgets/text/emoji_text.h"
#include "widgets/style/icons.h"
#include "widgets/text/tooltip_text.h"
#include "widgets/theme/style_sheet.h"
#include "widgets/list/controls.h"
#include "widgets/list/list_item.h"
#include "widgets/scaffold/common_scaffold.h"
#include "widgets/sheet/sheets.h"
#include "widgets/style/view_context.h"
#include "widgets/style/view_env.h"

#include "loop.h"

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QGridLayout>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QScrollArea>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>

using namespace novarel;
using namespace std::chrono_literals;

namespace {

// One set of conditions for a picture. The name ends up in the file name, `dark` goes into the
// colour scheme, and `dpr` scales only the pixmap: the window keeps its logical size, so 1x and 2x
// show the same layout at different sharpness.
struct Variant {
    const char *name;
    bool dark;
    double dpr;
};
const Variant kVariants[] = {{"light@1x", false, 1}, {"dark@1x", true, 1}, {"light@2x", false, 2}, {"dark@2x", true, 2}};

// The folder hangs off the working directory of the running process, so the place from which the
// test is started decides where the pictures go. mkpath also creates missing parents and succeeds
// when the folder is already there, so calling this for each picture does no harm.
QString outputDir() {
    const QString dir = QDir::current().absoluteFilePath(QStringLiteral("screenshots/components"));
    QDir().mkpath(dir);
    return dir;
}

// Compares a grid of samples, every third pixel across and down, with the top left one: for a
// width of 380 the columns are 0, 3, 6 up to 378. One differing sample is enough to pass. A detail
// that falls wholly between the samples is not seen, and the image must have at least one pixel.
bool blank(const QImage &image) {
    const QRgb first = image.pixel(0, 0);
    for (int y = 0; y < image.height(); y += 3)
        for (int x = 0; x < image.width(); x += 3)
            if (image.pixel(x, y) != first) return false;
    return true;
}

// Tests hand shoot() two callbacks. `build` runs once per variant and must return a new widget
// each time, because the window that takes it over is destroyed at the end of that variant.
// `afterShow` gets the exposed window and brings it into the wanted state: open a dialog, type a
// text, drag a row.
class ScreenshotTest : public ::testing::Test {
protected:
    // Runs before each test of the fixture, so a test that switches to Chinese halfway need not
    // switch back: the next one starts in English again.
    void SetUp() override { AppLocalizations::load(Locale{QStringLiteral("en"), std::nullopt, std::nullopt}); }

    // Builds the component in a window of the given size and saves one picture per variant.
    void shoot(const QString &name, QSize size, const std::function<QWidget *()> &build,
               const std::function<void(QWidget *)> &afterShow = {}) {
        for (const auto &v : kVariants) {
            // The theme and the view size belong to the whole process, not to the window, so both
            // are set before build() runs and widgets can read them while they are constructed.
            // The seed colour is the same for the four variants; only the dark flag changes.
            ThemeHost::set(generateColorScheme(0xFF6750A4u, v.dark, SchemeVariant::tonalSpot), 1.0);
            ViewEnv::setViewSize(size);
            // Owns the window, and through Qt's parent chain the built component and what is
            // attached to it. It goes at the end of each turn of the loop, also when an ASSERT
            // leaves early, so callbacks must not keep pointers into it for the next variant.
            auto window = std::make_unique<QWidget>();
            window->resize(size);
            auto *layout = new QVBoxLayout(window.get());
            layout->setContentsMargins(0, 0, 0, 0);
            auto *background = new QWidget();
            background->setAutoFillBackground(true);
            // The app's palette, as start-up installs it, so that plain text takes the theme.
            window->setPalette(paletteFor(ThemeHost::current().scheme));
            window->setAutoFillBackground(true);
            layout->addWidget(build());
            delete background;
            window->show();
            // A failed ASSERT returns from shoot() only. The remaining variants of this name are
            // skipped, but the test goes on with its next shoot() call.
            ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
            // Runs after the window is exposed, so the layout has real geometry and an overlay has
            // something to cover, and before the wait, so that the animations it starts have time
            // to end. An ASSERT inside the callback leaves just the callback; the picture is still
            // taken.
            if (afterShow) afterShow(window.get());
            test::spin(450ms); // every entrance animation has ended
            // The pixmap is measured in device pixels: 800 x 560 at ratio 2 becomes 1600 x 1120.
            // The ratio has to be set before render(), which then paints in logical units over the
            // whole pixmap; without it the window would fill only the top left quarter.
            QPixmap pixmap(size * v.dpr);
            pixmap.setDevicePixelRatio(v.dpr);
            pixmap.fill(Qt::transparent);
            window->render(&pixmap);
            const QImage image = pixmap.toImage();
            const QString file = outputDir() + QStringLiteral("/%1-%2.png").arg(name, QLatin1String(v.name));
            ASSERT_TRUE(image.save(file)) << file.toStdString();
            // A QImage reports its size in device pixels, whatever its ratio, so it is compared
            // with the scaled size and not with the window's.
            EXPECT_EQ(image.size(), size * v.dpr) << file.toStdString();
            EXPECT_FALSE(blank(image)) << file.toStdString();
        }
    }
};

// Builds two sections of rows, one kind of delegate after the other, and joins their widget lists
// into one list view. The callbacks are left empty, since the pictures only need the looks. It
// serves as the body of page() and as the content of the sheets.
QWidget *settingsList(bool chinese) {
    auto tr = [chinese](const char *en, const char *zh) { return chinese ? QString::fromUtf8(zh) : QString::fromUtf8(en); };
    QList<QWidget *> rows;
    ListItemProps allowLan;
    allowLan.title = tr("Allow LAN", "局域网代理");
    allowLan.subtitle = tr("Allow access proxy through the LAN", "允许通过局域网访问代理");
    allowLan.delegate = SwitchDelegate{true, {}};
    rows << new ListItem(allowLan);
    ListItemProps ipv6;
    ipv6.title = QStringLiteral("IPv6");
    ipv6.delegate = SwitchDelegate{false, {}};
    rows << new ListItem(ipv6);
    ListItemProps mode;
    mode.title = tr("Log level", "日志等级");
    mode.subtitle = QStringLiteral("info");
    // Counted from zero, 1 is "info", the value that the subtitle above shows. Change the two
    // together, or the row contradicts its own options.
    mode.delegate = OptionsDelegate{tr("Log level", "日志等级"), {QStringLiteral("debug"), QStringLiteral("info")}, 1, {}};
    rows << new ListItem(mode);
    auto first = generateSection(rows, tr("General", "通用"), true);
    ListItemProps port;
    port.title = tr("Mixed port", "混合端口");
    port.subtitle = QStringLiteral("7890");
    port.delegate = InputDelegate{tr("Mixed port", "混合端口"), QStringLiteral("7890"), {}, QStringLiteral("7890"), {}, {}};
    ListItemProps dns;
    dns.title = QStringLiteral("DNS");
    dns.subtitle = tr("Override the DNS section", "覆盖 DNS 配置");
    dns.trailing = new CommonExpandIcon(false);
    auto second = generateSection({new ListItem(port), new ListItem(dns)}, tr("Network", "网络"));
    return generateListView(first + second);
}

// The frame behind the page, dialog and sheet pictures. `chinese` switches the strings given here;
// texts that widgets take from AppLocalizations follow the loaded locale instead, so the two are
// set separately.
QWidget *page(bool chinese, bool loading) {
    CommonScaffoldProps props;
    props.title = chinese ? QString::fromUtf8("应用设置") : QStringLiteral("Application settings");
    props.body = settingsList(chinese);
    props.isLoading = loading;
    props.actions = {new IconButton("refresh", QStringLiteral("Refresh")), new IconButton("more_vert", QStringLiteral("More"))};
    // Gives the frame a search that does nothing with the text. The page-frame-search picture
    // relies on it when it opens the search and fills the field.
    props.searchState = AppBarSearchState({.onSearch = SearchCallback([](const std::string &) {}), .autoAddSearch = true});
    props.floatingActionButton = new CommonFloatingActionButton("network_ping", chinese ? QString::fromUtf8("延迟测试") : QStringLiteral("Delay test"), {});
    return new CommonScaffold(props);
}

} // namespace

TEST_F(ScreenshotTest, PageFrame) {
    shoot(QStringLiteral("page-frame-wide"), QSize(800, 560), [] { return page(false, true); }, [](QWidget *w) {
        if (auto *frame = w->findChild<CommonScaffold *>()) {
            frame->addKeyword(QStringLiteral("google.com"));
            frame->addKeyword(QStringLiteral("DIRECT"));
        }
    });
    // The locale is still the English one from SetUp here. Only the strings that page() passes
    // itself are Chinese, so this picture can mix the two languages.
    shoot(QStringLiteral("page-frame-narrow-zh"), QSize(380, 640), [] { return page(true, false); });
    shoot(QStringLiteral("page-frame-search"), QSize(480, 400), [] { return page(false, false); }, [](QWidget *w) {
        if (auto *frame = w->findChild<CommonScaffold *>()) {
            frame->handleToSearch();
            frame->searchField()->setText(QStringLiteral("proxy"));
        }
    });
}

TEST_F(ScreenshotTest, Dialogs) {
    // Turns a dialog factory into an afterShow callback. The factory is captured by copy, because
    // over() has long returned when shoot() calls the result, and it is a factory and not a dialog
    // because the four variants need one each, built under their own theme.
    auto over = [](std::function<QWidget *()> dialog) {
        return [dialog](QWidget *window) {
            auto *d = dialog();
            auto *layer = OverlayLayer::of(window);
            OverlayOptions options;
            options.blurSigma = commonFilter.sigmaX;
            // The dialog goes on the overlay layer of the test window, above the scaffold that
            // page() built. The scaffold is looked up in the window because build() hands its
            // widget to shoot() and this callback never sees it directly.
            layer->push(window->findChild<CommonScaffold *>(), d, options);
        };
    };
    shoot(QStringLiteral("dialog-input"), QSize(480, 560), [] { return page(false, false); },
          over([] { return new InputDialog({QStringLiteral("Mixed port"), QStringLiteral("7891"), QStringLiteral("port"), QStringLiteral("7890"), {}}); }));
    shoot(QStringLiteral("dialog-add"), QSize(480, 560), [] { return page(false, false); }, over([] {
              auto *d = new AddDialog(QStringLiteral("Add"), Field{"Key", "example.com", {}},
                                      Field{"Value", "", {}});
              // The value is empty, and validation is run by hand before the dialog is pushed, so
              // the picture has the field as it stands after a check, with no button pressed.
              d->valueEdit()->validate();
              return d;
          }));
    shoot(QStringLiteral("dialog-options-zh"), QSize(380, 560), [] { return page(true, false); }, over([] {
              return new OptionsDialog(QString::fromUtf8("主题模式"),
                                       {QString::fromUtf8("跟随系统"), QString::fromUtf8("浅色"), QString::fromUtf8("深色")}, 1);
          }));
    shoot(QStringLiteral("dialog-message"), QSize(480, 400), [] { return page(false, false); }, over([] {
              auto *text = new QLabel(QStringLiteral("The cache is corrupt. Do you want to clear it?"));
              // Without word wrap a QLabel asks for the width of its whole text on one line, and
              // this sentence would then dictate the width of the dialog.
              text->setWordWrap(true);
              return new CommonDialog({QStringLiteral("Tip"), text, {new TextButton(QStringLiteral("Cancel")), new TextButton(QStringLiteral("Confirm"))}, std::nullopt});
          }));
    // A panel notice far longer than a page, with a direction override in its title.
    shoot(QStringLiteral("dialog-message-paged"), QSize(480, 560), [] { return page(false, false); }, over([] {
              // Adds whole sentences of 37 characters until three page limits are reached, so the
              // text overshoots by at most 36. With a limit of 1000, for example, it would stop
              // after 82 sentences at 3034 characters. Being derived from kMessagePageLimit, it
              // stays several pages long when the limit changes.
              QString body;
              while (body.size() < 3 * kMessagePageLimit) body += QStringLiteral("Scheduled maintenance of every node. ");
              MessageDialogSpec spec;
              // U+202E forces right-to-left order until U+202C ends it. A title that obeyed them
              // would read "live" where the string says "evil", so the picture tells at a glance
              // how the dialog treats such characters.
              spec.title = QStringLiteral("Notice \u202Eevil\u202C text");
              spec.message = {MessageText{MessageText::Style::plain, body}};
              spec.cancelText = QStringLiteral("Cancel");
              spec.confirmText = QStringLiteral("Confirm");
              return messageDialog(spec);
          }));
}

TEST_F(ScreenshotTest, Sheets) {
    // Returns an afterShow callback that puts a settings list into a sheet over the page. The side
    // sheet is pushed on the overlay layer by hand, with its own barrier, blur and transition; the
    // other type goes through showSheet().
    auto sheet = [](SheetType type, bool actions) {
        return [type, actions](QWidget *window) {
            auto *frame = window->findChild<CommonScaffold *>();
            QList<QWidget *> acts;
            if (actions) acts << new IconButton("tune", QStringLiteral("Settings"));
            auto *content = new AdaptiveSheetScaffold(type, settingsList(false), QStringLiteral("Proxies settings"), acts);
            if (type == SheetType::sideSheet) {
                OverlayOptions options;
                options.barrierColor = kSideSheetStyle.barrier;
                options.blurSigma = commonFilter.sigmaX;
                options.transition = OverlayTransition::slideFromRight;
                auto *side = new SideSheet(360);
                side->setContent(content);
                // The layer asks for the sheet's place as the transition runs, with `t` as its
                // progress. The width of 360 must match the one given to SideSheet above.
                // toAlignedRect rounds outwards, so a fractional position in mid-slide never cuts
                // off an edge.
                OverlayLayer::of(window)->push(frame, side, options, [](const QSize &area, QWidget *, double t) {
                    return sideSheetGeometry(QSizeF(area), 360, t).toAlignedRect();
                });
            } else {
                // A coroutine, started on the spot and not awaited: it stays suspended at co_await
                // while the sheet is open, and the picture is taken meanwhile. The widgets come in
                // as parameters because those are copied into the coroutine's frame; captures
                // would live in this temporary lambda, which is gone after the statement.
                [](QWidget *ctx, QWidget *c) -> QCoro::Task<void> {
                    // The type that showSheet() passes in is ignored: the content was already
                    // built with the type the caller asked for.
                    auto shown = showSheet(ctx, [c](QWidget *, SheetType) { return c; });
                    auto r = co_await shown;
                    (void)r;
                }(frame, content);
            }
        };
    };
    shoot(QStringLiteral("sheet-side"), QSize(900, 560), [] { return page(false, false); }, sheet(SheetType::sideSheet, false));
    shoot(QStringLiteral("sheet-side-actions"), QSize(900, 560), [] { return page(false, false); }, sheet(SheetType::sideSheet, true));
    shoot(QStringLiteral("sheet-bottom"), QSize(420, 640), [] { return page(false, false); }, sheet(SheetType::bottomSheet, false));
    // The page type needs no overlay. The scaffold itself is the window's content, so no frame is
    // built underneath and there is no afterShow.
    shoot(QStringLiteral("sheet-page"), QSize(420, 480), [] {
        return new AdaptiveSheetScaffold(SheetType::page, settingsList(false), QStringLiteral("DNS"));
    });
}

TEST_F(ScreenshotTest, RowsAndControls) {
    // Puts the on and off states of the switches, radios and check boxes next to each other, so
    // that one picture per variant is enough to compare them. The stretches at the end of the rows
    // and of the column take the spare room, which keeps the controls at their natural size.
    shoot(QStringLiteral("rows-and-controls"), QSize(420, 520), [] {
        auto *w = new QWidget();
        auto *column = new QVBoxLayout(w);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(0);
        column->addWidget(new ListHeader(QStringLiteral("Rules"), {new IconButton("add", QStringLiteral("Add"))}, QMarginsF(16, 8, 8, 8)));
        column->addWidget(new CommonSelectedListItem(true, QStringLiteral("DOMAIN-SUFFIX,google.com,Proxy"), {}, {}));
        column->addWidget(new CommonSelectedListItem(false, QStringLiteral("GEOIP,CN,DIRECT"), {}, {}));
        ListItemProps radio;
        radio.title = QStringLiteral("Dark");
        radio.delegate = RadioDelegate{true, {}, {}};
        column->addWidget(new ListItem(radio));
        ListItemProps radioOff;
        radioOff.title = QStringLiteral("Light");
        radioOff.delegate = RadioDelegate{false, {}, {}};
        column->addWidget(new ListItem(radioOff));
        auto *controls = new QHBoxLayout();
        controls->setContentsMargins(16, 8, 16, 8);
        controls->addWidget(new CommonSwitch(true));
        controls->addWidget(new CommonSwitch(false));
        controls->addWidget(new CommonRadio(true));
        controls->addWidget(new CommonRadio(false));
        controls->addWidget(new CommonCheckBox(true));
        controls->addWidget(new CommonCheckBox(false));
        controls->addWidget(new CommonExpandIcon(true));
        auto *loader = new CommonCircleLoading();
        loader->setFixedSize(28, 28);
        controls->addWidget(loader);
        controls->addStretch(1);
        column->addLayout(controls);
        auto *buttons = new QHBoxLayout();
        buttons->setContentsMargins(16, 8, 16, 8);
        buttons->addWidget(new FilledButton(QStringLiteral("Connect")));
        buttons->addWidget(new CommonMinFilledButtonTheme(new FilledButton(QStringLiteral("Compact"))));
        buttons->addWidget(new TextButton(QStringLiteral("Cancel")));
        buttons->addWidget(new IconButton("search", QStringLiteral("Search")));
        buttons->addWidget(new CommonMinIconButtonTheme(new IconButton("close", QStringLiteral("Close"))));
        buttons->addStretch(1);
        column->addLayout(buttons);
        column->addWidget(new DisabledMask(new FilledButton(QStringLiteral("Disabled mask")), true));
        column->addStretch(1);
        // The snack bar needs a window that is already on screen, so it is shown from afterShow
        // and not from the builder.
        return w;
    }, [](QWidget *window) { showSnackBar(window, QStringLiteral("Copied to clipboard")); });
}

namespace {

// One column with the header, cards, grid, info rows, chips and tags. The same builder serves both
// widths, so the narrow Chinese picture shows how the rows cope with 360 pixels.
QWidget *cards(bool chinese) {
    auto tr = [chinese](const char *en, const char *zh) { return chinese ? QString::fromUtf8(zh) : QString::fromUtf8(en); };
    auto *w = new QWidget();
    auto *column = new QVBoxLayout(w);
    column->setContentsMargins(16, 8, 16, 8);
    column->setSpacing(8);
    column->addWidget(new InfoHeader({tr("Proxy group", "代理组"), "dns"}, {new IconButton("sort", QStringLiteral("Sort"))}));
    auto *choices = new QHBoxLayout();
    choices->addWidget(new SettingInfoCard({tr("Light", "浅色"), "light_mode"}, true, [] {}));
    choices->addWidget(new SettingInfoCard({tr("Dark", "深色"), "dark_mode"}, false, [] {}));
    choices->addWidget(new SettingTextCard(tr("System", "跟随系统"), false, [] {}));
    column->addLayout(choices);
    auto *filled = new QHBoxLayout();
    for (bool selected : {true, false}) {
        CommonCardProps props;
        auto *label = new QLabel(selected ? tr("Filled, selected", "填充，已选") : tr("Filled", "填充"));
        label->setContentsMargins(12, 12, 12, 12);
        props.child = label;
        props.onPressed = [] {};
        props.isSelected = selected;
        props.type = CommonCardType::filled;
        filled->addWidget(new CommonCard(props));
    }
    column->addLayout(filled);
    auto *tiles = new QWidget();
    auto *grid = new Grid(2, 0, 0, tiles);
    const uint32_t colours[] = {0xFF6750A4u, 0xFF386A20u, 0xFFB3261Eu};
    for (int i = 0; i < 3; ++i) {
        auto *tile = new QWidget();
        // A plain QWidget paints its palette's Window colour only when this is on; without it the
        // coloured tiles would be invisible.
        tile->setAutoFillBackground(true);
        QPalette pal;
        pal.setColor(QPalette::Window, QColor::fromRgba(colours[i]));
        tile->setPalette(pal);
        if (i == 0) {
            auto *mark = new QVBoxLayout(tile);
            mark->addWidget(new SelectIcon(), 0, Qt::AlignCenter);
        }
        // The first tile gets 2.0 where the other two get 1.0, so the grid has to fit tiles of
        // unequal size into the fixed 72 x 72 square below. That first tile is also the one that
        // carries the select mark.
        grid->addWidget(tile, GridItem{1, i == 0 ? 2.0 : 1.0});
    }
    tiles->setFixedSize(72, 72);
    column->addWidget(tiles);
    column->addWidget(new InfoRow(tr("Order number", "订单号"), QStringLiteral("2026121400017")));
    column->addWidget(new InfoRow(tr("Amount due", "应付金额"), QStringLiteral("¥ 25.00"), true, new StockTag(3)));
    auto *tags = new QHBoxLayout();
    CommonChipProps chip;
    chip.label = QStringLiteral("google.com");
    chip.type = ChipType::delete_;
    tags->addWidget(new CommonChip(chip));
    CommonChipProps action;
    action.label = tr("Add rule", "添加规则");
    action.avatar = "add";
    tags->addWidget(new CommonChip(action));
    tags->addStretch(1);
    column->addLayout(tags);
    // The pointer is reused for a second row. The first layout is not lost: addLayout() has
    // already made it a child of the column.
    tags = new QHBoxLayout();
    tags->addWidget(new StatusTag(tr("Paid", "已支付"), QColor(0xFFC8E6C9), QColor(0xFF1B5E20)));
    tags->addWidget(new StockTag(10));
    tags->addWidget(new StockTag(11));
    tags->addStretch(1);
    column->addLayout(tags);
    column->addStretch(1);
    return w;
}

} // namespace

TEST_F(ScreenshotTest, CardsGridAndTags) {
    shoot(QStringLiteral("cards"), QSize(480, 480), [] { return cards(false); });
    // The English picture has to be taken first, since the locale changes for everything that
    // follows in this test. The locale and the `true` passed to cards() go together: one covers
    // the widgets' own texts, the other the sample strings.
    AppLocalizations::load(Locale{QStringLiteral("zh"), std::nullopt, QStringLiteral("CN")});
    shoot(QStringLiteral("cards-narrow-zh"), QSize(360, 480), [] { return cards(true); });
}

namespace {

// A name as the views paint it (proxy cards, group headers, tabs): coloured emoji, at most
// `lines` lines, the last one cut with an ellipsis.
class PaintedName : public QWidget {
public:
    PaintedName(QString text, const QFont &font, int lines = 1) : text_(std::move(text)), lines_(lines) {
        setFont(font);
        // Measures one line with a sample that has a capital, a descender and a flag, since an
        // emoji can be taller than the letters of the same font. A name without emoji therefore
        // gets the same height as one with them.
        const double line = layoutEmojiText(QString::fromUtf8("Ag\U0001F1EF\U0001F1F5"), font, 0, 1, Qt::ElideNone).height;
        // Rounds up so that the last line is not clipped: two lines of 19.2 need 38.4, which gives
        // 39 pixels. `lines` must be the count that paintEvent passes on, or the text and its box
        // no longer match.
        setFixedHeight(static_cast<int>(std::ceil(line * lines)));
    }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter p(this);
        // The colour is looked up at each paint and not stored, so the name follows the theme that
        // is set at that moment.
        p.setPen(roleColor(this, &ColorScheme::onSurface));
        paintEmojiText(p, QRectF(rect()), text_, font(), lines_, Qt::AlignLeft | Qt::AlignTop);
    }

private:
    QString text_;
    int lines_;
};

// A group's icon as the proxies list's headers paint it: its picture, or the default glyph.
class PaintedGroupIcon : public QWidget {
public:
    PaintedGroupIcon(QString src, int size) : src_(std::move(src)) {
        setFixedSize(size, size);
        // A picture may become ready after the first paint, which then shows the glyph; the signal
        // asks for another paint that finds it. qOverload<>() picks the update() without arguments
        // from its overloads.
        connect(&icons_, &GroupIconImages::changed, this, qOverload<>(&QWidget::update));
    }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter p(this);
        const QRectF box(rect());
        // Asks for the picture in device pixels, rounded up, so that it stays sharp on dense
        // screens: 40 wide at a ratio of 1.5 asks for 60. A null result means there is no picture
        // to draw, now or ever, and the default glyph takes its place.
        if (const QImage *image = icons_.image(src_, static_cast<int>(std::ceil(width() * devicePixelRatioF()))))
            paintImageFitted(p, box, *image);
        else
            paintIcon(p, box, "public", roleColor(this, &ColorScheme::onSurfaceVariant), box.width());
    }

private:
    QString src_;
    GroupIconImages icons_;
};

} // namespace

TEST_F(ScreenshotTest, EmptyStates) {
    // One row per illustration. The name becomes part of the file name and must be unique among
    // the pictures, also those of other tests, because they share one folder.
    const struct {
        const char *name;
        EmptyIllustration which;
        const char *label;
    } states[] = {{"empty-proxy", EmptyIllustration::proxy, "No proxies yet"},
                  {"empty-log", EmptyIllustration::log, "No logs yet"},
                  {"empty-data", EmptyIllustration::data, "No data yet"},
                  {"empty-rule", EmptyIllustration::rule, "No rules yet"},
                  {"empty-connection", EmptyIllustration::connection, "No connections yet"}};
    for (const auto &s : states) {
        const QString label = QString::fromUtf8(s.label);
        const auto which = s.which;
        shoot(QString::fromUtf8(s.name), QSize(380, 480), [label, which] { return new NullStatus(label, which); });
    }
    shoot(QStringLiteral("empty-zh-and-emoji"), QSize(380, 480), [] {
        auto *w = new QWidget();
        auto *column = new QVBoxLayout(w);
        column->addWidget(new PaintedName(QString::fromUtf8("🇭🇰 香港 01 · 🇯🇵 Tokyo 👍🏽"), textTheme(w).titleMedium));
        // The stretch of 1 gives the empty state all the height the name above leaves over.
        column->addWidget(new NullStatus(QString::fromUtf8("暂无代理"), EmptyIllustration::proxy), 1);
        return w;
    });
}

namespace {

// Makes a picture in memory, so that the icon test depends on no file: a disc 144 wide, 8 pixels
// from each edge of a 160 square, with transparent corners that show whether alpha survives the
// way through the data URI.
QByteArray pngOf(QColor colour) {
    QImage image(160, 160, QImage::Format_ARGB32);
    // A new QImage of a given size holds uninitialised memory, so the parts outside the disc must
    // be cleared before drawing.
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(colour);
    p.setPen(Qt::NoPen);
    p.drawEllipse(QRectF(8, 8, 144, 144));
    // The painter has to let go of the image before it is saved.
    p.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

QWidget *colourPicker(bool chinese) {
    auto *w = new QWidget();
    auto *column = new QVBoxLayout(w);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(16);
    // The one place that holds the chosen colour. The palette works on it, and the preview and its
    // button listen to `changed`, so they need not know the palette. As a child of `w` it lives as
    // long as the widgets that use it.
    auto *holder = new ColorHolder(QColor(0xFF386A20), w);
    auto *palette = new Palette(holder);
    palette->setFixedSize(Palette::sizeFor({250, 250}));
    column->addWidget(palette, 0, Qt::AlignHCenter);
    auto *button = new FilledButton(holder->value().name(QColor::HexRgb).toUpper());
    auto *preview = new PrimaryColorBox(holder->value(), button);
    // `preview` is the context object, so the connection ends when it is destroyed and the lambda
    // cannot run on a dead preview. The button's text repeats the format used at creation, such as
    // #386A20, because it does not follow the holder by itself.
    QObject::connect(holder, &ColorHolder::changed, preview, [preview, button](QColor c) {
        preview->setPrimaryColor(c);
        button->setText(c.name(QColor::HexRgb).toUpper());
    });
    column->addWidget(preview, 0, Qt::AlignHCenter);
    auto *tiles = new QGridLayout();
    tiles->setSpacing(8);
    // Inside the margins the narrow window leaves 360 - 32 = 328 pixels. Four tiles with gaps need
    // 4 * 88 + 3 * 8 = 376, three need 280. The wide window leaves 448, enough for four.
    const int columns = chinese ? 3 : 4; // the narrow window holds three
    const std::optional<QColor> colours[] = {std::nullopt, QColor(0xFF6750A4), QColor(0xFFB3261E), QColor(0xFF006A6A)};
    for (int i = 0; i < 4; ++i) {
        auto *tile = new ColorSchemeBox(colours[i], i == 1, [] {});
        tile->setFixedSize(88, 88);
        // Fills row by row: with three columns the fourth tile (i = 3) lands in row 1, column 0;
        // with four columns they all stay in row 0.
        tiles->addWidget(tile, i / columns, i % columns);
    }
    // This column lies one past the last tile and is empty. It takes the spare width, so the tiles
    // stay together at the left instead of spreading out.
    tiles->setColumnStretch(columns, 1);
    column->addLayout(tiles);
    column->addStretch(1);
    return w;
}

QWidget *textsAndIcons(bool chinese) {
    auto tr = [chinese](const char *en, const char *zh) { return chinese ? QString::fromUtf8(zh) : QString::fromUtf8(en); };
    auto *w = new QWidget();
    auto *column = new QVBoxLayout(w);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(12);
    const auto &text = textTheme(w);
    // The three names cover a text that is short, one cut after a single line and one cut after
    // two. Their emoji consist of several code points (flag pairs, a skin tone, a family held
    // together by joiners), so a break inside a sequence would show up as separate glyphs.
    column->addWidget(new PaintedName(tr("🇭🇰 Hong Kong 01 · 🇯🇵 Tokyo 👍🏽", "🇭🇰 香港 01 · 🇯🇵 东京 👍🏽"), text.titleMedium));
    column->addWidget(new PaintedName(tr("🇸🇬 Singapore premium relay 03 with a rather long name that does not fit on one line",
                                       "🇸🇬 新加坡 高级中继线路 03，名字很长，一行放不下，需要省略号"),
                                    text.bodyMedium, 1));
    column->addWidget(new PaintedName(tr("👨‍👩‍👧 Family plan relay through the western exchange and the northern backbone, shown on two lines at most, the rest of this rather long name is cut with an ellipsis at the end",
                                       "👨‍👩‍👧 家庭套餐线路，经西部交换中心转发，最多显示两行，其余部分在末尾以省略号截断，不会溢出到下一行"),
                                    text.bodyMedium, 2));
    auto *tip = new TooltipText(tr("URLTest · Automatic selection by latency", "自动测速 · 按延迟自动选择节点"), text.labelMedium);
    // Far narrower than the 448 pixels that the wide window's column offers, so the long text has
    // to be fitted into less than its natural width.
    tip->setFixedWidth(160);
    column->addWidget(tip);
    auto *icons = new QHBoxLayout();
    icons->setSpacing(16);
    const QString embedded = QStringLiteral("data:image/png;base64,") + QString::fromLatin1(pngOf(QColor(0xFF6750A4)).toBase64());
    // Three sources at two sizes: no address, an embedded PNG and an address that fails. Only the
    // middle icon of each group should differ from the glyph.
    for (int size : {24, 40}) {
        icons->addWidget(new PaintedGroupIcon(QString(), size));
        icons->addWidget(new PaintedGroupIcon(embedded, size));
        // An address nobody answers: the glyph stays.
        icons->addWidget(new PaintedGroupIcon(QStringLiteral("http://127.0.0.1:1/icon.png"), size));
    }
    icons->addStretch(1);
    column->addLayout(icons);
    column->addStretch(1);
    return w;
}

// The last member of an item is its submenu, empty for plain items. Here the item at index 3 alone
// has one, and openMenu() clicks it by that index, so an item added or moved before it means a
// change there too.
QList<PopupMenuItemData> menuItems(bool chinese) {
    auto tr = [chinese](const char *en, const char *zh) { return chinese ? QString::fromUtf8(zh) : QString::fromUtf8(en); };
    auto noop = [] {};
    return {{tr("Settings", "设置"), noop, "settings", {}},
            {tr("Providers", "提供者"), noop, "poll", {}},
            {tr("Only show proxies that can be used right now", "仅显示当前可用的代理"), {}, "visibility_off", {}},
            {tr("Action group", "操作组"), {}, "apps",
             {{tr("Select all", "全选"), noop, "select_all", {}}, {tr("Invert selection", "反选"), noop, "flip", {}}}}};
}

// A frame with the popup's anchor among its actions; the menu opens after the frame shows.
QWidget *menuPage(bool chinese) {
    CommonScaffoldProps props;
    props.title = chinese ? QString::fromUtf8("代理") : QStringLiteral("Proxies");
    props.body = new QWidget();
    props.actions = {new IconButton("refresh", QStringLiteral("Refresh")),
                     new CommonPopupBox([](CommonPopupBox::OpenAction open) {
                         // The box does not make its own anchor: it passes in the action that
                         // opens the popup, and the caller wires it to a widget of its choice. The
                         // second lambda builds the menu itself.
                         auto *button = new IconButton("more_vert", QStringLiteral("More"));
                         QObject::connect(button, &QAbstractButton::clicked, button, [open] { open({}); });
                         return button;
                     }, [chinese] { return new CommonPopupMenu(menuItems(chinese)); })};
    return new CommonScaffold(props);
}

// Returns void because the ASSERT macros need it. A failure leaves this function early, and
// shoot() then takes the picture of whatever is on screen.
void openMenu(QWidget *window, bool subMenu) {
    auto *box = window->findChild<CommonPopupBox *>();
    ASSERT_NE(box, nullptr);
    box->open();
    // The route may not exist right after open(), hence the null check in the condition. Waiting
    // for the animation to complete means that the submenu is opened from a menu in its final
    // place. The submenu's own animation is covered by the wait in shoot().
    ASSERT_TRUE(test::waitUntil([box] { return box->route() && box->route()->animation().status() == AnimationStatus::completed; }));
    if (!subMenu) return;
    auto *content = qobject_cast<CommonPopupRoute *>(box->route()->content());
    content->menu()->level()->itemButtons()[3]->click();
}

// Created on first use and never deleted. The editor pages get a bare pointer to it, so it has to
// outlive them, and this way no destructor runs at exit, after the application object is gone.
state::Container &screenshotCells() {
    static auto *cells = new state::Container(std::vector<state::Seed>{}, qtScheduler());
    return *cells;
}

// The editor pictures depend on these entries: "127.*" and "10.*" are selected by value, the row
// at index 1 is dragged, and "localhost" is entered a second time. The long host name shows how a
// row treats text that does not fit.
QStringList domains() {
    return {QStringLiteral("localhost"), QStringLiteral("*.local"), QStringLiteral("127.*"), QStringLiteral("10.*"),
            QStringLiteral("172.16.*"), QStringLiteral("192.168.*"), QStringLiteral("a-very-long-intranet-host-name.corp.example.com")};
}

} // namespace

TEST_F(ScreenshotTest, ColourPicker) {
    shoot(QStringLiteral("colour-picker"), QSize(480, 560), [] { return colourPicker(false); });
    AppLocalizations::load(Locale{QStringLiteral("zh"), std::nullopt, QStringLiteral("CN")});
    shoot(QStringLiteral("colour-picker-narrow-zh"), QSize(360, 560), [] { return colourPicker(true); });
}

TEST_F(ScreenshotTest, TextsAndIcons) {
    shoot(QStringLiteral("texts-and-icons"), QSize(480, 360), [] { return textsAndIcons(false); });
    AppLocalizations::load(Locale{QStringLiteral("zh"), std::nullopt, QStringLiteral("CN")});
    shoot(QStringLiteral("texts-and-icons-narrow-zh"), QSize(360, 400), [] { return textsAndIcons(true); });
}

TEST_F(ScreenshotTest, PopupMenus) {
    shoot(QStringLiteral("popup-menu"), QSize(1280, 800), [] { return menuPage(false); },
          [](QWidget *w) { openMenu(w, false); });
    shoot(QStringLiteral("popup-menu-narrow"), QSize(480, 800), [] { return menuPage(false); },
          [](QWidget *w) { openMenu(w, false); });
    AppLocalizations::load(Locale{QStringLiteral("zh"), std::nullopt, QStringLiteral("CN")});
    shoot(QStringLiteral("popup-menu-sub-zh"), QSize(480, 800), [] { return menuPage(true); },
          [](QWidget *w) { openMenu(w, true); });
}

TEST_F(ScreenshotTest, ListAndMapEditors) {
    // Returns a builder and not a page, since shoot() needs a new page for each variant. The
    // callbacks below find that page again in the window by its type.
    auto list = [](bool chinese) {
        return [chinese] {
            return new ListInputPage(chinese ? QString::fromUtf8("绕过域名") : QStringLiteral("Bypass domain"), domains(), {},
                                     &screenshotCells());
        };
    };
    auto select = [](QWidget *w) {
        auto *page = w->findChild<ListInputPage *>();
        page->handleSelected(QStringLiteral("127.*"));
        page->handleSelected(QStringLiteral("10.*"));
    };
    auto changed = [](QWidget *w) { w->findChild<ListInputPage *>()->handleReorder(0, 3); };
    auto lift = [](QWidget *w) {
        // A row held and dragged half a row down: the copy at 102 % over the gap.
        auto *list = w->findChild<ReorderableList *>();
        auto *row = list->rows()[1];
        // In window coordinates, at half the row's height. It is taken once, before the drag, so
        // the later move is measured from a fixed point even if the row itself has shifted.
        const QPoint start = row->mapTo(w, QPoint(60, row->height() / 2));
        auto send = [w, row](QEvent::Type type, QPoint at) {
            // The row expects positions relative to itself, so the window position is converted at
            // the time of sending. The event goes straight to the row, without regard to what lies
            // under that point or where the real mouse is.
            const QPointF local = row->mapFrom(w, at);
            QMouseEvent event(type, local, local, w->mapToGlobal(QPointF(at)), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(row, &event);
        };
        send(QEvent::MouseButtonPress, start);
        // A press alone does not yet lift the row. A move sent before the list reports a drag
        // would not move a lifted copy, so the test waits for that state.
        ASSERT_TRUE(test::waitUntil([list] { return list->dragging().has_value(); }));
        // Moves the pointer one and a half row heights below the press point, 84 pixels for a row
        // of 56. No release follows, so the row is still held when the picture is taken.
        send(QEvent::MouseMove, start + QPoint(0, row->height() * 3 / 2));
    };
    shoot(QStringLiteral("editor-list"), QSize(1280, 800), list(false));
    shoot(QStringLiteral("editor-list-narrow-changed"), QSize(480, 800), list(false), changed);
    shoot(QStringLiteral("editor-list-narrow-selected"), QSize(480, 800), list(false), select);
    shoot(QStringLiteral("editor-list-narrow-dragging"), QSize(480, 800), list(false), lift);
    shoot(QStringLiteral("editor-list-empty"), QSize(480, 800), [] {
        return new ListInputPage(QStringLiteral("Fallback domains"), {}, {}, &screenshotCells());
    });
    shoot(QStringLiteral("editor-add-dialog"), QSize(480, 800), list(false), [](QWidget *w) {
        auto *page = w->findChild<ListInputPage *>();
        page->handleAddOrEdit(std::nullopt);
        AddDialog *d = nullptr;
        // The dialog is not assumed to be there as soon as handleAddOrEdit() returns, so the
        // search is repeated until one is found and visible. `d` keeps the last result for the
        // lines below.
        ASSERT_TRUE(test::waitUntil([&] { return (d = w->findChild<AddDialog *>()) && d->isVisible(); }));
        // "localhost" is already the first of domains(), so confirm is pressed on a duplicate
        // entry.
        d->valueEdit()->editor()->setPlainText(QStringLiteral("localhost"));
        static_cast<QAbstractButton *>(d->confirmButton())->click();
    });
    AppLocalizations::load(Locale{QStringLiteral("zh"), std::nullopt, QStringLiteral("CN")});
    shoot(QStringLiteral("editor-list-selected-zh"), QSize(1280, 800), list(true), select);
    shoot(QStringLiteral("editor-map-zh"), QSize(480, 800), [] {
        // Two hosts share one address on purpose of the sample: in a map the keys tell entries
        // apart, and values may repeat. The reorder afterwards takes the last of the three to the
        // front, so the page differs from the entries it was given.
        MapEntries hosts{{QStringLiteral("router.local"), QStringLiteral("192.168.1.1")},
                         {QStringLiteral("nas.local"), QStringLiteral("192.168.1.20")},
                         {QStringLiteral("printer.local"), QStringLiteral("192.168.1.20")}};
        return new MapInputPage(QString::fromUtf8("主机"), hosts, {}, {}, &screenshotCells());
    }, [](QWidget *w) { w->findChild<MapInputPage *>()->handleReorder(2, 0); });
}
