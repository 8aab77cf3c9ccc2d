#pragma once
// Standard C++ only, so that the records can take ids from it.

#include <chrono>
#include <cstdint>

namespace novarel {

// Time-ordered 64-bit ids: milliseconds since 2024-01-01 UTC in the high bits, the worker id
// 1 in bits 21 to 12, a sequence within the millisecond in bits 11 to 0.
class Snowflake {
public:
    using Clock = std::int64_t (*)(); // microseconds since the Unix epoch
    static constexpr std::int64_t epoch = 1704067200000;
    static constexpr std::int64_t workerId = 1;

    static std::int64_t systemClock() {
        return std::chrono::duration_cast<std::chrono::microseconds>(
                   std::chrono::system_clock::now().time_since_epoch())
            .count();
    }

    constexpr Snowflake() = default;
    constexpr explicit Snowflake(Clock clock) : clock_(clock) {}

    // The next id. When the clock has gone back, ids continue from the last timestamp (and
    // move on past it once its 4096 sequence numbers are used) instead of failing, so they stay
    // unique and ordered.
    std::int64_t id();

    std::int64_t lastTimestamp() const { return lastTimestamp_; }
    std::int64_t sequence() const { return sequence_; }

private:
    std::int64_t nowMillis() const {
        const std::int64_t us = clock_();
        return us / 1000 - (us % 1000 < 0 ? 1 : 0);
    }

    Clock clock_ = &systemClock;
    std::int64_t lastTimestamp_ = -1;
    std::int64_t sequence_ = 0;
};

// The generator of the UI event loop; a background worker makes its own Snowflake.
inline Snowflake snowflake;

inline std::int64_t Snowflake::id() {
    std::int64_t now = nowMillis();
    if (now < lastTimestamp_) now = lastTimestamp_; // the clock went back: carry on from where we were
    if (now == lastTimestamp_) {
        sequence_ = (sequence_ + 1) & 4095;
        if (sequence_ == 0) {
            // All 4096 ids of this millisecond are used: wait for the next one, unless the
            // clock is behind, which could take arbitrarily long; then take the next one.
            if (nowMillis() >= lastTimestamp_) {
                do now = nowMillis();
                while (now <= lastTimestamp_);
            } else {
                now = lastTimestamp_ + 1;
            }
        }
    } else {
        sequence_ = 0;
    }
    lastTimestamp_ = now;
    return ((now - epoch) << 22) | (workerId << 12) | sequence_;
}

} // namespace novarel
