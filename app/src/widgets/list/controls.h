#pragma once
// The compact selection controls: an animated switch, a radio that can be toggled off and the
// round check box. Each is drawn by a paint function that item delegates call as well.
#include "common/color/color_scheme.h"
#include "motion/animation.h"
#include "widgets/button/buttons.h"

#include <QAbstractButton>
#include <QRectF>

#include <functional>

class QPainter;

namespace novarel {

struct SwitchStyle {
    QSizeF track{52, 32};
    double offThumb = 16;
    double onThumb = 24;
    double border = 2;
    std::chrono::milliseconds duration{200};
};
inline const SwitchStyle kSwitchStyle{};

struct RadioStyle {
    double size = 20;       // outer circle
    double dot = 10;        // inner dot when selected
    double border = 2;
    double compactTarget = 20; // shrink-wrapped, compact: no extra target around the circle
    double target = 40;
};
inline const RadioStyle kRadioStyle{};

struct CheckBoxStyle {
    double border = 2;
    double squareRadius = 2; // the corners of the square form
};
inline const CheckBoxStyle kCheckBoxStyle{};

// t: 0 off .. 1 on. The switch is centred in rect.
void paintSwitch(QPainter &p, const QRectF &rect, double t, const ColorScheme &scheme, bool enabled = true);
// t: 0 unselected .. 1 selected.
void paintRadio(QPainter &p, const QRectF &rect, double t, const ColorScheme &scheme, bool enabled = true);
// The app's own check box is round; a form's plain check box ("Remember me") is the square
// one of the Material style.
enum class CheckBoxShape { round, square };

// A check box filling the smaller side of rect.
void paintCheckBox(QPainter &p, const QRectF &rect, bool checked, const ColorScheme &scheme, bool enabled = true,
                   CheckBoxShape shape = CheckBoxShape::round);

// The animated switch. A click flips the shown value and reports the new one through
// `toggled`; the owner decides what is shown (setValue).
class CommonSwitch : public PaintedControl {
    Q_OBJECT
public:
    explicit CommonSwitch(bool value = false, QWidget *parent = nullptr);
    void setValue(bool value);
    bool value() const { return isChecked(); }
    double progress() const { return animation_.value(); }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void checkStateSet() override;
    void nextCheckState() override;

private:
    Animation animation_;
};

// A radio for one value of a group: selected when the group's value is its own; a click on
// a selected radio that is toggleable clears the group's value.
class CommonRadio : public PaintedControl {
    Q_OBJECT
public:
    explicit CommonRadio(bool selected = false, bool toggleable = true, QWidget *parent = nullptr);
    void setSelected(bool selected);
    bool selected() const { return isChecked(); }
    QSize sizeHint() const override;

signals:
    // The new selection after a click: true selects this radio, false clears it.
    void changedByUser(bool selected);

protected:
    void paintEvent(QPaintEvent *event) override;
    void nextCheckState() override;

private:
    bool toggleable_;
    Animation animation_;
};

// The app's round check box (24 by 24 where rows show it). Its owner holds the value: a
// click, a click on its text or Space report the wanted value through changedByUser and the
// owner writes it back with setValue. With a text (setText) the text is part of the control,
// so a click on it ticks the box too, and it names the box for a screen reader.
class CommonCheckBox : public PaintedControl {
    Q_OBJECT
public:
    explicit CommonCheckBox(bool value = false, QWidget *parent = nullptr);
    void setValue(bool value);
    bool value() const { return isChecked(); }
    void setShape(CheckBoxShape shape);
    CheckBoxShape shape() const { return shape_; }
    QSize sizeHint() const override;

signals:
    void changedByUser(bool value);

protected:
    void paintEvent(QPaintEvent *event) override;
    void nextCheckState() override;

private:
    CheckBoxShape shape_ = CheckBoxShape::round;
};

} // namespace novarel
