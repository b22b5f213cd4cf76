#pragma once
// The HTTP/1.1 server: a listener that accepts, and a session per connection that
// reads a request, runs the router's handler and writes the reply, with keep-alive.
// Handlers that may block run on a bounded worker pool, so the network threads
// always stay free to answer the router's own replies.

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>

#include "platform/http/router.hpp"

namespace velq::http {

struct ServerOptions {
    std::string host;
    std::string port;
    std::size_t network_threads = 1;
    std::size_t worker_threads = 16;
    std::chrono::milliseconds header_timeout{2'000};  // request line and headers
    std::chrono::milliseconds read_timeout{15'000};   // the whole request
    std::chrono::milliseconds write_timeout{15'000};  // from the end of the headers
    std::chrono::milliseconds idle_timeout{30'000};   // between kept-alive requests
    std::size_t header_limit = 1 << 20;
    // Called about once a second on a network thread: a chance to drop caches that
    // are cheap to rebuild. Free heap pages go back to the system only when it returns
    // true (quiet since the last call); under load that would cost more than it saves.
    std::function<bool()> release_memory;
};

// Listens and serves until the listener fails. Returns the error text then;
// it never returns otherwise.
std::string serve(const ServerOptions& options, const Router& router);

}  // namespace velq::http
