#pragma once
// Animations as values: an Animation holds a progress from 0 to 1 that runs forward or in
// reverse over a duration. Every running animation of the process is driven by one frame
// clock (Ticker), which stops while nothing runs and while rendering is paused.
#include <QObject>
#include <QTimer>

#include <chrono>
#include <cstdint>
#include <functional>
#include <vector>

namespace novarel {

class Animation;

enum class AnimationStatus { dismissed, forward, reverse, completed };

inline bool isRunning(AnimationStatus s) { return s == AnimationStatus::forward || s == AnimationStatus::reverse; }

class Ticker : public QObject {
    Q_OBJECT
public:
    static Ticker &instance();

    // Rendering paused: no frames are produced; animations resume from the current time.
    void setPaused(bool paused);
    bool paused() const { return paused_; }

    // Milliseconds of the frame clock.
    std::int64_t now() const;

    // Tests drive the clock by hand: while set, frames come only from advance().
    void useManualClock(bool manual);
    void advance(std::chrono::milliseconds by);

    bool isTicking() const { return timer_.isActive(); }
    std::size_t activeCount() const { return active_.size(); }

private:
    friend class Animation;
    Ticker();
    void add(Animation *animation);
    void remove(Animation *animation);
    void frame();
    void updateTimer();

    QTimer timer_;
    std::vector<Animation *> active_;
    bool paused_ = false;
    bool manual_ = false;
    std::int64_t manualNow_ = 0;
};

class Animation {
public:
    using Ms = std::chrono::milliseconds;
    explicit Animation(Ms duration = Ms(200), Ms reverseDuration = Ms(-1));
    ~Animation();
    Animation(const Animation &) = delete;
    Animation &operator=(const Animation &) = delete;

    double value() const { return value_; }
    AnimationStatus status() const { return status_; }
    bool isAnimating() const { return running_; }

    void setDuration(Ms duration) { duration_ = duration; }
    void setReverseDuration(Ms duration) { reverseDuration_ = duration; }
    Ms duration() const { return duration_; }

    // Runs to 1 (forward) or to 0 (reverse) from the current value.
    void forward();
    void reverse();
    // Jumps to a value and stops; the status becomes dismissed at 0, completed at 1.
    void setValue(double value);
    void stop();
    // Runs 0 → 1 over and over; with pingPong it runs back down each second time.
    void repeat(bool pingPong = false);

    // Called after every change of the value.
    void onTick(std::function<void()> callback) { onTick_ = std::move(callback); }
    // Called after every change of the status.
    void onStatus(std::function<void(AnimationStatus)> callback) { onStatus_ = std::move(callback); }

    // A muted animation keeps its value and direction but takes no frames (a hidden
    // widget); unmuting continues from where it stood.
    void setMuted(bool muted);
    bool muted() const { return muted_; }

private:
    friend class Ticker;
    void start(double target);
    void tick(std::int64_t now);
    void setStatus(AnimationStatus status);

    Ms duration_;
    Ms reverseDuration_;
    double value_ = 0;
    double from_ = 0;
    double target_ = 1;
    std::int64_t startTime_ = 0;
    std::int64_t spanMs_ = 0;
    AnimationStatus status_ = AnimationStatus::dismissed;
    bool running_ = false;
    bool muted_ = false;
    bool repeat_ = false;
    bool pingPong_ = false;
    std::function<void()> onTick_;
    std::function<void(AnimationStatus)> onStatus_;
};

} // namespace novarel
