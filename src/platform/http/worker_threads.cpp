#include "platform/http/worker_threads.hpp"

#include <fstream>
#include <system_error>

namespace velq::http {
namespace {

struct Ceiling {
    unsigned long threads;
    const char* setting;
};

// The fewest threads the whole system can hold, by the kernel's settings. A pool
// beyond it is refused before any thread starts: creating threads until the kernel
// says no would first take every free process id, and other programs' forks would
// fail meanwhile.
std::optional<Ceiling> system_ceiling() {
    std::optional<Ceiling> lowest;
    for (const char* setting : {"kernel.pid_max", "kernel.threads-max"}) {
        std::string path = std::string("/proc/sys/kernel/") + (setting + 7);
        unsigned long value = 0;
        if (std::ifstream(path) >> value && (!lowest || value < lowest->threads)) lowest = Ceiling{value, setting};
    }
    return lowest;
}

std::string cannot_start(std::size_t count, const std::string& why) {
    return "cannot start " + std::to_string(count) + " worker threads (DB_POOL_SIZE): " + why;
}

}  // namespace

WorkerThreads::~WorkerThreads() { stop(); }

void WorkerThreads::stop() {
    pool_.stop();
    for (std::thread& thread : threads_) thread.join();
    threads_.clear();
}

std::optional<std::string> WorkerThreads::start(std::size_t count) {
    if (auto ceiling = system_ceiling(); ceiling && count >= ceiling->threads)
        return cannot_start(count, "the system allows at most " + std::to_string(ceiling->threads) + " threads (" +
                                       ceiling->setting + ")");
    try {
        threads_.reserve(count);
        while (threads_.size() < count) threads_.emplace_back([this] { pool_.attach(); });
    } catch (const std::system_error& error) {
        stop();
        return cannot_start(count, error.code().message());
    } catch (const std::bad_alloc&) {
        stop();
        return cannot_start(count, "out of memory");
    }
    return std::nullopt;
}

}  // namespace velq::http
