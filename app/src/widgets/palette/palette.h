#pragma once
// The colour picker: a hue ring around a saturation/value square. It reads its colour holder
// once, then its own hue, saturation and value stay authoritative; every change the user
// makes is written back with the holder's alpha kept.
#include "widgets/palette/palette_geometry.h"

#include <QColor>
#include <QObject>
#include <QPixmap>
#include <QWidget>

namespace novarel {

// An observable colour: the palette dialog's value.
class ColorHolder : public QObject {
    Q_OBJECT
public:
    explicit ColorHolder(QColor value, QObject *parent = nullptr) : QObject(parent), value_(value) {}
    QColor value() const { return value_; }
    void setValue(QColor value) {
        if (value == value_) return;
        value_ = value;
        emit changed(value_);
    }

signals:
    void changed(QColor value);

private:
    QColor value_;
};

// The ring and square fill the contents rectangle; the thumbs reach past it by up to
// kPaletteOverhang, which the widget keeps as its contents margins so they are not cut.
inline constexpr int kPaletteOverhang = 8;

class Palette : public QWidget {
    Q_OBJECT
public:
    explicit Palette(ColorHolder *controller, QWidget *parent = nullptr);
    // The widget's size for a palette box of `box`.
    static QSize sizeFor(QSize box) { return box + QSize(2 * kPaletteOverhang, 2 * kPaletteOverhang); }

    Hsv hsv() const { return hsv_; }
    // Which part the press in progress works on (none when idle).
    PalettePart dragging() const { return dragging_; }
    QSize sizeHint() const override { return sizeFor({250, 250}); }

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void onStart(QPointF position);
    void onUpdate(QPointF position);
    void handleChange();
    // The geometry of the contents rectangle, in its own coordinates.
    PaletteGeometry boxGeometry() const;
    QPointF inBox(QPointF widgetPosition) const;
    const QPixmap &ring();
    const QPixmap &square();

    ColorHolder *controller_;
    Hsv hsv_;
    PalettePart dragging_ = PalettePart::none;
    // The ring depends on the size alone; the square also on the hue.
    QPixmap ring_;
    QPixmap square_;
    double squareHue_ = -1;
};

} // namespace novarel
