/*
 * Builds the theme page: mode cards, a colour grid with its palette dialog, a pure black switch
 * and a text scale row. The theme cell holds the settings; a control writes a changed copy of the
 * theme to it, and listeners on selected parts of the cell redraw the controls. Delete mode is the
 * exception: it lives in the colour card and is not stored. The rules for grid sizes, colour lists
 * and labels are plain functions on values. Dialogs run as detached coroutines that can outlast
 * the widgets, so they hold the card through a QPointer and the state through a pointer to the
 * container.
 */
#include "pages/settings/theme_view.h"
#include "common/detach.h"

#include "common/detach.h"
#include "controller/app_hooks.h"
#include "global_state.h"
#include "l10n/app_localizations.h"
#include "models/design_tokens.h"
#include "pages/settings/setting_item.h"
#include "providers/config.h"
#include "widgets/animation/effects.h"
#include "widgets/button/buttons.h"
#include "widgets/card/card.h"
#include "widgets/palette/color_scheme_box.h"
#include "widgets/palette/palette.h"
#include "widgets/palette/primary_color_box.h"
#include "widgets/scaffold/common_scaffold.h"
#include "widgets/scroll/scrolling.h"
#include "widgets/style/choice_role.h"
#include "widgets/style/rebuild.h"
#include "widgets/style/view_context.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QResizeEvent>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace novarel {

using namespace settings;

namespace {

// Sizes shared by the whole page, in widget pixels. The layouts and the painting code both read
// them, so a changed gap moves the colour grid as well as the cards.
struct ThemeViewStyle {
    int gap = tokens::space::lg;
    // The widest a colour square's share of the row may be before colorGridFor adds another
    // column.
    double squareStep = 96;
    int modeCardHeight = 56;
    int actionGap = tokens::space::sm;
    int bottomRoom = tokens::space::xxxl;
    // The text scale row: the slider and its value.
    int scalePaddingLeft = tokens::space::lg;
    int scalePaddingRight = tokens::space::xxl;
    int scaleLabelWidth = 48;
    double trackHeight = 16;
    double thumbWidth = 4;
    double thumbHeight = 44;
    double thumbRadius = 2;
    // The clear space between the thumb's edge and the track on either side, measured from the
    // edge and not from the thumb's centre.
    double thumbGap = 6;
    double trackMargin = tokens::space::md;
    int focusStroke = 2;
    double focusRadius = tokens::radius::small;
    // The palette picker's sheet.
    int paletteTop = tokens::space::sm;
    int paletteSpacing = tokens::space::xxl;
    int paletteSide = 250;
};
constexpr ThemeViewStyle kThemeViewStyle{};

// Keeps the low 32 bits, laid out as alpha, red, green, blue. The stored 4279312947 is 0xFF112233,
// and a negative number with the same low bits gives the same colour.
QColor colorOfArgb(std::int64_t argb) { return QColor::fromRgba(static_cast<QRgb>(static_cast<std::uint32_t>(argb))); }

} // namespace

// ---- Rules ----

ColorGrid colorGridFor(double width) {
    // Rounding up keeps each square at or below the step, with three columns as the floor. A width
    // of 400 gives 400 / 96 = 4.17, so 5 columns, while 200 gives 2.08 and is raised to 3.
    const int columns = std::max(3, static_cast<int>(std::ceil(width / kThemeViewStyle.squareStep)));
    // The gaps lie only between columns, so five columns share what four gaps leave of the width.
    // The side stays fractional here; place() rounds it when it sets the geometry.
    return {columns, (width - kThemeViewStyle.gap * (columns - 1)) / columns};
}

bool themeColorsAtDefaults(const ThemeProps &props) {
    // The lists are compared in order. Deleting a default colour from the middle and adding it
    // again puts it at the end, so the theme then still counts as changed.
    return props.primaryColor() == std::optional<std::int64_t>(defaultPrimaryColor) &&
           props.primaryColors().items() == defaultPrimaryColors().items() &&
           props.schemeVariant() == SchemeVariant::content;
}

std::optional<ThemeProps> themeWithAddedColor(const ThemeProps &props, std::int64_t color) {
    // An empty result means the colour is already in the list, which lets the caller tell a
    // duplicate from a success. The new colour goes to the end and is not selected.
    if (props.primaryColors().contains(color)) return std::nullopt;
    auto colors = props.primaryColors().toVector();
    colors.push_back(color);
    return props.copyWith({.primaryColors = ColorList(std::move(colors))});
}

ThemeProps themeWithDeletedColor(const ThemeProps &props, std::int64_t color) {
    auto colors = props.primaryColors().toVector();
    // A colour that isn't in the list leaves the list as it was.
    if (auto it = std::find(colors.begin(), colors.end(), color); it != colors.end()) colors.erase(it);
    const ColorList list(colors);
    std::optional<std::int64_t> primary = props.primaryColor();
    // Deleting the selected colour must not leave the selection pointing at a removed entry. It
    // falls back to the default colour if that is still listed, and otherwise to none, the
    // automatic tile. Deleting the default colour itself while it is selected therefore ends on
    // automatic. Deleting an unselected colour keeps the selection.
    if (primary == std::optional<std::int64_t>(color)) {
        if (list.contains(defaultPrimaryColor)) primary = defaultPrimaryColor;
        else primary.reset();
    }
    return props.copyWith({.primaryColor = primary, .primaryColors = list});
}

