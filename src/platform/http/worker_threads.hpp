#pragma once
// The worker threads that run handlers which may block, started all or none: a
// pool the system cannot give threads for is an error text, not an abort.

#include <boost/asio/thread_pool.hpp>
#include <cstddef>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace velq::http {

class WorkerThreads {
public:
    WorkerThreads() = default;
    // Stops the pool: each thread ends after the handler it runs; queued handlers are dropped.
    ~WorkerThreads();
    WorkerThreads(const WorkerThreads&) = delete;
    WorkerThreads& operator=(const WorkerThreads&) = delete;

    // Starts `count` threads. On failure none is left running and the text says why.
    std::optional<std::string> start(std::size_t count);
    boost::asio::thread_pool& pool() { return pool_; }

private:
    void stop();

    boost::asio::thread_pool pool_{0};  // no threads of its own: ours attach to it
    std::vector<std::thread> threads_;
};

}  // namespace velq::http
