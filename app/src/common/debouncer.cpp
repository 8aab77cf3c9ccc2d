/*
 * Holds back or thins out calls by keeping one single-shot timer per tag in a map. A debounced
 * call replaces the tag's timer, while a throttled one is dropped as long as that timer stands.
 * When a timer fires, its entry is removed, which frees the tag.
 */
#include "common/debouncer.h"

#include <QTimer>

namespace novarel {

namespace {

std::unique_ptr<QTimer> oneShot(std::chrono::milliseconds duration) {
    auto timer = std::make_unique<QTimer>();
    timer->setSingleShot(true);
    // Qt's default coarse timer may be off by about 5%, some 30 ms on a 600 ms wait.
    timer->setTimerType(Qt::PreciseTimer);
    timer->setInterval(duration);
    return timer;
}

// A timer must not be deleted inside its own timeout signal.
void dispose(std::unique_ptr<QTimer> timer) {
    if (!timer) return;
    timer->stop();
    timer.release()->deleteLater();
}

} // namespace

// Defined here because deleting the map's timers needs the full QTimer type, which the header only
// declares.
Debouncer::Debouncer() = default;
Debouncer::~Debouncer() = default;

void Debouncer::call(FunctionTag tag, std::function<void()> operation, std::chrono::milliseconds duration) {
    if (auto it = timers_.find(tag); it != timers_.end()) {
        dispose(std::move(it->second));
        timers_.erase(it);
    }
    // The wait starts over with each call: calls at 0, 200 and 400 ms with 600 ms run once, at
    // 1000 ms.
    auto timer = oneShot(duration);
    QObject::connect(timer.get(), &QTimer::timeout, [this, tag, operation = std::move(operation)]() {
        // The entry goes first, so the operation may schedule the same tag again.
        if (auto it = timers_.find(tag); it != timers_.end()) {
            dispose(std::move(it->second));
            timers_.erase(it);
        }
        operation();
    });
    timer->start();
    timers_[tag] = std::move(timer);
}

bool Debouncer::isPending(FunctionTag tag) const { return timers_.count(tag) != 0; }

void Debouncer::cancel(FunctionTag tag) {
    if (auto it = timers_.find(tag); it != timers_.end()) {
        dispose(std::move(it->second));
        timers_.erase(it);
    }
}

Throttler::Throttler() = default;
Throttler::~Throttler() = default;

bool Throttler::call(FunctionTag tag, std::function<void()> operation, std::chrono::milliseconds duration,
                     bool fire) {
    // The entry alone proves nothing, as cancel() leaves a null slot behind.
    if (auto it = timers_.find(tag); it != timers_.end() && it->second) return true;
    auto timer = oneShot(duration);
    if (fire) {
        QObject::connect(timer.get(), &QTimer::timeout, [this, tag]() { release(tag); });
    } else {
        QObject::connect(timer.get(), &QTimer::timeout, [this, tag, operation]() {
            // Runs before the release, so a call it makes with the same tag is dropped.
            operation();
            release(tag);
        });
    }
    timer->start();
    timers_[tag] = std::move(timer);
    // The timer is stored by now, so a nested call with this tag is dropped too.
    if (fire) operation();
    return false;
}

void Throttler::cancel() {
    auto &slot = timers_[FunctionTag::renderPause];
    dispose(std::move(slot));
}

void Throttler::release(FunctionTag tag) {
    if (auto it = timers_.find(tag); it != timers_.end()) {
        dispose(std::move(it->second));
        timers_.erase(it);
    }
}

Debouncer &debouncer() {
    static auto *instance = new Debouncer(); // never destroyed: timers may outlive static teardown
    return *instance;
}

Throttler &throttler() {
    static auto *instance = new Throttler();
    return *instance;
}

} // namespace novarel