ThemeProps themeWithResetColors(const ThemeProps &props) {
    // Sets the same three values that themeColorsAtDefaults compares, so the reset button
    // disappears afterwards. Keep the two functions in step when a field is added.
    return props.copyWith({.primaryColor = std::optional<std::int64_t>(defaultPrimaryColor),
                           .primaryColors = defaultPrimaryColors(),
                           .schemeVariant = SchemeVariant::content});
}

QString textScaleLabel(double scale) {
    // Rounding matters because 1.15 * 100 comes out just below 115 in floating point, and cutting
    // it off would show 114%.
    return QString::number(static_cast<long long>(std::round(scale * 100))) + QLatin1Char('%');
}

QString paletteLabel(std::int64_t argb) {
    const QColor c = colorOfArgb(argb);
    // Alpha is left out, and each channel is padded to two digits so the text keeps its length:
    // 0xFF0A5BFF becomes #0A5BFF.
    return QStringLiteral("#%1%2%3")
        .arg(c.red(), 2, 16, QLatin1Char('0'))
        .arg(c.green(), 2, 16, QLatin1Char('0'))
        .arg(c.blue(), 2, 16, QLatin1Char('0'))
        .toUpper();
}

// ---- ItemCard ----

ItemCard::ItemCard(QWidget *child, const QString &title, const std::string &icon, QList<QWidget *> actions,
                   QWidget *parent)
    : QWidget(parent) {
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(kThemeViewStyle.gap);
    column->addWidget(new InfoHeader(Info{title, icon}, std::move(actions)));
    auto *body = new QHBoxLayout();
    // Only the sides are inset, so the child lines up under the header while the space between the
    // two comes from the column's spacing.
    body->setContentsMargins(kThemeViewStyle.gap, 0, kThemeViewStyle.gap, 0);
    body->addWidget(child);
    column->addLayout(body);
}

// ---- Mode card ----

_ThemeModeItem::_ThemeModeItem(state::Container &cells, QWidget *parent)
    : QWidget(parent), cells_(cells), layout_(new QVBoxLayout(this)) {
    setObjectName(QStringLiteral("_ThemeModeItem"));
    layout_->setContentsMargins(0, 0, 0, 0);
    QPointer<_ThemeModeItem> self(this);
    // The selector narrows the theme to its mode, so writing a colour or the text scale does not
    // call for new mode cards. The QPointer check covers a callback that arrives after the widget
    // is gone.
    watch_ = cells_.listen(state::select(themeSettingProvider, [](const ThemeProps &t) { return t.themeMode(); }),
                           [self](AppThemeMode) {
                               if (self) self->rebuild();
                           });
    rebuild();
}

void _ThemeModeItem::rebuild() {
    // The mode is read afresh from the cell, so the same method serves the first build and each
    // later change.
    const AppThemeMode current = cells_.read(themeSettingProvider).themeMode();
    auto *row = new QWidget();
    auto *cards = new QHBoxLayout(row);
    cards->setContentsMargins(0, 0, 0, 0);
    cards->setSpacing(kThemeViewStyle.gap);
    struct Choice {
        QString label;
        std::string icon;
        AppThemeMode mode;
    };
    const Choice choices[] = {{appLocalizations().auto_(), "brightness_auto", AppThemeMode::system},
                              {appLocalizations().light(), "light_mode", AppThemeMode::light},
                              {appLocalizations().dark(), "dark_mode", AppThemeMode::dark}};
    // The card callbacks hold the container and not this item, since picking a mode only writes
    // the cell; the listener then does the rebuilding.
    state::Container *cells = &cells_;
    QList<QAbstractButton *> group;
    for (const auto &choice : choices) {
        const AppThemeMode mode = choice.mode;
        auto *card = new SettingInfoCard(Info{choice.label, choice.icon}, current == mode, [cells, mode] {
            writeCell(*cells, themeSettingProvider, [&](const ThemeProps &t) { return t.copyWith({.themeMode = mode}); });
        });
        card->setAccessibleName(choice.label);
        card->setFixedHeight(kThemeViewStyle.modeCardHeight);
        cards->addWidget(card, 1);
        group << card;
    }
    // One choice of three: one Tab stop, the arrows move the choice.
    groupChoices(group);
    // The old content is remembered before content_ is overwritten, because replaceRebuilt needs
    // both the old and the new widget.
    QWidget *previous = content_;
    content_ = new ItemCard(row, appLocalizations().themeMode(), "brightness_high", {});
    // The keyboard stays on the card of the same mode, rebuilt under it.
    replaceRebuilt(layout_, previous, content_);
}

// ---- Colour grid ----

ColorGridView::ColorGridView(QWidget *parent) : QWidget(parent) {
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
}

