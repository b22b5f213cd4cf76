#pragma once
// Log lines on their way to a descriptor (standard error). Callers queue whole
// lines and go on; one writer thread writes them, in order, each line whole. A
// descriptor that does not keep up never holds up a caller: while the queue is
// full, new lines are dropped and counted, and once the writer gets to the queue
// again one line says how many were dropped, where they would have been.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace velq::log {

class LineQueue {
public:
    using Clock = std::chrono::steady_clock;

    // What may wait for the writer, besides the batch it is writing. A single line
    // longer than `bytes` is still taken when nothing else waits.
    struct Limits {
        std::size_t lines;
        std::size_t bytes;
    };

    LineQueue(int fd, Limits limits);
    // Lets the writer write what is queued, then stops it.
    ~LineQueue();
    LineQueue(const LineQueue&) = delete;
    LineQueue& operator=(const LineQueue&) = delete;

    // Queues a formatted line (it ends in a newline), or drops it when the queue is full.
    void push(std::string line);
    // Queues a line whatever the limits: the last words before the process ends.
    void push_always(std::string line);
    // Waits up to `limit` until every line queued before the call is written;
    // false when the time ran out first.
    bool flush(Clock::duration limit);
    // Lines queued that the writer has not taken yet.
    std::size_t waiting();
    // Runs `task` on the writer thread at `when`, or as soon after as the writer is
    // free. Tasks still waiting when the queue is destroyed do not run.
    void at(Clock::time_point when, std::function<void()> task);

private:
    void run_writer();
    bool has_room(std::size_t size) const;
    void append(const std::string& line);
    void append_dropped_line();
    std::vector<std::function<void()>> take_due_tasks(Clock::time_point now);
    bool task_due(Clock::time_point now) const;

    const int fd_;
    const Limits limits_;
    std::mutex mutex_;
    std::condition_variable wake_writer_;
    std::condition_variable written_;
    std::string pending_;               // whole lines, one after another
    std::vector<std::size_t> ends_;     // where each pending line ends in pending_
    std::uint64_t dropped_ = 0;         // since the last "dropped" line
    std::uint64_t queued_ = 0;          // lines ever taken into the queue
    std::uint64_t done_ = 0;            // of those, the lines the writer is done with
    std::multimap<Clock::time_point, std::function<void()>> tasks_;  // by time, then as given
    bool stopping_ = false;
    bool threaded_ = false;             // false: no thread could be started, callers write
    std::mutex direct_write_;           // whole lines when callers write themselves
    std::thread writer_;
};

}  // namespace velq::log
