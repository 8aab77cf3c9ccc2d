/*
 * Sizes, paints and handles input for the icon, text and filled buttons. The compact themes are
 * plain wrapper widgets that carry a property, which buttons look for among their ancestors
 * whenever they need a size. Colours are looked up at paint time from the scheme, through the ink
 * functions for labels and fills. Painting goes from back to front: fill, hover or press layer,
 * icon or label, focus ring. Setters store a value and ask for a repaint, and also for a new
 * layout where the size depends on it.
 */
#include "widgets/button/buttons.h"

#include "l10n/app_localizations.h"

#include "widgets/style/focus_ring.h"
#include "widgets/style/icons.h"
#include "widgets/style/text_theme.h"
#include "widgets/style/view_context.h"
#include "widgets/style/paint_kit.h"

#include <QKeyEvent>
#include <QPainter>
#include <QVBoxLayout>

#include <cmath>

namespace novarel {

namespace {

// Dynamic property names shared by the theme constructors, which set them, and underProperty,
// which reads them.
constexpr const char *kCompactFilled = "novarelCompactFilled";
constexpr const char *kCompactIcon = "novarelCompactIcon";

// Starts at the widget itself and climbs the parents. A property that was never set reads as
// false, and a false one does not end the search. Nothing is cached, so a button moved to another
// parent gets the right answer on the next call.
bool underProperty(const QWidget *widget, const char *name) {
    for (auto *w = widget; w; w = w->parentWidget()) {
        if (w->property(name).toBool()) return true;
    }
    return false;
}

// May leave the painter without a pen, so callers set theirs again before drawing text.
void paintStateLayer(QPainter &p, const QRectF &r, double radius, QColor content, bool hovered, bool pressed) {
    if (!hovered && !pressed) return;
    p.setPen(Qt::NoPen);
    p.setBrush(stateLayer(content, RowState{.hovered = hovered, .pressed = pressed}));
    p.drawRoundedRect(r, radius, radius);
}

void wrap(QWidget *self, QWidget *child) {
    auto *layout = new QVBoxLayout(self);
    layout->setContentsMargins(0, 0, 0, 0);
    // Adding the child to the layout also makes self its parent and owner.
    layout->addWidget(child);
}

} // namespace

bool underCompactFilledTheme(const QWidget *widget) { return underProperty(widget, kCompactFilled); }
bool underCompactIconTheme(const QWidget *widget) { return underProperty(widget, kCompactIcon); }

CommonMinFilledButtonTheme::CommonMinFilledButtonTheme(QWidget *child, QWidget *parent) : QWidget(parent) {
    // Set before the child is adopted, so a size hint asked from then on already sees the theme.
    setProperty(kCompactFilled, true);
    wrap(this, child);
}

CommonMinIconButtonTheme::CommonMinIconButtonTheme(QWidget *child, QWidget *parent) : QWidget(parent) {
    setProperty(kCompactIcon, true);
    wrap(this, child);
}

// ---- PaintedControl, PaintedButton ----

PaintedButton::PaintedButton(const QString &accessibleName, Qt::FocusPolicy focus, QWidget *parent)
    : PaintedControl(parent) {
    setAccessibleName(accessibleName);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(focus);
    // Fixed both ways: layouts give the button its size hint and neither stretch nor squeeze it.
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void PaintedButton::enterEvent(QEnterEvent *) {
    hovered_ = true;
    update();
}

void PaintedButton::leaveEvent(QEvent *) {
    hovered_ = false;
    update();
}

// Makes Enter press the button; other keys, Space among them, are left to QAbstractButton.
void PaintedControl::keyPressEvent(QKeyEvent *event) {
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    // The keypad's Enter comes with the keypad modifier; any other modifier makes it a
    // shortcut, not a press.
    if (enter && !(event->modifiers() & ~Qt::KeypadModifier)) {
        // A held key repeats, and only its first event clicks. The repeats are accepted all the
        // same, so they do not travel on to a parent that might act on Enter.
        if (!event->isAutoRepeat() && isEnabled()) animateClick();
        event->accept();
        return;
    }
    QAbstractButton::keyPressEvent(event);
}

// ---- IconButton ----

IconButton::IconButton(std::string icon, const QString &accessibleName, QWidget *parent)
    : PaintedButton(accessibleName, Qt::TabFocus, parent), icon_(std::move(icon)) {
    // The button shows no text, so the tooltip carries its name.
    setToolTip(accessibleName);
}

// Keeps the catalogue's member function, not its text, so the name can be fetched again in the new
// language.
IconButton::IconButton(std::string icon, CatalogueText name, QWidget *parent)
    : IconButton(std::move(icon), (AppLocalizations().*name)(), parent) {
    onLanguageChange(this, [this, name] {
        setAccessibleName((AppLocalizations().*name)());
        // Reads the accessible name back, so it must follow the line that sets it.
        setToolTip(accessibleName());
    });
}

// A repaint is enough, as the size does not depend on which icon is shown.
void IconButton::setIconName(std::string icon) {
    icon_ = std::move(icon);
    update();
}

void IconButton::setFilledTonal(bool tonal) {
    tonal_ = tonal;
    update();
}

// Always square. In the compact theme the side follows the scaled icon: an icon of 20 with a
// padding of 4 would give 28.
QSize IconButton::sizeHint() const {
    const auto &s = kIconButtonStyle;
    if (underCompactIconTheme(this)) {
        const int icon = static_cast<int>(std::lround(ap(s.compactIconSize)));
        return {icon + 2 * s.compactPadding, icon + 2 * s.compactPadding};
    }
    return {s.size, s.size};
}

// Only the compact size goes through ap; sizeHint rounds the same value, so the two must stay in
// step.
double IconButton::iconSize() const {
    return underCompactIconTheme(this) ? ap(kIconButtonStyle.compactIconSize) : kIconButtonStyle.iconSize;
}

// Puts a widget in the icon's place and takes ownership of it, deleting the one before. Null
// brings the painted icon back.
void IconButton::setContent(QWidget *content) {
    // Without this, setting the same widget again would delete it and then use it.
    if (content_ == content) return;
    delete content_;
    content_ = content;
    if (content_) {
        content_->setParent(this);
        // Clicks and focus pass by the content and stay with the button.
        content_->setAttribute(Qt::WA_TransparentForMouseEvents);
        content_->setFocusPolicy(Qt::NoFocus);
        placeContent();
        // A child added to a parent that is already visible stays hidden until it is shown.
        content_->show();
    }
    update();
}

void IconButton::placeContent() {
    if (!content_) return;
    // The content gets the same side as the icon it replaces, centred in the button.
    const int side = static_cast<int>(std::lround(iconSize()));
    content_->setGeometry(QRect(QPoint(0, 0), QSize(side, side)).translated(rect().center() - QPoint(side / 2, side / 2)));
}

void IconButton::resizeEvent(QResizeEvent *event) {
    PaintedButton::resizeEvent(event);
    placeContent();
}

void IconButton::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor content = roleColor(this, tonal_ ? &ColorScheme::onSecondaryContainer : &ColorScheme::onSurfaceVariant);
    const QRectF r = rect();
    // The shorter side is the diameter, so the shape stays a circle if the button is not square:
    // 60 by 48 gives a circle of 48.
    const double d = std::min(r.width(), r.height());
    if (tonal_) {
        p.setPen(Qt::NoPen);
        p.setBrush(roleColor(this, &ColorScheme::secondaryContainer));
        p.drawEllipse(QRectF(r.center() - QPointF(d / 2, d / 2), QSizeF(d, d)));
    }
    paintStateLayer(p, QRectF(r.center() - QPointF(d / 2, d / 2), QSizeF(d, d)), d / 2, content, hovered(), isDown());
    // A copy, so that the disabled fade touches the icon alone and not the layer drawn above. A
    // content widget paints itself and is not faded here.
    QColor c = content;
    if (!isEnabled()) c.setAlphaF(0.38);
    if (!content_) paintIcon(p, r, icon_, c, iconSize());
    paintFocusRing(p, this, QRectF(r.center() - QPointF(d / 2, d / 2), QSizeF(d, d)), d / 2);
}

// ---- TextButton ----

TextButton::TextButton(const QString &text, QWidget *parent) : PaintedButton(text, Qt::StrongFocus, parent) {
    setText(text);
}

TextButton::TextButton(CatalogueText text, QWidget *parent) : TextButton(QString(), parent) { textFromCatalogue(this, text); }

QSize TextButton::sizeHint() const {
    const auto &s = kTextButtonStyle;
    const QFontMetrics fm(textTheme(this).labelLarge);
    // The height follows the font once the font outgrows the style: a font height of 30 asks for
    // at least 46, leaving 8 above and below.
    return {fm.horizontalAdvance(text()) + 2 * s.paddingX, std::max(s.height, fm.height() + 16)};
}

void TextButton::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QColor c = roleColor(this, &ColorScheme::primary);
    paintStateLayer(p, rect(), kTextButtonStyle.radius, c, hovered(), isDown());
    // Changed only after the state layer is drawn, which therefore uses the primary colour in
    // either case.
    if (!isEnabled()) c = QColor::fromRgba(textButtonInk(colorScheme(this), false).content);
    p.setPen(c);
    p.setFont(textTheme(this).labelLarge);
    p.drawText(rect(), Qt::AlignCenter, text());
    paintFocusRing(p, this, rect(), kTextButtonStyle.radius);
}

