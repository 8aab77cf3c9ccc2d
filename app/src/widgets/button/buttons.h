#pragma once
// The app's buttons, painted by themselves from a style table: icon buttons, text buttons
// and filled buttons; and the two compact themes that shrink the buttons below them.
#include "widgets/text/window_retexting.h"

#include <QAbstractButton>
#include <QMargins>
#include <QPointer>

#include <cstdint>
#include <string>

namespace novarel {

struct ColorScheme;

struct IconButtonStyle {
    int size = 40;       // the round target
    int iconSize = 24;
    int compactPadding = 4; // left and right, under CommonMinIconButtonTheme
    double compactIconSize = 20; // through ap
};
inline const IconButtonStyle kIconButtonStyle{};

struct TextButtonStyle {
    int height = 40;
    int paddingX = 12;
    int radius = 20;
};
inline const TextButtonStyle kTextButtonStyle{};

struct FilledButtonStyle {
    int height = 40;
    int paddingX = 24;
    int compactPaddingX = 8; // under CommonMinFilledButtonTheme
    int compactHeight = 32;
    int radius = 20;
    int iconSize = 18; // a leading icon, with iconGap before the text
    int iconGap = 8;
    int outline = 1;
};
inline const FilledButtonStyle kFilledButtonStyle{};

// What every control that paints itself as something to press shares (buttons, cards, chips,
// switches, the home page's segments): Return and Enter press it as Space does, as the
// desktop's keyboard convention wants; a QAbstractButton alone answers Space only.
class PaintedControl : public QAbstractButton {
    Q_OBJECT
protected:
    explicit PaintedControl(QWidget *parent = nullptr) : QAbstractButton(parent) {}
    void keyPressEvent(QKeyEvent *event) override;
};

// What the three buttons share: the hand cursor, the accessible name, the hover that their
// state layer shows, the focus ring and Enter as a press.
class PaintedButton : public PaintedControl {
    Q_OBJECT
protected:
    PaintedButton(const QString &accessibleName, Qt::FocusPolicy focus, QWidget *parent);
    bool hovered() const { return hovered_; }
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    bool hovered_ = false;
};

class IconButton : public PaintedButton {
    Q_OBJECT
public:
    IconButton(std::string icon, const QString &accessibleName, QWidget *parent = nullptr);
    // Named and tipped with the catalogue text, in the current language after every change.
    IconButton(std::string icon, CatalogueText name, QWidget *parent = nullptr);
    void setIconName(std::string icon);
    const std::string &iconName() const { return icon_; }
    // The filled tonal look: a secondary-container circle behind the icon.
    void setFilledTonal(bool tonal);
    bool filledTonal() const { return tonal_; }
    // A widget drawn in the icon's place, centred at the icon's size (a progress ring, a
    // turning arrow); the button keeps the input. Null brings the icon back; the button owns
    // what it is given.
    void setContent(QWidget *content);
    QWidget *content() const { return content_; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    double iconSize() const;
    void placeContent();
    std::string icon_;
    bool tonal_ = false;
    QPointer<QWidget> content_;
};

class TextButton : public PaintedButton {
    Q_OBJECT
public:
    explicit TextButton(const QString &text, QWidget *parent = nullptr);
    // Reads and is read as the catalogue text, in the current language after every change.
    explicit TextButton(CatalogueText text, QWidget *parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
};

// What a button paints: its fill (none for a text button) and its label, as ARGB.
struct ButtonInk {
    std::uint32_t fill = 0;
    std::uint32_t content = 0;
};
ButtonInk filledButtonInk(const ColorScheme &scheme, bool tonal, bool enabled);
ButtonInk textButtonInk(const ColorScheme &scheme, bool enabled);
// An outlined button has no fill of its own: its label is read against `under`, the role of
// the surface it sits on.
ButtonInk outlinedButtonInk(const ColorScheme &scheme, std::uint32_t ColorScheme::*under, bool enabled);

class FilledButton : public PaintedButton {
    Q_OBJECT
public:
    explicit FilledButton(const QString &text, QWidget *parent = nullptr);
    // Reads and is read as the catalogue text, in the current language after every change.
    explicit FilledButton(CatalogueText text, QWidget *parent = nullptr);
    // The tonal look: secondary-container colours instead of the primary ones.
    void setTonal(bool tonal);
    bool tonal() const { return tonal_; }
    // The outlined look: no fill and an outline border, the text in the colour that reads on
    // the surface below (outlinedButtonInk).
    void setOutlined(bool outlined);
    bool outlined() const { return outlined_; }
    // An icon before the text; empty for none.
    void setIconName(std::string icon);
    const std::string &iconName() const { return icon_; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    bool tonal_ = false;
    bool outlined_ = false;
    std::string icon_;
};

// Filled buttons below it get 8 on the left and right, no vertical insets and a compact
// height; icon buttons below the other get 4 on the left and right and an icon of ap(20).
class CommonMinFilledButtonTheme : public QWidget {
public:
    explicit CommonMinFilledButtonTheme(QWidget *child, QWidget *parent = nullptr);
};
class CommonMinIconButtonTheme : public QWidget {
public:
    explicit CommonMinIconButtonTheme(QWidget *child, QWidget *parent = nullptr);
};

bool underCompactFilledTheme(const QWidget *widget);
bool underCompactIconTheme(const QWidget *widget);

} // namespace novarel
