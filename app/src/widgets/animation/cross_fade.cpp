#include "widgets/animation/cross_fade.h"

#include "motion/snapshot.h"

#include <QEvent>
#include <QPainter>

namespace novarel {

CrossFade *CrossFade::start(QWidget *host, tokens::Motion motion) {
    if (!host || !host->isVisible() || host->size().isEmpty()) return nullptr;
    // The picture is taken with a running fade on top, so the new fade starts where the eye is.
    QPixmap picture = grabAtDevicePixelRatio(host);
    for (auto *earlier : host->findChildren<QWidget *>(QStringLiteral("crossFade"), Qt::FindDirectChildrenOnly)) {
        earlier->hide();
        earlier->deleteLater();
    }
    return new CrossFade(host, std::move(picture), motion);
}

CrossFade::CrossFade(QWidget *host, QPixmap picture, tokens::Motion motion)
    : QWidget(host), picture_(std::move(picture)), curve_(motion.curve), animation_(motion.duration) {
    setObjectName(QStringLiteral("crossFade"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
    setGeometry(host->rect());
    host->installEventFilter(this);
    animation_.onTick([this] { update(); });
    animation_.onStatus([this](AnimationStatus status) {
        if (status == AnimationStatus::completed) {
            hide();
            deleteLater();
        }
    });
    raise();
    show();
    animation_.forward();
}

double CrossFade::opacity() const { return 1.0 - curve_.transform(animation_.value()); }

void CrossFade::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setOpacity(opacity());
    painter.drawPixmap(0, 0, picture_);
}

bool CrossFade::eventFilter(QObject *watched, QEvent *event) {
    // A resize of the window mid-fade: the old picture no longer fits, so it goes.
    if (watched == parent() && event->type() == QEvent::Resize) {
        hide();
        deleteLater();
    }
    return false;
}

} // namespace novarel