// ---- Inks ----

// A disabled button keeps its text readable (its label still says what it would do): it
// loses its colour, not its contrast. A translucent label over a coloured card (a balance
// card) fell far below a readable contrast.
ButtonInk filledButtonInk(const ColorScheme &scheme, bool tonal, bool enabled) {
    // Tested first, so a disabled tonal button looks the same as a disabled filled one.
    if (!enabled) return {scheme.surfaceContainerHighest, scheme.onSurfaceVariant};
    if (tonal) return {scheme.secondaryContainer, scheme.onSecondaryContainer};
    return {scheme.primary, scheme.onPrimary};
}

ButtonInk textButtonInk(const ColorScheme &scheme, bool enabled) {
    // A fill of 0 stands for no fill; FilledButton's painting turns it into transparent.
    return {0, enabled ? scheme.primary : scheme.onSurfaceVariant};
}

// On the neutral surfaces the primary colour reads, as on a text button. A coloured
// container is made to carry its own content colour, and the primary can all but vanish on it
// (the primary container of a pale theme colour in the dark theme); there the label takes the
// container's content colour, and a disabled one the disabled fill, whose grey label reads on
// it.
ButtonInk outlinedButtonInk(const ColorScheme &scheme, std::uint32_t ColorScheme::*under, bool enabled) {
    struct Container {
        std::uint32_t ColorScheme::*fill;
        std::uint32_t ColorScheme::*content;
    };
    static constexpr Container containers[] = {
        {&ColorScheme::primaryContainer, &ColorScheme::onPrimaryContainer},
        {&ColorScheme::secondaryContainer, &ColorScheme::onSecondaryContainer},
        {&ColorScheme::tertiaryContainer, &ColorScheme::onTertiaryContainer},
        {&ColorScheme::errorContainer, &ColorScheme::onErrorContainer},
    };
    for (const auto &c : containers) {
        // Compares which role lies beneath, not its colour value, so two roles that happen to
        // share a colour are not confused.
        if (c.fill != under) continue;
        // With enabled false the tonal argument has no effect; this returns the grey fill and its
        // label colour.
        if (!enabled) return filledButtonInk(scheme, false, false);
        return {0, scheme.*c.content};
    }
    // Any role outside the table, and a null one, is treated as a neutral surface.
    return textButtonInk(scheme, enabled);
}

