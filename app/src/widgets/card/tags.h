#pragma once
// The app's chip and its two coloured tags.
#include "common/color/color_scheme.h"

#include "widgets/button/buttons.h"

#include <QAbstractButton>
#include <QColor>
#include <QFont>
#include <QWidget>

#include <functional>
#include <optional>
#include <string>

namespace novarel {

enum class ChipType { action, delete_ };

struct CommonChipProps {
    QString label;
    std::function<void()> onPressed;
    ChipType type = ChipType::action;
    std::optional<std::string> avatar; // icon name
    std::optional<QFont> labelStyle;
};

// An action chip (the whole chip presses) or a chip with a delete button (only the button
// presses). Label insets 4 left and right.
class CommonChip : public PaintedControl {
    Q_OBJECT
public:
    explicit CommonChip(CommonChipProps props, QWidget *parent = nullptr);
    QSize sizeHint() const override;
    // Where the delete button is, for a delete chip; empty otherwise.
    QRect deleteRect() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    bool hitButton(const QPoint &pos) const override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    QFont font() const;
    CommonChipProps props_;
    bool hovered_ = false;
};

class StatusTag : public QWidget {
    Q_OBJECT
public:
    StatusTag(const QString &label, QColor background, QColor textColor, QWidget *parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QFont font() const;
    QString label_;
    QColor background_, text_;
};

struct TagColors {
    QColor background;
    QColor text;
};
// Ten or fewer in stock (zero and negative counts too) warn in the error colours.
TagColors stockTagColors(const ColorScheme &scheme, int count);

class StockTag : public QWidget {
    Q_OBJECT
public:
    explicit StockTag(int count, QWidget *parent = nullptr);
    QSize sizeHint() const override;
    QString text() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    QFont font() const;
    int count_;
};

} // namespace novarel
