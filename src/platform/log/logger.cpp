/*
 * Formats messages on the calling thread, so a line carries the time of its call, and hands them
 * to one process-wide queue.
 */
#include "platform/log/logger.hpp"

#include <unistd.h>

#include <cstdlib>
#include <ctime>

#include "platform/log/line_format.hpp"
#include "platform/log/line_queue.hpp"

namespace velq::log {

LineQueue& standard_error() {
    // Never destroyed: threads may still log while the process ends.
    static LineQueue* queue = new LineQueue(STDERR_FILENO, {.lines = 4096, .bytes = 1 << 20});
    return *queue;
}

void print(std::string_view message) { standard_error().push(format_line(message, std::time(nullptr))); }

bool flush(std::chrono::steady_clock::duration limit) { return standard_error().flush(limit); }

void fatal(std::string_view message) {
    LineQueue& queue = standard_error();
    // Skips the limits, since a full queue would drop the line that explains the exit.
    queue.push_always(format_line(message, std::time(nullptr)));
    queue.flush(exit_wait);
    // _Exit runs no static destructors, which threads still running could collide with.
    std::_Exit(1);
}

}  // namespace velq::log
