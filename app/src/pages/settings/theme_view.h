#pragma once
// The theme page: theme mode, the primary colour and the colours offered for it, the scheme
// variant, pure black and the text scale. Everything it changes is one ThemeProps record.
#include "models/settings.h"
#include "state/cell.h"
#include "widgets/dialog/dialogs.h"

#include <QPointer>
#include <QSlider>
#include <QWidget>

#include <cstdint>
#include <optional>

class QLabel;
class QVBoxLayout;

namespace novarel {

class ColorHolder;

// ---- Rules of the colour card ----


struct ColorGrid {
    int columns;
    double side;
    bool operator==(const ColorGrid &) const = default;
};
// n = max(3, ceil(W / 96)) squares of (W - 16 (n - 1)) / n, 16 apart.
ColorGrid colorGridFor(double width);
// The colour, the list and the variant at their defaults (mode, pure black and text scale
// play no part).
bool themeColorsAtDefaults(const ThemeProps &props);
// The record after adding a picked colour; none when the list holds that exact value.
std::optional<ThemeProps> themeWithAddedColor(const ThemeProps &props, std::int64_t color);
// The record after deleting a colour: its first entry leaves the list; a deleted selection
// falls back to the default colour while it is listed, else to the system colour.
ThemeProps themeWithDeletedColor(const ThemeProps &props, std::int64_t color);
ThemeProps themeWithResetColors(const ThemeProps &props);
// The text scale label: the scale times 100 rounded half away from zero, then "%".
QString textScaleLabel(double scale);
// "#RRGGBB" of a colour (alpha not shown).
QString paletteLabel(std::int64_t argb);

// ---- Widgets ----

// A section of the theme page: a header with icon, title and actions over the child.
class ItemCard : public QWidget {
    Q_OBJECT
public:
    ItemCard(QWidget *child, const QString &title, const std::string &icon, QList<QWidget *> actions,
             QWidget *parent = nullptr);
};

class _ThemeModeItem : public QWidget {
    Q_OBJECT
public:
    explicit _ThemeModeItem(state::Container &cells, QWidget *parent = nullptr);

private:
    void rebuild();
    state::Container &cells_;
    QVBoxLayout *layout_;
    QWidget *content_ = nullptr;
    state::Subscription watch_;
};

// Lays out the colour squares n to a row, 16 apart, as colorGridFor says.
class ColorGridView : public QWidget {
    Q_OBJECT
public:
    explicit ColorGridView(QWidget *parent = nullptr);
    void setItems(QList<QWidget *> items);
    const QList<QWidget *> &items() const { return items_; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void place();
    QList<QWidget *> items_;
};

class _PrimaryColorItem : public QWidget {
    Q_OBJECT
public:
    explicit _PrimaryColorItem(state::Container &cells, QWidget *parent = nullptr);

    std::optional<std::int64_t> deletingColor() const { return deletingColor_; }
    void setDeletingColor(std::optional<std::int64_t> color);
    // Turns delete mode off; true when it was on (the page's back action then stays).
    bool leaveDeleteMode();
    ColorGridView *grid() const { return grid_; }

    void _handleAdd();
    void _handleDel();
    void _handleReset();
    void _handleChangeSchemeVariant();
    static QString _getSchemeVariantLabel(SchemeVariant variant);

private:
    void rebuild();
    void pick(std::optional<std::int64_t> color);
    state::Container &cells_;
    std::optional<std::int64_t> deletingColor_;
    QVBoxLayout *layout_;
    QWidget *content_ = nullptr;
    ColorGridView *grid_ = nullptr;
    state::Subscription watch_;
};

// The text scale slider: a gapped track 16 high and a bar-shaped thumb.
class ScaleSlider : public QSlider {
    Q_OBJECT
public:
    explicit ScaleSlider(QWidget *parent = nullptr);
    static constexpr int resolution = 1000; // steps per unit of scale
    QSize sizeHint() const override { return {200, 44}; }

protected:
    void paintEvent(QPaintEvent *event) override;
};

class _TextScaleFactorItem : public QWidget {
    Q_OBJECT
public:
    explicit _TextScaleFactorItem(state::Container &cells, QWidget *parent = nullptr);
    ScaleSlider *slider() const { return slider_; }

private:
    void sync();
    state::Container &cells_;
    ScaleSlider *slider_ = nullptr;
    QWidget *mask_ = nullptr;
    QWidget *activate_ = nullptr;
    QLabel *label_ = nullptr;
    state::Subscription watch_;
};

// Picks a colour; closes with its 32-bit ARGB value (qint64), or with nothing.
class _PaletteDialog : public CommonDialog {
    Q_OBJECT
public:
    _PaletteDialog(QWidget *parent = nullptr);
    ColorHolder *holder() const { return holder_; }

private:
    _PaletteDialog(QWidget *content, ColorHolder *holder, QList<QWidget *> actions);
    ColorHolder *holder_;
};

class ThemeView : public QWidget {
    Q_OBJECT
public:
    explicit ThemeView(state::Container &cells, QWidget *parent = nullptr);
    _PrimaryColorItem *colorItem() const { return colorItem_; }

protected:
    void changeEvent(QEvent *event) override;

private:
    void rebuild();
    state::Container &cells_;
    QWidget *scaffold_ = nullptr;
    _PrimaryColorItem *colorItem_ = nullptr;
};

} // namespace novarel
