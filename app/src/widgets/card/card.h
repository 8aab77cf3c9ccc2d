#pragma once
// The app's clickable card and its choice-card variants, the card header and the label/value
// row of the order pages. The card's state colours are how selection looks across the app,
// so they live in one pure table that widgets and item delegates both paint from.
#include "common/color/color_scheme.h"

#include "widgets/button/buttons.h"

#include <QAbstractButton>
#include <QColor>
#include <QRectF>
#include <QString>

#include <functional>
#include <optional>
#include <string>

class QPainter;
class QPainterPath;
class QStyleOptionViewItem;

class QLabel;

namespace novarel {

enum class CommonCardType { plain, filled };

struct CardColors {
    QColor background;
    QColor foreground;
    std::optional<QColor> border; // none: no border at all
};

inline constexpr double kCommonCardRadius = 14;

// The card's colours; `active` is hovered, focused or pressed. Background and foreground do
// not depend on `active`.
CardColors commonCardColors(const ColorScheme &scheme, CommonCardType type, bool selected, bool active);

// The card's rounded-superellipse outline in `rect`.
QPainterPath cardShape(const QRectF &rect, double radius = kCommonCardRadius);

// Paints the card surface (background and 1-wide border) into `rect`; shared by the widget
// and by delegates of long lists, which have no widget per card.
void paintCommonCard(QPainter &p, const QRectF &rect, const ColorScheme &scheme, CommonCardType type,
                     bool selected, bool active, double radius = kCommonCardRadius);
// The same for a delegate row: hover, focus and press come from the option's state.
void paintCommonCard(QPainter &p, const QStyleOptionViewItem &option, const ColorScheme &scheme,
                     CommonCardType type, bool selected, double radius = kCommonCardRadius);

struct CommonCardProps {
    QWidget *child = nullptr;
    std::function<void()> onPressed; // none: the card is disabled
    bool isSelected = false;
    CommonCardType type = CommonCardType::plain;
    std::optional<double> radius;    // 14 when absent
    QWidget *selectWidget = nullptr; // laid over the whole card while selected
    bool enterAnimated = false;
};

class CommonCard : public PaintedControl {
    Q_OBJECT
public:
    explicit CommonCard(CommonCardProps props, QWidget *parent = nullptr);
    // The card as it is placed: wrapped in the one-shot fade-and-scale entrance when
    // `enterAnimated` is set, the card itself otherwise.
    static QWidget *create(CommonCardProps props, QWidget *parent = nullptr);

    void setSelected(bool selected);
    bool isSelected() const { return props_.isSelected; }
    CommonCardType type() const { return props_.type; }
    QWidget *child() const { return props_.child; }
    QWidget *selectWidget() const { return props_.selectWidget; }
    // Hovered, focused or pressed, as the border shows it.
    bool isActive() const;
    CardColors colors() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

private:
    void applyForeground();
    CommonCardProps props_;
    bool hovered_ = false;
};

// The selection mark laid over selected colour tiles: a check of 16 in a circle, inset 4.
class SelectIcon : public QWidget {
    Q_OBJECT
public:
    explicit SelectIcon(QWidget *parent = nullptr);
    QSize sizeHint() const override { return {24, 24}; }

protected:
    void paintEvent(QPaintEvent *event) override;
};

// A Material icon by name in an explicit colour, or else in the icon role of the card or tile
// it sits on (setIconRole), or else in the text colour.
class IconView : public QWidget {
    Q_OBJECT
public:
    IconView(std::string name, double size, std::optional<QColor> color = std::nullopt, QWidget *parent = nullptr);
    void setColor(std::optional<QColor> color);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    std::string name_;
    double size_;
    std::optional<QColor> color_; // none: the icon role around it, or the foreground
};

struct Info {
    QString label;
    std::string iconData;
};

class SettingInfoCard : public CommonCard {
    Q_OBJECT
public:
    SettingInfoCard(const Info &info, bool isSelected, std::function<void()> onPressed, QWidget *parent = nullptr);
};

class SettingTextCard : public CommonCard {
    Q_OBJECT
public:
    SettingTextCard(const QString &text, bool isSelected, std::function<void()> onPressed, QWidget *parent = nullptr);
};

class InfoHeader : public QWidget {
    Q_OBJECT
public:
    InfoHeader(const Info &info, QList<QWidget *> actions, QWidget *parent = nullptr);
};

class InfoRow : public QWidget {
    Q_OBJECT
public:
    InfoRow(const QString &label, const QString &value, bool highlight = false, QWidget *trailing = nullptr,
            QWidget *parent = nullptr);
    QLabel *valueLabel() const { return value_; }

private:
    QLabel *value_ = nullptr;
};

} // namespace novarel