// Takes over the given widgets as children and lays them out at once, so they have a place even
// when no resize follows.
void ColorGridView::setItems(QList<QWidget *> items) {
    // The old items are hidden at once but freed later from the event loop, so one that is still
    // handling an event is not destroyed under it.
    for (auto *old : items_) old->hide(), old->deleteLater();
    items_ = std::move(items);
    // In Qt setParent hides a widget, so each item has to be shown again after it.
    for (auto *item : items_) item->setParent(this), item->show();
    place();
    updateGeometry();
}

// Uses the same colorGridFor rule as place(), so the reserved height fits the squares as they are
// laid out.
int ColorGridView::heightForWidth(int width) const {
    if (items_.isEmpty()) return 0;
    const ColorGrid grid = colorGridFor(width);
    // Integer division rounded up: 7 items in 5 columns give (7 + 4) / 5 = 2 rows, and 5 items
    // give 9 / 5 = 1.
    const int rows = static_cast<int>((items_.size() + grid.columns - 1) / grid.columns);
    // Two rows need two sides and one gap. Rounding up keeps a fractional last row from being cut
    // off.
    return static_cast<int>(std::ceil(rows * grid.side + (rows - 1) * kThemeViewStyle.gap));
}

QSize ColorGridView::sizeHint() const {
    // Before the first layout the width can be tiny, which would give a misleading height, so the
    // hint assumes at least 300.
    const int w = std::max(width(), 300);
    return {w, heightForWidth(w)};
}

void ColorGridView::resizeEvent(QResizeEvent *) { place(); }

void ColorGridView::place() {
    const ColorGrid grid = colorGridFor(width());
    for (qsizetype i = 0; i < items_.size(); ++i) {
        // Items fill row by row: with 5 columns the item at index 6 lands in row 1, column 1, both
        // counted from zero.
        const int row = static_cast<int>(i / grid.columns);
        const int column = static_cast<int>(i % grid.columns);
        // Positions are computed from the fractional side and rounded last, so rounding errors
        // don't add up along a row.
        const QRectF r(column * (grid.side + kThemeViewStyle.gap), row * (grid.side + kThemeViewStyle.gap),
                       grid.side, grid.side);
        items_[i]->setGeometry(r.toRect());
    }
}

// ---- Colour card ----

namespace {

// A colour square with, in delete mode, the delete button over its centre.
class ColorSquare : public QWidget {
public:
    ColorSquare(QWidget *child, QWidget *overlay) : child_(child), overlay_(overlay) {
        child_->setParent(this);
        // The overlay is a sibling of the child and is raised, so it draws over it and receives
        // the clicks on its own area. It may be null, which is the case for squares that aren't
        // being deleted.
        if (overlay_) overlay_->setParent(this), overlay_->raise();
    }

protected:
    void resizeEvent(QResizeEvent *) override {
        child_->setGeometry(rect());
        if (overlay_) {
            // The child fills the square, but the overlay keeps its preferred size and is only
            // centred.
            const QSize s = overlay_->sizeHint();
            overlay_->setGeometry(QRect(QPoint((width() - s.width()) / 2, (height() - s.height()) / 2), s));
        }
    }

private:
    QWidget *child_;
    QWidget *overlay_;
};

// Keyboard users enter delete mode with the Delete or Menu key on a square.
class DeleteKeyFilter : public QObject {
public:
    DeleteKeyFilter(std::function<void()> action, QObject *parent) : QObject(parent), action_(std::move(action)) {}

protected:
    bool eventFilter(QObject *, QEvent *event) override {
        // Returning false lets the watched widget handle the event as usual; true further down
        // consumes the key.
        if (event->type() != QEvent::KeyPress) return false;
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key != Qt::Key_Delete && key != Qt::Key_Menu) return false;
        // The action can rebuild the whole card, including the widget that owns this filter. That
        // works because the rebuild uses deleteLater, so the filter still exists when the call
        // returns.
        action_();
        return true;
    }

private:
    std::function<void()> action_;
};

// The part of the theme the colour card draws from. Its member-wise equality tells a change that
// matters to the card from one that doesn't, such as a new text scale. atDefaults follows from the
// other three fields.
struct ColorCardValue {
    std::optional<std::int64_t> primaryColor;
    std::vector<std::int64_t> primaryColors;
    SchemeVariant schemeVariant;
    bool atDefaults;
    bool operator==(const ColorCardValue &) const = default;
};

} // namespace

_PrimaryColorItem::_PrimaryColorItem(state::Container &cells, QWidget *parent)
    : QWidget(parent), cells_(cells), layout_(new QVBoxLayout(this)) {
    setObjectName(QStringLiteral("_PrimaryColorItem"));
    layout_->setContentsMargins(0, 0, 0, 0);
    QPointer<_PrimaryColorItem> self(this);
    // Changes to the stored colours reach the card here. Delete mode isn't in the cell, so
    // setDeletingColor and pick call rebuild() themselves.
    watch_ = cells_.listen(state::select(themeSettingProvider,
                                         [](const ThemeProps &t) {
                                             return ColorCardValue{t.primaryColor(), t.primaryColors().items(),
                                                                   t.schemeVariant(), themeColorsAtDefaults(t)};
                                         }),
                           [self](const ColorCardValue &) {
                               if (self) self->rebuild();
                           });
    rebuild();
}

