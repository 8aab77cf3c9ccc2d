/*
 * Runs animations from one shared 16 ms timer. An Animation enters the ticker's active list when
 * start() begins a run and leaves it when the run ends, is stopped, muted or destroyed; the timer
 * runs only while that list has entries and the clock is neither paused nor manual. Each frame
 * passes the clock time to tick(), which derives the value from the time since startTime_ and not
 * from a count of frames, so late frames do not slow a run. The value is reported before the
 * status.
 */
#include "motion/animation.h"

#include <QElapsedTimer>

#include <algorithm>
#include <cmath>

namespace novarel {

namespace {
QElapsedTimer &clock() {
    static QElapsedTimer timer = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return timer;
}
} // namespace

Ticker &Ticker::instance() {
    static auto *ticker = new Ticker(); // lives as long as the process; never destroyed with the loop
    return *ticker;
}

Ticker::Ticker() {
    timer_.setTimerType(Qt::PreciseTimer);
    timer_.setInterval(16);
    connect(&timer_, &QTimer::timeout, this, &Ticker::frame);
}

std::int64_t Ticker::now() const { return manual_ ? manualNow_ : clock().elapsed(); }

void Ticker::setPaused(bool paused) {
    if (paused_ == paused) return;
    paused_ = paused;
    if (!paused) {
        // Frames missed while paused are not replayed: running animations go on from now.
        const auto t = now();
        // Puts the start far enough back that the next frame goes on from the value reached: from
        // 0 at 0.25 with a span of 200 ms gives t - 50, and 50 / 200 is 0.25 again.
        for (auto *a : active_) a->startTime_ = t - static_cast<std::int64_t>(std::abs(a->value_ - a->from_) * a->spanMs_);
    }
    updateTimer();
}

void Ticker::useManualClock(bool manual) {
    // Taking over the real time keeps now() from jumping back for runs already under way.
    manualNow_ = clock().elapsed();
    manual_ = manual;
    updateTimer();
}

void Ticker::advance(std::chrono::milliseconds by) {
    manualNow_ += by.count();
    frame();
}

void Ticker::add(Animation *animation) {
    if (std::find(active_.begin(), active_.end(), animation) == active_.end()) active_.push_back(animation);
    updateTimer();
}

void Ticker::remove(Animation *animation) {
    active_.erase(std::remove(active_.begin(), active_.end(), animation), active_.end());
    updateTimer();
}

void Ticker::updateTimer() {
    const bool run = !active_.empty() && !paused_ && !manual_;
    if (run && !timer_.isActive()) timer_.start();
    if (!run && timer_.isActive()) timer_.stop();
}

void Ticker::frame() {
    if (paused_) return;
    const auto t = now();
    // A tick may start or stop other animations; work on a copy and skip the removed ones.
    const auto snapshot = active_;
    for (auto *a : snapshot) {
        // The pointer is looked up before use because a callback may have destroyed the animation,
        // whose destructor removes it from the list.
        if (std::find(active_.begin(), active_.end(), a) != active_.end()) a->tick(t);
    }
}

Animation::Animation(Ms duration, Ms reverseDuration) : duration_(duration), reverseDuration_(reverseDuration) {}

Animation::~Animation() { Ticker::instance().remove(this); }

void Animation::forward() {
    repeat_ = false;
    start(1);
}

void Animation::reverse() {
    repeat_ = false;
    start(0);
}

void Animation::repeat(bool pingPong) {
    pingPong_ = pingPong;
    if (value_ >= 1 && !pingPong) value_ = 0;
    start(value_ >= 1 ? 0 : 1);
    repeat_ = true;
}

void Animation::start(double target) {
    target_ = target;
    from_ = value_;
    // A negative reverse duration, the default, means the way down takes duration_ as well.
    const auto full = (target >= value_ || reverseDuration_.count() < 0) ? duration_ : reverseDuration_;
    spanMs_ = std::max<std::int64_t>(full.count(), 0);
    startTime_ = Ticker::instance().now();
    if (value_ == target || spanMs_ == 0) {
        running_ = false;
        Ticker::instance().remove(this);
        value_ = target;
        if (onTick_) onTick_();
        setStatus(target >= 1 ? AnimationStatus::completed : AnimationStatus::dismissed);
        return;
    }
    running_ = true;
    setStatus(target > value_ ? AnimationStatus::forward : AnimationStatus::reverse);
    // While muted, the run counts as running but takes no frames; setMuted(false) registers it.
    if (!muted_) Ticker::instance().add(this);
}

void Animation::tick(std::int64_t now) {
    if (!running_) return;
    // A run from 0.5 to 1 with a span of 200 ms has distance 0.5 and takes 100 ms, so 50 ms in,
    // progress is 0.5 and the value 0.75.
    const double distance = std::abs(target_ - from_);
    const double elapsed = static_cast<double>(now - startTime_);
    // The span is for the whole 0..1 range; a partial run takes its share of it.
    const double progress = spanMs_ > 0 ? elapsed / (spanMs_ * std::max(distance, 1e-9)) : 1.0;
    if (progress >= 1) {
        value_ = target_;
        if (repeat_) {
            // Both legs keep the span chosen in start(). Without pingPong the value is set back to
            // 0 before onTick_, so the closing 1 is not reported.
            if (pingPong_) {
                from_ = value_;
                target_ = value_ >= 1 ? 0 : 1;
            } else {
                from_ = value_ = 0;
                target_ = 1;
            }
            startTime_ = now;
            if (onTick_) onTick_();
            setStatus(target_ > from_ ? AnimationStatus::forward : AnimationStatus::reverse);
            return;
        }
        running_ = false;
        Ticker::instance().remove(this);
        if (onTick_) onTick_();
        setStatus(value_ >= 1 ? AnimationStatus::completed : AnimationStatus::dismissed);
        return;
    }
    value_ = from_ + (target_ - from_) * progress;
    if (onTick_) onTick_();
}

void Animation::setValue(double value) {
    running_ = false;
    repeat_ = false;
    Ticker::instance().remove(this);
    value_ = std::clamp(value, 0.0, 1.0);
    if (onTick_) onTick_();
    // A value strictly between 0 and 1 leaves the status as it was.
    if (value_ <= 0) setStatus(AnimationStatus::dismissed);
    else if (value_ >= 1) setStatus(AnimationStatus::completed);
}

// Keeps value and status and calls no callback, so status() can still read forward while
// isAnimating() is false.
void Animation::stop() {
    running_ = false;
    repeat_ = false;
    Ticker::instance().remove(this);
}

void Animation::setMuted(bool muted) {
    if (muted_ == muted) return;
    muted_ = muted;
    if (!running_) return;
    if (muted) {
        Ticker::instance().remove(this);
    } else {
        // Continue from the value reached, not from where the clock would have it.
        from_ = value_;
        startTime_ = Ticker::instance().now();
        Ticker::instance().add(this);
    }
}

void Animation::setStatus(AnimationStatus status) {
    if (status_ == status) return;
    // Stored before the callback, which may itself start a new run and change the status again.
    status_ = status;
    if (onStatus_) onStatus_(status);
}

} // namespace novarel
