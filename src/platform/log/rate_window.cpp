#include "platform/log/rate_window.hpp"

namespace velq::log {

std::uint64_t RateWindow::occur(Clock::time_point now) {
    if (end_ && now < *end_) {
        ++held_;
        return 0;
    }
    const std::uint64_t count = held_ + 1;
    held_ = 0;
    end_ = now + interval_;
    return count;
}

std::uint64_t RateWindow::settle(Clock::time_point now) {
    if (held_ == 0 || !end_ || now < *end_) return 0;
    const std::uint64_t count = held_;
    held_ = 0;
    // The line written now starts an interval of its own.
    end_ = now + interval_;
    return count;
}

}  // namespace velq::log
