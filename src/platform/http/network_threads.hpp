#pragma once
// The network threads after the first, started before the server's other threads:
// each makes its first allocation at once, and so gets a malloc arena of its own
// while free arenas remain. Two network threads in one arena would take its lock
// in turn on every allocation of every row they read; which threads shared one
// was left to the order in which they happened to allocate first.

#include <boost/asio/io_context.hpp>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace velq::http {

class NetworkThreads {
public:
    explicit NetworkThreads(std::deque<boost::asio::io_context>& contexts) : contexts_(contexts) {}
    // Threads that were never let run end without running their contexts.
    ~NetworkThreads();
    NetworkThreads(const NetworkThreads&) = delete;
    NetworkThreads& operator=(const NetworkThreads&) = delete;

    // Starts one thread for each context but the first, and returns once each has
    // taken its arena; they wait for run(). On failure none is left and the text
    // says why.
    std::optional<std::string> start();
    // Each thread runs its context until that stops.
    void run();
    void join();

private:
    enum class Go { wait, run, end };
    void release(Go go);

    std::deque<boost::asio::io_context>& contexts_;
    std::mutex mutex_;
    std::condition_variable changed_;
    Go go_ = Go::wait;
    std::size_t ready_ = 0;
    std::vector<std::thread> threads_;
};

}  // namespace velq::http
