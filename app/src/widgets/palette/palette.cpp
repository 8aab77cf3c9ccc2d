/*
 * Draws a hue ring around a saturation and value square and lets the left button drag either one.
 * A press picks the part by hit test, and moves keep working on that part until the release, even
 * when the pointer leaves it. Each step changes hsv_, writes the resulting colour to the holder
 * and repaints. The ring and square come from cached pixmaps, while the thumbs are drawn afresh
 * from hsv_ at each paint.
 */
#include "widgets/palette/palette.h"

#include "l10n/app_localizations.h"

#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace novarel {

namespace {

constexpr double kTrackWidth = 20;
constexpr double kSquareRadius = 4;
constexpr int kRingSegments = 360;

// A thumb: a black outline of width 5 under a white one of width 3.
void paintThumb(QPainter &p, QPointF centre, double radius) {
    p.setBrush(Qt::NoBrush);
    // Both strokes follow the same circle, so 1 unit of black stays visible on either side of the
    // white and the thumb shows on light and dark colours alike.
    p.setPen(QPen(Qt::black, 5));
    p.drawEllipse(centre, radius, radius);
    p.setPen(QPen(Qt::white, 3));
    p.drawEllipse(centre, radius, radius);
}

QPixmap layer(QSize size, qreal dpr) {
    // The pixmap is sized in device pixels but painted in logical ones: 250 at a ratio of 1.5
    // makes 375 pixels. The fill is needed because a new pixmap's contents are undefined.
    QPixmap pixmap(size * dpr);
    pixmap.setDevicePixelRatio(dpr);
    pixmap.fill(Qt::transparent);
    return pixmap;
}

} // namespace

Palette::Palette(ColorHolder *controller, QWidget *parent)
    : QWidget(parent), controller_(controller), hsv_(hsvOf(controller->value())) {
    setCursor(Qt::PointingHandCursor);
    setContentsMargins(kPaletteOverhang, kPaletteOverhang, kPaletteOverhang, kPaletteOverhang);
    setAccessibleName(AppLocalizations::maybeOf(this) ? AppLocalizations::maybeOf(this)->palette() : QStringLiteral("Palette"));
    // This only repaints, and painting reads hsv_, so a colour set on the holder from elsewhere
    // does not move the thumbs. The holder must not be null and must outlive the drags, which use
    // it unchecked.
    connect(controller_, &ColorHolder::changed, this, qOverload<>(&QWidget::update));
}

PaletteGeometry Palette::boxGeometry() const { return paletteGeometry(QSizeF(contentsRect().size())); }

QPointF Palette::inBox(QPointF widgetPosition) const { return widgetPosition - QPointF(contentsRect().topLeft()); }

void Palette::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    ring_ = QPixmap();
    square_ = QPixmap();
}

const QPixmap &Palette::ring() {
    const qreal dpr = devicePixelRatioF();
    // A resize empties the cache; the ratio is compared as well because a move to another screen
    // can change it without a resize.
    if (!ring_.isNull() && ring_.devicePixelRatio() == dpr) return ring_;
    ring_ = layer(contentsRect().size(), dpr);
    const PaletteGeometry g = boxGeometry();
    const double radius = g.m / 2 - kTrackWidth / 2;
    if (radius <= 0) return ring_;
    QPainter p(&ring_);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF circle(g.centre - QPointF(radius, radius), QSizeF(2 * radius, 2 * radius));
    // Angles here run clockwise on screen, Qt's arcs counter-clockwise in 1/16 degree: arc i
    // starts at i - 0.5 and sweeps -1.5 degrees, that is Qt's -(i - 0.5) sweeping +1.5.
    for (int i = 0; i < kRingSegments; ++i) {
        // Each arc spans 1.5 degrees in steps of 1, so neighbours overlap by half a degree and
        // leave no seams. Flat caps keep an arc from reaching past its ends.
        p.setPen(QPen(QColor::fromHsv(i, 255, 255), kTrackWidth, Qt::SolidLine, Qt::FlatCap));
        p.drawArc(circle, -16 * i + 8, 24);
    }
    return ring_;
}

