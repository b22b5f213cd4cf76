#pragma once
// A log line about an event that may come thousands of times a second (see
// RateWindow): at most one line per interval. A line that stands for one
// occurrence is the text as it is; one that stands for more adds how many, as in
// "<text> (and 41 more since the last)". Held-back occurrences get their line when
// the interval ends, from the log's writer thread.

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

namespace velq::log {

class LineQueue;

class RateLimitedLine {
public:
    // Lines go to the process log (standard error).
    explicit RateLimitedLine(std::string text, std::chrono::steady_clock::duration interval = std::chrono::seconds(1));
    RateLimitedLine(std::string text, LineQueue& queue, std::chrono::steady_clock::duration interval);

    // One occurrence of the event. Safe from any thread.
    void print();

private:
    struct State;
    // Shared with the writer's pending task, which may run after this object is gone.
    std::shared_ptr<State> state_;
};

// The text of a line that stands for `count` occurrences (count >= 1).
std::string rate_limited_text(const std::string& text, std::uint64_t count);

}  // namespace velq::log
