/*
 * Replaces a live child widget by a picture of it while a transform is active. The first
 * setTransform() grabs the child and hides it; later calls only change how that picture is
 * painted, and clearTransform() drops it and shows the child again. A non-null snapshot_ marks the
 * transformed state, which the other steps test.
 */
#include "motion/snapshot.h"

#include <QPainter>
#include <QResizeEvent>
#include <QScreen>
#include <QWindow>

namespace novarel {

QPixmap grabAtDevicePixelRatio(QWidget *widget, QSize size) {
    if (size.isEmpty()) size = widget->size();
    const qreal dpr = widget->devicePixelRatioF();
    // Sized in device pixels: 100 x 50 at a ratio of 2 gives 200 x 100, and the ratio set next
    // makes it draw as 100 x 50 again.
    QPixmap pixmap(size * dpr);
    pixmap.setDevicePixelRatio(dpr);
    pixmap.fill(Qt::transparent);
    // DrawWindowBackground is left out so that unpainted parts stay transparent.
    widget->render(&pixmap, QPoint(), QRegion(QRect(QPoint(), size)), QWidget::DrawChildren);
    return pixmap;
}

void paintSnapshot(QPainter &p, const QPixmap &pixmap, const QRectF &rect, const SnapshotTransform &t,
                   QPointF origin) {
    if (t.opacity <= 0 || t.scale <= 0) return;
    p.save();
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.setRenderHint(QPainter::Antialiasing);
    p.setOpacity(p.opacity() * std::min(t.opacity, 1.0));
    p.translate(rect.topLeft() + origin + QPointF(t.translateX, t.translateY));
    if (t.turns != 0) p.rotate(t.turns * 360.0);
    p.scale(t.scale, t.scale);
    // The calls act on a point in reverse order: move the origin to 0, scale, rotate, then place
    // it in rect. Scaling and turning thus leave the origin point fixed.
    p.translate(-origin);
    p.drawPixmap(QRectF(QPointF(), rect.size()), pixmap, QRectF(pixmap.rect()));
    p.restore();
}

SnapshotBox::SnapshotBox(QWidget *parent) : QWidget(parent) {}

void SnapshotBox::setChild(QWidget *child) {
    if (child_ == child) return;
    // The box deletes the child it replaces; deleteLater() waits for the event loop, so the old
    // child may be the one whose event led here.
    if (child_) child_->hide(), child_->deleteLater();
    child_ = child;
    if (child) {
        child->setParent(this);
        child->setGeometry(rect());
        child->setVisible(snapshot_.isNull());
    }
    updateGeometry();
}

void SnapshotBox::setTransform(const SnapshotTransform &transform, Qt::Alignment origin) {
    if (snapshot_.isNull() && child_) {
        child_->setGeometry(rect());
        snapshot_ = grabAtDevicePixelRatio(child_, size());
        child_->hide();
    }
    if (transform == transform_ && origin == origin_) return;
    transform_ = transform;
    origin_ = origin;
    update();
}

void SnapshotBox::clearTransform() {
    transform_ = {};
    if (snapshot_.isNull()) return;
    snapshot_ = QPixmap();
    if (child_) child_->show();
    update();
}

QSize SnapshotBox::sizeHint() const { return child_ ? child_->sizeHint() : QSize(); }
QSize SnapshotBox::minimumSizeHint() const { return child_ ? child_->minimumSizeHint() : QSize(); }

void SnapshotBox::resizeEvent(QResizeEvent *event) {
    if (child_) child_->setGeometry(QRect(QPoint(), event->size()));
    // A size change during the animation makes the old picture wrong: take a fresh one.
    if (!snapshot_.isNull() && child_) {
        child_->show();
        snapshot_ = grabAtDevicePixelRatio(child_, size());
        child_->hide();
    }
}

void SnapshotBox::paintEvent(QPaintEvent *) {
    if (snapshot_.isNull()) return;
    QPainter p(this);
    QPointF origin;
    const QSizeF s = size();
    // An alignment with neither the left nor the right flag, such as a centred one, falls to the
    // middle.
    origin.setX(origin_ & Qt::AlignLeft ? 0 : origin_ & Qt::AlignRight ? s.width() : s.width() / 2);
    origin.setY(origin_ & Qt::AlignTop ? 0 : origin_ & Qt::AlignBottom ? s.height() : s.height() / 2);
    paintSnapshot(p, snapshot_, QRectF(rect()), transform_, origin);
}

} // namespace novarel