QString _PrimaryColorItem::_getSchemeVariantLabel(SchemeVariant variant) {
    // There is no default case, so a compiler can warn when a new variant lacks a label. The
    // return after the switch covers a value outside the enum.
    switch (variant) {
    case SchemeVariant::tonalSpot:
        return appLocalizations().tonalSpotScheme();
    case SchemeVariant::fidelity:
        return appLocalizations().fidelityScheme();
    case SchemeVariant::monochrome:
        return appLocalizations().monochromeScheme();
    case SchemeVariant::neutral:
        return appLocalizations().neutralScheme();
    case SchemeVariant::vibrant:
        return appLocalizations().vibrantScheme();
    case SchemeVariant::expressive:
        return appLocalizations().expressiveScheme();
    case SchemeVariant::content:
        return appLocalizations().contentScheme();
    case SchemeVariant::rainbow:
        return appLocalizations().rainbowScheme();
    case SchemeVariant::fruitSalad:
        return appLocalizations().fruitSaladScheme();
    }
    return {};
}

// An empty value means that delete mode is off. The automatic tile also stands for an empty value,
// so asking to delete it can't start the mode: it does nothing when the mode is off and ends it
// when it is on.
void _PrimaryColorItem::setDeletingColor(std::optional<std::int64_t> color) {
    if (deletingColor_ == color) return;
    deletingColor_ = color;
    rebuild();
}

// The result tells the caller whether there was a mode to leave. The page's back handling relies
// on it to decide if the step back has been used up.
bool _PrimaryColorItem::leaveDeleteMode() {
    if (!deletingColor_) return false;
    setDeletingColor(std::nullopt);
    return true;
}

void _PrimaryColorItem::pick(std::optional<std::int64_t> color) {
    // Cleared directly and before the write, so that a rebuild started by the cell's listener
    // already sees delete mode off.
    deletingColor_.reset();
    writeCell(cells_, themeSettingProvider, [&](const ThemeProps &t) { return t.copyWith({.primaryColor = color}); });
    // Picking the colour that is already selected changes nothing in the cell, so the card has to
    // be rebuilt here to remove a delete button that was showing.
    rebuild();
}

void _PrimaryColorItem::rebuild() {
    // The click that led here may come from a widget inside the old content, so it is only hidden
    // now and freed later. Hiding also takes it out of the layout's space.
    if (content_) content_->hide(), content_->deleteLater();
    const ThemeProps theme = cells_.read(themeSettingProvider);
    const bool deleting = deletingColor_.has_value();
    QPointer<_PrimaryColorItem> self(this);

    QList<QWidget *> actions;
    if (!deleting) {
        auto *variant = new FilledButton(_getSchemeVariantLabel(theme.schemeVariant()));
        variant->setObjectName(QStringLiteral("schemeVariant"));
        connect(variant, &QAbstractButton::clicked, this, [this] { _handleChangeSchemeVariant(); });
        actions << new CommonMinFilledButtonTheme(variant);
    } else {
        auto *cancel = new FilledButton(appLocalizations().cancel());
        cancel->setObjectName(QStringLiteral("cancelDelete"));
        connect(cancel, &QAbstractButton::clicked, this, [this] { leaveDeleteMode(); });
        actions << new CommonMinFilledButtonTheme(cancel);
    }
    // Reset is offered only when it would change something, and not beside the cancel button of
    // delete mode.
    if (!deleting && !themeColorsAtDefaults(theme)) {
        auto *reset = new IconButton("replay", appLocalizations().reset());
        reset->setObjectName(QStringLiteral("resetColors"));
        reset->setFilledTonal(true);
        connect(reset, &QAbstractButton::clicked, this, [this] { _handleReset(); });
        actions << new CommonMinIconButtonTheme(reset);
    }
    // The header receives one flat list, so the gaps are widgets of their own: two actions become
    // action, gap, action, and a single action gets no gap.
    QList<QWidget *> spaced;
    for (qsizetype i = 0; i < actions.size(); ++i) {
        if (i > 0) {
            auto *gap = new QWidget();
            gap->setFixedWidth(kThemeViewStyle.actionGap);
            spaced << gap;
        }
        spaced << actions[i];
    }

    QList<QWidget *> squares;
    // The empty entry comes first and stands for the automatic colour. Three stored colours
    // therefore give four squares, plus the add button outside delete mode.
    std::vector<std::optional<std::int64_t>> values{std::nullopt};
    for (const auto c : theme.primaryColors()) values.emplace_back(c);
    for (const auto &value : values) {
        // Two empty optionals compare equal, so the automatic tile is the selected one when the
        // theme has no primary colour.
        const bool selected = theme.primaryColor() == value;
        auto *box = new ColorSchemeBox(value ? std::optional<QColor>(colorOfArgb(*value)) : std::nullopt, selected,
                                       [self, value] {
                                           if (self) self->pick(value);
                                       });
        const QString name = value ? paletteLabel(*value) : appLocalizations().auto_();
        // The object name carries the hex label, such as color_#0A5BFF, while screen readers get
        // the spoken colour name set below.
        box->setObjectName(QStringLiteral("color_") + name);
        const QString spoken = value ? spokenColorName(colorOfArgb(*value)) : name;
        box->setAccessibleName(spoken);
        if (box->card()) {
            box->card()->setAccessibleName(spoken);
            // The card is the filter's parent, so each filter goes away together with the card it
            // watches.
            box->card()->installEventFilter(new DeleteKeyFilter(
                [self, value] {
                    if (self) self->setDeletingColor(value);
                },
                box->card()));
        }
        // The grid decides the side of each square, below the tile's own preferred size too.
        box->setMinimumSize(1, 1);
        // The gesture takes the same path as the Delete and Menu keys. In delete mode it moves the
        // delete button to another colour.
        auto *pressable = new EffectGestureDetector(box, [self, value] {
            if (self) self->setDeletingColor(value);
        });
        pressable->setMinimumSize(1, 1);
        QWidget *overlay = nullptr;
        // The first test is needed as well: outside delete mode deletingColor_ is empty and would
        // equal the automatic tile's empty value, giving that tile a delete button.
        if (deleting && value == deletingColor_) {
            auto *del = new IconButton("delete", appLocalizations().delete_());
            del->setObjectName(QStringLiteral("deleteColor"));
            del->setFilledTonal(true);
            connect(del, &QAbstractButton::clicked, this, [this] { _handleDel(); });
            overlay = del;
        }
        squares << new ColorSquare(pressable, overlay);
    }
    if (!deleting) {
        auto *add = new IconButton("add", appLocalizations().add());
        add->setObjectName(QStringLiteral("addColor"));
        add->setFilledTonal(true);
        connect(add, &QAbstractButton::clicked, this, [this] { _handleAdd(); });
        // The grid stretches its items to full squares. The holder takes that size so the button
        // inside can keep its own and stay centred.
        auto *holder = new QWidget();
        auto *centre = new QHBoxLayout(holder);
        centre->setContentsMargins(0, 0, 0, 0);
        centre->addWidget(add, 0, Qt::AlignCenter);
        squares << holder;
    }
    grid_ = new ColorGridView();
    grid_->setItems(squares);
    content_ = new ItemCard(grid_, appLocalizations().themeColor(), "palette", spaced);
    layout_->addWidget(content_);
}

