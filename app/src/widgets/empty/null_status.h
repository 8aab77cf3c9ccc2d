#pragma once
// What a screen shows when its list is empty: an illustration in a star-shaped frame and a
// label. The illustrations are SVG assets painted in four placeholder colours that the
// current theme replaces.
#include "common/color/color_scheme.h"

#include <QPainterPath>
#include <QRectF>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;

namespace novarel {

// The SVG text with the placeholder colours replaced, case-sensitively and in this order:
// "#E8DEF8" by the secondary container, "#6750A4" by the primary, "#FDF7FF" by the surface and
// "#C4C7C5" by the outline variant, each as "#" and six lower-case hex digits (so a colour
// put in is never matched by a later step).
QString recolorSvg(QString svg, const ColorScheme &scheme);

// The star frame of an illustration.
struct StarFrame {
    uint32_t ColorScheme::*color;
    int points;
    double innerRadiusRatio;
    double pointRounding;
    double valleyRounding;
    double squash;
    double rotation; // degrees
};

// A rounded star in `box`: `points` tips on the outer radius, valleys on `innerRadiusRatio` of
// it; each corner is rounded by the given fraction of its half-edge; `squash` pulls the
// rounding toward a circle-like smoothness.
QPainterPath roundedStarPath(const QRectF &box, const StarFrame &frame);

// Draws the asset at `path` (a resource path), recoloured for the widget's scheme, at its own
// size. Empty 200 by 200 box until loaded; the error icon when the asset cannot be loaded.
class ThemeAwareSvg : public QWidget {
    Q_OBJECT
public:
    explicit ThemeAwareSvg(QString path, QWidget *parent = nullptr);
    QSize sizeHint() const override;
    bool failed() const { return failed_; }
    // The recoloured text as last drawn (for checks); empty when the asset failed.
    const QString &recolored() const { return recolored_; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void load();
    QString path_;
    QString source_;
    QString recolored_;
    QSize size_{200, 200};
    bool failed_ = false;
};

enum class EmptyIllustration { proxy, log, data, rule, connection };

// The asset path and frame of an illustration.
QString illustrationAsset(EmptyIllustration which);
StarFrame illustrationFrame(EmptyIllustration which);

class Illustration : public QWidget {
    Q_OBJECT
public:
    explicit Illustration(EmptyIllustration which, QWidget *parent = nullptr);
    QSize sizeHint() const override;
    ThemeAwareSvg *picture() const { return svg_; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    EmptyIllustration which_;
    ThemeAwareSvg *svg_;
};

// The illustration, a gap of 16 and the label (medium title, bold, at 80 % opacity), placed a
// quarter of the way from the centre to the top.
class NullStatus : public QWidget {
    Q_OBJECT
public:
    NullStatus(const QString &label, EmptyIllustration illustration, QWidget *parent = nullptr);
    // The label is read again on every change of language.
    NullStatus(std::function<QString()> label, EmptyIllustration illustration, QWidget *parent = nullptr);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void place();
    QWidget *column_;
    QLabel *text_ = nullptr;
};

} // namespace novarel