// ---- FilledButton ----

FilledButton::FilledButton(const QString &text, QWidget *parent) : PaintedButton(text, Qt::StrongFocus, parent) {
    setText(text);
}

FilledButton::FilledButton(CatalogueText text, QWidget *parent) : FilledButton(QString(), parent) {
    textFromCatalogue(this, text);
}

void FilledButton::setTonal(bool tonal) {
    tonal_ = tonal;
    update();
}

// Outlined wins over tonal: while it is set, painting does not look at tonal.
void FilledButton::setOutlined(bool outlined) {
    outlined_ = outlined;
    update();
}

void FilledButton::setIconName(std::string icon) {
    icon_ = std::move(icon);
    // An icon widens the button, so the layout has to ask for the size again.
    updateGeometry();
    update();
}

// Compact swaps the padding and drops the 16 of spare height: with a font height of 20 the text
// asks for 36 normally but only 20 when compact. The icon and its gap count only when an icon is
// set.
QSize FilledButton::sizeHint() const {
    const auto &s = kFilledButtonStyle;
    const bool compact = underCompactFilledTheme(this);
    const QFontMetrics fm(textTheme(this).labelLarge);
    const int padding = compact ? s.compactPaddingX : s.paddingX;
    const int icon = icon_.empty() ? 0 : s.iconSize + s.iconGap;
    return {fm.horizontalAdvance(text()) + icon + 2 * padding, compact ? std::max(s.compactHeight, fm.height())
                                                                : std::max(s.height, fm.height() + 16)};
}

