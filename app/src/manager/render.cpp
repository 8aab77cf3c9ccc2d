#include "manager/render.h"

#include "common/common_print.h"
#include "common/debouncer.h"
#include "widgets/motion/animation.h"

#include <QWidget>

namespace novarel {

Render &Render::instance() {
    static Render render;
    return render;
}

void Render::attach(QWidget *window) { window_ = window; }

void Render::pause() {
    // The throttle keeps the first request's moment; later ones are dropped while it waits.
    throttler().call(FunctionTag::renderPause, [this] { actualPause(); }, std::chrono::seconds(5));
}

void Render::resume() {
    throttler().cancel();
    if (!paused_) return;
    paused_ = false;
    if (window_) {
        window_->setUpdatesEnabled(true);
        window_->update();
    }
    for (const auto &animation : held_)
        if (animation && animation->state() == QAbstractAnimation::Paused) animation->resume();
    held_.clear();
    Ticker::instance().setPaused(false);
    emit pausedChanged(false);
    log(QStringLiteral("resume"));
}

void Render::active() {
    resume();
    pause();
}

void Render::actualPause() {
    if (paused_) return;
    paused_ = true;
    if (window_) {
        window_->setUpdatesEnabled(false);
        for (QAbstractAnimation *animation : window_->findChildren<QAbstractAnimation *>()) {
            if (animation->state() != QAbstractAnimation::Running) continue;
            animation->pause();
            held_.append(animation);
        }
    }
    // The components' animations take no frames while paused.
    Ticker::instance().setPaused(true);
    emit pausedChanged(true);
    log(QStringLiteral("pause"));
}

void Render::log(const QString &line) {
    if (logger_) logger_(line);
    else commonPrint().log(line);
}

} // namespace novarel