void _PrimaryColorItem::_handleAdd() {
    QPointer<_PrimaryColorItem> self(this);
    state::Container *cells = &cells_;
    detach([self, cells]() -> QCoro::Task<void> {
        ShowCommonDialogOptions options;
        options.context = self.data();
        auto shown = GlobalState::instance().showCommonDialog(new _PaletteDialog(), options);
        const std::optional<QVariant> result = co_await shown;
        // The type must match the qint64 that the palette dialog puts in its result. A cancelled
        // dialog yields no value and nothing changes.
        const auto picked = resultAs<qint64>(result);
        if (!picked) co_return;
        // The theme is read after the dialog closes, so changes made while it was open are kept.
        // No wait comes between this read and the write below.
        const auto next = themeWithAddedColor(cells->read(themeSettingProvider), *picked);
        if (!next) {
            // The tip about a duplicate is shown only while the card still exists.
            if (self)
                GlobalState::instance().showNotifier(
                    appLocalizations().existsTip(appLocalizations().colorSchemes()));
            co_return;
        }
        cells->notifier(themeSettingProvider).setValue(*next);
    });
}

void _PrimaryColorItem::_handleDel() {
    if (!deletingColor_) return;
    // Copied before the question is asked, because deletingColor_ can change while the dialog is
    // open, and the colour asked about is the one to delete.
    const std::int64_t color = *deletingColor_;
    QPointer<_PrimaryColorItem> self(this);
    state::Container *cells = &cells_;
    detach([self, cells, color]() -> QCoro::Task<void> {
        ShowMessageOptions options;
        options.context = self.data();
        auto asking = GlobalState::instance().showMessage(
            {MessageText{MessageText::Style::plain,
                         LocalText([] { return appLocalizations().deleteTip(appLocalizations().colorSchemes()); })}},
            options);
        const std::optional<bool> answer = co_await asking;
        // An empty answer, from a dialog closed without choosing, counts as no, just like false.
        if (answer != std::optional<bool>(true)) co_return;
        writeCell(*cells, themeSettingProvider, [&](const ThemeProps &t) { return themeWithDeletedColor(t, color); });
        // Delete mode ends only after a confirmed deletion; a refusal keeps the button on the
        // square. The stored theme is updated even if the card has gone in the meantime.
        if (self) self->setDeletingColor(std::nullopt);
    });
}

