#pragma once
// The process log: one line per message on standard error, prefixed with the
// local date and time of the call ("2024/01/31 13:45:07 "). Lines are queued and
// written by a thread of the log's own, so a caller never waits for standard
// error; while it does not keep up, lines beyond 4096 lines or 1 MiB waiting are
// dropped and counted (see LineQueue).

#include <chrono>
#include <string_view>

#include "platform/log/rate_limited_line.hpp"

namespace velq::log {

class LineQueue;

// How long the process waits for standard error to take the queued lines before it ends.
inline constexpr std::chrono::seconds exit_wait{2};

void print(std::string_view message);
// Waits up to `limit` until the lines printed so far are written; false when the
// time ran out (standard error is not taking them).
bool flush(std::chrono::steady_clock::duration limit = exit_wait);
// Logs the message after the lines printed before it (waiting up to exit_wait for
// them), then ends the process with exit status 1.
[[noreturn]] void fatal(std::string_view message);

// The queue behind standard error, for lines with rules of their own (RateLimitedLine).
LineQueue& standard_error();

}  // namespace velq::log
