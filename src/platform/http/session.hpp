#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/thread_pool.hpp>
#include <atomic>
#include <cstdint>
#include <memory>

#include "platform/http/connection_registry.hpp"
#include "platform/http/memory_budget.hpp"
#include "platform/http/requests_in_flight.hpp"
#include "platform/http/router.hpp"
#include "platform/http/server.hpp"

namespace velq::http {

// What every connection of a server shares.
struct ServerContext {
    const Router& router;
    boost::asio::thread_pool& workers;
    // Further pieces of streamed replies that never wait for other replies are made
    // on the makers, one thread per processor; the piece workers make those that may
    // wait, and end what replies leave behind.
    boost::asio::thread_pool& piece_makers;
    boost::asio::thread_pool& piece_workers;
    const ServerOptions& options;
    MemoryBudget& budget;
    ConnectionRegistry& connections;
    std::atomic<std::int64_t>* open_connections;  // counted here when given
    RequestsInFlight& requests_in_flight;
};

// A client's socket, bound to the event loop of the network thread that serves it:
// with the loop's own executor type, each operation skips the type-erased
// executor's indirections and allocations.
using ClientSocket = boost::asio::ip::tcp::socket::rebind_executor<boost::asio::io_context::executor_type>::other;

// Serves one connection until it closes. Keeps itself alive through its handlers and
// is known to the registry while it lives; refused when the server is draining.
void start_session(ClientSocket socket, const ServerContext& context);

}  // namespace velq::http
