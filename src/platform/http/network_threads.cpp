/*
 * Parks one thread per context after the first at a gate, go_, guarded by mutex_ and signalled
 * through changed_. start() returns once ready_ equals the thread count; run() then opens the
 * gate. A failed start, or destruction before run(), ends the parked threads instead.
 */
#include "platform/http/network_threads.hpp"

#include <cstdlib>
#include <system_error>

namespace velq::http {
namespace {

// A thread's first allocation ties it to an arena for good; the volatile keeps
// the compiler from leaving out an allocation nothing reads.
void take_an_arena() {
    void* volatile block = std::malloc(1);
    std::free(block);
}

}  // namespace

NetworkThreads::~NetworkThreads() {
    release(Go::end);
    join();
}

std::optional<std::string> NetworkThreads::start() {
    try {
        threads_.reserve(contexts_.size());
        for (std::size_t i = 1; i < contexts_.size(); ++i) {
            threads_.emplace_back([this, &context = contexts_[i]] {
                take_an_arena();
                std::unique_lock lock(mutex_);
                ++ready_;
                changed_.notify_all();
                changed_.wait(lock, [this] { return go_ != Go::wait; });
                if (go_ == Go::end) return;
                // Released before the context runs, or the other threads could not wake from their
                // wait and release() would block.
                lock.unlock();
                context.run();
            });
        }
    } catch (const std::system_error& error) {
        release(Go::end);
        join();
        return "cannot start " + std::to_string(contexts_.size() - 1) + " network threads: " + error.code().message();
    }
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return ready_ == threads_.size(); });
    return std::nullopt;
}

void NetworkThreads::run() { release(Go::run); }

void NetworkThreads::release(Go go) {
    std::lock_guard lock(mutex_);
    // The first decision stands: after run(), the destructor's end changes nothing, so its join()
    // waits until the contexts stop by themselves.
    if (go_ == Go::wait) go_ = go;
    changed_.notify_all();
}

void NetworkThreads::join() {
    for (std::thread& thread : threads_) {
        if (thread.joinable()) thread.join();
    }
    threads_.clear();
}

}  // namespace velq::http