const QPixmap &Palette::square() {
    const qreal dpr = devicePixelRatioF();
    if (!square_.isNull() && square_.devicePixelRatio() == dpr && squareHue_ == hsv_.hue) return square_;
    square_ = layer(contentsRect().size(), dpr);
    squareHue_ = hsv_.hue;
    const PaletteGeometry g = boxGeometry();
    if (g.s <= 0) return square_;
    const QRectF box(g.centre - QPointF(g.s, g.s), QSizeF(2 * g.s, 2 * g.s));
    QPainterPath shape;
    shape.addRoundedRect(box, kSquareRadius, kSquareRadius);
    QPainter p(&square_);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    QLinearGradient saturation(box.topLeft(), box.topRight());
    saturation.setColorAt(0, Qt::white);
    saturation.setColorAt(1, colorOf({hsv_.hue, 1, 1}));
    p.fillPath(shape, saturation);
    // Black laid over the saturation gradient scales it by the value, so it has to come second.
    // For hue 0, halfway across gives (255, 128, 128), and halfway down darkens that to about
    // (128, 64, 64), which is saturation 0.5 and value 0.5.
    QLinearGradient value(box.topLeft(), box.bottomLeft());
    value.setColorAt(0, Qt::transparent);
    value.setColorAt(1, Qt::black);
    p.fillPath(shape, value);
    return square_;
}

void Palette::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.translate(contentsRect().topLeft());
    p.drawPixmap(0, 0, square());
    p.setRenderHint(QPainter::Antialiasing);
    const PaletteGeometry g = boxGeometry();
    if (g.s > 0) {
        paintThumb(p, QPointF(g.centre.x() + (hsv_.saturation - 0.5) * 2 * g.s, g.centre.y() + (0.5 - hsv_.value) * 2 * g.s), 12);
    }
    // The ring goes over the square's thumb, which can reach into the track: in a box of 250 a
    // corner lies 97 from the centre, and 97 + 12 + 2.5 passes the inner radius of 105.
    p.drawPixmap(0, 0, ring());
    if (g.m / 2 - kTrackWidth / 2 > 0) paintThumb(p, hueToVector(g.centre, hsv_.hue, g.m / 2 - kTrackWidth / 2), 14);
}

void Palette::onStart(QPointF position) {
    // A press that hits neither part leaves none here, so later moves do nothing even if they
    // cross the ring.
    dragging_ = hitPalette(boxGeometry(), position);
    onUpdate(position);
}

void Palette::onUpdate(QPointF position) {
    const PaletteGeometry g = boxGeometry();
    switch (dragging_) {
    case PalettePart::none: return;
    case PalettePart::square: hsv_ = squareToHsv(g, position, hsv_.hue); break;
    case PalettePart::ring: hsv_.hue = vectorToHue(position - g.centre); break;
    }
    handleChange();
}

void Palette::handleChange() {
    controller_->setValue(colorOf(hsv_, controller_->value().alpha()));
    // The holder stays silent when the colour is equal, yet the thumb may have moved: at value 0
    // every hue gives the same black. Hence the repaint of its own.
    update();
}

void Palette::mousePressEvent(QMouseEvent *event) {
    if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
    onStart(inBox(event->position()));
}

void Palette::mouseMoveEvent(QMouseEvent *event) {
    if (!(event->buttons() & Qt::LeftButton)) return QWidget::mouseMoveEvent(event);
    onUpdate(inBox(event->position()));
}

void Palette::mouseReleaseEvent(QMouseEvent *event) {
    if (event->button() != Qt::LeftButton) return QWidget::mouseReleaseEvent(event);
    dragging_ = PalettePart::none;
}

} // namespace novarel
