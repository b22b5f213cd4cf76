#pragma once
// The HTTP/1.1 server: a listener that accepts, and a session per connection that
// reads a request, runs the router's handler and writes the reply, with keep-alive.
// Handlers run on the network threads; what may block (see ResponseWriter::defer)
// runs on a bounded worker pool, so the network threads always stay free.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "platform/http/reply_record.hpp"
#include "platform/http/router.hpp"

namespace velq::http {

struct ServerOptions {
    std::string host;
    std::string port;
    std::size_t network_threads = 1;
    std::size_t worker_threads = 16;
    // Threads for the pieces of streamed replies that may wait for what other
    // replies hold (BodySource::may_wait): one for each reply that can be streamed
    // at once, so that such a piece never waits for a thread that waits for it.
    std::size_t piece_worker_threads = 16;
    std::chrono::milliseconds header_timeout{2'000};  // request line and headers
    std::chrono::milliseconds read_timeout{15'000};   // the whole request
    std::chrono::milliseconds write_timeout{15'000};  // from the end of the headers
    std::chrono::milliseconds idle_timeout{30'000};   // between kept-alive requests
    std::chrono::milliseconds drain_limit{20'000};    // SIGTERM/SIGINT until the process ends regardless
    // SIGTERM/SIGINT until the listeners stop: meanwhile every request is served as
    // before, so that a load balancer that has been told (shutdown_started) can stop
    // sending new connections first. The drain limit counts from its end.
    std::chrono::milliseconds shutdown_delay{0};
    // Called on a network thread when SIGTERM or SIGINT arrives, before the delay.
    std::function<void()> shutdown_started;
    std::size_t header_limit = 1 << 20;
    // Request bytes (read buffers, header fields, kept bodies) held at once over all
    // connections; a request that would go beyond it gets 503 and its connection ends.
    std::size_t request_memory_limit = std::size_t{256} << 20;
    // Asked once a request's head has arrived: false when its body cannot change the
    // reply (the request will be refused whatever it says), so the body is read and
    // dropped instead of kept. Unset: bodies are kept as their media type asks.
    std::function<bool(const Request& head)> keeps_body;
    // Called about once a second on a network thread: a chance to drop caches that
    // are cheap to rebuild. Free heap pages go back to the system only when it returns
    // true (quiet since the last call); under load that would cost more than it saves.
    std::function<bool()> release_memory;
    // Replies carry back the request's X-Request-Id when it is valid (request_id.hpp).
    bool echo_request_id = false;
    // Called on the connection's thread once per request, when its reply has been
    // written or the connection ended before. Unset: nothing of a request is kept for it.
    std::function<void(const ReplyRecord&)> observe_reply;
    // Counts the open connections of the main listener, when given.
    std::atomic<std::int64_t>* open_connections = nullptr;
    // A second listener on the same network threads (none while admin_router is
    // unset), its connections served by admin_router: no request IDs, not
    // observed, not counted. It stops with the main one.
    std::string admin_host;
    std::string admin_port;
    const Router* admin_router = nullptr;
};

// Listens and serves until the listener fails, and returns its error text then; or,
// after SIGTERM or SIGINT, until the requests in flight have finished, and returns
// nothing (see Shutdown in server.cpp).
std::optional<std::string> serve(const ServerOptions& options, const Router& router);

}  // namespace velq::http
