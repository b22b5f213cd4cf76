#include "platform/log/line_queue.hpp"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <ctime>
#include <system_error>
#include <utility>

#include "platform/log/line_format.hpp"

namespace velq::log {
namespace {

// A writer that has held a large batch gives the memory back.
constexpr std::size_t kept_batch_capacity = 64 * 1024;

// Writes all of the bytes; false when the descriptor fails for good.
bool write_all(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        ssize_t written = ::write(fd, data, size);
        if (written > 0) {
            data += written;
            size -= static_cast<std::size_t>(written);
        } else if (written < 0 && errno == EINTR) {
            continue;
        } else if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // Someone made the descriptor non-blocking: wait for room instead of losing the line.
            pollfd room{fd, POLLOUT, 0};
            ::poll(&room, 1, -1);
        } else {
            return false;
        }
    }
    return true;
}

// Whole lines in writes of at most PIPE_BUF bytes where the lines allow it: a pipe
// takes such a write in one piece, so lines stay whole even beside other writers.
void write_lines(int fd, const std::string& text, const std::vector<std::size_t>& ends) {
    std::size_t start = 0;
    auto end = ends.begin();
    while (end != ends.end()) {
        std::size_t stop = *end++;
        while (end != ends.end() && *end - start <= PIPE_BUF) stop = *end++;
        if (!write_all(fd, text.data() + start, stop - start)) return;
        start = stop;
    }
}

std::string dropped_line(std::uint64_t count) {
    return format_line("log: " + std::to_string(count) + (count == 1 ? " line" : " lines") +
                           " dropped while standard error was not keeping up",
                       std::time(nullptr));
}

}  // namespace

LineQueue::LineQueue(int fd, Limits limits) : fd_(fd), limits_(limits) {
    try {
        writer_ = std::thread([this] { run_writer(); });
        threaded_ = true;
    } catch (const std::system_error&) {
        // No thread to be had: callers write their lines themselves, as a plain logger would.
    }
}

LineQueue::~LineQueue() {
    if (!threaded_) return;
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_writer_.notify_one();
    writer_.join();
}

bool LineQueue::has_room(std::size_t size) const {
    if (ends_.empty()) return true;
    return ends_.size() < limits_.lines && pending_.size() + size <= limits_.bytes;
}

void LineQueue::append(const std::string& line) {
    pending_ += line;
    ends_.push_back(pending_.size());
}

void LineQueue::append_dropped_line() {
    pending_ += dropped_line(dropped_);
    ends_.push_back(pending_.size());
    dropped_ = 0;
}

void LineQueue::push(std::string line) {
    if (!threaded_) {
        std::lock_guard lock(direct_write_);
        write_all(fd_, line.data(), line.size());
        return;
    }
    std::unique_lock lock(mutex_);
    // After a drop nothing is taken until the writer has been back to the queue, so
    // the count of dropped lines always stands between the lines around the gap.
    if (dropped_ > 0 || !has_room(line.size())) {
        ++dropped_;
        return;
    }
    const bool was_empty = ends_.empty();
    append(line);
    ++queued_;
    lock.unlock();
    if (was_empty) wake_writer_.notify_one();
}

std::size_t LineQueue::waiting() {
    std::lock_guard lock(mutex_);
    return ends_.size();
}

void LineQueue::push_always(std::string line) {
    if (!threaded_) return push(std::move(line));
    {
        std::lock_guard lock(mutex_);
        if (dropped_ > 0) append_dropped_line();
        append(line);
        ++queued_;
    }
    wake_writer_.notify_one();
}

bool LineQueue::flush(Clock::duration limit) {
    if (!threaded_) return true;
    std::unique_lock lock(mutex_);
    const std::uint64_t target = queued_;
    return written_.wait_for(lock, limit, [&] { return done_ >= target; });
}

void LineQueue::at(Clock::time_point when, std::function<void()> task) {
    if (!threaded_) return;
    {
        std::lock_guard lock(mutex_);
        tasks_.emplace(when, std::move(task));
    }
    wake_writer_.notify_one();
}

bool LineQueue::task_due(Clock::time_point now) const { return !tasks_.empty() && tasks_.begin()->first <= now; }

std::vector<std::function<void()>> LineQueue::take_due_tasks(Clock::time_point now) {
    std::vector<std::function<void()>> due;
    while (task_due(now)) {
        due.push_back(std::move(tasks_.begin()->second));
        tasks_.erase(tasks_.begin());
    }
    return due;
}

void LineQueue::run_writer() {
    std::string batch;
    std::vector<std::size_t> ends;
    std::unique_lock lock(mutex_);
    while (true) {
        auto ready = [&] { return !ends_.empty() || dropped_ > 0 || stopping_ || task_due(Clock::now()); };
        while (!ready()) {
            if (tasks_.empty())
                wake_writer_.wait(lock);
            else
                wake_writer_.wait_until(lock, tasks_.begin()->first);
        }
        if (stopping_ && ends_.empty() && dropped_ == 0) return;

        batch.swap(pending_);
        ends.swap(ends_);
        const std::size_t lines = ends.size();
        const std::uint64_t dropped = std::exchange(dropped_, 0);
        std::vector<std::function<void()>> due = take_due_tasks(Clock::now());
        lock.unlock();

        if (dropped > 0) {
            batch += dropped_line(dropped);
            ends.push_back(batch.size());
        }
        // Tasks queue their lines behind this batch, into a queue that was just emptied.
        for (auto& task : due) task();
        write_lines(fd_, batch, ends);
        batch.clear();
        ends.clear();
        if (batch.capacity() > kept_batch_capacity) std::string().swap(batch);

        lock.lock();
        done_ += lines;
        written_.notify_all();
    }
}

}  // namespace velq::log
