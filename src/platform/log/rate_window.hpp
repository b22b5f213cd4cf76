#pragma once
// When to write a line about an event that may come thousands of times a second:
// at most one line per interval, each standing for the occurrences since the one
// before. The first occurrence after a quiet interval gets its line at once; those
// that come within the interval are held back and get one line when it ends.

#include <chrono>
#include <cstdint>
#include <optional>

namespace velq::log {

class RateWindow {
public:
    using Clock = std::chrono::steady_clock;

    explicit RateWindow(Clock::duration interval) : interval_(interval) {}

    // An occurrence at `now`: how many occurrences a line written now stands for
    // (this one and those held back), or 0 when it is held back.
    std::uint64_t occur(Clock::time_point now);
    // The occurrences held back, when their interval has ended by `now` and a line is
    // due for them; 0 otherwise.
    std::uint64_t settle(Clock::time_point now);
    // When the current interval ends; settle() has something to say from then on
    // when held() is not 0.
    Clock::time_point interval_end() const { return end_.value_or(Clock::time_point::min()); }
    std::uint64_t held() const { return held_; }

private:
    Clock::duration interval_;
    std::optional<Clock::time_point> end_;  // empty until the first line
    std::uint64_t held_ = 0;
};

}  // namespace velq::log