void FilledButton::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const auto &scheme = colorScheme(this);
    const auto &s = kFilledButtonStyle;
    // Only an outlined button depends on the surface beneath it, since its label may stand
    // directly on that surface.
    const ButtonInk ink = outlined_ ? outlinedButtonInk(scheme, surfaceRoleUnder(this), isEnabled())
                                    : filledButtonInk(scheme, tonal_, isEnabled());
    const QColor bg = ink.fill ? QColor::fromRgba(ink.fill) : QColor(Qt::transparent);
    const QColor fg = QColor::fromRgba(ink.content);
    // Capped at half the height, where the ends are full half circles: a button 40 high gets at
    // most 20.
    const double radius = std::min<double>(s.radius, height() / 2.0);
    if (outlined_) {
        QColor border = QColor::fromRgba(scheme.outline);
        if (!isEnabled()) border = disabledContainer(scheme.onSurface);
        p.setPen(QPen(border, s.outline));
        p.setBrush(bg);
        // A pen is centred on its path, so half its width would fall outside the widget and be cut
        // off. An outline of 1 moves the path in by 0.5.
        const double half = s.outline / 2.0;
        p.drawRoundedRect(QRectF(rect()).adjusted(half, half, -half, -half), radius, radius);
    } else {
        p.setPen(Qt::NoPen);
        p.setBrush(bg);
        p.drawRoundedRect(rect(), radius, radius);
    }
    // Drawn before the label, so it tints the fill and leaves the text clear.
    paintStateLayer(p, rect(), radius, fg, hovered(), isDown());
    p.setPen(fg);
    p.setFont(textTheme(this).labelLarge);
    if (icon_.empty()) {
        p.drawText(rect(), Qt::AlignCenter, text());
    } else {
        // Icon and text centred together as one group.
        const QFontMetricsF fm(p.font());
        const double textWidth = fm.horizontalAdvance(text());
        const double group = s.iconSize + s.iconGap + textWidth;
        // In a width of 200, an icon of 18, a gap of 8 and text of 74 make a group of 100 that
        // starts at 50. When the group is wider than the button it starts at 0, so the icon stays
        // visible and the text is cut at the end.
        const double left = std::max(0.0, (width() - group) / 2.0);
        paintIcon(p, QRectF(left, 0, s.iconSize, height()), icon_, fg, s.iconSize);
        p.setPen(fg);
        // The extra 1 leaves room for rounding, so that the last letter is not clipped.
        p.drawText(QRectF(left + s.iconSize + s.iconGap, 0, textWidth + 1, height()), Qt::AlignVCenter | Qt::AlignLeft,
                   text());
    }
    // Last, so nothing covers the ring; it is also given the label colour, which is chosen to show
    // on this fill.
    paintFocusRing(p, this, rect(), radius, fg);
}

} // namespace novarel
