#pragma once
// Gives the heap's free pages back to the system now and then, so memory a burst
// of large replies took does not stay with the process once the burst is over.

#include <boost/asio/io_context.hpp>
#include <functional>

namespace velq::http {

// Runs on `io` until it stops. Trims once a second, or, when `release` is set, only
// in seconds it calls quiet (by returning true).
void start_heap_trim(boost::asio::io_context& io, std::function<bool()> release);

}  // namespace velq::http
