#pragma once
// How many requests a server serves at once, from the end of a request's head to
// the end of its reply, so that a handler can choose how to run by the load: a
// request that would hold up its network thread is better passed on when others
// wait behind it.

#include <atomic>
#include <cstddef>

namespace velq::http {

class RequestsInFlight {
public:
    // Counts one more; returns how many were in flight besides it.
    std::size_t enter() { return count_.fetch_add(1, std::memory_order_relaxed); }
    void leave() { count_.fetch_sub(1, std::memory_order_relaxed); }

private:
    std::atomic<std::size_t> count_{0};
};

// One connection's place in the count: at most one request at a time, left once.
class InFlightMark {
public:
    InFlightMark() = default;
    InFlightMark(const InFlightMark&) = delete;
    InFlightMark& operator=(const InFlightMark&) = delete;
    ~InFlightMark() { leave(); }

    std::size_t enter(RequestsInFlight& counter) {
        leave();
        counter_ = &counter;
        return counter.enter();
    }
    void leave() {
        if (counter_ != nullptr) counter_->leave();
        counter_ = nullptr;
    }

private:
    RequestsInFlight* counter_ = nullptr;
};

}  // namespace velq::http