void _PrimaryColorItem::_handleReset() {
    QPointer<_PrimaryColorItem> self(this);
    state::Container *cells = &cells_;
    detach([self, cells]() -> QCoro::Task<void> {
        ShowMessageOptions options;
        options.context = self.data();
        auto asking = GlobalState::instance().showMessage(
            {MessageText{MessageText::Style::plain, &AppLocalizations::resetTip}}, options);
        const std::optional<bool> answer = co_await asking;
        if (answer != std::optional<bool>(true)) co_return;
        // No rebuild is called here: the write changes the value the card listens to, and the
        // listener redraws it.
        writeCell(*cells, themeSettingProvider, [](const ThemeProps &t) { return themeWithResetColors(t); });
    });
}

void _PrimaryColorItem::_handleChangeSchemeVariant() {
    QPointer<_PrimaryColorItem> self(this);
    state::Container *cells = &cells_;
    const auto values = enumValues<SchemeVariant>();
    QStringList labels;
    // The labels follow the order of enumValues, because the dialog answers with a position that
    // is turned back into a variant through the same list.
    for (const auto v : values) labels << _getSchemeVariantLabel(v);
    const int current = enumIndex(cells_.read(themeSettingProvider).schemeVariant());
    auto *dialog = new OptionsDialog(&AppLocalizations::colorSchemes, labels, current);
    detach([self, cells, dialog]() -> QCoro::Task<void> {
        ShowCommonDialogOptions options;
        options.context = self.data();
        auto shown = GlobalState::instance().showCommonDialog(dialog, options);
        const std::optional<QVariant> result = co_await shown;
        const auto index = resultAs<int>(result);
        const auto all = enumValues<SchemeVariant>();
        // Covers a cancelled dialog as well as an index outside the list. The sign is tested
        // before the cast, since a negative number would turn into a huge unsigned one.
        if (!index || *index < 0 || static_cast<std::size_t>(*index) >= all.size()) co_return;
        const SchemeVariant picked = all[static_cast<std::size_t>(*index)];
        writeCell(*cells, themeSettingProvider, [&](const ThemeProps &t) { return t.copyWith({.schemeVariant = picked}); });
    });
}

// ---- Text scale ----

ScaleSlider::ScaleSlider(QWidget *parent) : QSlider(Qt::Horizontal, parent) {
    // QSlider works in whole numbers, so the scale is held multiplied by resolution. The ends
    // stand for 80% and 140%.
    setRange(static_cast<int>(0.8 * resolution), static_cast<int>(1.4 * resolution));
    // An arrow key moves the scale by 0.01 and a page step by 0.1. The division is on integers, so
    // resolution should stay a multiple of 100 for these steps to be exact.
    setSingleStep(resolution / 100);
    setPageStep(resolution / 10);
    setFocusPolicy(Qt::StrongFocus);
}

void ScaleSlider::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const auto &scheme = colorScheme(this);
    const double trackHeight = kThemeViewStyle.trackHeight;
    const double thumbWidth = kThemeViewStyle.thumbWidth;
    const double gap = kThemeViewStyle.thumbGap;
    const double margin = kThemeViewStyle.trackMargin;
    const QRectF track(margin, (height() - trackHeight) / 2, width() - 2 * margin, trackHeight);
    // The thumb's position as a share of the range, from 0 to 1. Scale 1.0 lies at (1.0 - 0.8) /
    // (1.4 - 0.8), a third of the way. An empty range gives 0 and avoids a division by zero.
    const double t = maximum() > minimum()
                         ? std::clamp(double(value() - minimum()) / double(maximum() - minimum()), 0.0, 1.0)
                         : 0.0;
    const double x = track.left() + t * track.width();
    const double radius = trackHeight / 2;
    const QColor active = QColor::fromRgba(scheme.primary);
    const QColor inactive = QColor::fromRgba(scheme.secondaryContainer);
    // Each part of the track stops 6 + 4 / 2 = 8 pixels from the thumb's centre. Near an end
    // nothing is left on that side, and the test skips a rectangle of zero or negative width.
    if (x - gap - thumbWidth / 2 > track.left()) {
        p.setPen(Qt::NoPen);
        p.setBrush(active);
        p.drawRoundedRect(QRectF(track.left(), track.top(), x - gap - thumbWidth / 2 - track.left(), trackHeight), radius,
                          radius);
    }
    if (x + gap + thumbWidth / 2 < track.right()) {
        p.setPen(Qt::NoPen);
        p.setBrush(inactive);
        const double left = x + gap + thumbWidth / 2;
        p.drawRoundedRect(QRectF(left, track.top(), track.right() - left, trackHeight), radius, radius);
    }
    p.setBrush(active);
    p.drawRoundedRect(QRectF(x - thumbWidth / 2, (height() - kThemeViewStyle.thumbHeight) / 2.0, thumbWidth,
                             kThemeViewStyle.thumbHeight),
                      kThemeViewStyle.thumbRadius, kThemeViewStyle.thumbRadius);
    if (hasFocus()) {
        p.setPen(QPen(QColor::fromRgba(scheme.secondary), kThemeViewStyle.focusStroke));
        p.setBrush(Qt::NoBrush);
        // The stroke is 2 pixels wide and centred on its path, so moving the path in by 1 keeps
        // the whole ring inside the widget.
        p.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), kThemeViewStyle.focusRadius,
                          kThemeViewStyle.focusRadius);
    }
}

