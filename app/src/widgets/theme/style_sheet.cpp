/*
 * Maps the roles of a colour scheme to palette entries and to style sheet rules, mixing the hover,
 * pressed and disabled colours beforehand. The sheet is one string that grows rule by rule, and
 * between selectors of equal specificity Qt lets the later one win, so the order of the rules is
 * part of the result. Neither the palette nor the sheet depends on anything but the scheme and the
 * token constants. Recolouring a single widget is a separate path that changes only that widget's
 * palette.
 */
#include "widgets/theme/style_sheet.h"

#include "widgets/theme/theme.h"
#include "models/design_tokens.h"

#include <QWidget>

#include <cmath>

namespace novarel {
namespace {

// These are fractions of 1: withAlpha scales them to 0 to 255, while overlay uses them directly as
// the weight of the mix.
constexpr double hoverLayer = tokens::opacity::hover;
constexpr double pressedLayer = tokens::opacity::pressed;
constexpr double disabledContent = tokens::opacity::disabledContent;
constexpr double disabledContainer = tokens::opacity::disabledContainer;

// Replaces the alpha of `argb` instead of multiplying it, so a role that was already translucent
// loses its own alpha. An opacity of 0.38 gives 96.9, rounded to 97; values are expected between 0
// and 1.
QColor withAlpha(uint32_t argb, double opacity) {
    QColor color = qcolor(argb);
    color.setAlpha(static_cast<int>(std::lround(255.0 * opacity)));
    return color;
}

// `layer` at `opacity` painted over the opaque `base`; style sheets cannot stack a state
// layer over a background, so the state colours are mixed here.
uint32_t overlay(uint32_t base, uint32_t layer, double opacity) {
    // Linear mix of one channel: base 200 and layer 0 at 0.08 give 184. Opacity 0 returns the base
    // and 1 the layer.
    auto mix = [opacity](int b, int l) {
        return static_cast<int>(std::lround(b + (l - b) * opacity));
    };
    const QColor b = qcolor(base), l = qcolor(layer);
    // The three-channel QColor has alpha 255, so the result is opaque whatever alpha the inputs
    // had, and css writes it in the short hex form.
    return QColor(mix(b.red(), l.red()), mix(b.green(), l.green()), mix(b.blue(), l.blue())).rgba();
}

// Opaque colours become "#RRGGBB". Others keep their alpha on the 0 to 255 scale, unlike the 0 to
// 1 of web CSS: black at alpha 97 is "rgba(0, 0, 0, 97)".
QString css(const QColor &color) {
    if (color.alpha() == 255) {
        return color.name(QColor::HexRgb).toUpper();
    }
    return QStringLiteral("rgba(%1, %2, %3, %4)")
        .arg(color.red())
        .arg(color.green())
        .arg(color.blue())
        .arg(color.alpha());
}
QString css(uint32_t argb) { return css(qcolor(argb)); }

} // namespace

void setTextColor(QWidget *widget, const QColor &color) {
    // Starts from the widget's current palette so that its other roles survive. Setting a role
    // without naming a group covers every group, so the widget shows this colour when disabled
    // too.
    QPalette palette = widget->palette();
    // ButtonText too: a label inside a button inherits the button's background role and so
    // paints with the button's text colour.
    for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) palette.setColor(role, color);
    widget->setPalette(palette);
}

