#pragma once
// The one snapshot animator: a subtree of widgets that must scale, turn or fade as a whole is
// grabbed once at the device pixel ratio, painted transformed while the animation runs, and
// the live widgets are shown again when it ends.
#include <QPixmap>
#include <QPointer>
#include <QWidget>

namespace novarel {

// The widget rendered into a pixmap at the device pixel ratio of its screen (sharp on
// high-density screens); works for widgets that are not shown yet.
QPixmap grabAtDevicePixelRatio(QWidget *widget, QSize size = {});

// How a snapshot is drawn: scale and turn about the alignment point, then opacity.
struct SnapshotTransform {
    double scale = 1;
    double turns = 0;
    double opacity = 1;
    double translateX = 0; // in logical pixels
    double translateY = 0;
    bool operator==(const SnapshotTransform &) const = default;
};

// Paints `pixmap` into `rect` with the transform about `origin` (a point in rect's frame).
void paintSnapshot(QPainter &p, const QPixmap &pixmap, const QRectF &rect, const SnapshotTransform &transform,
                   QPointF origin);

// Holds one live child that fills it. While a transform is set the child is hidden and its
// snapshot is painted transformed; clearing it shows the live child again.
class SnapshotBox : public QWidget {
public:
    explicit SnapshotBox(QWidget *parent = nullptr);

    void setChild(QWidget *child);
    QWidget *child() const { return child_; }

    // Starts or updates the transformed drawing (grabs the child on the first call).
    void setTransform(const SnapshotTransform &transform, Qt::Alignment origin = Qt::AlignCenter);
    // Shows the live child again and drops the snapshot.
    void clearTransform();
    bool transforming() const { return !snapshot_.isNull(); }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    QPointer<QWidget> child_;
    QPixmap snapshot_;
    SnapshotTransform transform_;
    Qt::Alignment origin_ = Qt::AlignCenter;
};

} // namespace novarel
