/*
 * Runs a timer that rearms itself after each wait and trims the heap when allowed. No owner is
 * kept elsewhere: the pending wait holds the object alive.
 */
#include "platform/http/heap_trim.hpp"

#include <malloc.h>

#include <boost/asio/steady_timer.hpp>
#include <chrono>
#include <memory>
#include <utility>

namespace velq::http {
namespace {

namespace net = boost::asio;

// Soon enough that a server that went idle looks idle.
constexpr std::chrono::seconds trim_interval{1};

class HeapTrim : public std::enable_shared_from_this<HeapTrim> {
public:
    HeapTrim(net::io_context& io, std::function<bool()> release) : timer_(io), release_(std::move(release)) {}

    void schedule() {
        timer_.expires_after(trim_interval);
        timer_.async_wait([self = shared_from_this()](boost::system::error_code ec) {
            // Returning without rearming drops the last reference, which ends the cycle.
            if (ec) return;
            if (!self->release_ || self->release_()) malloc_trim(0);
            self->schedule();
        });
    }

private:
    net::steady_timer timer_;
    std::function<bool()> release_;
};

}  // namespace

void start_heap_trim(net::io_context& io, std::function<bool()> release) {
    // schedule calls shared_from_this, so the object must already belong to a shared_ptr.
    std::make_shared<HeapTrim>(io, std::move(release))->schedule();
}

}  // namespace velq::http
