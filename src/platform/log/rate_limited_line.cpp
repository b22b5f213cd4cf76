/*
 * Thins out the lines of a frequent event. An occurrence is either written at once or counted in
 * the window, and the first one counted schedules a task on the queue's writer thread that writes
 * a line for those still held. Callers and that task share one State, whose mutex guards the
 * window and is released before the queue is called.
 */
#include "platform/log/rate_limited_line.hpp"

#include <ctime>
#include <mutex>

#include "platform/log/line_format.hpp"
#include "platform/log/line_queue.hpp"
#include "platform/log/logger.hpp"
#include "platform/log/rate_window.hpp"

namespace velq::log {

struct RateLimitedLine::State : std::enable_shared_from_this<State> {
    State(std::string text, LineQueue* queue, std::chrono::steady_clock::duration interval)
        : text(std::move(text)), queue(queue), window(interval) {}

    LineQueue& target() { return queue ? *queue : standard_error(); }

    void write(std::uint64_t count) { target().push(format_line(rate_limited_text(text, count), std::time(nullptr))); }

    void occur() {
        std::unique_lock guard(lock);
        const std::uint64_t count = window.occur(RateWindow::Clock::now());
        // The first occurrence held back in an interval asks for the line at its end.
        const bool first_held = count == 0 && window.held() == 1;
        // Read under the lock, as another thread's occurrence may start a new interval right after
        // it.
        const RateWindow::Clock::time_point end = window.interval_end();
        guard.unlock();
        if (count > 0) write(count);
        // One task serves all occurrences held in the interval: of 42 quick ones the first is
        // written, the second schedules, the other 40 only count.
        if (first_held) target().at(end, [self = shared_from_this()] { self->settle(); });
    }

    void settle() {
        std::unique_lock guard(lock);
        // Gives 0 when a late occurrence got here first and took the held ones into its own line.
        const std::uint64_t count = window.settle(RateWindow::Clock::now());
        guard.unlock();
        if (count > 0) write(count);
    }

    const std::string text;
    LineQueue* const queue;  // null: the process log
    std::mutex lock;
    RateWindow window;
};

RateLimitedLine::RateLimitedLine(std::string text, std::chrono::steady_clock::duration interval)
    : state_(std::make_shared<State>(std::move(text), nullptr, interval)) {}

RateLimitedLine::RateLimitedLine(std::string text, LineQueue& queue, std::chrono::steady_clock::duration interval)
    : state_(std::make_shared<State>(std::move(text), &queue, interval)) {}

void RateLimitedLine::print() { state_->occur(); }

std::string rate_limited_text(const std::string& text, std::uint64_t count) {
    if (count <= 1) return text;
    return text + " (and " + std::to_string(count - 1) + " more since the last)";
}

}  // namespace velq::log
