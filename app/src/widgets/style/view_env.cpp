/*
 * Keeps the view size, text scale and back block in one process-wide store behind static
 * accessors. The size and scale getters ask a plugged-in source first and fall back to the stored
 * value. Setting a value emits `changed`, while plugging in a source or sink emits nothing, so
 * `notifyChanged` has to be called when listeners must react to that.
 */
#include "widgets/style/view_env.h"

#include <QApplication>
#include <QWidget>

#include <algorithm>

namespace novarel {

namespace {
struct Store {
    std::function<QSize()> viewSizeSource;
    std::function<double()> textScaleSource;
    std::function<void(bool)> backBlockSink;
    QSize viewSize;
    double textScale = 1.0;
    bool backBlock = false;
};
Store &envStore() {
    static Store s;
    return s;
}
} // namespace

ViewEnv &ViewEnv::instance() {
    static auto *env = new ViewEnv();
    return *env;
}

QSize ViewEnv::viewSize() {
    // A source that has no size yet (nothing laid out) answers an empty one.
    if (envStore().viewSizeSource) {
        if (const QSize size = envStore().viewSizeSource(); !size.isEmpty()) return size;
    }
    if (envStore().viewSize.isValid() && !envStore().viewSize.isEmpty()) return envStore().viewSize;
    // Nothing told us the size yet: the active window's, or the first top-level window's.
    if (auto *w = QApplication::activeWindow()) return w->size();
    for (auto *w : QApplication::topLevelWidgets()) {
        if (w->isVisible()) return w->size();
    }
    // Wider than 600, so `isMobile()` is false when this fallback answers.
    return QSize(680, 580);
}

double ViewEnv::textScale() {
    const double f = envStore().textScaleSource ? envStore().textScaleSource() : envStore().textScale;
    // Clamped on reading, not on storing: a factor of 2.0 passed to `setTextScale` is kept as it
    // is and read as 1.4.
    return std::clamp(f, 0.8, 1.4);
}

// Stored before the sink and the signal run, so both find the new value in `backBlock()`.
void ViewEnv::setBackBlock(bool on) {
    envStore().backBlock = on;
    if (envStore().backBlockSink) envStore().backBlockSink(on);
    emit instance().changed();
}

bool ViewEnv::backBlock() {
    return envStore().backBlock;
}

void ViewEnv::setViewSizeSource(std::function<QSize()> source) {
    envStore().viewSizeSource = std::move(source);
}
void ViewEnv::setTextScaleSource(std::function<double()> source) {
    envStore().textScaleSource = std::move(source);
}
void ViewEnv::setBackBlockSink(std::function<void(bool)> sink) {
    envStore().backBlockSink = std::move(sink);
}

void ViewEnv::setViewSize(QSize size) {
    envStore().viewSize = size;
    emit instance().changed();
}

void ViewEnv::setTextScale(double factor) {
    envStore().textScale = factor;
    emit instance().changed();
}

} // namespace novarel