QPalette paletteFor(const ColorScheme &s) {
    QPalette p;
    // Writes the active, inactive and disabled groups alike, which is why the disabled colours
    // further down must be set after these.
    auto set = [&p](QPalette::ColorRole role, const QColor &color) {
        p.setColor(QPalette::All, role, color);
    };
    set(QPalette::Window, qcolor(s.surface));
    set(QPalette::WindowText, qcolor(s.onSurface));
    set(QPalette::Base, qcolor(s.surface));
    set(QPalette::AlternateBase, qcolor(s.surfaceContainerLow));
    set(QPalette::Text, qcolor(s.onSurface));
    set(QPalette::PlaceholderText, qcolor(s.onSurfaceVariant));
    set(QPalette::Button, qcolor(s.surfaceContainerHigh));
    set(QPalette::ButtonText, qcolor(s.onSurface));
    set(QPalette::BrightText, qcolor(s.error));
    set(QPalette::Highlight, qcolor(s.primary));
    set(QPalette::HighlightedText, qcolor(s.onPrimary));
    set(QPalette::Link, qcolor(s.primary));
    set(QPalette::LinkVisited, qcolor(s.tertiary));
    set(QPalette::ToolTipBase, qcolor(s.inverseSurface));
    set(QPalette::ToolTipText, qcolor(s.onInverseSurface));
    // The bevel shades of styles that draw frames.
    set(QPalette::Light, qcolor(s.surfaceContainerHighest));
    set(QPalette::Midlight, qcolor(s.surfaceContainerHigh));
    set(QPalette::Mid, qcolor(s.outlineVariant));
    set(QPalette::Dark, qcolor(s.outline));
    set(QPalette::Shadow, qcolor(s.shadow));

    const QColor disabledText = withAlpha(s.onSurface, disabledContent);
    // HighlightedText is among them because the disabled highlight becomes a faint fill, on which
    // the normal onPrimary text could be hard to read.
    for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText,
                      QPalette::PlaceholderText, QPalette::HighlightedText}) {
        p.setColor(QPalette::Disabled, role, disabledText);
    }
    p.setColor(QPalette::Disabled, QPalette::Button, withAlpha(s.onSurface, disabledContainer));
    p.setColor(QPalette::Disabled, QPalette::Highlight, withAlpha(s.onSurface, disabledContainer));
    return p;
}

