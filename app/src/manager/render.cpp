#include "manager/render.h"

#include "common/common_print.h"
#include "common/debouncer.h"
#include "motion/animation.h"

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
    if (window_) window_->setUpdatesEnabled(false);
    // Every animation of the app runs on the frame clock: none takes a frame while paused.
    Ticker::instance().setPaused(true);
    emit pausedChanged(true);
    log(QStringLiteral("pause"));
}

void Render::log(const QString &line) {
    if (logger_) logger_(line);
    else commonPrint().log(line);
}

} // namespace novarel
