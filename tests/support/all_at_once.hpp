#pragma once
// Starting many jobs at the same moment, each on a thread of its own.

#include <cstddef>
#include <functional>
#include <latch>
#include <thread>
#include <vector>

namespace velq::test {

// Runs each job on a thread of its own, all released at once, and waits for all.
inline void all_at_once(const std::vector<std::function<void()>>& jobs) {
    std::latch start(static_cast<std::ptrdiff_t>(jobs.size()));
    std::vector<std::thread> threads;
    for (const auto& job : jobs) {
        threads.emplace_back([&start, &job] {
            start.arrive_and_wait();
            job();
        });
    }
    for (std::thread& thread : threads) thread.join();
}

}  // namespace velq::test