// States are written as separate rules after their base rule and name only what changes; a
// property they leave out, such as a button's padding, still comes from the base.
QString styleSheetFor(const ColorScheme &s) {
    // The disabled colours stay translucent and blend with whatever lies behind the widget, so
    // they need no overlay with a known base.
    const QString disabledText = css(withAlpha(s.onSurface, disabledContent));
    const QString disabledFill = css(withAlpha(s.onSurface, disabledContainer));
    const QString selection = css(s.primaryContainer);
    const QString onSelection = css(s.onPrimaryContainer);

    QString sheet;
    // Selector and body are joined by plain concatenation, so the placeholders in a body must be
    // filled before it is passed in. A selector list shares one body.
    auto rule = [&sheet](const QString &selector, const QString &body) {
        sheet += selector + QStringLiteral(" { ") + body + QStringLiteral(" }\n");
    };

    rule(QStringLiteral("QToolTip"),
         QStringLiteral("color: %1; background-color: %2; border: none; border-radius: 4px; "
                        "padding: 4px 8px;")
             .arg(css(s.onInverseSurface), css(s.inverseSurface)));

    rule(QStringLiteral("QMenu"),
         QStringLiteral("color: %1; background-color: %2; border: 1px solid %3; "
                        "border-radius: 4px; padding: 8px 0px;")
             .arg(css(s.onSurface), css(s.surfaceContainer), css(s.outlineVariant)));
    rule(QStringLiteral("QMenu::item"),
         QStringLiteral("padding: 8px 24px 8px 16px; background-color: transparent;"));
    // In a menu the selected state covers both the mouse and the arrow keys. The items are
    // transparent, so the hover layer is mixed over the menu's own background.
    rule(QStringLiteral("QMenu::item:selected"),
         QStringLiteral("background-color: %1;").arg(css(overlay(s.surfaceContainer, s.onSurface, hoverLayer))));
    rule(QStringLiteral("QMenu::item:disabled"), QStringLiteral("color: %1;").arg(disabledText));
    rule(QStringLiteral("QMenu::separator"),
         QStringLiteral("height: 1px; margin: 8px 0px; background-color: %1;").arg(css(s.outlineVariant)));

    // Spin boxes are left to the palette: a styled frame would drop their arrow buttons.
    const QString fields = QStringLiteral("QLineEdit, QPlainTextEdit, QTextEdit, QComboBox");
    rule(fields, QStringLiteral("color: %1; background-color: transparent; border: 1px solid %2; "
                                "border-radius: 4px; padding: 4px 8px; "
                                "selection-color: %3; selection-background-color: %4;")
                     .arg(css(s.onSurface), css(s.outline), onSelection, selection));
    rule(QStringLiteral("QLineEdit:hover, QPlainTextEdit:hover, QTextEdit:hover, "
                        "QComboBox:hover"),
         QStringLiteral("border-color: %1;").arg(css(s.onSurface)));
    // The border grows from 1 to 2 pixels and the padding shrinks by 1, so the text does not move:
    // 1 + 4 = 2 + 3 vertically and 1 + 8 = 2 + 7 horizontally. Change both together. Placed after
    // the hover rule, so a focused field under the mouse keeps the primary border.
    rule(QStringLiteral("QLineEdit:focus, QPlainTextEdit:focus, QTextEdit:focus, "
                        "QComboBox:focus"),
         QStringLiteral("border: 2px solid %1; padding: 3px 7px;").arg(css(s.primary)));
    rule(QStringLiteral("QLineEdit:disabled, QPlainTextEdit:disabled, QTextEdit:disabled, "
                        "QComboBox:disabled"),
         QStringLiteral("color: %1; border-color: %2;").arg(disabledText, disabledFill));
    // The list drops below the box (not the platform's overlay over it) and each entry gets
    // a row tall enough for its text, so the list opens at the height of its entries.
    rule(QStringLiteral("QComboBox"), QStringLiteral("combobox-popup: 0;"));
    rule(QStringLiteral("QComboBox QAbstractItemView::item"), QStringLiteral("min-height: 36px; padding: 0px 8px;"));
    // The descendant selector is more specific than the plain QAbstractItemView rule below, so the
    // drop-down list keeps this container background although that rule comes later.
    rule(QStringLiteral("QComboBox QAbstractItemView"),
         QStringLiteral("color: %1; background-color: %2; border: none; outline: none; "
                        "selection-color: %3; selection-background-color: %4;")
             .arg(css(s.onSurface), css(s.surfaceContainer), css(s.onSecondaryContainer),
                  css(s.secondaryContainer)));

    rule(QStringLiteral("QAbstractItemView"),
         QStringLiteral("color: %1; background-color: %2; alternate-background-color: %3; "
                        "selection-color: %4; selection-background-color: %5;")
             .arg(css(s.onSurface), css(s.surface), css(s.surfaceContainerLow),
                  css(s.onSecondaryContainer), css(s.secondaryContainer)));
    rule(QStringLiteral("QHeaderView::section"),
         QStringLiteral("color: %1; background-color: %2; border: none; "
                        "border-bottom: 1px solid %3; padding: 8px;")
             .arg(css(s.onSurfaceVariant), css(s.surfaceContainer), css(s.outlineVariant)));

    // A stock push button is the tonal button of the look; the default one is filled.
    rule(QStringLiteral("QPushButton"),
         QStringLiteral("color: %1; background-color: %2; border: none; border-radius: 18px; "
                        "min-height: 36px; padding: 0px 24px;")
             .arg(css(s.onSecondaryContainer), css(s.secondaryContainer)));
    // Pressed must follow hover: a button held down under the pointer matches both, and the later
    // rule wins.
    rule(QStringLiteral("QPushButton:hover"),
         QStringLiteral("background-color: %1;")
             .arg(css(overlay(s.secondaryContainer, s.onSecondaryContainer, hoverLayer))));
    rule(QStringLiteral("QPushButton:pressed"),
         QStringLiteral("background-color: %1;")
             .arg(css(overlay(s.secondaryContainer, s.onSecondaryContainer, pressedLayer))));
    // Equal in specificity to the plain hover and pressed rules and placed after them, so a
    // default button never takes their tonal fill. It therefore needs its own two state rules,
    // which outrank this one by naming two states.
    rule(QStringLiteral("QPushButton:default"),
         QStringLiteral("color: %1; background-color: %2;").arg(css(s.onPrimary), css(s.primary)));
    rule(QStringLiteral("QPushButton:default:hover"),
         QStringLiteral("background-color: %1;").arg(css(overlay(s.primary, s.onPrimary, hoverLayer))));
    rule(QStringLiteral("QPushButton:default:pressed"),
         QStringLiteral("background-color: %1;").arg(css(overlay(s.primary, s.onPrimary, pressedLayer))));
    // Has to stay below the `:default` rule, which is equally specific; otherwise a disabled
    // default button would still look filled.
    rule(QStringLiteral("QPushButton:disabled"),
         QStringLiteral("color: %1; background-color: %2;").arg(disabledText, disabledFill));

    // Thin scroll bars in the scheme's outline colours, without arrow buttons.
    rule(QStringLiteral("QScrollBar:vertical"),
         QStringLiteral("background: transparent; width: 8px; margin: 0px; border: none;"));
    rule(QStringLiteral("QScrollBar:horizontal"),
         QStringLiteral("background: transparent; height: 8px; margin: 0px; border: none;"));
    // The 8 pixel bar less a 1 pixel margin on each side leaves a 6 pixel handle, and a radius of
    // 3 rounds its ends fully. Changing the bar's width means changing the radius with it.
    rule(QStringLiteral("QScrollBar::handle"),
         QStringLiteral("background-color: %1; border-radius: 3px; margin: 1px;").arg(css(s.outlineVariant)));
    // Without a minimum length the handle would shrink to a sliver in very long content and be
    // hard to grab.
    rule(QStringLiteral("QScrollBar::handle:vertical"), QStringLiteral("min-height: 32px;"));
    rule(QStringLiteral("QScrollBar::handle:horizontal"), QStringLiteral("min-width: 32px;"));
    rule(QStringLiteral("QScrollBar::handle:hover, QScrollBar::handle:pressed"),
         QStringLiteral("background-color: %1;").arg(css(s.outline)));
    rule(QStringLiteral("QScrollBar::add-line, QScrollBar::sub-line"),
         QStringLiteral("width: 0px; height: 0px; border: none; background: none;"));
    // Clears the track on both sides of the handle, so the content behind the transparent bar
    // shows through.
    rule(QStringLiteral("QScrollBar::add-page, QScrollBar::sub-page"), QStringLiteral("background: none;"));

    // After the field rules above, and more specific than their states, so they win in every state.
    rule(QStringLiteral("QLineEdit[bare=\"true\"], QLineEdit[bare=\"true\"]:hover, QLineEdit[bare=\"true\"]:focus, "
                        "QLineEdit[bare=\"true\"]:disabled, QPlainTextEdit[bare=\"true\"], "
                        "QPlainTextEdit[bare=\"true\"]:hover, QPlainTextEdit[bare=\"true\"]:focus, "
                        "QPlainTextEdit[bare=\"true\"]:disabled"),
         QStringLiteral("background: transparent; border: none;"));
    // Qt matches property selectors when it polishes a widget, so the property has to be set
    // before the widget is first styled, or the widget polished again afterwards.
    rule(QStringLiteral("QScrollArea[bare=\"true\"]"), QStringLiteral("background: transparent;"));
    // The states are spelled out because the focus rule for fields sets a padding of its own,
    // which must not return when the editor gains focus.
    rule(QStringLiteral("QPlainTextEdit[bare=\"true\"], QPlainTextEdit[bare=\"true\"]:hover, "
                        "QPlainTextEdit[bare=\"true\"]:focus, QPlainTextEdit[bare=\"true\"]:disabled"),
         QStringLiteral("padding: 0px; margin: 0px;"));

    rule(QStringLiteral("QProgressBar"),
         QStringLiteral("color: %1; background-color: %2; border: none; border-radius: 2px; "
                        "text-align: center;")
             .arg(css(s.onSurface), css(s.surfaceContainerHighest)));
    // Uses the same radius as the bar, so the filled part follows its rounded ends.
    rule(QStringLiteral("QProgressBar::chunk"),
         QStringLiteral("background-color: %1; border-radius: 2px;").arg(css(s.primary)));
    return sheet;
}

} // namespace novarel