_TextScaleFactorItem::_TextScaleFactorItem(state::Container &cells, QWidget *parent) : QWidget(parent), cells_(cells) {
    setObjectName(QStringLiteral("_TextScaleFactorItem"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // The switch row watches only the enabled flag, so dragging the slider, which changes the
    // scale alone, gives it no new value to show.
    column->addWidget(watchItem(
        cells_, themeSettingProvider, [](const ThemeProps &t) { return t.textScale().enable(); },
        QStringLiteral("TextScaleItem"),
        [&cells](bool enable) {
            return switchRow("text_fields", appLocalizations().textScale(), {}, enable, [&cells](bool next) {
                writeCell(cells, themeSettingProvider, [&](const ThemeProps &t) {
                    // The scale is carried over, so switching the feature off and on again brings
                    // back the earlier size.
                    return t.copyWith({.textScale = TextScale({.enable = next, .scale = t.textScale().scale()})});
                });
            });
        }));
    auto *line = new QHBoxLayout();
    line->setContentsMargins(kThemeViewStyle.scalePaddingLeft, 0, kThemeViewStyle.scalePaddingRight, 0);
    slider_ = new ScaleSlider();
    slider_->setAccessibleName(appLocalizations().textScale());
    auto *activate = new ActivateBox(slider_, true);
    activate_ = activate;
    auto *mask = new DisabledMask(activate, false);
    mask_ = mask;
    label_ = new QLabel();
    label_->setTextFormat(Qt::PlainText);
    label_->setObjectName(QStringLiteral("scaleLabel"));
    label_->setMinimumWidth(kThemeViewStyle.scaleLabelWidth);
    label_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    line->addWidget(mask, 1);
    line->addWidget(label_);
    column->addLayout(line);
    connect(slider_, &QSlider::valueChanged, this, [this](int value) {
        // Undoes the factor used in the slider's range; the cast to double keeps the fraction that
        // integer division would drop.
        const double scale = double(value) / ScaleSlider::resolution;
        writeCell(cells_, themeSettingProvider, [&](const ThemeProps &t) {
            // While scaling is off the theme is returned unchanged, so a slider movement can
            // neither store a scale nor switch the feature on.
            if (!t.textScale().enable()) return t;
            return t.copyWith({.textScale = TextScale({.enable = true, .scale = scale})});
        });
    });
    QPointer<_TextScaleFactorItem> self(this);
    // Listens to the flag and the scale as a pair, since sync() shows both. A drag also comes back
    // this way, which is how the label follows the slider.
    watch_ = cells_.listen(state::select(themeSettingProvider,
                                         [](const ThemeProps &t) {
                                             return std::pair<bool, double>(t.textScale().enable(), t.textScale().scale());
                                         }),
                           [self](const auto &) {
                               if (self) self->sync();
                           });
    sync();
}

void _TextScaleFactorItem::sync() {
    const TextScale scale = cells_.read(themeSettingProvider).textScale();
    {
        // With signals blocked, setting the slider doesn't write back to the cell. Otherwise a
        // stored 1.5, which the slider limits to 1.4, would be overwritten just by being shown.
        const QSignalBlocker block(slider_);
        // Rounds to the nearest step, because the product can fall just below a whole number and a
        // plain cast would lose a step.
        slider_->setValue(static_cast<int>(std::lround(scale.scale() * ScaleSlider::resolution)));
    }
    slider_->setEnabled(scale.enable());
    // The casts rely on the constructor, which stores an ActivateBox and a DisabledMask in these
    // two fields. Change the types in both places together.
    static_cast<ActivateBox *>(activate_)->setActive(scale.enable());
    static_cast<DisabledMask *>(mask_)->setDisabled(!scale.enable());
    // The label shows the stored scale and not the slider's position, so it stays true for values
    // outside the slider's range.
    label_->setText(textScaleLabel(scale.scale()));
}

// ---- Palette dialog ----

namespace {

// The holder links the two halves: the palette is built on it and the preview follows its changed
// signal. It has to exist before this call and stay alive as long as the content.
QWidget *paletteContent(ColorHolder *holder) {
    auto *content = new QWidget();
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, kThemeViewStyle.paletteTop, 0, 0);
    column->setSpacing(kThemeViewStyle.paletteSpacing);
    auto *palette = new Palette(holder);
    palette->setFixedSize(Palette::sizeFor({kThemeViewStyle.paletteSide, kThemeViewStyle.paletteSide}));
    palette->setAccessibleName(appLocalizations().palette());
    column->addWidget(palette, 0, Qt::AlignHCenter);
    auto *preview = new FilledButton(paletteLabel(holder->value().rgba()));
    preview->setObjectName(QStringLiteral("preview"));
    // The preview is a button for its looks only, so it is kept out of the Tab order.
    preview->setFocusPolicy(Qt::NoFocus);
    auto *box = new PrimaryColorBox(holder->value(), preview);
    column->addWidget(box, 0, Qt::AlignHCenter);
    // The box is the connection's context, so Qt drops the connection when the box is destroyed
    // and the lambda can't run on it afterwards.
    QObject::connect(holder, &ColorHolder::changed, box, [box, preview](QColor value) {
        box->setPrimaryColor(value);
        preview->setText(paletteLabel(value.rgba()));
        preview->setAccessibleName(preview->text());
        preview->update();
    });
    return content;
}

// The order is part of the contract: the dialog's constructor connects the first as cancel and the
// second as confirm.
QList<QWidget *> paletteActions() {
    auto *cancel = new TextButton(&AppLocalizations::cancel);
    cancel->setObjectName(QStringLiteral("cancel"));
    auto *confirm = new TextButton(&AppLocalizations::confirm);
    confirm->setObjectName(QStringLiteral("confirm"));
    return {cancel, confirm};
}

} // namespace

// Delegating creates the holder and the buttons before the base class is built, so the content
// handed to CommonDialog and the connections made later use the same objects.
_PaletteDialog::_PaletteDialog(QWidget *parent) : _PaletteDialog(nullptr, new ColorHolder(QColor::fromRgba(0)), paletteActions()) {
    setParent(parent);
}

_PaletteDialog::_PaletteDialog(QWidget *, ColorHolder *holder, QList<QWidget *> actions)
    : CommonDialog(
          CommonDialogProps{&AppLocalizations::palette, paletteContent(holder), actions, std::nullopt}),
      holder_(holder) {
    setObjectName(QStringLiteral("_PaletteDialog"));
    // The dialog becomes the holder's parent and frees it, since the holder was created without
    // one.
    holder_->setParent(this);
    connect(static_cast<QAbstractButton *>(actions[0]), &QAbstractButton::clicked, this,
            [this] { closeDialog(this, std::nullopt); });
    connect(static_cast<QAbstractButton *>(actions[1]), &QAbstractButton::clicked, this, [this] {
        // rgba() is unsigned, so widening it keeps opaque colours positive: 0xFF112233 is passed
        // on as 4279312947.
        closeDialog(this, QVariant::fromValue(static_cast<qint64>(holder_->value().rgba())));
    });
}

// ---- Page ----

ThemeView::ThemeView(state::Container &cells, QWidget *parent) : QWidget(parent), cells_(cells) {
    setObjectName(QStringLiteral("ThemeView"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    rebuild();
}

void ThemeView::changeEvent(QEvent *event) {
    QWidget::changeEvent(event);
    // Labels are read as text when the widgets are built, so a new language needs the whole page
    // built again. The colour card is new after that, and delete mode is off.
    if (event->type() == QEvent::LanguageChange) rebuild();
}

void ThemeView::rebuild() {
    // Empty on the first call from the constructor. Later the old page is hidden at once and freed
    // from the event loop.
    if (scaffold_) scaffold_->hide(), scaffold_->deleteLater();
    auto *body = new QWidget();
    auto *column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(new _ThemeModeItem(cells_));
    column->addSpacing(kThemeViewStyle.gap);
    colorItem_ = new _PrimaryColorItem(cells_);
    column->addWidget(colorItem_);
    column->addSpacing(kThemeViewStyle.gap);
    state::Container *cells = &cells_;
    column->addWidget(watchItem(
        cells_, themeSettingProvider, [](const ThemeProps &t) { return t.pureBlack(); },
        QStringLiteral("_PrueBlackItem"),
        [cells](bool value) {
            return switchRow("contrast", appLocalizations().pureBlackMode(), {}, value, [cells](bool next) {
                writeCell(*cells, themeSettingProvider,
                          [&](const ThemeProps &t) { return t.copyWith({.pureBlack = next}); });
            });
        }));
    column->addSpacing(kThemeViewStyle.gap);
    column->addWidget(new _TextScaleFactorItem(cells_));
    column->addSpacing(kThemeViewStyle.bottomRoom);
    // In a tall window the stretch takes up the spare height, so the cards stay together at the
    // top.
    column->addStretch(1);
    auto *area = new QScrollArea();
    area->setFrameShape(QFrame::NoFrame);
    // The body follows the viewport's width, which is what lets the colour grid change its number
    // of columns when the window is resized.
    area->setWidgetResizable(true);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area->setWidget(body);
    // Must come after setWidget, which turns this property on for the widget it is given. Both
    // fills are off so the page's own background shows through.
    body->setAutoFillBackground(false);
    area->viewport()->setAutoFillBackground(false);
    applyBaseScrollBehavior(area);
    // Points at the card made in this build. After the next rebuild the old guard sees its own
    // card or null, not the new one.
    QPointer<_PrimaryColorItem> colors(colorItem_);
    auto *guarded = new CommonPopScope(area, [colors](QWidget *) -> QCoro::Task<bool> {
        // Back first leaves delete mode; only then does it close the page.
        if (colors && colors->leaveDeleteMode()) co_return false;
        co_return true;
    });
    scaffold_ = new BaseScaffold(appLocalizations().theme(), {}, guarded);
    layout()->addWidget(scaffold_);
}

} // namespace novarel
